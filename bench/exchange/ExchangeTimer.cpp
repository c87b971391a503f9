// exchange-timer: wall time of whole command runs, the commands taking turns
// so that a drift of the machine hits them alike.
//
//   exchange-timer RUNS CMD [ARGS...] [::: CMD [ARGS...]]...
//
// Standard output of every run goes to /dev/null. Prints one line per
// command: "best median" in seconds and the peak resident memory of its
// runs in KiB (of the largest process, when the command is a pipeline run
// by a shell). Exits 1 when any run fails.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

double RunOnce(const std::vector<char*>& argv, bool& ok, long& peakKiB) {
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 1);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        ok = false;
    peakKiB = std::max(peakKiB, usage.ru_maxrss);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: exchange-timer RUNS CMD [ARGS...] [::: CMD [ARGS...]]...\n");
        return 2;
    }
    const int runs = std::max(1, std::atoi(argv[1]));
    std::vector<std::vector<char*>> commands(1);
    for (int i = 2; i < argc; ++i) {
        if (std::string(argv[i]) == ":::") {
            commands.emplace_back();
        } else {
            commands.back().push_back(argv[i]);
        }
    }
    for (auto& c : commands) {
        if (c.empty()) {
            std::fprintf(stderr, "exchange-timer: empty command\n");
            return 2;
        }
        c.push_back(nullptr);
    }
    std::vector<std::vector<double>> times(commands.size());
    std::vector<long> peaks(commands.size(), 0);
    bool ok = true;
    for (int r = 0; r < runs && ok; ++r)
        for (size_t c = 0; c < commands.size(); ++c) times[c].push_back(RunOnce(commands[c], ok, peaks[c]));
    if (!ok) {
        std::fprintf(stderr, "exchange-timer: a run failed\n");
        return 1;
    }
    for (size_t c = 0; c < times.size(); ++c) {
        std::vector<double>& t = times[c];
        std::sort(t.begin(), t.end());
        std::printf("%.6f %.6f %ld\n", t.front(), t[t.size() / 2], peaks[c]);
    }
    return 0;
}
