/*
 * Holds one reply body in a shared, immutable buffer, plain or still compressed. Copies share that
 * buffer, and Bytes inflates a compressed body on each call, capped at kMaxInflatedReply.
 */
#include "KeptReply.h"

#include "IdLimits.h"
#include "PostXmlRequest.h"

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

ByteString TKeptReply::Bytes() const {
    if (!FBody) return ByteString();
    if (!FCompressed) return *FBody;
    return InflateReply(*FBody, static_cast<int64_t>(kMaxInflatedReply));
}
