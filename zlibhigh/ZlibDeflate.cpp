/*
 * Compresses bytes with zlib at its fastest level into a zlib, gzip or raw stream. TImpl owns the
 * z_stream and the output string: out.size() is the room handed to zlib, and used is how much of
 * it holds data. Write feeds input with no flush. Finish runs Z_FINISH, trims out to used and
 * moves it out. Expect only reserves capacity beforehand. DeflateBytes chains all three calls.
 */
#include "zlibhigh/ZlibDeflate.h"

#include <zlib.h>

#include <algorithm>
#include <new>

#include "platform/streams/Classes.h"
#include "zlibhigh/ZlibHigh.h"

namespace {

// The output grows by this much when less than kLeastRoom is left.
constexpr size_t kPiece = size_t{1} << 20;
constexpr size_t kLeastRoom = 64 * 1024;
// zlib counts in uInt: at most this much per call.
constexpr size_t kMostPerCall = size_t{1} << 30;

}  // namespace

struct TDeflater::TImpl {
    z_stream z{};
    ByteString out;
    size_t used = 0;
    bool ended = false;

    explicit TImpl(TForm form) {
        UseOwnAllocator(z);
        // These are zlib's window bits: 15 for a zlib header, 15+16 for a gzip wrapper, and -15
        // for raw deflate.
        const int bits = form == Gzip ? 15 + 16 : form == Raw ? -15 : 15;
        const int rc = deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, bits, 8, Z_DEFAULT_STRATEGY);
        if (rc == Z_MEM_ERROR) throw std::bad_alloc();
        if (rc != Z_OK) throw EStreamError("deflateInit failed");
    }
    ~TImpl() { deflateEnd(&z); }

    void Room() {
        // At least 64 KiB stays free before each deflate call; when less is left, out grows by 1
        // MiB.
        if (out.size() - used >= kLeastRoom) return;
        // Within a reservation this touches one piece; past it the string
        // grows as strings do.
        out.resize(out.size() + kPiece);
    }

    void Run(const char* data, size_t size, int flush) {
        const Bytef* in = reinterpret_cast<const Bytef*>(data);
        size_t left = size;
        do {
            // Chunks are capped at 1 GiB so the cast to uInt never cuts; the do-while runs once
            // even for Finish's empty input.
            const uInt chunk = static_cast<uInt>(std::min(left, kMostPerCall));
            z.next_in = const_cast<Bytef*>(in);
            z.avail_in = chunk;
            in += chunk;
            left -= chunk;
            // Only the last chunk carries the caller's flush, so Z_FINISH comes after all input.
            const int how = left == 0 ? flush : Z_NO_FLUSH;
            int rc;
            do {
                Room();
                z.next_out = reinterpret_cast<Bytef*>(&out[used]);
                z.avail_out = static_cast<uInt>(std::min(out.size() - used, kMostPerCall));
                const uInt before = z.avail_out;
                rc = deflate(&z, how);
                // The bytes deflate wrote are those it took from avail_out.
                used += before - z.avail_out;
                if (rc == Z_STREAM_ERROR) throw EStreamError("deflate failed");
            } while (z.avail_in > 0 || (how == Z_FINISH && rc != Z_STREAM_END));
        } while (left > 0);
    }
};

TDeflater::TDeflater(TForm form) : F(std::make_unique<TImpl>(form)) {}

TDeflater::~TDeflater() = default;

void TDeflater::Expect(uint64_t size) {
    // deflateBound takes a uLong: past 1 GiB the output grows as it goes.
    const size_t bound = deflateBound(&F->z, static_cast<uLong>(std::min<uint64_t>(size, kMostPerCall))) + kLeastRoom;
    F->out.reserve(std::max(F->out.capacity(), bound));
}

void TDeflater::Write(const char* data, size_t size) {
    if (size > 0) F->Run(data, size, Z_NO_FLUSH);
}

ByteString TDeflater::Finish() {
    // out was moved away by the first Finish, so a second one returns empty.
    if (F->ended) return ByteString();
    F->Run("", 0, Z_FINISH);
    F->ended = true;
    F->out.resize(F->used);
    return std::move(F->out);
}

ByteString DeflateBytes(const char* data, size_t size, TDeflater::TForm form) {
    TDeflater deflater(form);
    deflater.Expect(size);
    deflater.Write(data, size);
    return deflater.Finish();
}
