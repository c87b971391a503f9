// The command line.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/demo-service/DemoService.h"

namespace {

// The help text: printed to standard output for --help and to standard error after an unknown
// argument.
void Usage(FILE* to) {
    std::fputs(
        "usage: tessavo-demo-service [--port N] [--plain | --zlib | --raw] [--size BYTES] [--delay-ms N]\n"
        "                            [--tls CERT KEY | --tls-generate DIR]\n"
        "\n"
        "A stand-in for the Tessavo XML service on 127.0.0.1. It answers\n"
        "POST /XML/xml.php whose form field \"XML\" asks for the operation\n"
        "KullaniciListe with a user list in ISO-8859-9; other requests get an\n"
        "error document <Tessavo><Hata>...</Hata></Tessavo>.\n"
        "\n"
        "  --port N        port to listen on (default 8080; 0 picks a free one)\n"
        "  (default)       gzip-compressed reply, Content-Type application/x-gzip\n"
        "  --zlib, --raw   zlib-wrapped or raw deflate reply, still application/x-gzip\n"
        "  --plain         uncompressed reply, Content-Type text/xml; charset=ISO-8859-9\n"
        "  --size BYTES    answer with a generated user list of exactly BYTES bytes\n"
        "                  (before compression)\n"
        "  --delay-ms N    send the reply in 512-byte blocks, N ms apart\n"
        "  --tls CERT KEY  serve https with the PEM certificate (chain after it) and key\n"
        "  --tls-generate DIR\n"
        "                  make a CA (DIR/ca.pem) and a certificate for localhost and\n"
        "                  127.0.0.1 signed by it (DIR/server.pem, DIR/server.key),\n"
        "                  and serve https with them; point TESSAVO_CA_FILE at DIR/ca.pem\n"
        "\n"
        "The first line on standard output is \"tessavo-demo-service listening on\n"
        "127.0.0.1:PORT\". One line per request goes to standard error; passwords\n"
        "and request bodies are never logged. SIGINT or SIGTERM ends the service.\n",
        to);
}

// Accepts only a whole decimal number in [lo, hi]. It rejects an empty string, trailing
// characters, values too large for long long (errno set by strtoll) and values out of range, and
// leaves out unchanged on failure.
bool ParseNumber(const char* s, long long lo, long long hi, long long& out) {
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(s, &end, 10);
    if (end == s || *end != '\0' || errno != 0 || v < lo || v > hi) return false;
    out = v;
    return true;
}

}  // namespace

// Returns 0 after --help, 2 after an unknown argument, and −1 when every argument was taken and
// the service should start. A bad number ends the process with status 2. A later option overrides
// an earlier one; for example, --zlib --plain leaves Plain.
int ParseCommandLine(int argc, char** argv, Options& opt) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        long long v = 0;
        // Reads the number from the following argument and steps past it. A missing or bad value
        // exits at once with status 2 rather than returning.
        auto value = [&](long long lo, long long hi) {
            if (i + 1 >= argc || !ParseNumber(argv[i + 1], lo, hi, v)) {
                std::fprintf(stderr, "tessavo-demo-service: %s needs a number from %lld to %lld\n",
                             a.c_str(), lo, hi);
                std::exit(2);
            }
            ++i;
            return v;
        };
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 0;
        } else if (a == "--port") {
            opt.port = static_cast<int>(value(0, 65535));
        } else if (a == "--plain") {
            opt.form = Form::Plain;
        } else if (a == "--zlib") {
            opt.form = Form::Zlib;
        } else if (a == "--raw") {
            opt.form = Form::Raw;
        } else if (a == "--gzip") {
            opt.form = Form::Gzip;
        } else if (a == "--size") {
            // Up to 1 << 30 = 1073741824 bytes.
            opt.size = value(0, 1LL << 30);
        } else if (a == "--delay-ms") {
            opt.delayMs = static_cast<int>(value(0, 60000));
        } else if (a == "--tls" && i + 2 < argc) {
            opt.tlsCert = argv[++i];
            opt.tlsKey = argv[++i];
        } else if (a == "--tls-generate" && i + 1 < argc) {
            opt.tlsDir = argv[++i];
        } else {
            std::fprintf(stderr, "tessavo-demo-service: unknown argument %s\n", a.c_str());
            Usage(stderr);
            return 2;
        }
    }
    return -1;
}
