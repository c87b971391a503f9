#pragma once
// The program's one conversation with the service.

#include <cstdint>

#include "SysUtils.h"

class TIdHTTP;

// Posts xml as the form field "XML" to url through http and returns the
// reply text, inflated when it is declared "application/x-gzip".
// http.Exchange then tells how it went, inflating included.
ByteString PostXmlRequest(TIdHTTP& http, const ByteString& url, const ByteString& xml);
// The same, with the body as it was received (before inflating) moved into
// *received; the reply text is then a copy only when nothing was inflated.
ByteString PostXmlRequest(TIdHTTP& http, const ByteString& url, const ByteString& xml, ByteString* received);

// The same through the client set with SetExchangeClient (the main window's
// webGP), or a process-wide one when none is set.
ByteString PostXmlRequest(const ByteString& url, const ByteString& xml);
void SetExchangeClient(TIdHTTP* http);

// Inflates a reply body declared "application/x-gzip"; more than maxSize
// inflated bytes raise EStreamError instead of growing without bound.
// The body is read in place. container, when given, receives "zlib", "gzip"
// or "raw" from the decoder's header probe.
ByteString InflateReply(const ByteString& body, int64_t maxSize, ByteString* container = nullptr);
