/*
 * Runs TLS client connections over a non-blocking TIdTCPConnection, with OpenSSL opened at run
 * time and each of its functions reached through a table of pointers. Connect resets the
 * per-connection flags, builds or reuses the SSL_CTX in EnsureContext, and opens the socket. It
 * then attaches a BIO whose callbacks call send and recv on the socket and record end-of-stream
 * and errno in the handler, and drives the handshake against one deadline. Send gathers pieces for
 * WriteAll, and Receive loops SSL_read_ex, holding a failure back behind bytes it has already
 * returned. Every wait passes through Wait and the anti-freeze hook, and every failure sets FFatal
 * and calls Close before it throws.
 */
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

#include <dlfcn.h>

#include "platform/antifreeze/IdAntiFreeze.h"
#include "platform/http/IdURI.h"

// OpenSSL is loaded at the first https exchange, not with the program: a
// window that never speaks https never maps the library, and its start-up
// does not wait for it. Every function the handler calls is looked up once,
// by the name its header declares (the macros below stand for them, so the
// header's own macros reach them too).
#define TESSAVO_OPENSSL_FUNCTIONS(F)                                                                    \
    F(BIO_clear_flags) F(BIO_set_flags) F(BIO_get_data) F(BIO_get_new_index) F(BIO_meth_new)           \
    F(BIO_meth_set_ctrl) F(BIO_meth_set_read) F(BIO_meth_set_write) F(BIO_new) F(BIO_set_data)         \
    F(BIO_set_init) F(ERR_clear_error) F(ERR_get_error) F(ERR_peek_error) F(ERR_reason_error_string)   \
    F(SSL_CTX_free) F(SSL_CTX_load_verify_dir) F(SSL_CTX_load_verify_file)                             \
    F(SSL_CTX_load_verify_locations) F(SSL_CTX_new) F(SSL_CTX_ctrl) F(SSL_CTX_set_default_read_buffer_len) \
    F(SSL_CTX_set_verify) F(SSL_do_handshake) F(SSL_free) F(SSL_get0_param) F(SSL_CIPHER_get_name)     \
    F(SSL_get_current_cipher) F(SSL_get_error) F(SSL_get_shutdown) F(SSL_get_verify_result)           \
    F(SSL_get_version) F(SSL_has_pending) F(SSL_is_init_finished) F(SSL_new) F(SSL_read_ex)            \
    F(SSL_set_bio) F(SSL_set_connect_state) F(SSL_ctrl) F(SSL_shutdown) F(SSL_write_ex)                \
    F(TLS_client_method) F(X509_VERIFY_PARAM_set1_host) F(X509_VERIFY_PARAM_set1_ip_asc)               \
    F(X509_VERIFY_PARAM_set_hostflags) F(X509_get_default_cert_dir) F(X509_get_default_cert_dir_env)    \
    F(X509_get_default_cert_file) F(X509_get_default_cert_file_env) F(X509_verify_cert_error_string)

namespace {

// One pointer per listed function, each null until it is looked up; Failure keeps the first
// problem met, and an empty Failure means every pointer was found.
struct TOpenSsl {
// decltype(&::name) takes each pointer's type from the header's own declaration, so this struct
// and the loader must come before the redirecting macros below, where ::name would expand to the
// table instead.
#define TESSAVO_OPENSSL_POINTER(name) decltype(&::name) name = nullptr;
    TESSAVO_OPENSSL_FUNCTIONS(TESSAVO_OPENSSL_POINTER)
#undef TESSAVO_OPENSSL_POINTER
    std::string Failure;  // why it could not be loaded; empty once it is
};

#define TESSAVO_TEXT(x) #x
// The major number is passed through TESSAVO_TEXT, so it is expanded before it is quoted: headers
// with OPENSSL_VERSION_MAJOR 3 give "libssl.so.3", the library matching the declarations the
// pointers were typed from.
#define TESSAVO_SONAME(major) "libssl.so." TESSAVO_TEXT(major)

// The static is initialised once, and C++ makes that thread-safe; a failed load is cached too, so
// it is never retried and every later caller gets the same reason. The dlopen handle is never
// closed.
const TOpenSsl& LoadedOpenSsl() {
    // Loaded once; the library stays for the program's life.
    static const TOpenSsl loaded = [] {
        TOpenSsl t;
        // RTLD_NOW resolves the library's own dependencies here, so a broken install fails at load
        // rather than part way through a call; RTLD_LOCAL keeps its symbols out of the global
        // scope.
        void* lib = dlopen(TESSAVO_SONAME(OPENSSL_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            const char* why = dlerror();
            // dlerror can return null, hence the fallback text.
            t.Failure = "TLS: cannot load " TESSAVO_SONAME(OPENSSL_VERSION_MAJOR) ": " + std::string(why ? why : "not found");
            return t;
        }
#define TESSAVO_OPENSSL_LOOKUP(name)                                                  \
    if (t.Failure.empty()) {                                                          \
        t.name = reinterpret_cast<decltype(&::name)>(dlsym(lib, #name));              \
        if (!t.name) t.Failure = "TLS: the OpenSSL library lacks " #name;             \
    }
        // Each lookup runs only while Failure is still empty, so lookups stop at the first missing
        // name and the pointers after it stay null.
        TESSAVO_OPENSSL_FUNCTIONS(TESSAVO_OPENSSL_LOOKUP)
#undef TESSAVO_OPENSSL_LOOKUP
        return t;
    }();
    return loaded;
}

// The loaded library; only reached once RequireOpenSsl has passed.
inline const TOpenSsl& OpenSsl() { return LoadedOpenSsl(); }

// The first call, from here or from Close, performs the load.
bool OpenSslLoaded() { return LoadedOpenSsl().Failure.empty(); }

// Raises when the library cannot be had, before anything of it is used.
void RequireOpenSsl() {
    // Every caller that is about to touch a pointer goes through this check, because a failed load
    // leaves pointers null.
    if (!OpenSslLoaded()) throw EIdTLSError(LoadedOpenSsl().Failure);
}

}  // namespace

// From here on, each OpenSSL name calls through the loaded table, and so do OpenSSL's
// function-like macros built on them: SSL_CTX_set_min_proto_version reaches SSL_CTX_ctrl,
// BIO_set_retry_read reaches BIO_set_flags, and SSL_set_tlsext_host_name reaches SSL_ctrl.
#define TESSAVO_OPENSSL_CALL(name) (OpenSsl().name)
#define BIO_clear_flags TESSAVO_OPENSSL_CALL(BIO_clear_flags)
#define BIO_set_flags TESSAVO_OPENSSL_CALL(BIO_set_flags)
#define BIO_get_data TESSAVO_OPENSSL_CALL(BIO_get_data)
#define BIO_get_new_index TESSAVO_OPENSSL_CALL(BIO_get_new_index)
#define BIO_meth_new TESSAVO_OPENSSL_CALL(BIO_meth_new)
#define BIO_meth_set_ctrl TESSAVO_OPENSSL_CALL(BIO_meth_set_ctrl)
#define BIO_meth_set_read TESSAVO_OPENSSL_CALL(BIO_meth_set_read)
#define BIO_meth_set_write TESSAVO_OPENSSL_CALL(BIO_meth_set_write)
#define BIO_new TESSAVO_OPENSSL_CALL(BIO_new)
#define BIO_set_data TESSAVO_OPENSSL_CALL(BIO_set_data)
#define BIO_set_init TESSAVO_OPENSSL_CALL(BIO_set_init)
#define ERR_clear_error TESSAVO_OPENSSL_CALL(ERR_clear_error)
#define ERR_get_error TESSAVO_OPENSSL_CALL(ERR_get_error)
#define ERR_peek_error TESSAVO_OPENSSL_CALL(ERR_peek_error)
#define ERR_reason_error_string TESSAVO_OPENSSL_CALL(ERR_reason_error_string)
#define SSL_CTX_free TESSAVO_OPENSSL_CALL(SSL_CTX_free)
#define SSL_CTX_load_verify_dir TESSAVO_OPENSSL_CALL(SSL_CTX_load_verify_dir)
#define SSL_CTX_load_verify_file TESSAVO_OPENSSL_CALL(SSL_CTX_load_verify_file)
#define SSL_CTX_load_verify_locations TESSAVO_OPENSSL_CALL(SSL_CTX_load_verify_locations)
#define SSL_CTX_new TESSAVO_OPENSSL_CALL(SSL_CTX_new)
#define SSL_CTX_ctrl TESSAVO_OPENSSL_CALL(SSL_CTX_ctrl)
#define SSL_CTX_set_default_read_buffer_len TESSAVO_OPENSSL_CALL(SSL_CTX_set_default_read_buffer_len)
#define SSL_CTX_set_verify TESSAVO_OPENSSL_CALL(SSL_CTX_set_verify)
#define SSL_do_handshake TESSAVO_OPENSSL_CALL(SSL_do_handshake)
#define SSL_free TESSAVO_OPENSSL_CALL(SSL_free)
#define SSL_get0_param TESSAVO_OPENSSL_CALL(SSL_get0_param)
#define SSL_CIPHER_get_name TESSAVO_OPENSSL_CALL(SSL_CIPHER_get_name)
#define SSL_get_current_cipher TESSAVO_OPENSSL_CALL(SSL_get_current_cipher)
#define SSL_get_error TESSAVO_OPENSSL_CALL(SSL_get_error)
#define SSL_get_shutdown TESSAVO_OPENSSL_CALL(SSL_get_shutdown)
#define SSL_get_verify_result TESSAVO_OPENSSL_CALL(SSL_get_verify_result)
#define SSL_get_version TESSAVO_OPENSSL_CALL(SSL_get_version)
#define SSL_has_pending TESSAVO_OPENSSL_CALL(SSL_has_pending)
#define SSL_is_init_finished TESSAVO_OPENSSL_CALL(SSL_is_init_finished)
#define SSL_new TESSAVO_OPENSSL_CALL(SSL_new)
#define SSL_read_ex TESSAVO_OPENSSL_CALL(SSL_read_ex)
#define SSL_set_bio TESSAVO_OPENSSL_CALL(SSL_set_bio)
#define SSL_set_connect_state TESSAVO_OPENSSL_CALL(SSL_set_connect_state)
#define SSL_ctrl TESSAVO_OPENSSL_CALL(SSL_ctrl)
#define SSL_shutdown TESSAVO_OPENSSL_CALL(SSL_shutdown)
#define SSL_write_ex TESSAVO_OPENSSL_CALL(SSL_write_ex)
#define TLS_client_method TESSAVO_OPENSSL_CALL(TLS_client_method)
#define X509_VERIFY_PARAM_set1_host TESSAVO_OPENSSL_CALL(X509_VERIFY_PARAM_set1_host)
#define X509_VERIFY_PARAM_set1_ip_asc TESSAVO_OPENSSL_CALL(X509_VERIFY_PARAM_set1_ip_asc)
#define X509_VERIFY_PARAM_set_hostflags TESSAVO_OPENSSL_CALL(X509_VERIFY_PARAM_set_hostflags)
#define X509_get_default_cert_dir TESSAVO_OPENSSL_CALL(X509_get_default_cert_dir)
#define X509_get_default_cert_dir_env TESSAVO_OPENSSL_CALL(X509_get_default_cert_dir_env)
#define X509_get_default_cert_file TESSAVO_OPENSSL_CALL(X509_get_default_cert_file)
#define X509_get_default_cert_file_env TESSAVO_OPENSSL_CALL(X509_get_default_cert_file_env)
#define X509_verify_cert_error_string TESSAVO_OPENSSL_CALL(X509_verify_cert_error_string)

namespace {

// Monotonic milliseconds, so clock changes do not move deadlines; tv_sec 5 with tv_nsec 250000000
// gives 5250.
long long NowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// OpenSSL's text for the first queued error, or fallback.
std::string ErrorText(unsigned long err, const char* fallback) {
    // An err of 0 means the queue was empty, and a null reason means OpenSSL has no text for that
    // code; both give the fallback.
    const char* reason = err ? ERR_reason_error_string(err) : nullptr;
    return reason ? reason : fallback;
}

// Whether OpenSSL's queued errors tell of an allocation that failed: the
// heap running out, raised as anywhere else rather than as a TLS failure.
// The queue is emptied.
bool TakeOutOfMemory() {
    bool out = false;
    // Drains every entry, so the queue is empty afterwards even when no allocation failed; any one
    // malloc-failure entry is enough to return true.
    while (const unsigned long e = ERR_get_error())
        if (ERR_GET_REASON(e) == ERR_R_MALLOC_FAILURE) out = true;
    return out;
}

// The system's trust store. Its hashed directory is looked up lazily, one
// issuer at a time; parsing the whole bundle file up front costs tens of
// milliseconds per exchange, so the file is read only when asked for
// (SSL_CERT_FILE) or when there is no directory.
void UseSystemStore(SSL_CTX* ctx) {
    // The environment variables OpenSSL itself names for its trust store override its built-in
    // defaults.
    const char* dirEnv = std::getenv(X509_get_default_cert_dir_env());
    const char* fileEnv = std::getenv(X509_get_default_cert_file_env());
    const std::string dir = dirEnv ? dirEnv : X509_get_default_cert_dir();
    struct stat st {};
    // The bundle file is loaded when its variable is set, or when the directory cannot be stat'ed
    // or is not a directory.
    if (fileEnv || ::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        SSL_CTX_load_verify_file(ctx, fileEnv ? fileEnv : X509_get_default_cert_file());
    // The directory is added even after the file has been loaded; a missing directory only means
    // lookups that find nothing.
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
    // The data pointer is the handler, set in Connect; every callback depends on it.
    static TIdSSLIOHandlerSocketOpenSSL* Of(BIO* b) {
        return static_cast<TIdSSLIOHandlerSocketOpenSSL*>(BIO_get_data(b));
    }
    // Retry flags are cleared first so a stale one cannot outlive this call. EAGAIN sets the
    // write-retry flag, which SSL_get_error reports as SSL_ERROR_WANT_WRITE; other errors leave
    // errno in FIoErrno for the failure paths; EINTR is retried.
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
    // A recv of 0 marks FSawEof and returns 0 without a retry flag, so OpenSSL sees the end of
    // stream. Receive later tests FSawEof to tell a peer's close from other syscall failures.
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
    // Flush succeeds at once because writes go straight to the socket; EOF reports FSawEof; any
    // other command answers 0.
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
    // Built on first use, shared by every handler and never freed; it is reached only from
    // Connect, after EnsureContext has required the library.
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

// Close frees the SSL object before the context it was made from.
TIdSSLIOHandlerSocketOpenSSL::~TIdSSLIOHandlerSocketOpenSSL() {
    Close();
    if (FContext) SSL_CTX_free(FContext);
}

// Can be called again: FSSL is nulled and the socket closes only once. The close notification goes
// out only after a completed handshake, on an open socket, and when no failure has set FFatal.
void TIdSSLIOHandlerSocketOpenSSL::Close() noexcept {
    if (FSSL) {
        // A courtesy close notification; never waited for.
        if (!FFatal && FSocket.IsOpen() && SSL_is_init_finished(FSSL)) SSL_shutdown(FSSL);
        SSL_free(FSSL);
        FSSL = nullptr;
    }
    FSocket.Close();
    // Nothing of OpenSSL was used where it could not be loaded.
    if (OpenSslLoaded()) ERR_clear_error();
}

// Every wait stamps FLastWaitMs, which Receive uses to space out the hook's turns. An abandon
// closes without a notification and throws EAbort, and any other result but Ready returns false.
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

// The CA path comes from Options, then from the environment. The context is kept while that path
// and VerifyPeer match what it was built with; a change in either frees it and builds a new one.
void TIdSSLIOHandlerSocketOpenSSL::EnsureContext() {
    RequireOpenSsl();
    std::string ca = Options.RootCertFile;
    if (ca.empty()) {
        const char* env = std::getenv("TESSAVO_CA_FILE");
        if (env && *env) ca = env;
    }
    if (FContext && ca == FContextCA && Options.VerifyPeer == FContextVerify) return;
    if (FContext) SSL_CTX_free(FContext);
    // Nulled before building, so a throw below never leaves a freed context in FContext, and the
    // next call builds again.
    FContext = nullptr;

    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) {
        // The text is read before TakeOutOfMemory drains the queue it comes from.
        const std::string text = "TLS: " + ErrorText(ERR_peek_error(), "cannot set up");
        if (TakeOutOfMemory()) throw std::bad_alloc();
        throw EIdTLSError(text);
    }
    // Peers offering only versions older than TLS 1.2 fail, and land in the protocol-version case
    // of RaiseHandshakeFailure.
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // SSL_write_ex may return after part of the data, which WriteAll advances past; a retry after
    // WANT_WRITE need not pass the same buffer address.
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // No sessions are kept, so every connection makes a full handshake.
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    // With read-ahead, one recv may pull up to kReadAhead bytes into OpenSSL's buffer. Decrypted
    // data can then wait there while the socket shows nothing readable, which is why Receive
    // checks SSL_has_pending.
    SSL_CTX_set_read_ahead(ctx, 1);
    SSL_CTX_set_default_read_buffer_len(ctx, kReadAhead);
    if (Options.VerifyPeer) {
        // A null callback leaves OpenSSL's own result in force: a certificate that fails
        // verification fails the handshake.
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
        UseSystemStore(ctx);
        // A failed load is checked with fopen: an unreadable path reports errno's text, while a
        // readable file reports that it held no certificate.
        if (!ca.empty() && SSL_CTX_load_verify_locations(ctx, ca.c_str(), nullptr) != 1) {
            std::string why = "no certificate in it";
            if (FILE* f = std::fopen(ca.c_str(), "rb")) {
                std::fclose(f);
            } else {
                why = std::strerror(errno);
            }
            ERR_clear_error();
            // Freed here because FContext is already null, so nothing else would release it.
            SSL_CTX_free(ctx);
            throw EIdTLSError("TLS: cannot read the CA file " + ca + " (" + why + ")");
        }
    } else {
        SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    }
    // Leaves the queue empty of anything the store loading queued.
    ERR_clear_error();
    FContext = ctx;
    FContextCA = ca;
    FContextVerify = Options.VerifyPeer;
}

// Order matters: the old connection is closed, the flags are reset, and the context is checked
// before any network traffic. The deadline covers both the TCP connect and the handshake; with
// timeoutMs 5000 and a TCP connect of 1200 ms, the handshake has about 3800 ms left.
void TIdSSLIOHandlerSocketOpenSSL::Connect(const std::string& host, int port, int timeoutMs, TIdAntiFreeze& hook) {
    Close();
    FFatal = FEnded = FNoNotify = FSawEof = FDeferred = false;
    FIoErrno = 0;
    EnsureContext();  // a bad CA file fails before anything is sent
    const long long deadline = NowMs() + timeoutMs;
    FSocket.Connect(host, port, timeoutMs, hook);

    FSSL = SSL_new(FContext);
    // No BIO is made without an SSL object; either allocation failing reaches the bad_alloc below,
    // and Close frees an SSL object already made.
    BIO* bio = FSSL ? BIO_new(TIo::Method()) : nullptr;
    if (!bio) {
        // Over a context that stands, only memory can be missing here.
        FFatal = true;
        Close();
        ERR_clear_error();
        throw std::bad_alloc();
    }
    // The BIO holds a raw pointer to this handler, which copying cannot duplicate because the copy
    // members are deleted.
    BIO_set_data(bio, this);
    BIO_set_init(bio, 1);
    // The same BIO serves reads and writes, and SSL_set_bio hands it to the SSL object, so
    // SSL_free in Close releases it.
    SSL_set_bio(FSSL, bio, bio);
    const bool ip = IsIPAddress(host);
    if (!ip) SSL_set_tlsext_host_name(FSSL, host.c_str());  // SNI carries names only
    if (Options.VerifyPeer) {
        X509_VERIFY_PARAM* param = SSL_get0_param(FSSL);
        // A wildcard must make up a whole label: "w*.example.com" matches nothing.
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        // An address is matched against the certificate's IP entries and a name against its DNS
        // names. The length is passed explicitly, so a name with a zero byte inside reaches
        // OpenSSL whole and is refused there.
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
    // Makes the handshake act as the client.
    SSL_set_connect_state(FSSL);

    for (;;) {
        // The queue and FIoErrno are cleared on every turn, so a failure reports only this
        // attempt.
        ERR_clear_error();
        FIoErrno = 0;
        const int rc = SSL_do_handshake(FSSL);
        if (rc == 1) break;
        const int e = SSL_get_error(FSSL, rc);
        // Any result other than a want-read or want-write ends in RaiseHandshakeFailure, which
        // never returns.
        if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) RaiseHandshakeFailure(e, host);
        for (;;) {
            // A false Wait (a timeout, or any result but Ready) loops back here to recheck the
            // deadline; a timeout sets FFatal, so no notification is sent.
            const long long left = deadline - NowMs();
            if (left <= 0) {
                FFatal = true;
                Close();
                throw EIdConnectTimeout();
            }
            // left never exceeds timeoutMs, an int, so the cast cannot overflow.
            if (Wait(e == SSL_ERROR_WANT_READ ? weRead : weWrite, static_cast<int>(left), hook)) break;
        }
    }
    // Marks the hook as just run, so the first Receive does not wait at once.
    FLastWaitMs = NowMs();
}

// Everything is read before Close, which clears the queue and frees FSSL. The cases are tried in
// order: out of memory, then the certificate (only when verifying), the socket's errno, protocol
// version, the peer's close, and finally OpenSSL's own text. For example, a reset during the
// handshake leaves ECONNRESET in FIoErrno and raises the socket's error.
void TIdSSLIOHandlerSocketOpenSSL::RaiseHandshakeFailure(int sslError, const std::string& host) {
    const unsigned long err = ERR_peek_error();
    const int reason = err ? ERR_GET_REASON(err) : 0;
    const long verify = SSL_get_verify_result(FSSL);
    const int ioErrno = FIoErrno;
    const bool eof = FSawEof;
    // The peeked err stays usable after the queue is drained, since reason strings are looked up
    // by code.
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
        // The socket's error takes precedence over OpenSSL's text.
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
    // The text is built before TakeOutOfMemory drains the queue; a socket errno, when there is
    // one, takes precedence over it in RaiseFailure.
    const std::string text = "TLS: connection failed (" + ErrorText(ERR_peek_error(), "unknown error") + ")";
    if (TakeOutOfMemory()) {
        FFatal = true;
        Close();
        throw std::bad_alloc();
    }
    RaiseFailure(FIoErrno, text);
}

// FFatal stops Close from sending a notification over a broken session.
void TIdSSLIOHandlerSocketOpenSSL::RaiseFailure(int ioErrno, const std::string& text) {
    FFatal = true;
    Close();
    if (ioErrno != 0) RaiseSocketError(ioErrno);
    throw EIdTLSError(text);
}

// Loops until every byte is accepted. OpenSSL may have to read before it can write, hence the
// want-read case. The waits have no timeout, so only the hook abandoning them ends a stall; any
// other error raises and does not return.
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

// Small pieces are merged into writes of at most kGather bytes, and a piece of kGather or more
// goes out alone. For pieces of 100, 20000 and 50 bytes: 100 is held, then flushed when 20000
// would pass the limit, 20000 is written directly, and 50 is flushed at the end.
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
    // A failure held back from the last call is raised before anything else; FDeferred is cleared
    // first so it is raised only once.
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
    // Returns 0 after the stream has ended, including after a close without notification or after
    // Close.
    if (FEnded || !FSSL) return 0;
    // When decrypted bytes are already held, a zero wait only gives the hook its turn and its
    // result is ignored; otherwise a wait with no readiness raises a read timeout.
    if (NowMs() - FLastWaitMs >= TIdTCPConnection::kHookIntervalMs) {
        // Give the hook its turn; with decrypted bytes already held, without waiting.
        if (SSL_has_pending(FSSL)) {
            Wait(weRead, 0, hook);
        } else if (!Wait(weRead, timeoutMs, hook)) {
            throw EIdReadTimeout();
        }
    }
    size_t total = 0;
    // Reads until the buffer is full, and returns what it has as soon as OpenSSL would have to
    // wait.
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
            // Only an empty buffer waits; otherwise the bytes already read go back to the caller.
            if (total > 0) break;
            if (!Wait(e == SSL_ERROR_WANT_READ ? weRead : weWrite, timeoutMs, hook)) throw EIdReadTimeout();
            continue;
        }
        // The peer's close notification is a clean end; FEnded makes later calls return 0.
        if (e == SSL_ERROR_ZERO_RETURN) {
            FEnded = true;
            break;
        }
        const unsigned long err = ERR_peek_error();
        // A bare end has no socket errno, and is either a syscall result or OpenSSL's
        // unexpected-EOF reason; FSawEof then confirms that recv really returned 0.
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
    // A received close notification counts as closed even while the socket is still open.
    if (!FSSL || FEnded || (SSL_get_shutdown(FSSL) & SSL_RECEIVED_SHUTDOWN)) return false;
    return FSocket.PeerStillOpen();
}

std::string TIdSSLIOHandlerSocketOpenSSL::Negotiated() const {
    if (!FSSL) return std::string();
    // The cipher can be null before a handshake has finished; the result is then the version and a
    // trailing space.
    const char* cipher = SSL_get_cipher_name(FSSL);
    return std::string(SSL_get_version(FSSL)) + " " + (cipher ? cipher : "");
}
