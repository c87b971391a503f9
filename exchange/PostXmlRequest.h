#pragma once
// The program's one conversation with the service.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/streams/SysUtils.h"

class TIdHTTP;

// Runs a heavy step of the exchange (inflating the reply) and returns when
// it has ended, passing on what it raised.
using TReplyWorkRunner = std::function<void(const std::function<void()>& work)>;

// Posts xml as the form field "XML" to url through http (the window's
// webGP, or a tool's own client) and returns the reply text, inflated when it
// is declared "application/x-gzip". The client's Exchange then tells how it
// went, inflating included.
ByteString PostXmlRequest(TIdHTTP& http, const ByteString& url, const ByteString& xml);
// The same, with the body as it was received moved into *received when it
// was inflated; a body not inflated is the reply text itself, and *received
// is left empty (no second copy of it is made). runner, when given, runs the
// inflating (the window: off its thread); without one it runs right there.
ByteString PostXmlRequest(TIdHTTP& http, const ByteString& url, const ByteString& xml, ByteString* received,
                          const TReplyWorkRunner& runner = {});

// Inflates a reply body declared "application/x-gzip"; more than maxSize
// inflated bytes raise EStreamError instead of growing without bound.
// The body is read in place. container, when given, receives "zlib", "gzip"
// or "raw" from the decoder's header probe.
ByteString InflateReply(const ByteString& body, int64_t maxSize, ByteString* container = nullptr);

// Where a streamed exchange puts the reply: the final reply's status line
// and header block as received (once, before its body; may be left empty),
// then the reply text piece by piece as it arrives.
struct TReplyOutput {
    std::function<void(const ByteString& head)> Head;
    std::function<void(const char* data, size_t len)> Body;
};

// The bounds of a streamed exchange; 0 is none.
struct TStreamBounds {
    // The reply bytes written, and so the body bytes received of a reply
    // that is not inflated (a status failure's too). A longer reply has
    // exactly this many written before the exchange fails.
    uint64_t Written = 0;
    // The body bytes received of a reply that is inflated.
    uint64_t CompressedBody = 0;
};

// Posts like PostXmlRequest, but writes the reply text to out.Body as it
// arrives instead of keeping it: a plain reply block by block, a compressed
// one window by window as it is inflated. Memory stays flat at any size.
// Past a bound the exchange fails with the same message as the window's
// limits give ("Reply body exceeds N bytes", "Inflated reply exceeds N
// bytes"). A status failure's body is written as received before the
// failure is raised. On success the bytes written are those PostXmlRequest
// returns; after a failure, a prefix of them (what arrived before it).
void PostXmlRequestStreamed(TIdHTTP& http, const ByteString& url, const ByteString& xml, const TStreamBounds& bounds,
                            const TReplyOutput& out);
// The same with one bound for the body bytes received, whatever the reply,
// and for the bytes written.
void PostXmlRequestStreamed(TIdHTTP& http, const ByteString& url, const ByteString& xml, uint64_t maxSize,
                            const TReplyOutput& out);

