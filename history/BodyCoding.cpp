#include "BodyCoding.h"

#include <zlib.h>

#include <algorithm>

bool KeptAsReceived(const ByteString& body) {
    return body.size() >= 18 && static_cast<unsigned char>(body[0]) == 0x1F &&
           static_cast<unsigned char>(body[1]) == 0x8B;
}

ByteString DeflateBody(const ByteString& body) {
    z_stream z{};
    if (deflateInit(&z, Z_BEST_SPEED) != Z_OK) throw EStreamError("deflateInit failed");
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
            if (rc == Z_STREAM_ERROR) {
                deflateEnd(&z);
                throw EStreamError("deflate failed");
            }
        } while (z.avail_in > 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    } while (left > 0);
    deflateEnd(&z);
    out.resize(used);
    return out;
}

ByteString InflateBody(const ByteString& stored, uint64_t expected) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) throw EStreamError("inflateInit failed");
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
    const bool ended = rc == Z_STREAM_END || (expected == 0 && rc != Z_DATA_ERROR);
    inflateEnd(&z);
    if (!ended || produced != expected) throw EStreamError("the stored reply body is damaged");
    return out;
}
