/*
 * RunTool starts a program through Spawn and drains its stdout and stderr pipes together with
 * poll, so neither pipe can fill up and stall the child. It then collects the status with Reap
 * under the same deadline. DemoService also uses Spawn, with stderr going to a TempFile log. It
 * reads the first stdout line to learn the bound port and stops the service with SIGTERM through
 * Reap. Exit codes follow one scheme: the child's status when it exited, -1 when a signal ended
 * it, -2 when the deadline forced a kill, and 126 or 127 when the child could not set up or exec.
 */
#pragma once
// The programs as built, run from tests: a process with its standard
// output and error gathered within a time limit, temporary files, and
// tessavo-demo-service on a free loopback port.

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

namespace toolprocess {

using Clock = std::chrono::steady_clock;

constexpr int kRunLimitMs = 20000;

// Owns a file made by mkstemp and unlinks it on destruction. path is empty only when mkstemp
// failed.
struct TempFile {
    std::string path;
    explicit TempFile(const std::string& content = "") {
        char name[] = "/tmp/tessavo-tools-XXXXXX";
        int fd = mkstemp(name);
        if (fd >= 0) {
            if (!content.empty() && write(fd, content.data(), content.size()) < 0) path.clear();
            close(fd);
            path = name;
        }
    }
    ~TempFile() {
        if (!path.empty()) unlink(path.c_str());
    }
    // Reads in binary mode, so CR LF bytes come back unchanged. A file that cannot be opened gives
    // an empty string.
    std::string Read() const {
        std::string out;
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) return out;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        std::fclose(f);
        return out;
    }
};

// Starts argv with stdin from inPath (or /dev/null), stdout into a pipe and
// stderr into a pipe or errPath.
inline pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& inPath, int* outFd, int* errFd, const std::string& errPath = "") {
    int out[2], err[2] = {-1, -1};
    if (pipe2(out, O_CLOEXEC) != 0) return -1;
    if (errPath.empty() && pipe2(err, O_CLOEXEC) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        int in = open(inPath.empty() ? "/dev/null" : inPath.c_str(), O_RDONLY);
        int errTo = errPath.empty() ? err[1] : open(errPath.c_str(), O_WRONLY | O_TRUNC);
        // Only _exit is used after fork, so the parent's exit handlers and stdio buffers are not
        // run a second time in the child.
        if (in < 0 || errTo < 0) _exit(126);
        dup2(in, 0);
        dup2(out[1], 1);
        dup2(errTo, 2);
        // Cleared before env is applied, so the child sees the endpoint only when env names it.
        unsetenv("TESSAVO_ENDPOINT");
        // putenv keeps the pointer it is given instead of copying the string. That is acceptable
        // here, because exec or _exit follows in this same process.
        for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // execv does not search PATH, so argv[0] must be a path to the program.
        execv(args[0], args.data());
        _exit(127);
    }
    // The parent closes its copies of the write ends, so that read sees end of file once the child
    // side closes.
    close(out[1]);
    *outFd = out[0];
    if (errPath.empty()) {
        close(err[1]);
        *errFd = err[0];
    } else {
        *errFd = -1;
    }
    return pid;
}

// Waits for pid within what is left of the deadline, then kills it.
inline int Reap(pid_t pid, Clock::time_point deadline) {
    int status = 0;
    while (Clock::now() < deadline) {
        // Polls every 5 ms with WNOHANG so the deadline can be enforced.
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // After a timeout the child is killed and then waited for without a limit, so no zombie is
    // left behind.
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -2;
}

struct ToolRun {
    int exitCode = -1;
    std::string out, err;
};

inline ToolRun RunTool(const std::vector<std::string>& argv, const std::string& inPath = "",
            const std::vector<std::string>& env = {}) {
    ToolRun r;
    int outFd = -1, errFd = -1;
    pid_t pid = Spawn(argv, env, inPath, &outFd, &errFd);
    if (pid < 0) return r;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kRunLimitMs);
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* sinks[2] = {&r.out, &r.err};
    // Counts the pipes not yet at end of file. The loop ends when both have closed or at the
    // deadline.
    int open = 2;
    while (open > 0 && Clock::now() < deadline) {
        if (poll(fds, 2, 100) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP with no data left leads to a read of 0, which closes that pipe and lowers
            // open.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[65536];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    // Pipes still open at the deadline are closed here. Reap then has no time left and kills the
    // child at once.
    for (auto& f : fds)
        if (f.fd >= 0) close(f.fd);
    r.exitCode = Reap(pid, deadline);
    return r;
}

// tessavo-demo-service on a free port, stopped with SIGTERM at the end.
class DemoService {
public:
    explicit DemoService(const std::vector<std::string>& options) {
        // Port 0 asks the service to choose a port, which is then read back from its first line of
        // output.
        std::vector<std::string> argv = {TESSAVO_DEMO_SERVICE, "--port", "0"};
        argv.insert(argv.end(), options.begin(), options.end());
        int errFd = -1;
        pid_ = Spawn(argv, {}, "", &outFd_, &errFd, log_.path);
        if (pid_ < 0) return;
        const std::string prefix = "tessavo-demo-service listening on 127.0.0.1:";
        std::string line;
        const auto deadline = Clock::now() + std::chrono::milliseconds(10000);
        // Reads until the first newline, end of file or ten seconds. With a line such as prefix +
        // "40123\n", atoi stops at the newline and gives 40123. If the prefix does not match,
        // port_ stays 0.
        while (line.find('\n') == std::string::npos && Clock::now() < deadline) {
            pollfd p{outFd_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[256];
            ssize_t n = read(outFd_, buf, sizeof buf);
            if (n <= 0) break;
            line.append(buf, static_cast<size_t>(n));
        }
        if (line.rfind(prefix, 0) == 0) port_ = std::atoi(line.c_str() + prefix.size());
    }
    ~DemoService() { Stop(); }

    int Port() const { return port_; }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/XML/xml.php"; }

    // Stops the service and returns its exit code.
    int Stop() {
        // After the first call pid_ is -1, so later calls, including the one from the destructor,
        // just return the saved code.
        if (pid_ <= 0) return exitCode_;
        kill(pid_, SIGTERM);
        exitCode_ = Reap(pid_, Clock::now() + std::chrono::milliseconds(5000));
        pid_ = -1;
        close(outFd_);
        return exitCode_;
    }
    std::string Log() const { return log_.Read(); }

private:
    // The child truncates this file and writes its stderr into it, and Log() reads it back.
    TempFile log_;
    pid_t pid_ = -1;
    int outFd_ = -1;
    int port_ = 0;
    int exitCode_ = -1;
};

}  // namespace toolprocess
