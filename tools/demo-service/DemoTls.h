#pragma once
// https for the demo service: each accepted connection's handshake, then a
// relay thread between it and a socket pair whose other end the service
// reads and writes as it would a plain connection.

#include <openssl/types.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

class TDemoTls {
public:
    TDemoTls() = default;
    ~TDemoTls();
    TDemoTls(const TDemoTls&) = delete;
    TDemoTls& operator=(const TDemoTls&) = delete;

    // The server's certificate (PEM, chain after it) and key; false with a message.
    bool Load(const std::string& certFile, const std::string& keyFile, std::string& error);
    // Makes ca.pem, server.pem and server.key in dir (a CA and a
    // certificate for localhost and 127.0.0.1 signed by it), then loads them.
    bool Generate(const std::string& dir, std::string& error);

    // Does the handshake on fd (which it then owns) and hands back the plain
    // end to serve, or -1 when the handshake failed; handshake and relay end
    // early once stop is set. One at a time: Done
    // ends the relay once the service has closed the plain end.
    int Wrap(int fd, const std::atomic<bool>* stop);
    void Done();
    // The last connection's protocol and cipher, for the log.
    const std::string& Negotiated() const noexcept { return negotiated_; }

private:
    std::shared_ptr<SSL_CTX> ctx_;
    std::thread relay_;
    std::string negotiated_;
};
