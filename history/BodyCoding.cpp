#include "BodyCoding.h"

#include <zlib.h>

#include <algorithm>
#include <new>

#include "ZlibHigh.h"

namespace {

// Ends a stream on every way out, a failed allocation's too.
struct TDeflating {
    z_stream z{};
    TDeflating() {
        UseOwnAllocator(z);
        const int rc = deflateInit(&z, Z_BEST_SPEED);
        if (rc == Z_MEM_ERROR) throw std::bad_alloc();
        if (rc != Z_OK) throw EStreamError("deflateInit failed");
    }
    ~TDeflating() { deflateEnd(&z); }
    TDeflating(const TDeflating&) = delete;
    TDeflating& operator=(const TDeflating&) = delete;
};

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

ByteString DeflateBody(const ByteString& body) {
    TDeflating stream;
    z_stream& z = stream.z;
    ByteString out;
    out.resize(deflateBound(&z, static_cast<uLong>(std::min<size_t>(body.size(), 1u << 30))) + 64);
    const Bytef* in = reinterpret_cast<const Bytef*>(body.data());
    size_t left = body.size(), used = 0;
    int rc = Z_OK;
    do {
        const uInt chunk = static_cast<uInt>(std::min<size_t>(left, 1u << 30));
        z.next_in = const_cast<Bytef*>(in);
        z.avail_in = chunk;
        in += chunk;
        left -= chunk;
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        do {
            if (out.size() - used < 65536) out.resize(out.size() + out.size() / 2 + 65536);
            z.next_out = reinterpret_cast<Bytef*>(&out[used]);
            z.avail_out = static_cast<uInt>(std::min<size_t>(out.size() - used, 1u << 30));
            const uInt before = z.avail_out;
            rc = deflate(&z, flush);
            used += before - z.avail_out;
            if (rc == Z_STREAM_ERROR) throw EStreamError("deflate failed");
        } while (z.avail_in > 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    } while (left > 0);
    out.resize(used);
    return out;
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
    if (!ended || produced != expected) throw EStreamError("the stored reply body is damaged");
    return out;
}
