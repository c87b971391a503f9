#include "exchange/PostXmlRequest.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/streams/Classes.h"
#include "platform/http/IdException.h"
#include "platform/http/IdHTTP.h"
#include "platform/http/IdLimits.h"
#include "platform/http/IdMultipartFormData.h"
#include "zlibhigh/ZlibHigh.h"

namespace {

// A gzip member ends in its inflated length (modulo 2^32). Reserving it,
// capped by the limit, spares the copies of a growing block; the 1/16 more
// is room for the pane's line breaks. Untrusted, so only a hint: reserved
// pages that are never written take no memory.
int64_t GzipLengthHint(const ByteString& body, int64_t maxSize) {
    if (body.size() < 18 || static_cast<unsigned char>(body[0]) != 0x1F || static_cast<unsigned char>(body[1]) != 0x8B)
        return 0;
    const unsigned char* t = reinterpret_cast<const unsigned char*>(body.data() + body.size() - 4);
    // Deflate expands at most about 1032:1, whatever the trailer claims.
    const int64_t most = std::min<int64_t>(maxSize, static_cast<int64_t>(body.size()) * 1032);
    const int64_t length = std::min<int64_t>(t[0] | t[1] << 8 | t[2] << 16 | static_cast<int64_t>(t[3]) << 24, most);
    return length + length / 16;
}

// A read-only stream over bytes it does not own, read in place by the decoder.
class TBorrowedBytes : public TCustomMemoryStream {
public:
    explicit TBorrowedBytes(const ByteString& bytes) {
        SetPointer(reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data())), static_cast<int64_t>(bytes.size()));
    }
};

// The decoder's destination in a streamed exchange: every window goes
// straight on, within the bound.
class TOutputStream : public TStream {
public:
    TOutputStream(const std::function<void(const char*, size_t)>& to, uint64_t maxSize)
        : FTo(to), FMax(maxSize) {}
    int32_t Read(void*, int32_t) override { return 0; }
    int32_t Write(const void* buffer, int32_t count) override {
        if (count <= 0) return 0;
        if (FWritten + static_cast<uint64_t>(count) > FMax) {
            // The text up to the bound is written, as of a plain reply.
            const uint64_t room = FMax - FWritten;
            if (room > 0) FTo(static_cast<const char*>(buffer), static_cast<size_t>(room));
            FWritten = FMax;
            throw EStreamError("Inflated reply exceeds " + std::to_string(FMax) + " bytes");
        }
        FTo(static_cast<const char*>(buffer), static_cast<size_t>(count));
        FWritten += static_cast<uint64_t>(count);
        return count;
    }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        if (offset != 0 || origin == soBeginning) throw EStreamError("The reply output cannot seek");
        return static_cast<int64_t>(FWritten);
    }
    uint64_t Written() const noexcept { return FWritten; }

private:
    const std::function<void(const char*, size_t)>& FTo;
    const uint64_t FMax;
    uint64_t FWritten = 0;
};

}  // namespace

ByteString InflateReply(const ByteString& body, int64_t maxSize, ByteString* container) {
    TBorrowedBytes source(body);
    TStringStream dest;
    dest.SetLimit(maxSize, "Inflated reply exceeds " + std::to_string(maxSize) + " bytes");
    dest.Reserve(GzipLengthHint(body, maxSize));
    TZStreamType type = zsRaw;
    try {
        DecompressStream(source, dest, &type);
    } catch (...) {
        if (container) *container = StreamTypeName(type);
        throw;
    }
    if (container) *container = StreamTypeName(type);
    dest.SetPosition(0);
    return dest.TakeDataString();
}

ByteString PostXmlRequest(TIdHTTP& http, const ByteString& url, const ByteString& xml, ByteString* received,
                          const TReplyWorkRunner& runner) {
    ByteString reply;
    {
        TIdMultiPartFormDataStream body;
        body.AddFormField("XML", TrimBlanks(xml));
        reply = http.Post(TrimBlanks(url), body);
    }
    if (http.Response.ContentType != "application/x-gzip") {
        if (received) received->clear();
        return reply;
    }
    TIdExchangeRecord& record = http.Exchange;
    record.Inflated = true;
    const auto started = std::chrono::steady_clock::now();
    ByteString text;
    // The worker fills a container of its own; the record, which the window
    // reads while it waits, gets it on this thread, also after a failure.
    ByteString container;
    struct TKeepContainer {
        ByteString& from;
        ByteString& to;
        ~TKeepContainer() { to = std::move(from); }
    } keep{container, record.Container};
    auto inflate = [&] { text = InflateReply(reply, static_cast<int64_t>(kMaxInflatedReply), &container); };
    if (runner)
        runner(inflate);
    else
        inflate();
    record.InflateMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    record.InflatedBytes = text.size();
    if (received) *received = std::move(reply);
    return text;
}

ByteString PostXmlRequest(TIdHTTP& http, const ByteString& url, const ByteString& xml) {
    return PostXmlRequest(http, url, xml, nullptr);
}

void PostXmlRequestStreamed(TIdHTTP& http, const ByteString& url, const ByteString& xml, uint64_t maxSize,
                            const TReplyOutput& out) {
    PostXmlRequestStreamed(http, url, xml, TStreamBounds{maxSize, maxSize}, out);
}

void PostXmlRequestStreamed(TIdHTTP& http, const ByteString& url, const ByteString& xml, const TStreamBounds& bounds,
                            const TReplyOutput& out) {
    const uint64_t written = bounds.Written == 0 ? UINT64_MAX : bounds.Written;
    const uint64_t compressed = bounds.CompressedBody == 0 ? UINT64_MAX : bounds.CompressedBody;
    // The reader bounds the larger; a plain body is held to its own here.
    const uint64_t received = std::max(written, compressed);
    struct TKeepLimit {
        TIdHTTP& http;
        size_t was;
        ~TKeepLimit() { http.Limits.MaxReplyBody = was; }
    } keepLimit{http, http.Limits.MaxReplyBody};
    http.Limits.MaxReplyBody = static_cast<size_t>(std::min<uint64_t>(received, SIZE_MAX));

    TIdMultiPartFormDataStream body;
    body.AddFormField("XML", TrimBlanks(xml));
    // A plain body past its bound here; the client, which may have judged
    // the whole reply already (a status failure), would report that instead.
    const std::string cutMessage = "Reply body exceeds " + std::to_string(written) + " bytes";
    bool cut = false;
    try {
        http.Post(TrimBlanks(url), body, [&](TIdReplyBody& reply) {
            if (out.Head) out.Head(reply.Head());
            if (reply.StatusFailure() || reply.ContentType() != "application/x-gzip") {
                if (written >= received) {
                    reply.PassRest(out.Body);
                    return;
                }
                uint64_t passed = 0;
                reply.PassRest([&](const char* data, size_t len) {
                    if (len > written - passed) {
                        out.Body(data, static_cast<size_t>(written - passed));
                        passed = written;
                        cut = true;
                        throw EIdReplyLimitExceeded(cutMessage);
                    }
                    out.Body(data, len);
                    passed += len;
                });
                return;
            }
            TIdExchangeRecord& record = http.Exchange;
            record.Inflated = true;
            const auto started = std::chrono::steady_clock::now();
            TOutputStream dest(out.Body, written);
            TZStreamType type = zsRaw;
            struct TKeepFacts {
                TIdExchangeRecord& record;
                const TZStreamType& type;
                const TOutputStream& dest;
                std::chrono::steady_clock::time_point started;
                ~TKeepFacts() {
                    record.Container = StreamTypeName(type);
                    record.InflatedBytes = dest.Written();
                    record.InflateMs =
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
                }
            } keepFacts{record, type, dest, started};
            DecompressStream(reply, dest, &type);
        });
    } catch (const Exception&) {
        if (cut) throw EIdReplyLimitExceeded(cutMessage);
        throw;
    }
}
