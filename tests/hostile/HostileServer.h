#pragma once
// A loopback server that plays a hostile service: each connection is handed
// to a play function that sends, pauses, resets or closes as it likes,
// streaming as much as it wants without holding it in memory. Every wait is
// bounded; a send that the client stops taking for kStallMs gives up, and
// the destructor stops the thread at once.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include "RefusingPort.h"

class HostilePeer {
public:
    explicit HostilePeer(int fd, const std::atomic<bool>& stop) : fd_(fd), stop_(stop) {}
    ~HostilePeer();
    HostilePeer(const HostilePeer&) = delete;
    HostilePeer& operator=(const HostilePeer&) = delete;

    // The request: its header block and Content-Length bytes (bounded).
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
    // Waits until the client closes, at most ms.
    void HoldOpen(int ms);
    void Close();
    void Reset();  // an abortive close: the client sees a reset

    uint64_t BytesSent() const noexcept { return sent_; }
    bool ClientGone() const noexcept { return gone_; }

    static constexpr int kStallMs = 30000;
    static constexpr int kReadLimitMs = 10000;

private:
    bool ClientClosed();
    // Up to limit bytes within kReadLimitMs; with wholeRequest, no further
    // than the end of the request.
    std::string Receive(size_t limit, bool wholeRequest);

    int fd_;
    const std::atomic<bool>& stop_;
    uint64_t sent_ = 0;
    bool gone_ = false;
};

class HostileServer {
public:
    using Play = std::function<void(HostilePeer&)>;

    // Plays `play` on every connection, one at a time.
    explicit HostileServer(Play play);
    ~HostileServer();
    HostileServer(const HostileServer&) = delete;
    HostileServer& operator=(const HostileServer&) = delete;

    bool ok() const noexcept { return listenFd_ >= 0; }
    int port() const noexcept { return port_; }

    // Waits (bounded) until n connections have been played to their end.
    bool WaitFinished(int n, int timeoutMs = 30000);
    // Of the last connection played to its end.
    uint64_t BytesSent() const;
    bool ClientWentAway() const;

private:
    void Run();

    Play play_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int finished_ = 0;
    uint64_t bytesSent_ = 0;
    bool wentAway_ = false;
    std::thread thread_;
};

