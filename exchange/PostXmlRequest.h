#pragma once
// The program's one conversation with the service.

#include <cstdint>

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
