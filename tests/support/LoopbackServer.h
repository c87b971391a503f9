#pragma once
// A loopback TCP server for tests, on a thread of its own. It takes one
// connection at a time and hands it to a play: a function that reads the
// request, sends, pauses, resets or closes as it likes (streaming as much as
// it wants without holding it in memory), or a Script of such steps. What
// each connection read is recorded. Every wait is bounded, and the
// destructor stops the thread at once.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LoopbackServer;

// One connection as a play sees it.
class LoopbackPeer {
public:
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    // The request: its header block and Content-Length bytes, or what came
    // before the client closed (bounded by kReadLimitMs).
    std::string ReadRequest();
    // At most n bytes of the request, as far as they arrive within the limit.
    std::string ReadAtMost(size_t n);

    // False once the client has closed or reset the connection (or stalled
    // for kStallMs); nothing is sent after that.
    bool Send(const char* data, size_t len);
    bool Send(const std::string& bytes) { return Send(bytes.data(), bytes.size()); }
    // Sends `bytes` over and over, up to `total` bytes in all; false as Send.
    bool SendRepeated(const std::string& bytes, uint64_t total);
    // Sleeps; false (at once) when the client goes away meanwhile.
    bool Pause(int ms);
    // Keeps the connection open, dropping what the client sends, until the
    // client closes it or ms pass.
    void HoldOpen(int ms);
    void Close();
    void Reset();  // an abortive close: the client sees a reset

    uint64_t BytesSent() const noexcept { return sent_; }
    bool ClientGone() const noexcept { return gone_; }

    static constexpr int kStallMs = 30000;
    static constexpr int kReadLimitMs = 10000;

private:
    friend class LoopbackServer;
    LoopbackPeer(int fd, LoopbackServer& server, size_t index) : fd_(fd), server_(server), index_(index) {}
    bool ClientClosed();
    // Up to limit bytes within kReadLimitMs; with wholeRequest, no further
    // than the end of the request.
    std::string Receive(size_t limit, bool wholeRequest);

    int fd_;
    LoopbackServer& server_;
    size_t index_;  // the connection's place in Requests()
    uint64_t sent_ = 0;
    bool gone_ = false;
};

class LoopbackServer {
public:
    using Play = std::function<void(LoopbackPeer&)>;

    // A play as steps: how much of the request to read, then what to do.
    struct Script {
        enum class Read { Request, Nothing, AtMost };
        struct Step {
            enum Kind { Send, Pause, Close, Reset, HoldOpen };
            Kind kind;
            std::string bytes;  // Send
            int ms = 0;         // Pause; HoldOpen's time limit
        };
        Read read = Read::Request;
        size_t readBytes = 0;
        std::vector<Step> steps;  // a script that ends without Close or Reset closes

        Script& Send(std::string bytes) { steps.push_back({Step::Send, std::move(bytes), 0}); return *this; }
        Script& Pause(int ms) { steps.push_back({Step::Pause, {}, ms}); return *this; }
        Script& Close() { steps.push_back({Step::Close, {}, 0}); return *this; }
        Script& Reset() { steps.push_back({Step::Reset, {}, 0}); return *this; }
        Script& HoldOpen(int ms) { steps.push_back({Step::HoldOpen, {}, ms}); return *this; }
        Script& ReadNothing() { read = Read::Nothing; return *this; }
        Script& ReadAtMost(size_t n) { read = Read::AtMost; readBytes = n; return *this; }
    };

    // Plays `play` on every connection.
    explicit LoopbackServer(Play play, bool ipv6 = false);
    // One script per connection in order; connections past them get
    // fallback, which by default closes right after the request is read.
    LoopbackServer(std::vector<Script> scripts, Script fallback, bool ipv6 = false);
    explicit LoopbackServer(std::vector<Script> scripts);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // False when the socket could not be set up (e.g. no IPv6 on this machine).
    bool Ok() const noexcept { return listenFd_ >= 0; }
    int Port() const noexcept { return port_; }
    // The server's URL with the given path.
    std::string Url(const std::string& path = "/XML/xml.php") const;

    // What each connection read, in the order they came.
    std::vector<std::string> Requests() const;
    int ConnectionCount() const;
    // Waits (bounded) until n connections have been played to their end.
    bool WaitFinished(int n, int timeoutMs = 30000) const;
    // Of the last connection played to its end.
    uint64_t BytesSent() const;
    bool ClientWentAway() const;

private:
    friend class LoopbackPeer;
    void Listen(bool ipv6);
    void Run();
    void Record(size_t index, const std::string& bytes);

    std::vector<Script> scripts_;
    Script fallback_;
    Play play_;  // when set, every connection's play
    bool ipv6_ = false;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> requests_;
    int finished_ = 0;
    uint64_t bytesSent_ = 0;
    bool wentAway_ = false;
    std::thread thread_;
};
