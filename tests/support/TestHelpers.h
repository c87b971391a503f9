#pragma once
// Small helpers the suites share: a loopback URL, the form field a request
// carried, and deflate with zlib's own encoder.

#include <zlib.h>

#include <cstddef>
#include <stdexcept>
#include <string>

// The service path on a loopback port.
inline std::string LoopbackUrl(int port, const std::string& path = "/XML/xml.php") {
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

// The value of the form field "XML" in a captured request, or a text in
// angle brackets naming the framing that is missing. bodySize, when given,
// gets the length of the request's body.
inline std::string FieldValue(const std::string& request, size_t* bodySize = nullptr) {
    const size_t headEnd = request.find("\r\n\r\n");
    if (headEnd == std::string::npos) return "<no header end>";
    const std::string body = request.substr(headEnd + 4);
    if (bodySize) *bodySize = body.size();
    const std::string disposition = "Content-Disposition: form-data; name=\"XML\"\r\n\r\n";
    size_t start = body.find(disposition);
    if (start == std::string::npos) return "<no field>";
    start += disposition.size();
    const size_t end = body.rfind("\r\n--");
    if (end == std::string::npos || end < start) return "<no closing delimiter>";
    return body.substr(start, end - start);
}

// deflate at `level` with the given window bits (31 gzip, 15 zlib, -15 raw),
// ended by `flush`: Z_FINISH ends the stream, Z_FULL_FLUSH leaves it open
// on a byte boundary with nothing referring back.
inline std::string Deflate(const std::string& data, int windowBits, int flush = Z_FINISH, int level = 6) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, flush);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (rc != (flush == Z_FINISH ? Z_STREAM_END : Z_OK)) throw std::runtime_error("deflate");
    return out;
}
inline std::string Gzip(const std::string& data) { return Deflate(data, 31); }
// Level 1: for the large bodies of the benchmarks, where level 6 takes long.
inline std::string GzipFast(const std::string& data) { return Deflate(data, 31, Z_FINISH, Z_BEST_SPEED); }
inline std::string Zlib(const std::string& data) { return Deflate(data, 15); }
