/*
 * Turns reply bodies into stored history bodies, masking secret values on the way, and turns
 * stored zlib data back into bodies. StoreBody inflates a compressed body once only to look for
 * secrets; if there are none and it inflates whole, a gzip body is kept as received and anything
 * else is deflated. When a secret is found, the masked text is compressed again in the body's own
 * container form. StoreZlibCopy does the same for a body that is already held as zlib data of
 * known size, reading it through InflateBodyPieces. InflateBody and InflateBodyPieces undo the
 * Zlib coding and throw the damaged-body message when the output does not match the expected size.
 */
#include "history/BodyCoding.h"

#include <zlib.h>

#include <algorithm>
#include <new>

#include "platform/streams/Classes.h"
#include "platform/http/IdLimits.h"
#include "history/HistoryMessages.h"
#include "history/Scrub.h"
#include "zlibhigh/ZlibDeflate.h"
#include "zlibhigh/ZlibHigh.h"

namespace {

// Owns one initialised inflate stream; the destructor ends it on every exit, throws included, and
// copying is deleted so the stream is never ended twice.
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

// A gzip stream is recognised by the magic bytes 1F 8B and at least 18 bytes, the length of gzip's
// fixed header and trailer together.
bool KeptAsReceived(const ByteString& body) {
    return body.size() >= 18 && static_cast<unsigned char>(body[0]) == 0x1F &&
           static_cast<unsigned char>(body[1]) == 0x8B;
}

ByteString DeflateBody(const ByteString& body) { return DeflateBytes(body); }

// Output goes into a buffer sized to expected up front, offered to inflate at most 1 GiB per call
// because zlib's counts are unsigned int; the loop stops when there is no progress, the buffer is
// full or the input is used up.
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
        // For example, with expected at 3 GiB each round offers 1 GiB until the buffer is full.
        z.avail_out = static_cast<uInt>(std::min<uint64_t>(expected - produced, 1u << 30));
        z.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        const uInt before = z.avail_out;
        rc = inflate(&z, Z_FINISH);
        produced += before - z.avail_out;
    } while ((rc == Z_OK || rc == Z_BUF_ERROR) && produced < expected && z.avail_in > 0);
    // inflate's window is allocated on its first output: no memory for it
    // says nothing of the stored body.
    if (rc == Z_MEM_ERROR) throw std::bad_alloc();
    // With expected 0 there is no room for output, so inflate cannot report the stream's end; any
    // result but a data error then counts as ended.
    const bool ended = rc == Z_STREAM_END || (expected == 0 && rc != Z_DATA_ERROR);
    if (!ended || produced != expected) throw EStreamError(TMessage(kHistoryBodyDamaged));
    return out;
}

// Hands the output to out in pieces of up to 64 KiB, so the whole body is never held at once, and
// feeds the input in chunks of up to 1 GiB.
void InflateBodyPieces(const ByteString& stored, uint64_t expected,
                       const std::function<void(const char* data, size_t size)>& out) {
    TInflating stream;
    z_stream& z = stream.z;
    constexpr size_t kPiece = 65536;
    ByteString piece(kPiece, '\0');
    const char* in = stored.data();
    size_t left = stored.size();
    uint64_t produced = 0;
    int rc;
    for (;;) {
        if (z.avail_in == 0 && left > 0) {
            const uInt chunk = static_cast<uInt>(std::min<size_t>(left, 1u << 30));
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
            z.avail_in = chunk;
            in += chunk;
            left -= chunk;
        }
        z.next_out = reinterpret_cast<Bytef*>(piece.data());
        z.avail_out = static_cast<uInt>(kPiece);
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc == Z_MEM_ERROR) throw std::bad_alloc();
        const size_t n = kPiece - z.avail_out;
        // This check comes before out is called, so out never receives more than expected bytes;
        // produced never exceeds expected, so the subtraction cannot wrap.
        if (n > expected - produced) throw EStreamError(TMessage(kHistoryBodyDamaged));
        produced += n;
        if (n > 0) out(piece.data(), n);
        // The loop stops at the stream's end, at a buffer error once all input has been given (no
        // further progress is possible), or at any other error.
        if (rc == Z_STREAM_END || (rc == Z_BUF_ERROR && left == 0) || (rc != Z_OK && rc != Z_BUF_ERROR)) break;
    }
    // A stream that stops short of its end, or that yields fewer bytes than expected, is reported
    // as damaged.
    if (rc != Z_STREAM_END || produced != expected) throw EStreamError(TMessage(kHistoryBodyDamaged));
}

namespace {

// The first bytes (up to n) zlib data inflates to; fewer where it is damaged.
ByteString InflatedOpening(const ByteString& stored, size_t n) {
    // A single inflate call with n bytes of room; a damaged stream simply yields fewer bytes, and
    // only running out of memory throws.
    TInflating stream;
    z_stream& z = stream.z;
    ByteString out(n, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stored.data()));
    z.avail_in = static_cast<uInt>(std::min<size_t>(stored.size(), 1u << 30));
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(n);
    if (inflate(&z, Z_NO_FLUSH) == Z_MEM_ERROR) throw std::bad_alloc();
    out.resize(n - z.avail_out);
    return out;
}

// Checks the zlib header: method 8 (deflate), a window field of at most 7, and the first two bytes
// read as a 16-bit number being a multiple of 31; for example, 78 9C is 30876 = 31 × 996. Six
// bytes is the 2-byte header plus the 4-byte trailer.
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
        // The limit is checked before writing, so scrub never sees a byte past kMaxInflatedReply;
        // InflateInto turns the throw into false.
        if (FWritten + static_cast<uint64_t>(count) > kMaxInflatedReply)
            throw EStreamError("the inflated body passes the reply limit");
        FTo.Write(static_cast<const char*>(buffer), static_cast<size_t>(count));
        FWritten += static_cast<uint64_t>(count);
        return count;
    }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        // Only a zero move from the current place or from the end is answered, with the count
        // written so far.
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
    // container starts as raw, and DecompressStream may change it to the form it found.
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
    // An empty body gives the default stored value.
    if (body.empty()) return stored;
    const bool gzip = KeptAsReceived(body);
    // A gzip body keeps no Data of its own; AsGiven says the caller's body is the data. Any other
    // body is deflated, and Size is the body's length.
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
            // This scrubber throws its output away, since only Masked() is needed.
            TScrubber look(secrets, true, [](const char*, size_t) {});
            whole = InflateInto(body, look, container);
            look.Finish();
            found = look.Masked();
        }
        // Reaching past this line with nothing found means the stream did not inflate whole, and
        // it falls through to be read as plain bytes.
        if (!found && whole) return asReceived();
        if (found) {
            // Compressed again as it came, its text masked (as far as it inflates).
            const TDeflater::TForm form = container == zsGZip  ? TDeflater::Gzip
                                              : container == zsZLib ? TDeflater::Zlib
                                                                    : TDeflater::Raw;
            TDeflater deflater(form);
            deflater.Expect(body.size());
            TScrubber mask(secrets, true, [&](const char* p, size_t n) { deflater.Write(p, n); });
            // The second inflation's result is ignored, so a stream damaged partway is masked and
            // compressed again as far as it inflates.
            InflateInto(body, mask, container);
            mask.Finish();
            ByteString again = deflater.Finish();
            stored.Masked = true;
            stored.Size = again.size();
            // Only a gzip body whose container is gzip stays AsReceived; any other form is wrapped
            // in zlib again. Size is the length of the compressed-again bytes, not of the inflated
            // text.
            if (gzip && form == TDeflater::Gzip) {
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
        // A gzip body whose own bytes hold nothing to mask is kept as it came.
        if (!look.Masked()) return asReceived();
    }
    TDeflater deflater;
    deflater.Expect(body.size());
    uint64_t size = 0;
    // size counts the scrubber's output, which is what the deflater received and can differ from
    // the body's length once masking changes the text.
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

// copy is zlib data that inflates to size bytes; its first 32 inflated bytes decide whether the
// body is itself a compressed stream.
TStoredBody StoreZlibCopy(const ByteString& copy, uint64_t size, const TSecretValues& secrets) {
    TStoredBody stored;
    if (size == 0) return stored;
    // Its opening says whether the body is a compressed stream itself, which
    // StoreBody reads inflated; a text is read as it is, below.
    if (const ByteString opening = InflatedOpening(copy, 32); KeptAsReceived(opening) || LooksLikeZlib(opening)) {
        // Such a body is inflated whole and handed to StoreBody, which reads it as a stream.
        ByteString body = InflateBody(copy, size);
        stored = StoreBody(body, false, secrets);
        // The body kept as it is: that is the inflated one, not the copy.
        if (stored.AsGiven) {
            stored.Data = std::move(body);
            stored.AsGiven = false;
        }
        return stored;
    }
    // First only looked at: most replies hold nothing to mask.
    bool found;
    {
        TScrubber look(secrets, true, [](const char*, size_t) {});
        // InflateBodyPieces throws on a damaged copy or a size mismatch before anything is stored.
        InflateBodyPieces(copy, size, [&](const char* p, size_t n) { look.Write(p, n); });
        look.Finish();
        found = look.Masked();
    }
    stored.Coding = TBodyCoding::Zlib;
    if (!found) {
        // With nothing to mask, the caller's copy is itself the stored zlib data, and Size is the
        // inflated length.
        stored.AsGiven = true;
        stored.Size = size;
        return stored;
    }
    TDeflater deflater;
    deflater.Expect(copy.size());
    uint64_t masked = 0;
    TScrubber mask(secrets, true, [&](const char* p, size_t n) {
        deflater.Write(p, n);
        masked += n;
    });
    // The copy is inflated a second time instead of being kept inflated from the first pass.
    InflateBodyPieces(copy, size, [&](const char* p, size_t n) { mask.Write(p, n); });
    mask.Finish();
    stored.Data = deflater.Finish();
    stored.Size = masked;
    stored.Masked = true;
    return stored;
}
