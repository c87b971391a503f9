#pragma once
// The socket transport under the HTTP client: one TCP connection, with
// every wait on it going through the anti-freeze hook.

#include <netdb.h>
#include <sys/uio.h>

#include <cstddef>
#include <string>

#include "platform/http/IdIOHandler.h"

class TIdAntiFreeze;

class TIdTCPConnection : public TIdIOHandler {
public:
    TIdTCPConnection() = default;
    ~TIdTCPConnection() override { Close(); }
    TIdTCPConnection(const TIdTCPConnection&) = delete;
    TIdTCPConnection& operator=(const TIdTCPConnection&) = delete;

    // Blocking host lookup, then a non-blocking connect waited through the
    // hook; EIdConnectTimeout after timeoutMs in all, EIdSocketError else.
    void Connect(const std::string& host, int port, int timeoutMs, TIdAntiFreeze& hook) override;

    // Sends all the pieces, in as few calls as the socket takes.
    void Send(const iovec* pieces, size_t count, TIdAntiFreeze& hook) override;

    // Receives up to len bytes into buffer: the count, or 0 when the peer
    // has closed. timeoutMs bounds each wait (negative: none) and raises
    // EIdReadTimeout when it runs out.
    size_t Receive(char* buffer, size_t len, int timeoutMs, TIdAntiFreeze& hook) override;

    // True while the connection is open and the peer has not closed it.
    bool PeerStillOpen() const override;

    bool IsOpen() const noexcept override { return FFd >= 0; }
    int Handle() const noexcept { return FFd; }
    void Close() noexcept override;

    // The host lookup; getaddrinfo unless replaced. Tests put one here that
    // fails for names they must never send to a name server.
    using TResolver = int (*)(const char* host, const char* service, const addrinfo* hints, addrinfo** result);
    static TResolver Resolver;

    // The longest stretch of back-to-back receives before the hook is
    // given a turn, so a window stays live during a long transfer.
    static constexpr int kHookIntervalMs = 50;

private:
    // Waits through the hook; false when timeoutMs ran out. An abandoned
    // wait closes the connection and raises EAbort.
    bool Wait(unsigned events, int timeoutMs, TIdAntiFreeze& hook);

    int FFd = -1;
    long long FLastWaitMs = 0;
};
