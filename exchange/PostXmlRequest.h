#pragma once
// The program's one conversation with the service.

#include <cstdint>
#include <functional>

#include "SysUtils.h"

class TIdHTTP;

// The HTTP client the exchange goes through: the main window registers its
// webGP when it is made and unregisters it when it goes. Unregistering a
// client that is not the registered one changes nothing.
void RegisterExchangeClient(TIdHTTP& http);
void UnregisterExchangeClient(const TIdHTTP& http);

// Posts xml as the form field "XML" to url through the registered client and
// returns the reply text, inflated when it is declared "application/x-gzip".
// Raises Exception when no client is registered.
ByteString PostXmlRequest(const ByteString& url, const ByteString& xml);

// Inflates a reply body declared "application/x-gzip"; more than maxSize
// inflated bytes raise EStreamError instead of growing without bound.
ByteString InflateReply(ByteString body, int64_t maxSize);

// Runs a heavy step of the exchange (inflating the reply) and returns when
// it has ended, passing on what it raised. By default the step runs right
// there; the window runs it off its thread.
using TReplyWorkRunner = std::function<void(const std::function<void()>& work)>;
void SetReplyWorkRunner(TReplyWorkRunner runner);
