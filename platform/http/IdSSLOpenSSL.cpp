#include "platform/http/IdSSLOpenSSL.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/antifreeze/IdAntiFreeze.h"
#include "platform/http/IdURI.h"

namespace {

long long NowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// OpenSSL's text for the first queued error, or fallback.
std::string ErrorText(unsigned long err, const char* fallback) {
    const char* reason = err ? ERR_reason_error_string(err) : nullptr;
    return reason ? reason : fallback;
}

// Whether OpenSSL's queued errors tell of an allocation that failed: the
// heap running out, raised as anywhere else rather than as a TLS failure.
// The queue is emptied.
bool TakeOutOfMemory() {
    bool out = false;
    while (const unsigned long e = ERR_get_error())
        if (ERR_GET_REASON(e) == ERR_R_MALLOC_FAILURE) out = true;
    return out;
}

// The system's trust store. Its hashed directory is looked up lazily, one
// issuer at a time; parsing the whole bundle file up front costs tens of
// milliseconds per exchange, so the file is read only when asked for
// (SSL_CERT_FILE) or when there is no directory.
void UseSystemStore(SSL_CTX* ctx) {
    const char* dirEnv = std::getenv(X509_get_default_cert_dir_env());
    const char* fileEnv = std::getenv(X509_get_default_cert_file_env());
    const std::string dir = dirEnv ? dirEnv : X509_get_default_cert_dir();
    struct stat st {};
    if (fileEnv || ::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        SSL_CTX_load_verify_file(ctx, fileEnv ? fileEnv : X509_get_default_cert_file());
    SSL_CTX_load_verify_dir(ctx, dir.c_str());
    ERR_clear_error();  // a missing store only means fewer trusted roots
}

// Requests go out in few records: small pieces are gathered up to this.
constexpr size_t kGather = 16 * 1024;

}  // namespace

// A BIO over the connection's descriptor that sends with MSG_NOSIGNAL (a
// reset peer must not raise SIGPIPE) and notes the end and socket errors,
// so failures keep the socket's message.
struct TIdSSLIOHandlerSocketOpenSSL::TIo {
    static TIdSSLIOHandlerSocketOpenSSL* Of(BIO* b) {
        return static_cast<TIdSSLIOHandlerSocketOpenSSL*>(BIO_get_data(b));
    }
    static int Write(BIO* b, const char* data, int len) {
        TIdSSLIOHandlerSocketOpenSSL* self = Of(b);
        BIO_clear_retry_flags(b);
        for (;;) {
            ssize_t n = ::send(self->FSocket.Handle(), data, static_cast<size_t>(len), MSG_NOSIGNAL);
            if (n >= 0) return static_cast<int>(n);
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                BIO_set_retry_write(b);
            } else {
                self->FIoErrno = errno;
            }
            return -1;
        }
    }
    static int Read(BIO* b, char* data, int len) {
        TIdSSLIOHandlerSocketOpenSSL* self = Of(b);
        BIO_clear_retry_flags(b);
        for (;;) {
            ssize_t n = ::recv(self->FSocket.Handle(), data, static_cast<size_t>(len), 0);
            if (n > 0) return static_cast<int>(n);
            if (n == 0) {
                self->FSawEof = true;
                return 0;
            }
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                BIO_set_retry_read(b);
            } else {
                self->FIoErrno = errno;
            }
            return -1;
        }
    }
    static long Ctrl(BIO* b, int cmd, long, void*) {
        switch (cmd) {
        case BIO_CTRL_FLUSH:
            return 1;
        case BIO_CTRL_EOF:
            return Of(b)->FSawEof ? 1 : 0;
        default:
            return 0;
        }
    }
    static BIO_METHOD* Method() {
        static BIO_METHOD* method = [] {
            BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "tessavo socket");
            BIO_meth_set_write(m, Write);
            BIO_meth_set_read(m, Read);
            BIO_meth_set_ctrl(m, Ctrl);
            return m;
        }();
        return method;
    }
};

TIdSSLIOHandlerSocketOpenSSL::~TIdSSLIOHandlerSocketOpenSSL() {
    Close();
    if (FContext) SSL_CTX_free(FContext);
}

void TIdSSLIOHandlerSocketOpenSSL::Close() noexcept {
    if (FSSL) {
        // A courtesy close notification; never waited for.
        if (!FFatal && FSocket.IsOpen() && SSL_is_init_finished(FSSL)) SSL_shutdown(FSSL);
        SSL_free(FSSL);
        FSSL = nullptr;
    }
    FSocket.Close();
    ERR_clear_error();
}

bool TIdSSLIOHandlerSocketOpenSSL::Wait(unsigned events, int timeoutMs, TIdAntiFreeze& hook) {
    TWaitResult r = hook.WaitFor(FSocket.Handle(), events, timeoutMs);
    FLastWaitMs = NowMs();
    if (r == TWaitResult::Abandoned) {
        FFatal = true;  // an abandon sends nothing more
        Close();
        throw EAbort();
    }
    return r == TWaitResult::Ready;
}

void TIdSSLIOHandlerSocketOpenSSL::EnsureContext() {
    std::string ca = Options.RootCertFile;
    if (ca.empty()) {
        const char* env = std::getenv("TESSAVO_CA_FILE");
        if (env && *env) ca = env;
    }
    if (FContext && ca == FContextCA && Options.VerifyPeer == FContextVerify) return;
    if (FContext) SSL_CTX_free(FContext);
    FContext = nullptr;

    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) {
        const std::string text = "TLS: " + ErrorText(ERR_peek_error(), "cannot set up");
        if (TakeOutOfMemory()) throw std::bad_alloc();
        throw EIdTLSError(text);
    }
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_read_ahead(ctx, 1);
    SSL_CTX_set_default_read_buffer_len(ctx, kReadAhead);
    if (Options.VerifyPeer) {
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
        UseSystemStore(ctx);
        if (!ca.empty() && SSL_CTX_load_verify_locations(ctx, ca.c_str(), nullptr) != 1) {
            std::string why = "no certificate in it";
            if (FILE* f = std::fopen(ca.c_str(), "rb")) {
                std::fclose(f);
            } else {
                why = std::strerror(errno);
            }
            ERR_clear_error();
            SSL_CTX_free(ctx);
            throw EIdTLSError("TLS: cannot read the CA file " + ca + " (" + why + ")");
        }
    } else {
        SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    }
    ERR_clear_error();
    FContext = ctx;
    FContextCA = ca;
    FContextVerify = Options.VerifyPeer;
}

void TIdSSLIOHandlerSocketOpenSSL::Connect(const std::string& host, int port, int timeoutMs, TIdAntiFreeze& hook) {
    Close();
    FFatal = FEnded = FNoNotify = FSawEof = FDeferred = false;
    FIoErrno = 0;
    EnsureContext();  // a bad CA file fails before anything is sent
    const long long deadline = NowMs() + timeoutMs;
    FSocket.Connect(host, port, timeoutMs, hook);

    FSSL = SSL_new(FContext);
    BIO* bio = FSSL ? BIO_new(TIo::Method()) : nullptr;
    if (!bio) {
        // Over a context that stands, only memory can be missing here.
        FFatal = true;
        Close();
        ERR_clear_error();
        throw std::bad_alloc();
    }
    BIO_set_data(bio, this);
    BIO_set_init(bio, 1);
    SSL_set_bio(FSSL, bio, bio);
    const bool ip = IsIPAddress(host);
    if (!ip) SSL_set_tlsext_host_name(FSSL, host.c_str());  // SNI carries names only
    if (Options.VerifyPeer) {
        X509_VERIFY_PARAM* param = SSL_get0_param(FSSL);
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        if (ip ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1
               : X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) != 1) {
            // Read before Close empties OpenSSL's error queue.
            const bool outOfMemory = TakeOutOfMemory();
            FFatal = true;
            Close();
            // An address inet_pton took, or a name without a zero byte, is
            // refused only when OpenSSL could not copy it.
            if (outOfMemory || host.find('\0') == std::string::npos) throw std::bad_alloc();
            throw EIdTLSError("TLS: certificate does not name " + host);
        }
    }
    SSL_set_connect_state(FSSL);

    for (;;) {
        ERR_clear_error();
        FIoErrno = 0;
        const int rc = SSL_do_handshake(FSSL);
        if (rc == 1) break;
        const int e = SSL_get_error(FSSL, rc);
        if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) RaiseHandshakeFailure(e, host);
        for (;;) {
            const long long left = deadline - NowMs();
            if (left <= 0) {
                FFatal = true;
                Close();
                throw EIdConnectTimeout();
            }
            if (Wait(e == SSL_ERROR_WANT_READ ? weRead : weWrite, static_cast<int>(left), hook)) break;
        }
    }
    FLastWaitMs = NowMs();
}

void TIdSSLIOHandlerSocketOpenSSL::RaiseHandshakeFailure(int sslError, const std::string& host) {
    const unsigned long err = ERR_peek_error();
    const int reason = err ? ERR_GET_REASON(err) : 0;
    const long verify = SSL_get_verify_result(FSSL);
    const int ioErrno = FIoErrno;
    const bool eof = FSawEof;
    if (verify == X509_V_ERR_OUT_OF_MEM || TakeOutOfMemory()) {
        FFatal = true;
        Close();
        throw std::bad_alloc();
    }
    std::string message;
    if (Options.VerifyPeer && verify != X509_V_OK) {
        if (verify == X509_V_ERR_HOSTNAME_MISMATCH || verify == X509_V_ERR_IP_ADDRESS_MISMATCH)
            message = "TLS: certificate does not name " + host;
        else
            message = std::string("TLS: certificate not trusted (") + X509_verify_cert_error_string(verify) + ")";
    } else if (ioErrno != 0) {
        FFatal = true;
        Close();
        RaiseSocketError(ioErrno);  // a reset keeps the socket's message
    } else if (reason == SSL_R_UNSUPPORTED_PROTOCOL || reason == SSL_R_TLSV1_ALERT_PROTOCOL_VERSION ||
               reason == SSL_R_NO_PROTOCOLS_AVAILABLE) {
        message = "TLS: no common protocol version";
    } else if (eof || sslError == SSL_ERROR_ZERO_RETURN) {
        message = "TLS: connection closed during the handshake";
    } else {
        message = "TLS: handshake failed (" + ErrorText(err, "unknown error") + ")";
    }
    FFatal = true;
    Close();
    throw EIdTLSError(message);
}

void TIdSSLIOHandlerSocketOpenSSL::RaiseTransferFailure() {
    const std::string text = "TLS: connection failed (" + ErrorText(ERR_peek_error(), "unknown error") + ")";
    if (TakeOutOfMemory()) {
        FFatal = true;
        Close();
        throw std::bad_alloc();
    }
    RaiseFailure(FIoErrno, text);
}

void TIdSSLIOHandlerSocketOpenSSL::RaiseFailure(int ioErrno, const std::string& text) {
    FFatal = true;
    Close();
    if (ioErrno != 0) RaiseSocketError(ioErrno);
    throw EIdTLSError(text);
}

void TIdSSLIOHandlerSocketOpenSSL::WriteAll(const char* data, size_t len, TIdAntiFreeze& hook) {
    while (len > 0) {
        ERR_clear_error();
        FIoErrno = 0;
        size_t written = 0;
        const int rc = SSL_write_ex(FSSL, data, len, &written);
        if (rc == 1) {
            data += written;
            len -= written;
            continue;
        }
        switch (SSL_get_error(FSSL, rc)) {
        case SSL_ERROR_WANT_WRITE:
            Wait(weWrite, -1, hook);
            break;
        case SSL_ERROR_WANT_READ:
            Wait(weRead, -1, hook);
            break;
        default:
            RaiseTransferFailure();
        }
    }
}

void TIdSSLIOHandlerSocketOpenSSL::Send(const iovec* pieces, size_t count, TIdAntiFreeze& hook) {
    std::string gathered;
    for (size_t i = 0; i < count; ++i) {
        const char* p = static_cast<const char*>(pieces[i].iov_base);
        const size_t n = pieces[i].iov_len;
        if (gathered.size() + n <= kGather) {
            gathered.append(p, n);
            continue;
        }
        if (!gathered.empty()) {
            WriteAll(gathered.data(), gathered.size(), hook);
            gathered.clear();
        }
        if (n >= kGather) {
            WriteAll(p, n, hook);
        } else {
            gathered.append(p, n);
        }
    }
    if (!gathered.empty()) WriteAll(gathered.data(), gathered.size(), hook);
}

size_t TIdSSLIOHandlerSocketOpenSSL::Receive(char* buffer, size_t len, int timeoutMs, TIdAntiFreeze& hook) {
    if (FDeferred) {
        // Bytes that came before the failure have been handed on; now the failure.
        FDeferred = false;
        if (FDeferredOutOfMemory) {
            FFatal = true;
            Close();
            throw std::bad_alloc();
        }
        RaiseFailure(FDeferredErrno, FDeferredText);
    }
    if (FEnded || !FSSL) return 0;
    if (NowMs() - FLastWaitMs >= TIdTCPConnection::kHookIntervalMs) {
        // Give the hook its turn; with decrypted bytes already held, without waiting.
        if (SSL_has_pending(FSSL)) {
            Wait(weRead, 0, hook);
        } else if (!Wait(weRead, timeoutMs, hook)) {
            throw EIdReadTimeout();
        }
    }
    size_t total = 0;
    while (total < len) {
        ERR_clear_error();
        FIoErrno = 0;
        size_t n = 0;
        const int rc = SSL_read_ex(FSSL, buffer + total, len - total, &n);
        if (rc == 1) {
            total += n;
            continue;
        }
        const int e = SSL_get_error(FSSL, rc);
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
            if (total > 0) break;
            if (!Wait(e == SSL_ERROR_WANT_READ ? weRead : weWrite, timeoutMs, hook)) throw EIdReadTimeout();
            continue;
        }
        if (e == SSL_ERROR_ZERO_RETURN) {
            FEnded = true;
            break;
        }
        const unsigned long err = ERR_peek_error();
        const bool bareEof = FIoErrno == 0 && (e == SSL_ERROR_SYSCALL ||
                                               (err && ERR_GET_REASON(err) == SSL_R_UNEXPECTED_EOF_WHILE_READING));
        if (bareEof && FSawEof) {
            // The peer closed without a close notification: the reply ends
            // here as at a plain close.
            FEnded = FNoNotify = FFatal = true;
            ERR_clear_error();
            break;
        }
        if (total > 0) {
            // The reader may need no more than it has: the failure waits
            // for the next call, as a socket's error waits behind its data.
            FDeferred = FFatal = true;
            FDeferredErrno = FIoErrno;
            FDeferredText = "TLS: connection failed (" + ErrorText(err, "unknown error") + ")";
            FDeferredOutOfMemory = TakeOutOfMemory();
            break;
        }
        RaiseTransferFailure();
    }
    return total;
}

bool TIdSSLIOHandlerSocketOpenSSL::PeerStillOpen() const {
    if (!FSSL || FEnded || (SSL_get_shutdown(FSSL) & SSL_RECEIVED_SHUTDOWN)) return false;
    return FSocket.PeerStillOpen();
}

std::string TIdSSLIOHandlerSocketOpenSSL::Negotiated() const {
    if (!FSSL) return std::string();
    const char* cipher = SSL_get_cipher_name(FSSL);
    return std::string(SSL_get_version(FSSL)) + " " + (cipher ? cipher : "");
}
