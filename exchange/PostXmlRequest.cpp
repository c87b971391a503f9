#include "PostXmlRequest.h"

#include <string>
#include <utility>

#include "Classes.h"
#include "IdHTTP.h"
#include "IdLimits.h"
#include "IdMultipartFormData.h"
#include "ZlibHigh.h"

namespace {

TIdHTTP* gExchangeClient = nullptr;

}  // namespace

void RegisterExchangeClient(TIdHTTP& http) { gExchangeClient = &http; }

void UnregisterExchangeClient(const TIdHTTP& http) {
    if (gExchangeClient == &http) gExchangeClient = nullptr;
}

ByteString InflateReply(ByteString body, int64_t maxSize) {
    TStringStream source(std::move(body));
    source.SetPosition(0);
    TStringStream dest;
    dest.SetLimit(maxSize, "Inflated reply exceeds " + std::to_string(maxSize) + " bytes");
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
    if (http.Response.ContentType == "application/x-gzip")
        return InflateReply(std::move(reply), static_cast<int64_t>(kMaxInflatedReply));
    return reply;
}
