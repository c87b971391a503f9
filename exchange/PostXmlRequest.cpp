#include "PostXmlRequest.h"

#include <algorithm>
#include <string>
#include <utility>

#include "Classes.h"
#include "IdHTTP.h"
#include "IdLimits.h"
#include "IdMultipartFormData.h"
#include "ZlibHigh.h"

namespace {

TIdHTTP* gExchangeClient = nullptr;
TReplyWorkRunner gReplyWorkRunner;

// A gzip member ends in its inflated length (modulo 2^32). Reserving it,
// capped by the limit, spares the copies of a growing block; the 1/16 more
// is room for the pane's line breaks. Untrusted, so only a hint: reserved
// pages that are never written take no memory.
int64_t GzipLengthHint(const ByteString& body, int64_t maxSize) {
    if (body.size() < 18 || static_cast<unsigned char>(body[0]) != 0x1F || static_cast<unsigned char>(body[1]) != 0x8B)
        return 0;
    const unsigned char* t = reinterpret_cast<const unsigned char*>(body.data() + body.size() - 4);
    const int64_t length = std::min<int64_t>(t[0] | t[1] << 8 | t[2] << 16 | static_cast<int64_t>(t[3]) << 24, maxSize);
    return length + length / 16;
}

}  // namespace

void RegisterExchangeClient(TIdHTTP& http) { gExchangeClient = &http; }

void UnregisterExchangeClient(const TIdHTTP& http) {
    if (gExchangeClient == &http) gExchangeClient = nullptr;
}

ByteString InflateReply(ByteString body, int64_t maxSize) {
    const int64_t hint = GzipLengthHint(body, maxSize);
    TStringStream source(std::move(body));
    source.SetPosition(0);
    TStringStream dest;
    dest.SetLimit(maxSize, "Inflated reply exceeds " + std::to_string(maxSize) + " bytes");
    dest.Reserve(hint);
    DecompressStream(source, dest);
    dest.SetPosition(0);
    return dest.TakeDataString();
}

ByteString PostXmlRequest(const ByteString& url, const ByteString& xml) {
    if (gExchangeClient == nullptr) throw Exception("No HTTP client is registered for the exchange");
    TIdHTTP& http = *gExchangeClient;
    ByteString reply;
    {
        TIdMultiPartFormDataStream body;
        body.AddFormField("XML", TrimBlanks(xml));
        reply = http.Post(TrimBlanks(url), body);
    }
    if (http.Response.ContentType == "application/x-gzip") {
        if (!gReplyWorkRunner) return InflateReply(std::move(reply), static_cast<int64_t>(kMaxInflatedReply));
        ByteString text;
        gReplyWorkRunner([&] { text = InflateReply(std::move(reply), static_cast<int64_t>(kMaxInflatedReply)); });
        return text;
    }
    return reply;
}

void SetReplyWorkRunner(TReplyWorkRunner runner) { gReplyWorkRunner = std::move(runner); }
