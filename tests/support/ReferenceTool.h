#pragma once
// A reference program (pcre2grep, diff, xmllint, python3 with lxml or
// xmlschema) run from a differential test: its standard input from a string,
// its standard output and error gathered within a time limit, no proxy in
// its environment. The references read only the files they are given.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace referencetool {

struct TRun {
    int Status = -1;  // the exit code; -1 killed by a signal, -2 past the time limit
    std::string Out, Err;
};

// A file that holds content while it lives.
class TTempFile {
public:
    explicit TTempFile(const std::string& content, const char* suffix = "") {
        std::string name = std::string("/tmp/tessavo-reference-XXXXXX") + suffix;
        std::vector<char> buf(name.begin(), name.end());
        buf.push_back('\0');
        const int fd = mkstemps(buf.data(), static_cast<int>(std::string(suffix).size()));
        if (fd < 0) return;
        size_t done = 0;
        while (done < content.size()) {
            const ssize_t n = write(fd, content.data() + done, content.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        close(fd);
        FPath = buf.data();
    }
    ~TTempFile() {
        if (!FPath.empty()) unlink(FPath.c_str());
    }
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;
    const std::string& Path() const { return FPath; }

private:
    std::string FPath;
};

inline TRun Run(const std::vector<std::string>& argv, const std::string& input = "", int limitMs = 60000) {
    TRun r;
    const TTempFile in(input);
    int out[2], err[2];
    if (in.Path().empty() || pipe2(out, O_CLOEXEC) != 0) return r;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return r;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(in.Path().c_str(), O_RDONLY);
        if (fd < 0) _exit(126);
        dup2(fd, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy",
                              "NO_PROXY"})
            unsetenv(v);
        // The references' messages in English, as the tests read them.
        setenv("LC_ALL", "C.UTF-8", 1);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    if (pid < 0) {
        close(out[0]);
        close(err[0]);
        return r;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&r.Out, &r.Err};
    int open = 2;
    while (open > 0 && std::chrono::steady_clock::now() < deadline) {
        if (poll(fds, 2, 100) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[65536];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (pollfd& f : fds)
        if (f.fd >= 0) close(f.fd);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            r.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return r;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    r.Status = -2;
    return r;
}

}  // namespace referencetool
