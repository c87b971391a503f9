/*
 * Builds the kept reply in its forms (plain, compressed as received, deflated here, or shared with
 * the pane's document) and rebuilds the received bytes from whichever form is held.
 */
#include "app/window/KeptReply.h"

#include <exception>
#include <new>

#include "platform/http/IdLimits.h"
#include "editor/text/MemoText.h"
#include "exchange/PostXmlRequest.h"
#include "history/BodyCoding.h"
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
    // An empty body is never deflated.
    if (body.empty()) return Plain(body);
    ByteString packed;
    try {
        TDeflater deflater;
        deflater.Expect(body.size());
        deflater.Write(body.data(), body.size());
        packed = deflater.Finish();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        return Plain(body);
    }
    TKeptReply r = Compressed(std::move(packed));
    // A nonzero FDeflatedFrom is what makes Bytes inflate with the exact size rather than the
    // reply's limit.
    r.FDeflatedFrom = body.size();
    return r;
}

TKeptReply TKeptReply::SharedWith(const TMemoDocument& document) {
    TKeptReply r;
    r.FShared = &document;
    return r;
}

void TKeptReply::Detach() {
    if (FShared == nullptr) return;
    // The document's current text becomes the held body, so this must run while that text still
    // equals the reply.
    FBody = std::make_shared<const ByteString>(FShared->Bytes());
    FShared = nullptr;
}

ByteString TKeptReply::Bytes() const {
    if (FShared != nullptr) return FShared->Bytes();
    if (!FBody) return ByteString();
    if (!FCompressed) return *FBody;
    // Deflated here: the original size is known. A body received compressed is capped at
    // kMaxInflatedReply.
    if (FDeflatedFrom > 0) return InflateBody(*FBody, FDeflatedFrom);
    return InflateReply(*FBody, static_cast<int64_t>(kMaxInflatedReply));
}
