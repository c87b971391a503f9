// Arbitrary bytes through DecompressStream, read in place and read in pieces.
// The first input byte picks the piece size; the rest is the compressed data.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ZlibHigh.h"

namespace {

constexpr int64_t kOutputCap = 16 * 1024 * 1024;  // a bomb ends here instead of in an OOM

class ECapReached : public Exception {
public:
    using Exception::Exception;
};

class TCappedStream : public TStringStream {
public:
    int32_t Write(const void* buffer, int32_t count) override {
        if (Size() + count > kOutputCap) throw ECapReached("output cap");
        return TStringStream::Write(buffer, count);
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
    std::string output;
    int64_t endPos = -1;
};

Outcome Run(TStream& source) {
    Outcome o;
    TCappedStream dest;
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
    o.output = dest.TakeDataString();
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t selector = data[0];
    const uint8_t* z = data + 1;
    const size_t n = size - 1;
    const int32_t piece = (selector & 0x80) ? 65536 : 1 + (selector & 0x7F) * 61;

    TStringStream inPlace(ByteString(reinterpret_cast<const char*>(z), n));
    const Outcome a = Run(inPlace);
    TPieceStream pieces(z, n, piece);
    const Outcome b = Run(pieces);

    // One piece that holds the whole input must decode exactly as in place.
    if (static_cast<size_t>(piece) >= n && n <= 65536 &&
        (a.error != b.error || a.output != b.output || a.endPos != b.endPos)) {
        std::fprintf(stderr, "in place: '%s' %zu bytes at %lld; in pieces: '%s' %zu bytes at %lld\n",
                     a.error.c_str(), a.output.size(), static_cast<long long>(a.endPos),
                     b.error.c_str(), b.output.size(), static_cast<long long>(b.endPos));
        std::abort();
    }
    return 0;
}
