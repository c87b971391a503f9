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
TReplyWorkRunner gReplyWorkRunner;

TIdHTTP& ExchangeClient() {
    if (gExchangeClient != nullptr) return *gExchangeClient;
    static TIdHTTP processClient;
    return processClient;
}

}  // namespace

ByteString InflateReply(ByteString body, int64_t maxSize) {
    TStringStream source(std::move(body));
    source.SetPosition(0);
    TStringStream dest;
    dest.SetLimit(maxSize, "Inflated reply exceeds " + std::to_string(maxSize) + " bytes");
    DecompressStream(source, dest);
    dest.SetPosition(0);
    return dest.TakeDataString();
}

ByteString PostXmlRequest(TIdHTTP& http, const ByteString& url, const ByteString& xml) {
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

ByteString PostXmlRequest(const ByteString& url, const ByteString& xml) {
    return PostXmlRequest(ExchangeClient(), url, xml);
}

void SetExchangeClient(TIdHTTP* http) { gExchangeClient = http; }

void SetReplyWorkRunner(TReplyWorkRunner runner) { gReplyWorkRunner = std::move(runner); }
