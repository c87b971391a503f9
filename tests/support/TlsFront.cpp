/*
 * Runs a loopback TLS listener on its own thread, which serves accepted connections one after
 * another. Run polls the non-blocking listening socket in short slices so that the stop flag set
 * by the destructor is seen quickly. Serve then either misbehaves after reading the client's first
 * bytes, or finishes a handshake through AcceptTls and hands the socket to Relay. Relay opens a
 * plain connection to the upstream port and lets RelayTls carry bytes both ways. The constructor
 * must build the context and the listening socket before the thread starts, because Run reads
 * both.
 */
#include "tests/support/TlsFront.h"

#include "tools/tls/TlsRelay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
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
// The longest single poll, so every wait loop here checks stop_ again at least this often.
constexpr int kSliceMs = 20;
constexpr int kHandshakeLimitMs = 10000;

// Clamped at zero, so a deadline that has already passed reads as 0 and not as a negative count.
int MsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

void SetNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Linger on with a zero timeout makes close send a TCP reset instead of the usual orderly close.
void ResetClose(int fd) {
    linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(fd);
}

// Waits for fd (bounded by the slice); true when an event came.
bool WaitFd(int fd, short events, int ms) {
    pollfd p{fd, events, 0};
    // The timeout is clamped to 0..kSliceMs: ms = 5000 waits at most 20 ms, and ms = -3 polls
    // without waiting. A timeout and a poll error both give false.
    return ::poll(&p, 1, std::max(0, std::min(kSliceMs, ms))) > 0;
}

}  // namespace

TestPki::TestPki() : ca_(MakeCertificateAuthority("Tessavo Test CA")) {
    good_ = MakeServerCertificate(&ca_, TLeafRequest());
    // mkstemp rewrites the X's in place, so path must be a writable array. If it fails, caFile_
    // stays empty and the destructor unlinks nothing.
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

// A function-local static, built on the first call and destroyed at exit, when its destructor
// removes the CA file.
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
    // If the certificate or key is rejected, ctx_ is cleared and no socket is opened, so Ok()
    // reports false.
    if (SSL_CTX_use_certificate(ctx, cert.Cert.get()) != 1 || SSL_CTX_use_PrivateKey(ctx, cert.Key.get()) != 1) {
        ctx_.reset();
        return;
    }

    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // sin_port stays 0 from the zero initialisation, so bind picks a free port, which getsockname
    // then reads back into a.
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(fd);
        return;
    }
    port_ = ntohs(a.sin_port);
    SetNonBlocking(fd);
    listenFd_ = fd;
    // Started last, once listenFd_ and ctx_ are set, because Run uses both.
    thread_ = std::thread([this] { Run(); });
}

TlsFront::~TlsFront() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listenFd_ >= 0) ::close(listenFd_);
}

std::string TlsFront::Url(const std::string& host, const std::string& path) const {
    return "https://" + host + ":" + std::to_string(port_) + path;
}

void TlsFront::Run() {
    while (!stop_) {
        if (!WaitFd(listenFd_, POLLIN, kSliceMs)) continue;
        // Connections are served inline, so a second client waits in the backlog of 16 until Serve
        // returns.
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) Serve(fd);
    }
}

void TlsFront::Serve(int fd) {
    if (options_.mode != Mode::Relay) {
        // The client's first flight, as far as it comes within the limit.
        const auto deadline = Clock::now() + std::chrono::milliseconds(kHandshakeLimitMs);
        char buf[16384];
        while (!stop_ && MsLeft(deadline) > 0) {
            if (!WaitFd(fd, POLLIN, MsLeft(deadline))) continue;
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            // Data, an orderly close or any error other than EAGAIN ends the read. Only "nothing
            // yet" keeps waiting, so at most one chunk of the hello is consumed.
            if (n > 0 || n == 0 || errno != EAGAIN) break;
        }
        if (options_.mode == Mode::ResetAfterHello) {
            ResetClose(fd);
            return;
        }
        if (options_.mode == Mode::GarbageAfterHello) {
            static const char kPlain[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
            (void)::send(fd, kPlain, sizeof kPlain - 1, MSG_NOSIGNAL);
        }
        ::shutdown(fd, SHUT_WR);
        WaitFd(fd, POLLIN, kSliceMs);  // let the client read before the close
        ::close(fd);
        return;
    }

    // Records go out at once, so a reset right behind one cannot drop it.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    SSL* ssl = SSL_new(ctx_.get());
    SSL_set_fd(ssl, fd);
    // handshakes_ counts only completed handshakes, which lets a test tell a refused handshake
    // from an accepted one.
    if (AcceptTls(ssl, fd, kHandshakeLimitMs, &stop_)) {
        ++handshakes_;
        Relay(fd, ssl);
    }
    SSL_free(ssl);
    // Drops any errors queued by this connection, so they cannot show up while the next one is
    // served on this thread.
    ERR_clear_error();
    ::close(fd);
}

void TlsFront::Relay(int fd, SSL* ssl) {
    int up = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(upstreamPort_));
    // connect runs while the socket still blocks, and it is made non-blocking only after success.
    // If connect fails, the TLS connection is closed without relaying anything.
    if (up >= 0 && ::connect(up, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        int one = 1;
        ::setsockopt(up, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        SetNonBlocking(up);
        RelayTls(ssl, fd, up, options_.closeNotify, kConnectionLimitMs, &stop_);
    }
    if (up >= 0) ::close(up);
}
