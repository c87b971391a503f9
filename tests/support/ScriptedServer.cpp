/*
 * Runs a loopback server on its own thread. The constructor binds a kernel-chosen port and starts
 * run(), which accepts one connection, picks scripts_[index] or fallback_, and serves it to the
 * end before accepting the next. serve reads the request as the script's ReadMode says, records
 * it, then plays the steps. Every wait rechecks stop_ each kSliceMs, so the destructor's join
 * returns promptly. requests_, connections_ and finished_ are shared with the test thread under
 * mutex_, and changed_ is notified after each change.
 */
#include "ScriptedServer.h"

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

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSliceMs = 20;  // how often a wait looks at the stop flag

// Clamps to 0, so poll never gets a negative timeout, which would wait forever.
int msLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// Lets accept4 return an error at once, instead of blocking, when a polled connection has already
// gone.
void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Bytes the request announces: header block plus Content-Length, or 0 while
// the header block is incomplete.
size_t expectedRequestSize(const std::string& got) {
    // For "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", end is 34, head is 38, and the
    // result is 43.
    size_t end = got.find("\r\n\r\n");
    if (end == std::string::npos) return 0;
    size_t head = end + 4;
    size_t length = 0;
    size_t pos = 0;
    while (pos < end) {
        size_t eol = got.find("\r\n", pos);
        if (eol == std::string::npos || eol > end) eol = end;
        std::string line = got.substr(pos, eol - pos);
        std::string lower = line;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // Matched case-insensitively; 15 is the length of "content-length:", and strtoull skips
        // the space after it. A later header overrides an earlier one. Without the header, only
        // the header block is expected.
        if (lower.rfind("content-length:", 0) == 0) length = std::strtoull(line.c_str() + 15, nullptr, 10);
        pos = eol + 2;
    }
    return head + length;
}

}  // namespace

ScriptedServer::ScriptedServer(std::vector<Script> scripts, Script fallback, bool ipv6)
    : scripts_(std::move(scripts)), fallback_(std::move(fallback)) {
    int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // listenFd_ stays -1, so ok() is false and no thread starts.
    if (fd < 0) return;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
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
    // The zeroed port asks the kernel for a free one; getsockname reads it back into ss.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) {
        ::close(fd);
        return;
    }
    port_ = ipv6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port)
                 : ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    setNonBlocking(fd);
    listenFd_ = fd;
    // Started last, once listenFd_ and port_ are set, since run reads listenFd_ without a lock.
    thread_ = std::thread([this] { run(); });
}

ScriptedServer::ScriptedServer(std::vector<Script> scripts)
    : ScriptedServer(std::move(scripts), Script()) {}

ScriptedServer::~ScriptedServer() {
    stop_ = true;
    // stop_ is set before the join, and the socket is closed only after it, so run never polls a
    // closed descriptor.
    if (thread_.joinable()) thread_.join();
    if (listenFd_ >= 0) ::close(listenFd_);
}

std::vector<std::string> ScriptedServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

int ScriptedServer::connectionCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_;
}

bool ScriptedServer::waitForFinished(int n, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate covers spurious wakeups; false means n connections did not finish within
    // timeoutMs.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return finished_ >= n; });
}

void ScriptedServer::run() {
    while (!stop_) {
        pollfd p{listenFd_, POLLIN, 0};
        // The timeout lets stop_ be rechecked every kSliceMs when nobody connects.
        if (::poll(&p, 1, kSliceMs) <= 0) continue;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) continue;
        size_t index;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Counted at accept, so connectionCount includes a connection still being served.
            index = static_cast<size_t>(connections_++);
        }
        // scripts_ is never changed after construction, so it is read here without the lock.
        serve(fd, index < scripts_.size() ? scripts_[index] : fallback_);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++finished_;
        }
        changed_.notify_all();
    }
}

void ScriptedServer::serve(int fd, const Script& script) {
    // Recorded before any step runs; ReadMode::None records an empty string.
    std::string request = readRequest(fd, script);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(std::move(request));
    }
    changed_.notify_all();
    for (const Step& step : script.steps) {
        if (stop_) break;
        switch (step.kind) {
        case Step::Send:
            // A failed send ends the script; the remaining steps are skipped.
            if (!sendAll(fd, step.bytes)) {
                ::close(fd);
                return;
            }
            break;
        case Step::Pause:
            pause(step.ms);
            break;
        case Step::HoldOpen:
            hold(fd, step.ms);
            break;
        case Step::Close:
            ::close(fd);
            return;
        case Step::Reset: {
            // A zero linger timeout makes close send a reset instead of an orderly close.
            linger l{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            ::close(fd);
            return;
        }
        }
    }
    ::close(fd);
}

std::string ScriptedServer::readRequest(int fd, const Script& script) {
    std::string got;
    if (script.read == ReadMode::None) return got;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kRequestReadLimitMs);
    std::vector<char> buf(1 << 20);
    size_t want = 0;  // known once the header block is complete
    while (!stop_ && msLeft(deadline) > 0) {
        if (script.read == ReadMode::Bytes && got.size() >= script.readBytes) break;
        if (script.read == ReadMode::Request) {
            // want is computed once, when the header block first becomes complete; reserve avoids
            // repeated growth of large bodies.
            if (want == 0 && (want = expectedRequestSize(got)) != 0) got.reserve(want);
            if (want != 0 && got.size() >= want) break;
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, std::min(kSliceMs, msLeft(deadline))) <= 0) continue;
        size_t room = buf.size();
        // In Bytes mode, this keeps recv from reading past readBytes.
        if (script.read == ReadMode::Bytes) room = std::min(room, script.readBytes - got.size());
        ssize_t n = ::recv(fd, buf.data(), room, 0);
        if (n > 0) {
            got.append(buf.data(), static_cast<size_t>(n));
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            break;  // the client closed or reset
        }
    }
    return got;
}

bool ScriptedServer::sendAll(int fd, const std::string& bytes) {
    // The limit covers the whole string, not each send call.
    const auto deadline = Clock::now() + std::chrono::milliseconds(kSendLimitMs);
    size_t done = 0;
    while (done < bytes.size()) {
        if (stop_ || msLeft(deadline) == 0) return false;
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of SIGPIPE,
        // which would end the test program.
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        // The kernel buffer is full; wait for room, still rechecking stop_ and the deadline.
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, std::min(kSliceMs, msLeft(deadline)));
    }
    return true;
}

void ScriptedServer::hold(int fd, int ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    char buf[4096];
    while (!stop_ && msLeft(deadline) > 0) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, std::min(kSliceMs, msLeft(deadline))) <= 0) continue;
        // What the client sends is read only to notice its close, then dropped.
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;  // the client is gone
    }
}

void ScriptedServer::pause(int ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    // Sleeps in slices so a stop ends a long pause within kSliceMs.
    while (!stop_ && msLeft(deadline) > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(kSliceMs, msLeft(deadline))));
}
