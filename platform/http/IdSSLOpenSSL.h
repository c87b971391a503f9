#pragma once
// The TLS transport under the HTTP client: OpenSSL over a TCP connection in
// non-blocking mode, so every wait of the handshake, of sending and of
// receiving goes through the anti-freeze hook like a plain connection's.

#include <openssl/types.h>

#include <string>

#include "platform/http/IdException.h"
#include "platform/http/IdIOHandler.h"
#include "platform/http/IdSocket.h"

// A failed handshake or TLS record: "TLS: ..." (table in the README).
class EIdTLSError : public EIdException {
public:
    using EIdException::EIdException;
    const char* ClassName() const noexcept override { return "EIdTLSError"; }
};

struct TIdSSLOptions {
    // PEM certificates trusted beside the system's store; empty: the
    // environment variable TESSAVO_CA_FILE when it is set and not empty.
    std::string RootCertFile;
    // Off: the peer's certificate and name are not checked at all.
    bool VerifyPeer = true;
};

class TIdSSLIOHandlerSocketOpenSSL : public TIdIOHandler {
public:
    TIdSSLIOHandlerSocketOpenSSL() = default;
    ~TIdSSLIOHandlerSocketOpenSSL() override;
    TIdSSLIOHandlerSocketOpenSSL(const TIdSSLIOHandlerSocketOpenSSL&) = delete;
    TIdSSLIOHandlerSocketOpenSSL& operator=(const TIdSSLIOHandlerSocketOpenSSL&) = delete;

    // The TCP connection, then the handshake with the certificate checked
    // against host; both within timeoutMs.
    void Connect(const std::string& host, int port, int timeoutMs, TIdAntiFreeze& hook) override;
    void Send(const iovec* pieces, size_t count, TIdAntiFreeze& hook) override;
    size_t Receive(char* buffer, size_t len, int timeoutMs, TIdAntiFreeze& hook) override;
    bool PeerStillOpen() const override;
    bool IsOpen() const noexcept override { return FSocket.IsOpen(); }
    void Close() noexcept override;

    // True when the peer closed the TCP connection without TLS's close
    // notification (the reply still ends there, as at a plain close).
    bool ClosedWithoutNotify() const noexcept { return FNoNotify; }
    // The negotiated protocol and cipher, such as "TLSv1.3 TLS_AES_256_GCM_SHA384".
    std::string Negotiated() const;

    TIdSSLOptions Options;

    // Bytes asked of the socket per read, so a large reply is read in few calls.
    static constexpr size_t kReadAhead = 256 * 1024;

    // The socket-level callbacks of the BIO.
    struct TIo;

private:
    bool Wait(unsigned events, int timeoutMs, TIdAntiFreeze& hook);
    void EnsureContext();
    [[noreturn]] void RaiseHandshakeFailure(int sslError, const std::string& host);
    [[noreturn]] void RaiseTransferFailure();
    [[noreturn]] void RaiseFailure(int ioErrno, const std::string& text);
    void WriteAll(const char* data, size_t len, TIdAntiFreeze& hook);

    TIdTCPConnection FSocket;
    SSL_CTX* FContext = nullptr;
    std::string FContextCA;      // what FContext was made with
    bool FContextVerify = true;
    SSL* FSSL = nullptr;
    bool FFatal = false;         // no close notification may be sent
    bool FEnded = false;         // the peer has closed
    bool FNoNotify = false;
    bool FSawEof = false;
    int FIoErrno = 0;            // the last socket error the BIO met
    bool FDeferred = false;      // a failure behind bytes already handed on
    int FDeferredErrno = 0;
    std::string FDeferredText;
    bool FDeferredOutOfMemory = false;  // the deferred failure is the heap running out
    long long FLastWaitMs = 0;
};
