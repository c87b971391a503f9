#include "app/window/KeptReply.h"

#include "platform/http/IdLimits.h"
#include "editor/text/MemoText.h"
#include "exchange/PostXmlRequest.h"
#include "zlibhigh/ZlibDeflate.h"

TKeptReply TKeptReply::Plain(ByteString body) {
    TKeptReply r;
    r.FBody = std::make_shared<const ByteString>(std::move(body));
    return r;
}

TKeptReply TKeptReply::Compressed(ByteString body) {
    TKeptReply r = Plain(std::move(body));
    r.FCompressed = true;
    return r;
}

TKeptReply TKeptReply::Deflated(const ByteString& body) {
    ByteString out;
    try {
        out = DeflateBytes(body);
    } catch (const EStreamError&) {
        return Plain(body);
    }
    out.shrink_to_fit();
    return Compressed(std::move(out));
}

TKeptReply TKeptReply::SharedWith(const TMemoDocument& document) {
    TKeptReply r;
    r.FShared = &document;
    return r;
}

void TKeptReply::Detach() {
    if (FShared == nullptr) return;
    FBody = std::make_shared<const ByteString>(FShared->Bytes());
    FShared = nullptr;
}

ByteString TKeptReply::Bytes() const {
    if (FShared != nullptr) return FShared->Bytes();
    if (!FBody) return ByteString();
    if (!FCompressed) return *FBody;
    return InflateReply(*FBody, static_cast<int64_t>(kMaxInflatedReply));
}
