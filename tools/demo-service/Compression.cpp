// The reply as the chosen form sends it.
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/demo-service/DemoService.h"

// windowBits picks the wrapper: 31 (15 plus 16) writes a gzip header and trailer, 15 a zlib
// header, and -15 raw deflate with neither.
std::string Compress(const std::string& data, Form form) {
    if (form == Form::Plain) return data;
    int bits = form == Form::Gzip ? 31 : form == Form::Zlib ? 15 : -15;
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, bits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        std::fprintf(stderr, "tessavo-demo-service: deflateInit2 failed\n");
        std::exit(1);
    }
    std::string out;
    // deflateBound covers the worst case for the whole input, so one Z_FINISH call has room to end
    // the stream; the string is cut to total_out afterwards.
    out.resize(deflateBound(&z, static_cast<uLong>(data.size())) + 64);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&z, Z_FINISH);
    if (rc != Z_STREAM_END) {
        std::fprintf(stderr, "tessavo-demo-service: deflate failed (%d)\n", rc);
        std::exit(1);
    }
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

const char* ContentTypeOf(Form form) {
    // Zlib and Raw are declared application/x-gzip too; only Plain gets the XML type.
    return form == Form::Plain ? "text/xml; charset=ISO-8859-9" : "application/x-gzip";
}
