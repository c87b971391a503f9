#pragma once
// One TLS connection relayed to a plain socket, as a TLS front for a plain
// server: the demo service's https and the tests' TLS server. Both
// descriptors are non-blocking; every wait is bounded.

#include <openssl/types.h>

#include <atomic>

// The server's side of the handshake on fd; false when it failed or
// limitMs passed.
bool AcceptTls(SSL* ssl, int fd, int limitMs, const std::atomic<bool>* stop);

enum class TRelayEnd { PlainClosed, PlainReset, TlsClosed, TimedOut };

// Relays until one side ends or limitMs pass. When the plain side closes,
// so does the TLS side, with the close notification when closeNotify; when
// it resets, the TLS side is set to reset at its close. The caller closes
// both descriptors.
TRelayEnd RelayTls(SSL* ssl, int tlsFd, int plainFd, bool closeNotify, int limitMs, const std::atomic<bool>* stop);
