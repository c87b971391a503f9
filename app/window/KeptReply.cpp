#include "app/window/KeptReply.h"

#include <zlib.h>

#include <new>

#include "platform/http/IdLimits.h"
#include "editor/text/MemoText.h"
#include "exchange/PostXmlRequest.h"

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
    z_stream z{};
    if (deflateInit(&z, Z_BEST_SPEED) != Z_OK) throw std::bad_alloc();
    // Grown piece by piece: no page of room the copy does not fill is touched.
    ByteString out;
    constexpr size_t kPiece = 1u << 20;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    z.avail_in = static_cast<uInt>(body.size());
    int rc = Z_OK;
    try {
        while (rc == Z_OK) {
            const size_t at = out.size();
            out.resize(at + kPiece);
            z.next_out = reinterpret_cast<Bytef*>(out.data() + at);
            z.avail_out = static_cast<uInt>(kPiece);
            rc = deflate(&z, Z_FINISH);
            out.resize(at + kPiece - z.avail_out);
        }
    } catch (...) {
        deflateEnd(&z);
        throw;
    }
    deflateEnd(&z);
    if (rc != Z_STREAM_END) return Plain(body);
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
