// Arbitrary bytes through DecompressStream, read in place and read in pieces.
// The first input byte picks the piece size; the rest is the compressed data.
// Both runs write into a stream that only counts; where they must agree,
// they are compared by length and CRC-32. Output of up to two windows is
// inflated once more into a string stream, which must receive the same bytes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <zlib.h>

#include "ZlibHigh.h"

namespace {

// A bomb ends here, in a stream that only counts: 32 windows, so no run is
// slow. The old 16 MiB string made each run grow and copy megabytes.
constexpr int64_t kOutputCap = 1 << 20;
// A string stream takes at most two whole windows (32 KiB each): so small a
// string keeps every block the run allocates in the sanitizer's small-block
// allocator.
constexpr int64_t kStringCap = 64 * 1024;

class ECapReached : public Exception {
public:
    using Exception::Exception;
};

// Keeps only the output's length and CRC-32: that is what the two runs
// compare, and keeping nothing else makes the run cheap.
class TCountingStream : public TStream {
public:
    int32_t Read(void*, int32_t) override { return 0; }
    int32_t Write(const void* buffer, int32_t count) override {
        if (FCount + count > kOutputCap) throw ECapReached("output cap");
        FCrc = crc32(FCrc, static_cast<const Bytef*>(buffer), static_cast<uInt>(count));
        FCount += count;
        return count;
    }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        if (offset != 0 || origin == soBeginning) throw EStreamError("the output is not seekable");
        return FCount;
    }
    int64_t Count() const { return FCount; }
    uLong Crc() const { return FCrc; }

private:
    int64_t FCount = 0;
    uLong FCrc = crc32(0L, Z_NULL, 0);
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
    uLong outputCrc = 0;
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

// Into a string stream held to the cap by its own limit.
Outcome InflateToString(TStream& source) {
    TStringStream dest;
    dest.SetLimit(kStringCap, "cap");
    Outcome o;
    try {
        o = Inflate(source, dest);
    } catch (const EStreamError& e) {
        o.error = e.Message();
    }
    const ByteString& out = dest.DataString();
    o.outputBytes = static_cast<int64_t>(out.size());
    o.outputCrc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(out.data()), static_cast<uInt>(out.size()));
    return o;
}

// Into a stream that only counts.
Outcome InflateCounted(TStream& source) {
    TCountingStream dest;
    Outcome o = Inflate(source, dest);
    o.outputBytes = dest.Count();
    o.outputCrc = dest.Crc();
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
    const Outcome a = InflateCounted(*inPlace);
    TPieceStream pieces(z, n, piece);
    const Outcome b = InflateCounted(pieces);

    // Into a string stream the same bytes arrive as were counted.
    if (a.error != "cap" && a.outputBytes <= kStringCap) {
        inPlace->SetPosition(0);
        const Outcome c = InflateToString(*inPlace);
        if (c.error != a.error || c.outputBytes != a.outputBytes || c.outputCrc != a.outputCrc || c.endPos != a.endPos) {
            std::fprintf(stderr, "counted: '%s' %lld bytes; into a string: '%s' %lld bytes\n", a.error.c_str(),
                         static_cast<long long>(a.outputBytes), c.error.c_str(), static_cast<long long>(c.outputBytes));
            std::abort();
        }
    }

    // One piece that holds the whole input must decode exactly as in place.
    if (static_cast<size_t>(piece) >= n && n <= 65536 &&
        (a.error != b.error || a.outputBytes != b.outputBytes || a.outputCrc != b.outputCrc ||
         a.endPos != b.endPos)) {
        std::fprintf(stderr, "in place: '%s' %lld bytes at %lld; in pieces: '%s' %lld bytes at %lld\n",
                     a.error.c_str(), static_cast<long long>(a.outputBytes), static_cast<long long>(a.endPos),
                     b.error.c_str(), static_cast<long long>(b.outputBytes), static_cast<long long>(b.endPos));
        std::abort();
    }
    return 0;
}
