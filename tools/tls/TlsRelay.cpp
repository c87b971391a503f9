/*
 * Drives the server side of a TLS handshake, then copies bytes both ways between a TLS socket and
 * a plain socket whose descriptors the caller made non-blocking. Every wait is a poll of at most
 * kSliceMs, so each loop rechecks the shared stop flag and a deadline set once from limitMs at
 * entry. AcceptTls runs first on the SSL, and RelayTls then uses the same SSL until a side closes,
 * a write fails, the flag is set or the deadline passes.
 */
#include "tools/tls/TlsRelay.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSliceMs = 20;  // how often a wait looks at the stop flag

// Clamped at 0, so a passed deadline reads as no time left rather than as a negative poll timeout.
int MsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

bool Stopped(const std::atomic<bool>* stop) { return stop && stop->load(); }

// SSL_write goes through write(), which raises SIGPIPE at a peer that has
// gone; the relay runs on a thread of its own, so the signal is kept off that
// thread rather than off the whole process it serves in.
void BlockSigpipe() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// The wait is clamped between 0 and kSliceMs: with ms 5 it polls 5 ms, and with ms 500 it polls
// 20. The poll result is ignored because the caller retries its call either way.
void WaitFd(int fd, short events, int ms) {
    pollfd p{fd, events, 0};
    ::poll(&p, 1, std::max(0, std::min(kSliceMs, ms)));
}

}  // namespace

bool AcceptTls(SSL* ssl, int fd, int limitMs, const std::atomic<bool>* stop) {
    BlockSigpipe();
    const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    while (!Stopped(stop) && MsLeft(deadline) > 0) {
        ERR_clear_error();
        int rc = SSL_accept(ssl);
        if (rc == 1) return true;
        int e = SSL_get_error(ssl, rc);
        // SSL_accept asks to read or to write as the handshake needs; the loop waits one slice for
        // that and tries again until the deadline.
        if (e == SSL_ERROR_WANT_READ) {
            WaitFd(fd, POLLIN, MsLeft(deadline));
        } else if (e == SSL_ERROR_WANT_WRITE) {
            WaitFd(fd, POLLOUT, MsLeft(deadline));
        } else {
            break;  // the client refused the certificate, or spoke no TLS
        }
    }
    ERR_clear_error();
    return false;
}

TRelayEnd RelayTls(SSL* ssl, int tlsFd, int plainFd, bool closeNotify, int limitMs, const std::atomic<bool>* stop) {
    BlockSigpipe();
    const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    // One 256 KiB buffer serves both directions, because each chunk is written out in full before
    // the next read into it.
    std::vector<char> buf(256 * 1024);
    auto toTls = [&](const char* data, size_t n) {
        while (n > 0 && !Stopped(stop) && MsLeft(deadline) > 0) {
            ERR_clear_error();
            size_t w = 0;
            if (SSL_write_ex(ssl, data, n, &w) == 1) {
                data += w;
                n -= w;
                continue;
            }
            // SSL_write_ex may need the socket readable as well as writable, so both wants lead to
            // a bounded wait and a retry.
            int e = SSL_get_error(ssl, 0);
            if (e == SSL_ERROR_WANT_WRITE) {
                WaitFd(tlsFd, POLLOUT, MsLeft(deadline));
            } else if (e == SSL_ERROR_WANT_READ) {
                WaitFd(tlsFd, POLLIN, MsLeft(deadline));
            } else {
                return false;
            }
        }
        return n == 0;
    };
    auto toPlain = [&](const char* data, size_t n) {
        while (n > 0 && !Stopped(stop) && MsLeft(deadline) > 0) {
            // MSG_NOSIGNAL keeps a gone peer from raising SIGPIPE on this send; a return of 0 or a
            // retryable errno falls to a bounded wait.
            ssize_t w = ::send(plainFd, data, n, MSG_NOSIGNAL);
            if (w > 0) {
                data += w;
                n -= static_cast<size_t>(w);
            } else if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                return false;
            } else {
                WaitFd(plainFd, POLLOUT, MsLeft(deadline));
            }
        }
        return n == 0;
    };

    while (!Stopped(stop) && MsLeft(deadline) > 0) {
        pollfd p[2] = {{tlsFd, POLLIN, 0}, {plainFd, POLLIN, 0}};
        // Decrypted bytes already held inside the SSL are invisible to poll. When some are
        // pending, the poll is skipped and they are read at once; p's revents then stay 0, so the
        // plain side is not read this round.
        const bool pending = SSL_has_pending(ssl);
        if (!pending && ::poll(p, 2, std::min(kSliceMs, MsLeft(deadline))) <= 0) continue;
        if (pending || (p[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            // Reads until OpenSSL wants more from the socket, so a burst of records is drained
            // before the next poll.
            for (;;) {
                ERR_clear_error();
                size_t n = 0;
                if (SSL_read_ex(ssl, buf.data(), buf.size(), &n) == 1) {
                    if (!toPlain(buf.data(), n)) return TRelayEnd::TlsClosed;
                    continue;
                }
                int e = SSL_get_error(ssl, 0);
                if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) break;
                ERR_clear_error();
                return TRelayEnd::TlsClosed;  // the client closed or gave up
            }
        }
        if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t n = ::recv(plainFd, buf.data(), buf.size(), 0);
            if (n > 0) {
                if (!toTls(buf.data(), static_cast<size_t>(n))) return TRelayEnd::TlsClosed;
            } else if (n == 0) {
                // A plain end of stream half-closes the TLS socket's write side, after a
                // close_notify alert when closeNotify is set.
                if (closeNotify) SSL_shutdown(ssl);
                ::shutdown(tlsFd, SHUT_WR);
                return TRelayEnd::PlainClosed;
            } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                // A zero linger time makes the caller's later close reset the TLS connection
                // instead of ending it normally, which passes the plain side's reset on.
                linger l{1, 0};
                ::setsockopt(tlsFd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
                return TRelayEnd::PlainReset;
            }
        }
    }
    return TRelayEnd::TimedOut;
}
