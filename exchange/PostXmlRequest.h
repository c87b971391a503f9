#pragma once
// The program's one conversation with the service.

#include <cstdint>
#include <functional>

#include "SysUtils.h"

class TIdHTTP;

// Posts xml as the form field "XML" to url through http and returns the
// reply text, inflated when it is declared "application/x-gzip".
ByteString PostXmlRequest(TIdHTTP& http, const ByteString& url, const ByteString& xml);

// The same through the client set with SetExchangeClient (the main window's
// webGP), or a process-wide one when none is set.
ByteString PostXmlRequest(const ByteString& url, const ByteString& xml);
void SetExchangeClient(TIdHTTP* http);

// Inflates a reply body declared "application/x-gzip"; more than maxSize
// inflated bytes raise EStreamError instead of growing without bound.
ByteString InflateReply(ByteString body, int64_t maxSize);

// Runs a heavy step of the exchange (inflating the reply) and returns when
// it has ended, passing on what it raised. By default the step runs right
// there; the window runs it off its thread.
using TReplyWorkRunner = std::function<void(const std::function<void()>& work)>;
void SetReplyWorkRunner(TReplyWorkRunner runner);
