// Times programs from exec to their first top-level window being mapped on
// the X display in $DISPLAY, watching the root window's MapNotify events
// (no window manager: a top-level window is a child of the root).
//   map_watch RUNS PROGRAM_A [ARGS...] -- PROGRAM_B [ARGS...]
// runs A and B in turn RUNS times each (A B A B ...), ends each once its
// window is mapped, and prints every time, the medians and B's median over
// A's.
#include <xcb/xcb.h>

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

double NowMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Milliseconds from the fork to the map; < 0 when no window came within
// the bound or the program ended first.
double TimeOne(xcb_connection_t* c, xcb_window_t root, char** argv, double boundMs) {
    const double start = NowMs();
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        execvp(argv[0], argv);
        _exit(127);
    }
    double mapped = -1;
    const int fd = xcb_get_file_descriptor(c);
    while (mapped < 0 && NowMs() - start < boundMs) {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            if ((e->response_type & 0x7F) == XCB_MAP_NOTIFY) {
                auto* m = reinterpret_cast<xcb_map_notify_event_t*>(e);
                if (m->event == root && !m->override_redirect && mapped < 0) mapped = NowMs() - start;
            }
            std::free(e);
        }
        if (mapped >= 0) break;
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            std::fprintf(stderr, "map_watch: %s ended before its window was mapped\n", argv[0]);
            return -1;
        }
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fd, &set);
        timeval tv{0, 2000};
        select(fd + 1, &set, nullptr, nullptr, &tv);
        if (xcb_connection_has_error(c)) return -1;
    }
    kill(pid, SIGTERM);
    const double waitStart = NowMs();
    int status;
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (NowMs() - waitStart > 5000) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        usleep(2000);
    }
    // Drop what the closing window left queued.
    usleep(50000);
    while (xcb_generic_event_t* e = xcb_poll_for_event(c)) std::free(e);
    return mapped;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    int split = 2;
    while (split < argc && std::strcmp(argv[split], "--") != 0) ++split;
    if (argc < 5 || split == 2 || split + 1 >= argc) {
        std::fprintf(stderr, "usage: map_watch RUNS PROGRAM_A [ARGS...] -- PROGRAM_B [ARGS...]\n");
        return 2;
    }
    const int runs = std::max(1, std::atoi(argv[1]));
    argv[split] = nullptr;  // ends A's arguments
    char** a = argv + 2;
    char** b = argv + split + 1;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "map_watch: no X display\n");
        return 1;
    }
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
    std::vector<double> ta, tb;
    // One of each first, not counted: the files they load come into the cache.
    if (TimeOne(c, root, a, 20000) < 0 || TimeOne(c, root, b, 20000) < 0) return 1;
    for (int i = 0; i < runs; ++i) {
        const double x = TimeOne(c, root, a, 20000);
        const double y = TimeOne(c, root, b, 20000);
        if (x < 0 || y < 0) return 1;
        ta.push_back(x);
        tb.push_back(y);
    }
    const auto name = [](char** args) {
        std::string n = args[0];
        n = n.substr(n.rfind('/') + 1);
        for (char** p = args + 1; *p; ++p) n += std::string(" ") + *p;
        return n;
    };
    std::printf("exec to mapped, %d runs each, in turn:\n  %-24s", runs, name(a).c_str());
    for (double x : ta) std::printf(" %.0f", x);
    std::printf(" ms\n  %-24s", name(b).c_str());
    for (double y : tb) std::printf(" %.0f", y);
    std::printf(" ms\n");
    const double ma = Median(ta), mb = Median(tb);
    std::printf("median %.0f ms against %.0f ms: %.2fx (goal <= 1.5x: %s)\n", mb, ma, mb / ma,
                mb / ma <= 1.5 ? "ok" : "OVER");
    xcb_disconnect(c);
    return 0;
}
