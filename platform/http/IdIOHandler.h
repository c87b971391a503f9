#pragma once
// A connection the HTTP client talks over: plain TCP, or TLS on top of it.
// Every wait on it goes through the anti-freeze hook.

#include <sys/uio.h>

#include <cstddef>
#include <string>

class TIdAntiFreeze;

class TIdIOHandler {
public:
    virtual ~TIdIOHandler() = default;

    // Opens the connection; EIdConnectTimeout after timeoutMs in all.
    virtual void Connect(const std::string& host, int port, int timeoutMs, TIdAntiFreeze& hook) = 0;
    // Sends all the pieces.
    virtual void Send(const iovec* pieces, size_t count, TIdAntiFreeze& hook) = 0;
    // Up to len bytes into buffer: the count, or 0 when the peer has closed.
    // timeoutMs bounds each wait (negative: none); EIdReadTimeout when it runs out.
    virtual size_t Receive(char* buffer, size_t len, int timeoutMs, TIdAntiFreeze& hook) = 0;
    // True while the connection is open and the peer has not closed it.
    virtual bool PeerStillOpen() const = 0;
    virtual bool IsOpen() const noexcept = 0;
    virtual void Close() noexcept = 0;
};
