// Arbitrary bytes through DecompressStream, read in place and read in pieces.
// The first input byte picks the piece size; the rest is the compressed data.
// The run in place writes into a string stream, the run in pieces into a
// stream that keeps no output, both held to the same cap. Where the runs must
// agree, the second compares its output with the first's as it arrives.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "zlibhigh/ZlibHigh.h"

namespace {

// Output ends here, in both kinds of destination: three windows (32 KiB each)
// take every path of the decoder's output, and a bomb costs little more of
// zlib's own copying than any other input (at 32 windows that copying was
// most of a run). The string stream refuses a write past its limit just as
// the counting stream does, so capped runs are compared too. A string this
// small stays in the sanitizer's small-block allocator (up to 128 KiB).
constexpr int64_t kOutputCap = 3 * 32 * 1024;

class ECapReached : public Exception {
public:
    using Exception::Exception;
};

// Keeps only the output's length; given the output of the run in place, it
// also compares each write with it. That keeps the run cheap: no copy and no
// checksum of the output.
class TCheckingStream : public TStream {
public:
    explicit TCheckingStream(const ByteString* expected) : FExpected(expected) {}
    int32_t Read(void*, int32_t) override { return 0; }
    int32_t Write(const void* buffer, int32_t count) override {
        if (FCount + count > kOutputCap) throw ECapReached("output cap");
        if (FExpected && !FDiffers)
            FDiffers = FCount + count > static_cast<int64_t>(FExpected->size()) ||
                       std::memcmp(FExpected->data() + FCount, buffer, static_cast<size_t>(count)) != 0;
        FCount += count;
        return count;
    }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        if (offset != 0 || origin == soBeginning) throw EStreamError("the output is not seekable");
        return FCount;
    }
    int64_t Count() const { return FCount; }
    bool Differs() const { return FDiffers; }

private:
    const ByteString* FExpected;
    int64_t FCount = 0;
    bool FDiffers = false;
};

// The input read in place, without a copy.
class TInputMemory : public TCustomMemoryStream {
public:
    TInputMemory(const uint8_t* data, size_t size) {
        SetPointer(const_cast<uint8_t*>(data), static_cast<int64_t>(size));
    }
};

class TPieceStream : public TStream {
public:
    TPieceStream(const uint8_t* data, size_t size, int32_t piece)
        : FData(data), FSize(static_cast<int64_t>(size)), FPiece(piece) {}
    int32_t Read(void* buffer, int32_t count) override {
        int64_t n = std::min<int64_t>({int64_t{count}, FPiece, FSize - FPos});
        if (n <= 0) return 0;
        std::memcpy(buffer, FData + FPos, static_cast<size_t>(n));
        FPos += n;
        return static_cast<int32_t>(n);
    }
    int32_t Write(const void*, int32_t) override { throw EStreamError("read only"); }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? FPos : FSize;
        FPos = std::max<int64_t>(0, base + offset);
        return FPos;
    }

private:
    const uint8_t* FData;
    int64_t FSize, FPos = 0, FPiece;
};

struct Outcome {
    std::string error;  // empty: success
    int64_t outputBytes = 0;
    int64_t endPos = -1;
};

// Inflates source into dest; the outcome without the output itself.
Outcome Inflate(TStream& source, TStream& dest) {
    Outcome o;
    try {
        DecompressStream(source, dest);
        o.endPos = source.Position();
        if (o.endPos > source.Size()) {
            std::fprintf(stderr, "source left past its end\n");
            std::abort();
        }
    } catch (const EDecompressionError& e) {
        o.error = e.Message();
    } catch (const ECapReached&) {
        o.error = "cap";
    }
    // Anything else escaping is a finding.
    return o;
}

// Into a string stream held to the cap by its own limit; output receives
// what was written.
Outcome InflateToString(TStream& source, ByteString& output) {
    TStringStream dest;
    dest.SetLimit(kOutputCap, "cap");
    Outcome o;
    try {
        o = Inflate(source, dest);
    } catch (const EStreamError& e) {
        o.error = e.Message();
    }
    output = dest.TakeDataString();
    o.outputBytes = static_cast<int64_t>(output.size());
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t selector = data[0];
    const uint8_t* z = data + 1;
    const size_t n = size - 1;
    const int32_t piece = (selector & 0x80) ? 65536 : 1 + (selector & 0x7F) * 61;

    // Both kinds of stream that are read in place, picked by the length.
    std::unique_ptr<TStream> inPlace;
    if (n & 1)
        inPlace = std::make_unique<TStringStream>(ByteString(reinterpret_cast<const char*>(z), n));
    else
        inPlace = std::make_unique<TInputMemory>(z, n);
    ByteString expected;
    const Outcome a = InflateToString(*inPlace, expected);

    // One piece that holds the whole input must decode exactly as in place.
    const bool mustAgree = static_cast<size_t>(piece) >= n && n <= 65536;
    TPieceStream pieces(z, n, piece);
    TCheckingStream dest(mustAgree ? &expected : nullptr);
    Outcome b = Inflate(pieces, dest);
    b.outputBytes = dest.Count();

    if (mustAgree && (a.error != b.error || a.outputBytes != b.outputBytes || dest.Differs() ||
                      a.endPos != b.endPos)) {
        std::fprintf(stderr, "in place: '%s' %lld bytes at %lld; in pieces: '%s' %lld bytes at %lld%s\n",
                     a.error.c_str(), static_cast<long long>(a.outputBytes), static_cast<long long>(a.endPos),
                     b.error.c_str(), static_cast<long long>(b.outputBytes), static_cast<long long>(b.endPos),
                     dest.Differs() ? ", other bytes" : "");
        std::abort();
    }
    return 0;
}
