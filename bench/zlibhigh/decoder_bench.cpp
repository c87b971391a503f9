// DecompressStream against a plain inflate() loop on the same data, per container,
// and the heap one call takes at two output sizes.
//   decoder_bench [MiB of XML, default 64] [repetitions, default 9]
#include <malloc.h>
#include <zlib.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zlibhigh/ZlibHigh.h"

namespace {

// A user list as the service sends it: ISO-8859-9 names, ids, e-mail addresses.
ByteString UserListXml(size_t bytes) {
    static const char* const kFirst[] = {"Ay\xFE" "e", "Mehmet", "\xC7" "a\xF0" "la", "G\xF6khan",
                                         "\xDE" "ule", "\xDD" "lker", "\xD6" "mer", "\xDC" "nal",
                                         "Zeynep", "Bar\xFD\xFE", "Elif", "O\xF0uz", "Fatma", "Emre"};
    static const char* const kLast[] = {"Y\xFDlmaz", "Kaya", "Demir", "\xC7" "elik", "\xDE" "ahin",
                                        "Y\xFDld\xFDz", "\xD6zt\xFCrk", "Ayd\xFDn", "Arslan", "Do\xF0" "an",
                                        "K\xFDl\xFD\xE7", "\xC7" "etin", "Ko\xE7", "Kurt"};
    // These are indexed by the same f and l as the name tables, so both hold 14 entries.
    static const char* const kAscii[] = {"ayse", "mehmet", "cagla", "gokhan", "sule", "ilker", "omer",
                                         "unal", "zeynep", "baris", "elif", "oguz", "fatma", "emre"};
    static const char* const kDomain[] = {"ornek.com.tr", "posta.net", "tessavo.example", "firma.com"};
    ByteString s;
    s.reserve(bytes + 512);
    s += "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>\r\n<Tessavo><Sonuc><Durum>OK</Durum>"
         "</Sonuc><KullaniciListe>\r\n";
    uint64_t x = 88172645463325252ull;
    // The same xorshift step as a lambda, so each record draws one 64-bit value.
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    char rec[1024];
    for (unsigned id = 100000; s.size() < bytes; ++id) {
        uint64_t r = next();
        // Separate bit fields of one draw pick the first name, last name and domain.
        unsigned f = r % 14, l = (r >> 8) % 14, d = (r >> 16) % 4;
        // The other fields also come from shifted bits of r, so records differ without extra
        // draws. (r & 7) gives "Pasif" in about one record in eight.
        int n = std::snprintf(
            rec, sizeof rec,
            "  <Kullanici><KulID>%u</KulID><Ad>%s</Ad><Soyad>%s</Soyad>"
            "<EPosta>%s.%s%u@%s</EPosta><Telefon>05%02u%07u</Telefon>"
            "<KayitTarihi>20%02u-%02u-%02u %02u:%02u:%02u</KayitTarihi><Durum>%s</Durum></Kullanici>\r\n",
            id, kFirst[f], kLast[l], kAscii[f], kAscii[l], unsigned((r >> 24) % 1000), kDomain[d],
            unsigned((r >> 32) % 60), unsigned((r >> 40) % 10000000), unsigned(10 + (r >> 20) % 15),
            unsigned(1 + (r >> 28) % 12), unsigned(1 + (r >> 36) % 28), unsigned((r >> 44) % 24),
            unsigned((r >> 50) % 60), unsigned((r >> 56) % 60), (r & 7) ? "Aktif" : "Pasif");
        s.append(rec, static_cast<size_t>(n));
    }
    s += "</KullaniciListe></Tessavo>\r\n";
    return s;
}

ByteString DeflateZlib(const ByteString& in) {
    // compressBound is the worst-case output size for level 6. The string is trimmed to the real
    // length afterwards.
    uLongf len = compressBound(static_cast<uLong>(in.size()));
    ByteString out(len, '\0');
    if (compress2(reinterpret_cast<Bytef*>(&out[0]), &len, reinterpret_cast<const Bytef*>(in.data()),
                  static_cast<uLong>(in.size()), 6) != Z_OK) {
        std::fprintf(stderr, "compress2 failed\n");
        std::exit(1);
    }
    out.resize(len);
    return out;
}

// The same deflate data in all three containers.
struct Packed {
    const char* name;
    int windowBits;
    ByteString data;
};

std::vector<Packed> AllContainers(const ByteString& xml) {
    ByteString zlib = DeflateZlib(xml);
    // Dropping the 2-byte zlib header and the 4-byte Adler-32 trailer leaves the raw deflate data,
    // hence size - 6.
    ByteString raw = zlib.substr(2, zlib.size() - 6);
    // A fixed 10-byte gzip header. The raw deflate data follows, then the CRC-32 and the input
    // size, each little-endian.
    ByteString gzip("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10);
    gzip += raw;
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(xml.data()), static_cast<uInt>(xml.size()));
    uint32_t isize = static_cast<uint32_t>(xml.size());
    for (int i = 0; i < 4; ++i) gzip.push_back(static_cast<char>((crc >> (8 * i)) & 0xFF));
    for (int i = 0; i < 4; ++i) gzip.push_back(static_cast<char>((isize >> (8 * i)) & 0xFF));
    // The windowBits select the container in inflateInit2: 15 for zlib, 15 + 16 for gzip, and -15
    // for raw.
    return {{"zlib", 15, zlib}, {"gzip", 31, gzip}, {"raw", -15, raw}};
}

// The destination is emptied and reused, so that both arms write into warm
// memory: the first touch of fresh pages would otherwise dominate both.
void Empty(TStringStream& dest) {
    dest.SetSize(0);
    dest.SetPosition(0);
}

size_t RunDecompressStream(TStringStream& source, TStringStream& dest) {
    // The source is reused on every repetition, so it is rewound first.
    source.SetPosition(0);
    Empty(dest);
    DecompressStream(source, dest);
    return static_cast<size_t>(dest.Size());
}

// The plain loop: inflate() into a 32 KiB buffer, appended to the destination.
template <typename Sink>
size_t RunInflate(const ByteString& z, int windowBits, Sink&& sink) {
    // Zeroed, so zalloc, zfree and opaque are null and zlib uses its default allocator.
    z_stream s{};
    if (inflateInit2(&s, windowBits) != Z_OK) std::exit(1);
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(z.data()));
    s.avail_in = static_cast<uInt>(z.size());
    // A static buffer, so the loop allocates nothing on its own.
    static unsigned char buf[32768];
    size_t total = 0;
    int r;
    do {
        s.next_out = buf;
        s.avail_out = sizeof buf;
        r = inflate(&s, Z_NO_FLUSH);
        // Any return other than Z_OK or Z_STREAM_END ends the program, so no timing is taken from
        // a failed decode.
        if (r != Z_OK && r != Z_STREAM_END) {
            std::fprintf(stderr, "inflate: %d\n", r);
            std::exit(1);
        }
        size_t have = sizeof buf - s.avail_out;
        sink(buf, have);
        total += have;
    } while (r != Z_STREAM_END);
    inflateEnd(&s);
    return total;
}

size_t RunInflateToStringStream(const ByteString& z, int windowBits, TStringStream& dest) {
    Empty(dest);
    RunInflate(z, windowBits, [&](const unsigned char* p, size_t n) {
        dest.Write(p, static_cast<int32_t>(n));
    });
    return static_cast<size_t>(dest.Size());
}

size_t RunInflateToString(const ByteString& z, int windowBits, std::string& dest) {
    dest.clear();
    RunInflate(z, windowBits, [&](const unsigned char* p, size_t n) {
        dest.append(reinterpret_cast<const char*>(p), n);
    });
    return dest.size();
}

// CPU time of this thread: the machine is shared, and time spent waiting for
// a core is not the decoder's.
double ThreadSeconds() {
    // Time the thread spent on a core, not wall time.
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

template <typename F>
double Seconds(F&& f, size_t expected) {
    const double t0 = ThreadSeconds();
    size_t n = f();
    double s = ThreadSeconds() - t0;
    // A wrong output size stops the program, so a broken arm cannot report a fast time.
    if (n != expected) {
        std::fprintf(stderr, "wrong output size %zu, expected %zu\n", n, expected);
        std::exit(1);
    }
    return s;
}

size_t HeapInUse() {
    // glibc's count of bytes in use: arena blocks plus mmapped ones.
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// Takes every byte and keeps none; notes the heap in use at each write.
class TDiscardStream : public TStream {
public:
    size_t Peak = 0;
    int32_t Read(void*, int32_t) override { return 0; }
    // The heap is sampled on each write, so the peak is seen while decoding is under way. The
    // bytes themselves are dropped.
    int32_t Write(const void*, int32_t count) override {
        Peak = std::max(Peak, HeapInUse());
        FSize += count;
        return count;
    }
    // Positions are worked out from the byte count alone, since nothing is stored.
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        return origin == soEnd ? FSize + offset : origin == soCurrent ? FSize + offset : offset;
    }

private:
    int64_t FSize = 0;
};

size_t PeakExtraHeap(const ByteString& z) {
    TStringStream source(z);
    TDiscardStream dest;
    // Taken after the source copy and the destination exist, so only the decoder's own allocations
    // count. The result is 0 if the heap never rose above this.
    size_t before = HeapInUse();
    DecompressStream(source, dest);
    return dest.Peak > before ? dest.Peak - before : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const size_t mib = 1024 * 1024;
    const size_t size = (argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64) * mib;
    // The repetition count is a plain number, and every arm takes its best time over it.
    const int reps = argc > 2 ? std::atoi(argv[2]) : 9;
    const ByteString xml = UserListXml(size);
    const std::vector<Packed> packed = AllContainers(xml);
    std::printf("data: %.1f MiB of user-list XML (ISO-8859-9), deflate level 6 -> %.1f MiB; best of %d, thread CPU time\n",
                xml.size() / double(mib), packed[0].data.size() / double(mib), reps);
    std::printf("destination: one TStringStream per arm, emptied and reused (warm memory), no reserve\n");
    bool allMet = true;
    // One destination per arm, kept across containers and repetitions.
    TStringStream dsDest, isDest;
    std::string ssDest;
    for (const Packed& p : packed) {
        TStringStream source(p.data);  // made once, as the reply body is before the call
        double ds = 1e9, is = 1e9, ss = 1e9;
        for (int i = 0; i < reps; ++i) {  // interleaved, in turns, so both arms see the same machine
            auto runDs = [&] {
                ds = std::min(ds, Seconds([&] { return RunDecompressStream(source, dsDest); }, xml.size()));
            };
            auto runIs = [&] {
                is = std::min(is, Seconds([&] { return RunInflateToStringStream(p.data, p.windowBits, isDest); },
                                          xml.size()));
            };
            // The two arms swap order on each repetition, so neither one always runs first.
            if (i % 2) {
                runDs();
                runIs();
            } else {
                runIs();
                runDs();
            }
            // A third arm for comparison only, appending to a std::string. It takes no part in the
            // target.
            ss = std::min(ss, Seconds([&] { return RunInflateToString(p.data, p.windowBits, ssDest); },
                                      xml.size()));
        }
        const double mb = xml.size() / 1e6;
        // The inflate() loop's time over DecompressStream's, so above 1 means DecompressStream is
        // faster. Example: 0.50 s against 0.40 s gives 1.25.
        const double ratio = is / ds;
        allMet = allMet && ratio >= 1.0;
        std::printf("%-4s DecompressStream %7.1f MB/s | inflate() loop %7.1f MB/s | ratio %.2fx %s"
                    " | (inflate() into std::string::append %7.1f MB/s)\n",
                    p.name, mb / ds, mb / is, ratio, ratio >= 1.0 ? "ok" : "BELOW 1.0", mb / ss);
    }
    // The first MiB is compressed on its own, to show the heap at a small output next to the full
    // one.
    const ByteString small = DeflateZlib(xml.substr(0, mib));
    std::printf("peak extra heap of one call (discarding destination): 1 MiB output %zu KiB, "
                "%.0f MiB output %zu KiB\n",
                PeakExtraHeap(small) / 1024, xml.size() / double(mib), PeakExtraHeap(packed[0].data) / 1024);
    std::printf("target DecompressStream >= 1.0x inflate() for every container: %s\n",
                allMet ? "met" : "NOT met");
    return 0;
}
