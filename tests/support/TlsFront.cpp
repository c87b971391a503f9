#include "TlsFront.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSliceMs = 20;
constexpr int kHandshakeLimitMs = 10000;

int msLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

void resetClose(int fd) {
    linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(fd);
}

// Waits for fd (bounded by the slice); true when an event came.
bool waitFd(int fd, short events, int ms) {
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, std::max(0, std::min(kSliceMs, ms))) > 0;
}

}  // namespace

TestPki::TestPki() : ca_(MakeCertificateAuthority("Tessavo Test CA")) {
    good_ = MakeServerCertificate(&ca_, TLeafSpec());
    char path[] = "/tmp/tessavo-test-ca-XXXXXX";
    int fd = ::mkstemp(path);
    if (fd >= 0) {
        ::close(fd);
        caFile_ = path;
        WriteTextFile(caFile_, ca_.CertPem(), false);
    }
}

TestPki::~TestPki() {
    if (!caFile_.empty()) ::unlink(caFile_.c_str());
}

const TestPki& TestPki::Shared() {
    static TestPki pki;
    return pki;
}

TlsFront::TlsFront(const TIssued& cert, int upstreamPort, Options options)
    : upstreamPort_(upstreamPort), options_(options) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx) return;
    ctx_.reset(ctx, SSL_CTX_free);
    if (options_.maxVersion == TLS1_VERSION || options_.maxVersion == TLS1_1_VERSION)
        SSL_CTX_set_security_level(ctx, 0);  // let the old protocol be offered at all
    if (options_.minVersion) SSL_CTX_set_min_proto_version(ctx, options_.minVersion);
    if (options_.maxVersion) SSL_CTX_set_max_proto_version(ctx, options_.maxVersion);
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (SSL_CTX_use_certificate(ctx, cert.Cert.get()) != 1 || SSL_CTX_use_PrivateKey(ctx, cert.Key.get()) != 1) {
        ctx_.reset();
        return;
    }

    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(fd);
        return;
    }
    port_ = ntohs(a.sin_port);
    setNonBlocking(fd);
    listenFd_ = fd;
    thread_ = std::thread([this] { run(); });
}

TlsFront::~TlsFront() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listenFd_ >= 0) ::close(listenFd_);
}

std::string TlsFront::url(const std::string& host, const std::string& path) const {
    return "https://" + host + ":" + std::to_string(port_) + path;
}

void TlsFront::run() {
    while (!stop_) {
        if (!waitFd(listenFd_, POLLIN, kSliceMs)) continue;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) serve(fd);
    }
}

void TlsFront::serve(int fd) {
    if (options_.mode != Mode::Relay) {
        // The client's first flight, as far as it comes within the limit.
        const auto deadline = Clock::now() + std::chrono::milliseconds(kHandshakeLimitMs);
        char buf[16384];
        while (!stop_ && msLeft(deadline) > 0) {
            if (!waitFd(fd, POLLIN, msLeft(deadline))) continue;
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n > 0 || n == 0 || errno != EAGAIN) break;
        }
        if (options_.mode == Mode::ResetAfterHello) {
            resetClose(fd);
            return;
        }
        if (options_.mode == Mode::GarbageAfterHello) {
            static const char kPlain[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
            (void)::send(fd, kPlain, sizeof kPlain - 1, MSG_NOSIGNAL);
        }
        ::shutdown(fd, SHUT_WR);
        waitFd(fd, POLLIN, kSliceMs);  // let the client read before the close
        ::close(fd);
        return;
    }

    SSL* ssl = SSL_new(ctx_.get());
    SSL_set_fd(ssl, fd);
    const auto deadline = Clock::now() + std::chrono::milliseconds(kHandshakeLimitMs);
    bool done = false;
    while (!stop_ && msLeft(deadline) > 0) {
        ERR_clear_error();
        int rc = SSL_accept(ssl);
        if (rc == 1) {
            done = true;
            break;
        }
        int e = SSL_get_error(ssl, rc);
        if (e == SSL_ERROR_WANT_READ) {
            waitFd(fd, POLLIN, msLeft(deadline));
        } else if (e == SSL_ERROR_WANT_WRITE) {
            waitFd(fd, POLLOUT, msLeft(deadline));
        } else {
            break;  // the client refused us (an untrusted certificate, say)
        }
    }
    if (done) {
        ++handshakes_;
        relay(fd, ssl);
    }
    SSL_free(ssl);
    ERR_clear_error();
    ::close(fd);
}

void TlsFront::relay(int fd, SSL* ssl) {
    int up = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(upstreamPort_));
    if (up < 0 || ::connect(up, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (up >= 0) ::close(up);
        return;
    }
    setNonBlocking(up);

    const auto deadline = Clock::now() + std::chrono::milliseconds(kConnectionLimitMs);
    std::vector<char> buf(64 * 1024);
    bool clientOpen = true;
    // Writes all of data to the client; false when it has gone.
    auto toClient = [&](const char* data, size_t n) {
        while (n > 0 && !stop_ && msLeft(deadline) > 0) {
            ERR_clear_error();
            size_t w = 0;
            if (SSL_write_ex(ssl, data, n, &w) == 1) {
                data += w;
                n -= w;
                continue;
            }
            int e = SSL_get_error(ssl, 0);
            if (e == SSL_ERROR_WANT_WRITE) {
                waitFd(fd, POLLOUT, msLeft(deadline));
            } else if (e == SSL_ERROR_WANT_READ) {
                waitFd(fd, POLLIN, msLeft(deadline));
            } else {
                return false;
            }
        }
        return n == 0;
    };
    auto toUpstream = [&](const char* data, size_t n) {
        while (n > 0 && !stop_ && msLeft(deadline) > 0) {
            ssize_t w = ::send(up, data, n, MSG_NOSIGNAL);
            if (w > 0) {
                data += w;
                n -= static_cast<size_t>(w);
            } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
                return false;
            } else {
                waitFd(up, POLLOUT, msLeft(deadline));
            }
        }
        return n == 0;
    };

    while (!stop_ && msLeft(deadline) > 0) {
        pollfd p[2] = {{fd, static_cast<short>(clientOpen ? POLLIN : 0), 0}, {up, POLLIN, 0}};
        if (!SSL_has_pending(ssl) && ::poll(p, 2, kSliceMs) <= 0) continue;
        if (clientOpen && (SSL_has_pending(ssl) || (p[0].revents & (POLLIN | POLLHUP | POLLERR)))) {
            for (;;) {
                ERR_clear_error();
                size_t n = 0;
                if (SSL_read_ex(ssl, buf.data(), buf.size(), &n) == 1) {
                    if (!toUpstream(buf.data(), n)) {
                        ::close(up);
                        return;
                    }
                    continue;
                }
                int e = SSL_get_error(ssl, 0);
                if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) break;
                // The client closed or gave up: so does the plain side.
                clientOpen = false;
                ::close(up);
                return;
            }
        }
        if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t n = ::recv(up, buf.data(), buf.size(), 0);
            if (n > 0) {
                if (!toClient(buf.data(), static_cast<size_t>(n))) {
                    ::close(up);
                    return;
                }
            } else if (n == 0) {
                if (options_.closeNotify) SSL_shutdown(ssl);
                ::close(up);
                ::shutdown(fd, SHUT_WR);
                return;
            } else if (errno != EAGAIN && errno != EINTR) {
                ::close(up);
                // The plain server reset: so does this side, dropping what the client has not read.
                linger l{1, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
                return;
            }
        }
    }
    ::close(up);
}
