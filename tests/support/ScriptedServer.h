#pragma once
// A loopback TCP server for tests: it runs on its own thread, takes one
// connection at a time, records the request bytes each connection sent and
// then plays that connection's script (bytes, pauses, a close or a reset).
// Every wait is bounded, and the destructor stops the thread at once.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ScriptedServer {
public:
    struct Step {
        enum Kind { Send, Pause, Close, Reset, HoldOpen };
        Kind kind;
        std::string bytes;  // Send
        int ms = 0;         // Pause; HoldOpen's time limit
    };

    // How much of the request is read before the steps are played.
    enum class ReadMode {
        Request,  // the header block plus Content-Length bytes (or until the client closes)
        None,     // nothing: the steps start right after accept
        Bytes,    // at most readBytes bytes
    };

    struct Script {
        ReadMode read = ReadMode::Request;
        size_t readBytes = 0;
        std::vector<Step> steps;  // a script that ends without Close or Reset closes

        Script& Send(std::string bytes) { steps.push_back({Step::Send, std::move(bytes), 0}); return *this; }
        Script& Pause(int ms) { steps.push_back({Step::Pause, {}, ms}); return *this; }
        Script& Close() { steps.push_back({Step::Close, {}, 0}); return *this; }
        Script& Reset() { steps.push_back({Step::Reset, {}, 0}); return *this; }
        // Keeps the connection open until the client closes it or ms pass.
        Script& HoldOpen(int ms) { steps.push_back({Step::HoldOpen, {}, ms}); return *this; }
        Script& ReadNothing() { read = ReadMode::None; return *this; }
        Script& ReadAtMost(size_t n) { read = ReadMode::Bytes; readBytes = n; return *this; }
    };

    // One script per connection in order; connections past them get fallback.
    // The fallback defaults to closing right after the request is read.
    explicit ScriptedServer(std::vector<Script> scripts, Script fallback, bool ipv6 = false);
    explicit ScriptedServer(std::vector<Script> scripts);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    // False when the socket could not be set up (e.g. no IPv6 on this machine).
    bool ok() const noexcept { return listenFd_ >= 0; }
    int port() const noexcept { return port_; }

    // The request bytes each finished-reading connection sent, in order.
    std::vector<std::string> requests() const;
    int connectionCount() const;

    // Waits (bounded) until n connections have been played to their end.
    bool waitForFinished(int n, int timeoutMs = 5000) const;

    // Limits for the server's own waits.
    static constexpr int kRequestReadLimitMs = 5000;
    static constexpr int kSendLimitMs = 10000;

private:
    void run();
    void serve(int fd, const Script& script);
    std::string readRequest(int fd, const Script& script);
    bool sendAll(int fd, const std::string& bytes);
    void hold(int fd, int ms);
    void pause(int ms);

    std::vector<Script> scripts_;
    Script fallback_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> requests_;
    int connections_ = 0;
    int finished_ = 0;
    std::thread thread_;
};
