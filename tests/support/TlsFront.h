#pragma once
// A loopback TLS server for tests that sits in front of a plain one (the
// scripted or the hostile server): it takes one connection at a time, does
// the handshake with the certificate it is given, and relays the decrypted
// bytes both ways. When the plain server closes, it closes with or without
// TLS's close notification; when that one resets, it resets. Its other modes
// misbehave during the handshake instead. Every wait is bounded.

#include <openssl/types.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "tools/tls/CertificateMaker.h"

// A CA and server certificates made at test time; the CA's PEM in a
// temporary file, removed by the destructor.
class TestPki {
public:
    TestPki();
    ~TestPki();
    TestPki(const TestPki&) = delete;
    TestPki& operator=(const TestPki&) = delete;

    const std::string& CaFile() const noexcept { return caFile_; }
    const TIssued& Ca() const noexcept { return ca_; }
    // Names localhost, 127.0.0.1 and ::1; valid now.
    const TIssued& Good() const noexcept { return good_; }

    // The process's one set, made on first use.
    static const TestPki& Shared();

private:
    TIssued ca_;
    TIssued good_;
    std::string caFile_;
};

class TlsFront {
public:
    enum class Mode {
        Relay,              // handshake, then relay to the plain server
        CloseAfterHello,    // read the client's first flight, then close
        ResetAfterHello,    // read it, then reset the connection
        GarbageAfterHello,  // read it, answer with a plain HTTP reply, close
    };
    struct Options {
        Mode mode = Mode::Relay;
        bool closeNotify = true;  // when the plain server closes
        int maxVersion = 0;       // e.g. TLS1_VERSION; 0: OpenSSL's default
        int minVersion = 0;
    };

    // Serves with cert to a plain server on 127.0.0.1:upstreamPort.
    TlsFront(const TIssued& cert, int upstreamPort, Options options);
    TlsFront(const TIssued& cert, int upstreamPort) : TlsFront(cert, upstreamPort, Options()) {}
    ~TlsFront();
    TlsFront(const TlsFront&) = delete;
    TlsFront& operator=(const TlsFront&) = delete;

    bool Ok() const noexcept { return listenFd_ >= 0 && ctx_; }
    int Port() const noexcept { return port_; }
    std::string Url(const std::string& host = "127.0.0.1", const std::string& path = "/XML/xml.php") const;
    int Handshakes() const noexcept { return handshakes_; }

    // The longest a relayed connection is kept.
    static constexpr int kConnectionLimitMs = 120000;

private:
    void Run();
    void Serve(int fd);
    void Relay(int fd, SSL* ssl);

    std::shared_ptr<SSL_CTX> ctx_;
    int upstreamPort_;
    Options options_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> handshakes_{0};
    std::thread thread_;
};
