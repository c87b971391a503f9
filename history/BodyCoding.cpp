#include "history/BodyCoding.h"

#include <zlib.h>

#include <algorithm>
#include <new>

#include "platform/streams/Classes.h"
#include "platform/http/IdLimits.h"
#include "history/HistoryMessages.h"
#include "history/Scrub.h"
#include "zlibhigh/ZlibHigh.h"

namespace {

struct TInflating {
    z_stream z{};
    TInflating() {
        UseOwnAllocator(z);
        const int rc = inflateInit(&z);
        if (rc == Z_MEM_ERROR) throw std::bad_alloc();
        if (rc != Z_OK) throw EStreamError("inflateInit failed");
    }
    ~TInflating() { inflateEnd(&z); }
    TInflating(const TInflating&) = delete;
    TInflating& operator=(const TInflating&) = delete;
};

}  // namespace

bool KeptAsReceived(const ByteString& body) {
    return body.size() >= 18 && static_cast<unsigned char>(body[0]) == 0x1F &&
           static_cast<unsigned char>(body[1]) == 0x8B;
}

struct TBodyDeflater::TImpl {
    z_stream z{};
    ByteString out;
    size_t used = 0;
    bool ended = false;

    explicit TImpl(TForm form) {
        UseOwnAllocator(z);
        const int bits = form == Gzip ? 15 + 16 : form == Raw ? -15 : 15;
        const int rc = deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, bits, 8, Z_DEFAULT_STRATEGY);
        if (rc == Z_MEM_ERROR) throw std::bad_alloc();
        if (rc != Z_OK) throw EStreamError("deflateInit failed");
    }
    ~TImpl() { deflateEnd(&z); }

    void Run(const char* data, size_t size, int flush) {
        const Bytef* in = reinterpret_cast<const Bytef*>(data);
        size_t left = size;
        do {
            const uInt chunk = static_cast<uInt>(std::min<size_t>(left, 1u << 30));
            z.next_in = const_cast<Bytef*>(in);
            z.avail_in = chunk;
            in += chunk;
            left -= chunk;
            const int how = left == 0 ? flush : Z_NO_FLUSH;
            int rc;
            do {
                if (out.size() - used < 65536) out.resize(out.size() + out.size() / 2 + 65536);
                z.next_out = reinterpret_cast<Bytef*>(&out[used]);
                z.avail_out = static_cast<uInt>(std::min<size_t>(out.size() - used, 1u << 30));
                const uInt before = z.avail_out;
                rc = deflate(&z, how);
                used += before - z.avail_out;
                if (rc == Z_STREAM_ERROR) throw EStreamError("deflate failed");
            } while (z.avail_in > 0 || (how == Z_FINISH && rc != Z_STREAM_END));
        } while (left > 0);
    }
};

TBodyDeflater::TBodyDeflater(TForm form) : F(std::make_unique<TImpl>(form)) {}

TBodyDeflater::~TBodyDeflater() = default;

void TBodyDeflater::Expect(uint64_t size) {
    // deflateBound takes a uLong: past 1 GiB the block grows as it goes.
    const size_t bound = deflateBound(&F->z, static_cast<uLong>(std::min<uint64_t>(size, 1u << 30))) + 64;
    if (F->out.size() < bound) F->out.resize(bound);
}

void TBodyDeflater::Write(const char* data, size_t size) {
    if (size > 0) F->Run(data, size, Z_NO_FLUSH);
}

ByteString TBodyDeflater::Finish() {
    if (!F->ended) {
        F->Run("", 0, Z_FINISH);
        F->ended = true;
    }
    F->out.resize(F->used);
    return std::move(F->out);
}

ByteString DeflateBody(const ByteString& body) {
    TBodyDeflater deflater;
    deflater.Expect(body.size());
    deflater.Write(body.data(), body.size());
    return deflater.Finish();
}

ByteString InflateBody(const ByteString& stored, uint64_t expected) {
    TInflating stream;
    z_stream& z = stream.z;
    ByteString out;
    out.resize(expected);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stored.data()));
    z.avail_in = static_cast<uInt>(stored.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    size_t produced = 0;
    int rc;
    do {
        z.avail_out = static_cast<uInt>(std::min<uint64_t>(expected - produced, 1u << 30));
        z.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        const uInt before = z.avail_out;
        rc = inflate(&z, Z_FINISH);
        produced += before - z.avail_out;
    } while ((rc == Z_OK || rc == Z_BUF_ERROR) && produced < expected && z.avail_in > 0);
    // inflate's window is allocated on its first output: no memory for it
    // says nothing of the stored body.
    if (rc == Z_MEM_ERROR) throw std::bad_alloc();
    const bool ended = rc == Z_STREAM_END || (expected == 0 && rc != Z_DATA_ERROR);
    if (!ended || produced != expected) throw EStreamError(TMessage(kHistoryBodyDamaged));
    return out;
}

namespace {

bool LooksLikeZlib(const ByteString& body) {
    if (body.size() < 6) return false;
    const unsigned cmf = static_cast<unsigned char>(body[0]), flg = static_cast<unsigned char>(body[1]);
    return (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && (cmf << 8 | flg) % 31 == 0;
}

// The body's bytes, read in place by the decoder.
class TBorrowedBytes : public TCustomMemoryStream {
public:
    explicit TBorrowedBytes(const ByteString& bytes) {
        SetPointer(reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data())), static_cast<int64_t>(bytes.size()));
    }
};

// The decoder's output handed on as it comes, within the reply limit.
class TPassOn : public TStream {
public:
    explicit TPassOn(TScrubber& to) : FTo(to) {}
    int32_t Read(void*, int32_t) override { return 0; }
    int32_t Write(const void* buffer, int32_t count) override {
        if (count <= 0) return 0;
        if (FWritten + static_cast<uint64_t>(count) > kMaxInflatedReply)
            throw EStreamError("the inflated body passes the reply limit");
        FTo.Write(static_cast<const char*>(buffer), static_cast<size_t>(count));
        FWritten += static_cast<uint64_t>(count);
        return count;
    }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        if (offset != 0 || origin == soBeginning) throw EStreamError("the output cannot seek");
        return static_cast<int64_t>(FWritten);
    }

private:
    TScrubber& FTo;
    uint64_t FWritten = 0;
};

// Inflates body into scrub; false when the stream is damaged or too large
// (what came out before that has gone to scrub). container: what the
// decoder's header probe found.
bool InflateInto(const ByteString& body, TScrubber& scrub, TZStreamType& container) {
    TBorrowedBytes source(body);
    TPassOn dest(scrub);
    container = zsRaw;
    try {
        DecompressStream(source, dest, &container);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

}  // namespace

TStoredBody StoreBody(const ByteString& body, bool compressed, const TSecretValues& secrets) {
    TStoredBody stored;
    if (body.empty()) return stored;
    const bool gzip = KeptAsReceived(body);
    auto asReceived = [&] {
        if (gzip) {
            stored.Coding = TBodyCoding::AsReceived;
            stored.AsGiven = true;
        } else {
            stored.Coding = TBodyCoding::Zlib;
            stored.Data = DeflateBody(body);
        }
        stored.Size = body.size();
        return stored;
    };
    if (compressed || gzip || LooksLikeZlib(body)) {
        // First only looked at: most replies hold nothing to mask.
        bool found;
        bool whole;
        TZStreamType container;
        {
            TScrubber look(secrets, true, [](const char*, size_t) {});
            whole = InflateInto(body, look, container);
            look.Finish();
            found = look.Masked();
        }
        if (!found && whole) return asReceived();
        if (found) {
            // Compressed again as it came, its text masked (as far as it inflates).
            const TBodyDeflater::TForm form = container == zsGZip  ? TBodyDeflater::Gzip
                                              : container == zsZLib ? TBodyDeflater::Zlib
                                                                    : TBodyDeflater::Raw;
            TBodyDeflater deflater(form);
            deflater.Expect(body.size());
            TScrubber mask(secrets, true, [&](const char* p, size_t n) { deflater.Write(p, n); });
            InflateInto(body, mask, container);
            mask.Finish();
            ByteString again = deflater.Finish();
            stored.Masked = true;
            stored.Size = again.size();
            if (gzip && form == TBodyDeflater::Gzip) {
                stored.Coding = TBodyCoding::AsReceived;
                stored.Data = std::move(again);
            } else {
                stored.Coding = TBodyCoding::Zlib;
                stored.Data = DeflateBody(again);
            }
            return stored;
        }
        // Not a stream after all (or one past the reply limit): its bytes
        // are read as they are.
    }
    if (gzip) {
        // Kept as it came unless its bytes themselves hold something.
        TScrubber look(secrets, true, [](const char*, size_t) {});
        look.Write(body.data(), body.size());
        look.Finish();
        if (!look.Masked()) return asReceived();
    }
    TBodyDeflater deflater;
    deflater.Expect(body.size());
    uint64_t size = 0;
    TScrubber mask(secrets, true, [&](const char* p, size_t n) {
        deflater.Write(p, n);
        size += n;
    });
    mask.Write(body.data(), body.size());
    mask.Finish();
    stored.Coding = TBodyCoding::Zlib;
    stored.Data = deflater.Finish();
    stored.Size = size;
    stored.Masked = mask.Masked();
    return stored;
}
