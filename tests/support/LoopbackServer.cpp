#include "tests/support/LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <limits>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSliceMs = 20;  // how often a wait looks at the stop flag

// Past the deadline this gives 0, never a negative count, so poll never gets a negative timeout,
// which would mean waiting forever.
int MsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Bytes the request announces: header block plus Content-Length, or 0 while
// the header block is incomplete.
size_t ExpectedRequestSize(const std::string& got) {
    const size_t end = got.find("\r\n\r\n");
    if (end == std::string::npos) return 0;
    // The leading CRLF lets a Content-Length on the first header line match the name too;
    // lowercasing makes the match case-insensitive. For "POST / HTTP/1.1\r\nContent-Length:
    // 5\r\n\r\nhello" end is 34 and the result is 34 + 4 + 5 = 43, the whole request. Without the
    // header the request is taken to end with the header block.
    std::string head = "\r\n" + got.substr(0, end + 2);
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string name = "\r\ncontent-length:";
    const size_t at = head.find(name);
    const size_t length = at == std::string::npos ? 0 : std::strtoull(head.c_str() + at + name.size(), nullptr, 10);
    return end + 4 + length;
}

void PlayScript(const LoopbackServer::Script& script, LoopbackPeer& peer) {
    using Script = LoopbackServer::Script;
    // The read comes first; a failed Send skips the remaining steps, and Close or Reset end the
    // script.
    if (script.read == Script::Read::Request) peer.ReadRequest();
    if (script.read == Script::Read::AtMost) peer.ReadAtMost(script.readBytes);
    for (const Script::Step& step : script.steps) {
        switch (step.kind) {
        case Script::Step::Send:
            if (!peer.Send(step.bytes)) return;
            break;
        case Script::Step::Pause:
            peer.Pause(step.ms);
            break;
        case Script::Step::HoldOpen:
            peer.HoldOpen(step.ms);
            break;
        case Script::Step::Close:
            peer.Close();
            return;
        case Script::Step::Reset:
            peer.Reset();
            return;
        }
    }
}

}  // namespace

// ---- LoopbackPeer

LoopbackPeer::~LoopbackPeer() { Close(); }

bool LoopbackPeer::ClientClosed() {
    char c;
    // Peeks one byte without blocking or consuming it: 0 means an orderly close, EAGAIN only that
    // nothing has come yet. Once set, gone_ stays true.
    const ssize_t n = ::recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) gone_ = true;
    return gone_;
}

std::string LoopbackPeer::ReadRequest() { return Receive(std::numeric_limits<size_t>::max(), true); }

std::string LoopbackPeer::ReadAtMost(size_t limit) { return Receive(limit, false); }

std::string LoopbackPeer::Receive(size_t limit, bool wholeRequest) {
    std::string got;
    // Each recv is capped at limit minus what has arrived, so ReadAtMost never takes more than its
    // limit.
    std::vector<char> buf(256 * 1024);
    const auto deadline = Clock::now() + std::chrono::milliseconds(kReadLimitMs);
    size_t want = 0;  // known once the header block is complete
    while (!server_.stop_ && fd_ >= 0 && got.size() < limit && MsLeft(deadline) > 0) {
        if (wholeRequest) {
            // want is worked out once, on the first pass where the header block is complete, and
            // the loop stops as soon as that many bytes are in.
            if (want == 0 && (want = ExpectedRequestSize(got)) != 0) got.reserve(want);
            if (want != 0 && got.size() >= want) break;
        }
        pollfd p{fd_, POLLIN, 0};
        // A timeout or poll error only sends the loop back to recheck stop, the descriptor and the
        // deadline.
        if (::poll(&p, 1, std::min(kSliceMs, MsLeft(deadline))) <= 0) continue;
        const ssize_t n = ::recv(fd_, buf.data(), std::min(buf.size(), limit - got.size()), 0);
        if (n > 0) {
            got.append(buf.data(), static_cast<size_t>(n));
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            gone_ = true;  // the client closed or reset
            break;
        }
    }
    // Whatever arrived is recorded, even a partial request cut off by the deadline or the client
    // closing.
    server_.Record(index_, got);
    return got;
}

bool LoopbackPeer::Send(const char* data, size_t len) {
    auto stallDeadline = Clock::now() + std::chrono::milliseconds(kStallMs);
    while (len > 0) {
        if (gone_ || server_.stop_ || fd_ < 0) return false;
        // MSG_NOSIGNAL turns a write to a closed peer into EPIPE instead of SIGPIPE; MSG_DONTWAIT
        // makes a full buffer report EAGAIN so the stall deadline can be checked.
        const ssize_t n = ::send(fd_, data, len, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            data += n;
            len -= static_cast<size_t>(n);
            sent_ += static_cast<uint64_t>(n);
            // The stall deadline restarts on each accepted byte, so a slow but moving reader is
            // kept; only kStallMs without progress marks the client gone.
            stallDeadline = Clock::now() + std::chrono::milliseconds(kStallMs);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (MsLeft(stallDeadline) == 0) {
                gone_ = true;
                return false;
            }
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, kSliceMs);
            continue;
        }
        gone_ = true;  // EPIPE, ECONNRESET: the client has gone
        return false;
    }
    return true;
}

bool LoopbackPeer::SendRepeated(const std::string& bytes, uint64_t total) {
    // Whole copies in blocks of about 1 MiB, so the loop runs a bounded,
    // small number of times.
    const size_t copies = std::max<size_t>(1, (1u << 20) / std::max<size_t>(1, bytes.size()));
    std::string block;
    block.reserve(copies * bytes.size());
    for (size_t i = 0; i < copies; ++i) block += bytes;
    uint64_t left = total;
    while (left > 0) {
        const size_t part = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
        if (!Send(block.data(), part)) return false;
        left -= part;
    }
    return true;
}

bool LoopbackPeer::Pause(int ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (!server_.stop_ && fd_ >= 0 && MsLeft(deadline) > 0) {
        if (ClientClosed()) return false;
        // POLLRDHUP wakes the wait early when the client shuts its side, so the closing is seen
        // before the pause ends.
        pollfd p{fd_, POLLRDHUP, 0};
        ::poll(&p, 1, std::min(kSliceMs, MsLeft(deadline)));
    }
    return fd_ >= 0 && !ClientClosed();
}

void LoopbackPeer::HoldOpen(int ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    char buf[4096];
    // Reads and discards whatever the client sends, so its writes are not blocked, until it leaves
    // or the time is up.
    while (!server_.stop_ && fd_ >= 0 && !gone_ && MsLeft(deadline) > 0) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, std::min(kSliceMs, MsLeft(deadline))) <= 0) continue;
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) gone_ = true;
    }
}

void LoopbackPeer::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void LoopbackPeer::Reset() {
    if (fd_ < 0) return;
    // A zero linger time makes the close that follows send a reset instead of an orderly FIN.
    linger l{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    Close();
}

// ---- LoopbackServer

LoopbackServer::LoopbackServer(Play play, bool ipv6) : play_(std::move(play)) { Listen(ipv6); }

LoopbackServer::LoopbackServer(std::vector<Script> scripts, Script fallback, bool ipv6)
    : scripts_(std::move(scripts)), fallback_(std::move(fallback)) {
    Listen(ipv6);
}

LoopbackServer::LoopbackServer(std::vector<Script> scripts) : LoopbackServer(std::move(scripts), Script()) {}

void LoopbackServer::Listen(bool ipv6) {
    ipv6_ = ipv6;
    const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Zeroed storage leaves the port at 0, so the kernel picks a free one, read back by
    // getsockname.
    sockaddr_storage ss{};
    socklen_t len;
    if (ipv6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_loopback;
        len = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&ss);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        len = sizeof *a;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) {
        ::close(fd);
        // On any failure listenFd_ is left unset and no thread is started.
        return;
    }
    port_ = ipv6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port)
                 : ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    listenFd_ = fd;
    // Started only after listenFd_ is set, since Run polls it.
    thread_ = std::thread([this] { Run(); });
}

LoopbackServer::~LoopbackServer() {
    stop_ = true;
    // The thread is joined before the listening socket is closed, so Run never polls a closed
    // descriptor.
    if (thread_.joinable()) thread_.join();
    if (listenFd_ >= 0) ::close(listenFd_);
}

std::string LoopbackServer::Url(const std::string& path) const {
    return std::string(ipv6_ ? "http://[::1]:" : "http://127.0.0.1:") + std::to_string(port_) + path;
}

void LoopbackServer::Run() {
    while (!stop_) {
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, kSliceMs) <= 0) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) continue;
        size_t index;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            index = requests_.size();
            // The record slot is made before the peer runs, so Record's index is valid and
            // ConnectionCount includes a connection still in progress.
            requests_.emplace_back();
        }
        uint64_t sent;
        bool gone;
        {
            LoopbackPeer peer(fd, *this, index);
            if (play_)
                play_(peer);
            else
                PlayScript(index < scripts_.size() ? scripts_[index] : fallback_, peer);
            sent = peer.BytesSent();
            gone = peer.ClientGone();
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // These describe only the most recently finished connection; each one overwrites them.
            bytesSent_ = sent;
            wentAway_ = gone;
            ++finished_;
        }
        changed_.notify_all();
    }
}

void LoopbackServer::Record(size_t index, const std::string& bytes) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Appended, so several reads on one connection add up in one record.
        requests_[index] += bytes;
    }
    changed_.notify_all();
}

std::vector<std::string> LoopbackServer::Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

int LoopbackServer::ConnectionCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(requests_.size());
}

bool LoopbackServer::WaitFinished(int n, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate guards against spurious wakeups; false means the timeout passed with fewer
    // than n connections finished.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return finished_ >= n; });
}

uint64_t LoopbackServer::BytesSent() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytesSent_;
}

bool LoopbackServer::ClientWentAway() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return wentAway_;
}
