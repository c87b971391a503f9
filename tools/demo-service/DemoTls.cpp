/*
 * Sets up a server TLS context, either from given PEM files or from a CA and server certificate it
 * makes, then turns each accepted socket into a plain one. Wrap does the handshake, opens a Unix
 * socket pair and starts a thread that relays between the TLS connection and one end, handing the
 * other end back to the caller. Load or Generate has to succeed first, because every SSL is made
 * from ctx_. Only one relay thread is held at a time: Wrap and the destructor join the previous
 * one through Done, and the relay ends once the caller has closed its end.
 */
#include "tools/demo-service/DemoTls.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "tools/tls/CertificateMaker.h"
#include "tools/tls/TlsRelay.h"

namespace {

constexpr int kHandshakeLimitMs = 10000;
constexpr int kConnectionLimitMs = 10 * 60 * 1000;

// Takes the reason of the oldest queued OpenSSL error and empties the queue, so no stale error
// reaches a later message; fallback covers an empty queue or a code that has no text.
std::string OpenSslText(const char* fallback) {
    const unsigned long err = ERR_get_error();
    const char* reason = err ? ERR_reason_error_string(err) : nullptr;
    ERR_clear_error();
    return reason ? reason : fallback;
}

void SetNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

TDemoTls::~TDemoTls() { Done(); }

bool TDemoTls::Load(const std::string& certFile, const std::string& keyFile, std::string& error) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx) {
        error = OpenSslText("cannot set up TLS");
        return false;
    }
    std::shared_ptr<SSL_CTX> owned(ctx, SSL_CTX_free);
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) != 1) {
        error = "cannot use the certificate " + certFile + " (" + OpenSslText("unreadable") + ")";
        return false;
    }
    if (SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        error = "cannot use the key " + keyFile + " (" + OpenSslText("unreadable") + ")";
        return false;
    }
    if (SSL_CTX_check_private_key(ctx) != 1) {
        error = "the key " + keyFile + " does not belong to the certificate " + certFile;
        ERR_clear_error();
        return false;
    }
    // ctx_ changes only on full success; on any earlier return, owned frees the new context and
    // any context loaded before stays in use.
    ctx_ = owned;
    return true;
}

bool TDemoTls::Generate(const std::string& dir, std::string& error) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot make " + dir + ": " + std::strerror(errno);
        return false;
    }
    try {
        const TIssued ca = MakeCertificateAuthority("Tessavo demo CA");
        const TIssued server = MakeServerCertificate(&ca, TLeafRequest());
        const std::string caFile = dir + "/ca.pem", certFile = dir + "/server.pem", keyFile = dir + "/server.key";
        if (!WriteTextFile(caFile, ca.CertPem(), false) || !WriteTextFile(certFile, server.CertPem(), false) ||
            !WriteTextFile(keyFile, server.KeyPem(), true)) {
            error = "cannot write in " + dir + ": " + std::strerror(errno);
            return false;
        }
        return Load(certFile, keyFile, error);
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

int TDemoTls::Wrap(int fd, const std::atomic<bool>* stop) {
    // Joins the previous connection's relay first, because that thread owns its SSL and socket
    // until it ends.
    Done();
    negotiated_.clear();
    SetNonBlocking(fd);
    SSL* ssl = SSL_new(ctx_.get());
    if (!ssl) {
        ::close(fd);
        return -1;
    }
    SSL_set_fd(ssl, fd);
    int pair[2];
    if (!AcceptTls(ssl, fd, kHandshakeLimitMs, stop) ||
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        SSL_free(ssl);
        ::close(fd);
        return -1;
    }
    negotiated_ = std::string(SSL_get_version(ssl)) + "/" + SSL_get_cipher_name(ssl);
    // pair[1] goes to the relay and is non-blocking like the TLS socket; pair[0] stays blocking
    // for the service, with a 30-second send limit.
    SetNonBlocking(pair[1]);
    timeval sendLimit{30, 0};  // as the plain connection's
    ::setsockopt(pair[0], SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
    relay_ = std::thread([ssl, fd, plain = pair[1], stop] {
        RelayTls(ssl, fd, plain, true, kConnectionLimitMs, stop);
        SSL_free(ssl);
        ERR_clear_error();
        ::close(plain);
        ::close(fd);
    });
    return pair[0];
}

void TDemoTls::Done() {
    if (relay_.joinable()) relay_.join();
}
