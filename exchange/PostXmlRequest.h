#pragma once
// The program's one conversation with the service.

#include <cstdint>
#include <functional>

#include "SysUtils.h"

class TIdHTTP;

// Runs a heavy step of the exchange (inflating the reply) and returns when
// it has ended, passing on what it raised.
using TReplyWorkRunner = std::function<void(const std::function<void()>& work)>;

// The HTTP client the exchange goes through: the main window registers its
// webGP when it is made and unregisters it when it goes, each tool its own.
// runner, when given, runs the inflating (the window: off its thread);
// without one it runs right there. Unregistering a client that is not the
// registered one changes nothing.
void RegisterExchangeClient(TIdHTTP& http, TReplyWorkRunner runner = {});
void UnregisterExchangeClient(const TIdHTTP& http);

// Posts xml as the form field "XML" to url through the registered client and
// returns the reply text, inflated when it is declared "application/x-gzip".
// Raises Exception when no client is registered. The client's Exchange then
// tells how it went, inflating included.
ByteString PostXmlRequest(const ByteString& url, const ByteString& xml);
// The same, with the body as it was received (before inflating) moved into
// *received; the reply text is then a copy only when nothing was inflated.
ByteString PostXmlRequest(const ByteString& url, const ByteString& xml, ByteString* received);

// Inflates a reply body declared "application/x-gzip"; more than maxSize
// inflated bytes raise EStreamError instead of growing without bound.
// The body is read in place. container, when given, receives "zlib", "gzip"
// or "raw" from the decoder's header probe.
ByteString InflateReply(const ByteString& body, int64_t maxSize, ByteString* container = nullptr);
