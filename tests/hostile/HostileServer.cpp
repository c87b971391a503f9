/*
 * Runs a loopback TCP server on its own thread that accepts one connection at a time and hands
 * each, wrapped in a HostilePeer, to the play function. Each of HostilePeer's reads, sends and
 * waits polls in slices of at most kSliceMs, so its loop rechecks the shared stop flag and its own
 * deadline, and a peer sets gone_ once the client closes, resets or stalls. When a play returns,
 * the peer is destroyed, closing its socket, before Run records its byte count and gone flag under
 * the mutex and wakes WaitFinished. The thread starts only if binding succeeded; otherwise
 * listenFd_ stays -1 and ok() is false.
 */
#include "HostileServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// Longest single poll. It bounds how late a loop notices stop_ or a passed deadline.
constexpr int kSliceMs = 20;

// Clamped at 0, so callers can test for a passed deadline with > 0 and never hand poll a negative
// timeout, which would mean wait forever.
int MsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Returns 0 until the blank line has arrived, else the header end plus four plus Content-Length.
// For example, a terminator found at offset 96 with Content-Length: 20 gives 96 + 4 + 20 = 120
// bytes.
size_t ExpectedRequestSize(const std::string& got) {
    size_t end = got.find("\r\n\r\n");
    if (end == std::string::npos) return 0;
    size_t length = 0;
    const std::string name = "\r\ncontent-length:";
    // Only the header block is lowercased, so the name matches in any case. The leading \r\n in
    // the name ties a match to the start of a header line, never the request line.
    std::string head = got.substr(0, end + 2);
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t at = head.find(name);
    // strtoull skips leading spaces and stops at the first non-digit. An unparsable value gives 0,
    // so the request is taken to end at the blank line.
    if (at != std::string::npos) length = std::strtoull(head.c_str() + at + name.size(), nullptr, 10);
    return end + 4 + length;
}

}  // namespace

HostilePeer::~HostilePeer() { Close(); }

// Peeks one byte without consuming or blocking. A result of 0 is an orderly close, and any error
// other than no data or an interruption is a reset. Either sets gone_, which is never cleared.
bool HostilePeer::ClientClosed() {
    char c;
    ssize_t n = ::recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) gone_ = true;
    return gone_;
}

// With no byte limit, only the end of the request, the deadline, stop or a close ends the read.
std::string HostilePeer::ReadRequest() { return Receive(std::numeric_limits<size_t>::max(), true); }

std::string HostilePeer::ReadAtMost(size_t limit) { return Receive(limit, false); }

// Returns whatever arrived, possibly a partial request, when the loop ends. The 256 KiB buffer is
// reused for every recv.
std::string HostilePeer::Receive(size_t limit, bool wholeRequest) {
    std::string got;
    std::vector<char> buf(256 * 1024);
    const auto deadline = Clock::now() + std::chrono::milliseconds(kReadLimitMs);
    size_t want = 0;
    while (!stop_ && fd_ >= 0 && got.size() < limit && MsLeft(deadline) > 0) {
        if (wholeRequest) {
            // The expected size is computed until the header block is complete and then kept. Once
            // that many bytes are in, reading stops rather than waiting out kReadLimitMs for bytes
            // the client will not send.
            if (want == 0) want = ExpectedRequestSize(got);
            if (want != 0 && got.size() >= want) break;
        }
        pollfd p{fd_, POLLIN, 0};
        // A timeout or poll error just loops back to recheck stop and the deadline.
        if (::poll(&p, 1, std::min(kSliceMs, MsLeft(deadline))) <= 0) continue;
        // Never asks for more than the remaining limit, so ReadAtMost returns at most limit bytes.
        ssize_t n = ::recv(fd_, buf.data(), std::min(buf.size(), limit - got.size()), 0);
        if (n > 0) {
            got.append(buf.data(), static_cast<size_t>(n));
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            gone_ = true;
            break;
        }
    }
    return got;
}

// The stall deadline restarts after every accepted byte, so only kStallMs without any progress
// gives up, however long the whole send takes.
bool HostilePeer::Send(const char* data, size_t len) {
    auto stallDeadline = Clock::now() + std::chrono::milliseconds(kStallMs);
    while (len > 0) {
        if (gone_ || stop_ || fd_ < 0) return false;
        // MSG_NOSIGNAL keeps a closed client from raising SIGPIPE. MSG_DONTWAIT lets the loop wait
        // in slices and recheck stop_.
        ssize_t n = ::send(fd_, data, len, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            data += n;
            len -= static_cast<size_t>(n);
            // Counts bytes the kernel accepted, not bytes the client has read.
            sent_ += static_cast<uint64_t>(n);
            stallDeadline = Clock::now() + std::chrono::milliseconds(kStallMs);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (MsLeft(stallDeadline) == 0) {
                gone_ = true;
                return false;
            }
            // The poll result is not checked, because the next send attempt tells.
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, kSliceMs);
            continue;
        }
        gone_ = true;  // EPIPE, ECONNRESET: the client has gone
        return false;
    }
    return true;
}

bool HostilePeer::SendRepeated(const std::string& bytes, uint64_t total) {
    // Whole copies in blocks of about 1 MiB, so the loop runs a bounded,
    // small number of times.
    const size_t copies = std::max<size_t>(1, (1u << 20) / std::max<size_t>(1, bytes.size()));
    std::string block;
    block.reserve(copies * bytes.size());
    for (size_t i = 0; i < copies; ++i) block += bytes;
    uint64_t left = total;
    while (left > 0) {
        // With a 22-byte unit the block holds 47662 copies, 1048564 bytes. Sending 64 MiB then
        // takes 64 full blocks and a 768-byte part, so the stream stops at exactly total bytes,
        // even in the middle of a copy.
        size_t part = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
        if (!Send(block.data(), part)) return false;
        left -= part;
    }
    return true;
}

// The POLLRDHUP poll only wakes the wait early; ClientClosed decides. The final check catches a
// close in the last slice.
bool HostilePeer::Pause(int ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (!stop_ && fd_ >= 0 && MsLeft(deadline) > 0) {
        if (ClientClosed()) return false;
        pollfd p{fd_, POLLRDHUP, 0};
        ::poll(&p, 1, std::min(kSliceMs, MsLeft(deadline)));
    }
    return !ClientClosed();
}

// Returns on the first of stop, deadline or client close, without reporting which.
void HostilePeer::HoldOpen(int ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (!stop_ && fd_ >= 0 && MsLeft(deadline) > 0 && !ClientClosed()) {
        pollfd p{fd_, POLLIN | POLLRDHUP, 0};
        ::poll(&p, 1, std::min(kSliceMs, MsLeft(deadline)));
    }
}

// Setting fd_ to -1 makes the destructor's Close and any later read, send or wait see the socket
// as gone.
void HostilePeer::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

// Linger on with a zero timeout makes close discard unsent data and send a reset instead of an
// orderly close.
void HostilePeer::Reset() {
    if (fd_ < 0) return;
    linger l{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    Close();
}

HostileServer::HostileServer(Play play) : play_(std::move(play)) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Port 0 from the value-initialised address lets the kernel pick a free port, which
    // getsockname then reads back.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // Any failure closes the socket before the thread starts, leaving ok() false and nothing for
    // the destructor to join.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd, 8) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(fd);
        return;
    }
    listenFd_ = fd;
    port_ = ntohs(a.sin_port);
    // Started last, after listenFd_ and port_ are set, because Run polls listenFd_ at once.
    thread_ = std::thread([this] { Run(); });
}

HostileServer::~HostileServer() {
    // Set before the join, so Run and the running peer's loops, which all check stop_, end without
    // waiting out their deadlines.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listenFd_ >= 0) ::close(listenFd_);
}

// Connections are played strictly in turn. A client that connects meanwhile waits in the listen
// backlog of 8.
void HostileServer::Run() {
    while (!stop_) {
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, kSliceMs) <= 0) continue;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) continue;
        uint64_t sent;
        bool gone;
        {
            // The peer's scope ends before the lock is taken, so its socket is already closed when
            // finished_ counts it.
            HostilePeer peer(fd, stop_);
            play_(peer);
            sent = peer.BytesSent();
            gone = peer.ClientGone();
        }
        std::lock_guard<std::mutex> lock(mutex_);
        // Overwritten each time, so the getters report only the latest finished connection.
        bytesSent_ = sent;
        wentAway_ = gone;
        ++finished_;
        changed_.notify_all();
    }
}

bool HostileServer::WaitFinished(int n, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate guards against spurious wakeups and is true at once if n connections are
    // already done, so the call returns false only on timeout.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return finished_ >= n; });
}

uint64_t HostileServer::BytesSent() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytesSent_;
}

bool HostileServer::ClientWentAway() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return wentAway_;
}

