/*
 * Builds test fixtures around zlib: Deflate makes compressed data for any container, level,
 * strategy, window size, gzip header or preset dictionary, DeflateUnfinished makes raw data with
 * no final block, and ReferenceInflateRaw reports what plain inflate makes of raw data. SampleData
 * gives the same text-and-binary input for the same length and seed on every run. TPieceStream and
 * TTestDestStream wrap the platform streams so tests can limit how much each Read returns, make
 * writes take fewer bytes than offered, or raise from a chosen Read or Write, counted from 0.
 */
#pragma once
// Compressed fixtures made with zlib's deflate, and streams that misbehave on purpose.

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/streams/Classes.h"
#include "platform/streams/SysUtils.h"

namespace fixtures {

enum Container { kZlib, kGzip, kRaw };

// zlib's windowBits encoding: plain for zlib, plus 16 for gzip, negated for raw. For example, 15
// becomes 15, 31 or −15.
inline int WindowBitsFor(Container c, int bits) {
    return c == kZlib ? bits : c == kGzip ? bits + 16 : -bits;
}
// zlib ends with a 4-byte Adler-32 checksum, gzip with a CRC-32 and a length (8 bytes), and raw
// data has no trailer.
inline size_t TrailerSize(Container c) { return c == kZlib ? 4 : c == kGzip ? 8 : 0; }

// An empty string leaves that header field out; hcrc adds the 2-byte header CRC.
struct GzipFields {
    std::string extra, name, comment;
    bool hcrc = false;
};

struct DeflateOptions {
    Container container = kZlib;
    int level = 6;
    int windowBits = 15;
    int strategy = Z_DEFAULT_STRATEGY;
    const GzipFields* gzip = nullptr;
    const std::string* dictionary = nullptr;
};

// Raises std::runtime_error if setup fails or deflate ends with anything but Z_STREAM_END;
// otherwise returns exactly the bytes deflate wrote.
inline ByteString Deflate(const ByteString& in, const DeflateOptions& o = {}) {
    z_stream s{};
    if (deflateInit2(&s, o.level, Z_DEFLATED, WindowBitsFor(o.container, o.windowBits), 8,
                     o.strategy) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // The header and the strings it points at are locals that live until deflateEnd, since deflate
    // writes the header from them during the first deflate call, not in deflateSetHeader.
    gz_header h{};
    std::string extra, name, comment;
    if (o.gzip) {
        extra = o.gzip->extra;
        name = o.gzip->name;
        comment = o.gzip->comment;
        if (!extra.empty()) {
            h.extra = reinterpret_cast<Bytef*>(&extra[0]);
            h.extra_len = static_cast<uInt>(extra.size());
        }
        if (!name.empty()) h.name = reinterpret_cast<Bytef*>(&name[0]);
        if (!comment.empty()) h.comment = reinterpret_cast<Bytef*>(&comment[0]);
        h.hcrc = o.gzip->hcrc ? 1 : 0;
        h.os = 3;
        deflateSetHeader(&s, &h);
    }
    if (o.dictionary)
        deflateSetDictionary(&s, reinterpret_cast<const Bytef*>(o.dictionary->data()),
                             static_cast<uInt>(o.dictionary->size()));
    // Starts at deflateBound plus 1024 spare bytes, so one deflate call usually suffices.
    ByteString out(deflateBound(&s, static_cast<uLong>(in.size())) + 1024, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    s.avail_in = static_cast<uInt>(in.size());
    int r;
    do {
        // The buffer doubles only when deflate has filled it, and the loop repeats while deflate
        // returns Z_OK or Z_BUF_ERROR.
        if (s.total_out == out.size()) out.resize(out.size() * 2);
        s.next_out = reinterpret_cast<Bytef*>(&out[s.total_out]);
        s.avail_out = static_cast<uInt>(out.size() - s.total_out);
        r = deflate(&s, Z_FINISH);
    } while (r == Z_OK || r == Z_BUF_ERROR);
    // Trims the unused tail so the result ends at the last byte deflate wrote.
    out.resize(s.total_out);
    deflateEnd(&s);
    if (r != Z_STREAM_END) throw std::runtime_error("deflate");
    return out;
}

// Raw deflate data of in, flushed to a byte boundary and not finished: valid
// data that any further bytes continue.
inline ByteString DeflateUnfinished(const ByteString& in) {
    z_stream s{};
    // Level 6 with a 32 KB window in raw form. Z_SYNC_FLUSH ends the data on a byte boundary
    // without a final block, so an inflater expects more.
    deflateInit2(&s, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    ByteString out(deflateBound(&s, static_cast<uLong>(in.size())) + 64, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    s.avail_in = static_cast<uInt>(in.size());
    s.next_out = reinterpret_cast<Bytef*>(&out[0]);
    s.avail_out = static_cast<uInt>(out.size());
    // A single call must take all the input; otherwise it raises.
    if (deflate(&s, Z_SYNC_FLUSH) != Z_OK || s.avail_in != 0) throw std::runtime_error("deflate");
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// What plain inflate() makes of raw deflate data: the output and its result.
inline int ReferenceInflateRaw(const ByteString& raw, ByteString* out) {
    // Raw inflate with a 32 KB window, fed all of raw at once into a 32768-byte buffer that is
    // drained after each call.
    z_stream s{};
    inflateInit2(&s, -15);
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
    s.avail_in = static_cast<uInt>(raw.size());
    unsigned char buf[32768];
    int r;
    out->clear();
    do {
        s.next_out = buf;
        s.avail_out = sizeof buf;
        r = inflate(&s, Z_NO_FLUSH);
        out->append(reinterpret_cast<char*>(buf), sizeof buf - s.avail_out);
    } while (r == Z_OK && (s.avail_in > 0 || s.avail_out == 0));
    inflateEnd(&s);
    // Z_OK at this point means the input ran out before the final block, which is reported as
    // Z_BUF_ERROR.
    return r == Z_OK ? Z_BUF_ERROR : r;
}

// What the destination holds after a failure n bytes into the output.
inline ByteString WholeWindows(const ByteString& out) {
    size_t n = out.size();
    // Rounds down to whole 32768-byte blocks, excluding the block that holds the last byte: n =
    // 32768 gives 0, n = 32769 gives 32768, and n = 65536 gives 32768.
    return out.substr(0, n == 0 ? 0 : 32768 * ((n - 1) / 32768));
}

// Deterministic sample data: XML-like records with some binary runs.
inline ByteString SampleData(size_t n, uint32_t seed = 1) {
    static const char* const kNames[] = {"Ayşe", "Mehmet", "Çağla", "Gökhan", "Şule", "İlker",
                                         "Ömer", "Ünal", "Zeynep", "Barış"};
    ByteString s;
    s.reserve(n + 256);
    // Mixes the seed so small neighbouring seeds start from unrelated states of the xorshift
    // generator below.
    uint32_t x = seed * 2654435761u + 12345u;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    while (s.size() < n) {
        uint32_t r = next();
        // About one draw in 17 adds 48 arbitrary bytes instead of a record, which keeps the data
        // from compressing uniformly.
        if (r % 17 == 0) {
            for (int i = 0; i < 48; ++i) s.push_back(static_cast<char>(next() & 0xFF));
        } else {
            s += "<Kullanici id=\"" + std::to_string(r % 1000000) + "\"><Ad>" +
                 kNames[r % 10] + "</Ad><Puan>" + std::to_string(next() % 9973) +
                 "</Puan></Kullanici>\n";
        }
    }
    // The last record or run is cut so the result is exactly n bytes.
    s.resize(n);
    return s;
}

// A seekable stream that is not memory-backed; each Read delivers at most the
// next size of a piece schedule whose last size repeats.
class TPieceStream : public TStream {
public:
    TPieceStream(ByteString data, std::vector<int32_t> pieces)
        : FData(std::move(data)), FPieces(std::move(pieces)) {}

    std::function<void(int readNo)> OnRead;  // may raise

    int32_t Read(void* buffer, int32_t count) override {
        // Called with the read number before anything changes, so a raise leaves the position and
        // the read count untouched.
        if (OnRead) OnRead(FReads);
        // Past the end of the schedule the last size repeats; an empty schedule lets each Read
        // return as much as asked.
        int32_t piece = FPieces.empty() ? count : FPieces[std::min<size_t>(FReads, FPieces.size() - 1)];
        ++FReads;
        int64_t left = static_cast<int64_t>(FData.size()) - FPos;
        // Clamped to 0 when the position is past the data, which Seek allows.
        int32_t n = static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>({count, piece, left})));
        if (n > 0) std::memcpy(buffer, FData.data() + FPos, static_cast<size_t>(n));
        FPos += n;
        return n;
    }
    int32_t Write(const void*, int32_t) override { throw EStreamError("read only"); }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? FPos
                                                                     : static_cast<int64_t>(FData.size());
        // Clamped below at 0 but not above the data's size, so a later Read may return 0.
        FPos = std::max<int64_t>(0, base + offset);
        return FPos;
    }

private:
    ByteString FData;
    std::vector<int32_t> FPieces;
    int64_t FPos = 0;
    int FReads = 0;
};

// A string stream whose writes can take fewer bytes than offered or raise.
class TTestDestStream : public TStringStream {
public:
    // How many bytes each Write withholds from what it is offered; 0 passes everything through.
    int32_t ShortBy = 0;
    std::function<void(int writeNo)> OnWrite;  // may raise
    int Writes = 0;

    int32_t Write(const void* buffer, int32_t count) override {
        // Called with the write number before it is counted, so a raise leaves Writes at the
        // number of writes that completed.
        if (OnWrite) OnWrite(Writes);
        ++Writes;
        // Never asks for fewer than 0 bytes, and returns whatever TStringStream::Write reports as
        // taken.
        return TStringStream::Write(buffer, std::max(0, count - ShortBy));
    }
};

}  // namespace fixtures
