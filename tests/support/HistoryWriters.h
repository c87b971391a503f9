#pragma once
// Other programs writing the history at the same time as the one under
// test: tessavo-post --history run over and over from a shell loop, and the
// look at a process's descriptors that shows a store file unlinked under it.

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace historywriters {

// A shell loop that runs `post --history URL < document` count times, the
// store named by TESSAVO_HISTORY=storePath; it exits 1 at the first run
// that fails (its message in errPath). The loop's own time is bounded by
// the caller through Finish.
class PostLoop {
public:
    PostLoop(const std::string& post, const std::string& url, const std::string& documentPath, int count,
             const std::string& storePath, const std::string& errPath) {
        const std::string script =
            "i=0; while [ \"$i\" -lt " + std::to_string(count) + " ]; do \"$0\" --history \"$1\" <\"$2\" >/dev/null 2>>\"$3\" || exit 1; "
            "i=$((i+1)); done";
        std::vector<std::string> args = {"/bin/sh", "-c", script, post, url, documentPath, errPath};
        std::vector<std::string> env = {"TESSAVO_HISTORY=" + storePath, "PATH=/usr/bin:/bin"};
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
    }
    ~PostLoop() {
        if (pid_ > 0 && status_ == kRunning) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    PostLoop(const PostLoop&) = delete;
    PostLoop& operator=(const PostLoop&) = delete;

    bool Started() const noexcept { return pid_ > 0; }
    // True once the loop has exited (its status kept), without waiting.
    bool Done() {
        if (status_ != kRunning || pid_ <= 0) return true;
        int st = 0;
        if (waitpid(pid_, &st, WNOHANG) != pid_) return false;
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128;
        return true;
    }
    // Waits up to ms for the loop to end; its exit status, or -1 when it
    // was still running (it is killed then).
    int Finish(int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!Done() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!Done()) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            status_ = -1;
        }
        return status_;
    }

private:
    static constexpr int kRunning = -1000;
    pid_t pid_ = -1;
    int status_ = kRunning;
};

// The descriptors of process pid (0: this one) that name a file of the
// store at storePath (the file, its -wal or -shm) that has been unlinked.
inline std::vector<std::string> UnlinkedStoreFiles(const std::string& storePath, pid_t pid = 0) {
    std::vector<std::string> found;
    const std::string dir = pid > 0 ? "/proc/" + std::to_string(pid) + "/fd" : "/proc/self/fd";
    DIR* d = opendir(dir.c_str());
    if (!d) return found;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        char target[4096];
        const ssize_t n = readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        const std::string t(target, static_cast<size_t>(n));
        if (t.rfind(storePath, 0) == 0 && t.find(" (deleted)") != std::string::npos) found.push_back(t);
    }
    closedir(d);
    return found;
}

}  // namespace historywriters
