/*
 * Opens and uses a non-blocking TCP connection in which every wait goes through the anti-freeze
 * hook. Connect resolves the host with the replaceable Resolver and tries each address in turn
 * within one deadline, leaving FFd open only on success. Send and Receive loop sendmsg and recv
 * around EAGAIN. FLastWaitMs, stamped by every Wait, lets Receive skip the hook while it has run
 * recently. A hard socket error closes the descriptor before it is raised.
 */
#include "platform/http/IdSocket.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/antifreeze/IdAntiFreeze.h"
#include "platform/http/IdException.h"

namespace {

long long NowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Frees the address list on every way out of Connect, including throws.
struct TAddrInfo {
    addrinfo* List = nullptr;
    ~TAddrInfo() {
        if (List) freeaddrinfo(List);
    }
};

}  // namespace

// A static hook defaulting to getaddrinfo, so resolution can be replaced.
TIdTCPConnection::TResolver TIdTCPConnection::Resolver = ::getaddrinfo;

void TIdTCPConnection::Close() noexcept {
    if (FFd >= 0) {
        ::close(FFd);
        FFd = -1;
    }
}

// Stamps FLastWaitMs for Receive. An abandon closes the socket and throws EAbort; any other result
// but Ready returns false.
bool TIdTCPConnection::Wait(unsigned events, int timeoutMs, TIdAntiFreeze& hook) {
    TWaitResult r = hook.WaitFor(FFd, events, timeoutMs);
    FLastWaitMs = NowMs();
    if (r == TWaitResult::Abandoned) {
        Close();
        throw EAbort();
    }
    return r == TWaitResult::Ready;
}

void TIdTCPConnection::Connect(const std::string& host, int port, int timeoutMs, TIdAntiFreeze& hook) {
    Close();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
    TAddrInfo found;
    const std::string service = std::to_string(port);
    int rc = Resolver(host.c_str(), service.c_str(), &hints, &found.List);
    // A retry is made only for these two errors; the retry fills found.List anew.
    if (rc == EAI_NONAME || rc == EAI_ADDRFAMILY) {
        // AI_ADDRCONFIG hides loopback-only families; ask once more without it.
        hints.ai_flags = AI_NUMERICSERV;
        rc = Resolver(host.c_str(), service.c_str(), &hints, &found.List);
    }
    if (rc != 0 || !found.List) RaiseHostNotFound();

    // The deadline starts after resolution, so lookup time is not counted against timeoutMs.
    const long long deadline = NowMs() + timeoutMs;
    // Kept when every address fails without an errno of its own.
    int lastError = ECONNREFUSED;
    for (addrinfo* a = found.List; a; a = a->ai_next) {
        FFd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (FFd < 0) {
            lastError = errno;
            continue;
        }
        // EINPROGRESS is the usual answer from a non-blocking connect; the result is read once the
        // socket is writable.
        if (::connect(FFd, a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
            lastError = errno;
            Close();
            continue;
        }
        int error = 0;
        for (;;) {
            long long left = deadline - NowMs();
            if (left <= 0) {
                Close();
                throw EIdConnectTimeout();
            }
            // A false Wait loops back to recheck the deadline.
            if (!Wait(weWrite, static_cast<int>(left), hook)) continue;
            socklen_t len = sizeof error;
            if (::getsockopt(FFd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
            if (error != 0) break;
            sockaddr_storage peer{};
            socklen_t peerLen = sizeof peer;
            // getpeername succeeding confirms the connection; ENOTCONN means it has not finished
            // yet, so the wait repeats.
            if (::getpeername(FFd, reinterpret_cast<sockaddr*>(&peer), &peerLen) == 0) {
                int one = 1;
                ::setsockopt(FFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                return;
            }
            if (errno != ENOTCONN) {
                error = errno;
                break;
            }
        }
        // A failed address is closed and the next one is tried.
        lastError = error ? error : ECONNREFUSED;
        Close();
    }
    RaiseSocketError(lastError);
}

void TIdTCPConnection::Send(const iovec* pieces, size_t count, TIdAntiFreeze& hook) {
    // A copy, so the entries can be advanced past bytes already sent; zero-length entries are
    // skipped.
    std::vector<iovec> left(pieces, pieces + count);
    size_t first = 0;
    while (first < left.size()) {
        if (left[first].iov_len == 0) {
            ++first;
            continue;
        }
        msghdr msg{};
        msg.msg_iov = &left[first];
        // At most 1024 entries per call, Linux's IOV_MAX.
        msg.msg_iovlen = std::min<size_t>(left.size() - first, 1024);
        ssize_t n = ::sendmsg(FFd, &msg, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                Wait(weWrite, -1, hook);
                continue;
            }
            int error = errno;
            Close();
            RaiseSocketError(error);
        }
        size_t sent = static_cast<size_t>(n);
        while (first < left.size() && sent >= left[first].iov_len) sent -= left[first++].iov_len;
        if (first < left.size()) {
            left[first].iov_base = static_cast<char*>(left[first].iov_base) + sent;
            left[first].iov_len -= sent;
            // A short send means the socket's buffer is full.
            Wait(weWrite, -1, hook);
        }
    }
}

size_t TIdTCPConnection::Receive(char* buffer, size_t len, int timeoutMs, TIdAntiFreeze& hook) {
    // The hook is consulted before reading only when kHookIntervalMs have passed since the last
    // wait.
    if (NowMs() - FLastWaitMs >= kHookIntervalMs && !Wait(weRead, timeoutMs, hook)) throw EIdReadTimeout();
    for (;;) {
        ssize_t n = ::recv(FFd, buffer, len, 0);
        // 0 is end of stream and is returned as it is.
        if (n >= 0) return static_cast<size_t>(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!Wait(weRead, timeoutMs, hook)) throw EIdReadTimeout();
            continue;
        }
        int error = errno;
        Close();
        RaiseSocketError(error);
    }
}

bool TIdTCPConnection::PeerStillOpen() const {
    if (FFd < 0) return false;
    char c;
    // Peeks one byte without blocking or consuming it: data means open, 0 means the peer closed,
    // EAGAIN or EINTR means idle but open, and any other error means closed.
    ssize_t n = ::recv(FFd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) return true;
    if (n == 0) return false;
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}
