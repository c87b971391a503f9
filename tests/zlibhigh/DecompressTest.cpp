// Round trips over deflate's settings, the header probe, the result check,
// in-place reading and exceptions raised by the streams.
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <typeinfo>

#include "tests/zlibhigh/ZlibFixtures.h"
#include "zlibhigh/ZlibHigh.h"

using namespace fixtures;

namespace {

// Built on the first call only, as a function-local static. Every test takes a prefix of it, and
// the largest sweep size (3 MiB + 123) needs all of it.
const ByteString& Corpus() {
    static const ByteString c = SampleData(3 * 1024 * 1024 + 123, 11);
    return c;
}

// One deflate configuration for the sweep; size is the length of the corpus prefix that gets
// compressed.
struct SweepCase {
    Container container;
    int level, strategy, bits;
    size_t size;
};

// Each of the three containers gets 4 levels × 5 strategies × 7 sizes at window 15 (140 cases)
// plus windows 9..14 × 2 levels × 7 sizes (84 cases), so 224 per container and 672 in all,
// followed by 8 large cases, 680 in total.
std::vector<SweepCase> SweepCases() {
    // Sizes sit on either side of 32768 and 65536, plus the empty and one-byte inputs.
    const size_t small[] = {0, 1, 32767, 32768, 32769, 65536, 65537};
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    std::vector<SweepCase> v;
    for (Container c : {kZlib, kGzip, kRaw}) {
        for (int level : {0, 1, 6, 9})
            for (int s : strategies)
                for (size_t n : small) v.push_back({c, level, s, 15, n});
        // Smaller windows are only tried with the default strategy and levels 1 and 9.
        for (int bits = 9; bits <= 14; ++bits)
            for (int level : {1, 9})
                for (size_t n : small) v.push_back({c, level, Z_DEFAULT_STRATEGY, bits, n});
    }
    // Each of these is above 65537, so the round trip treats all of them as big.
    const size_t mib = 1024 * 1024;
    v.push_back({kZlib, 6, Z_DEFAULT_STRATEGY, 15, mib + 7});
    v.push_back({kGzip, 6, Z_DEFAULT_STRATEGY, 15, 3 * mib});
    v.push_back({kRaw, 6, Z_DEFAULT_STRATEGY, 15, 3 * mib + 123});
    v.push_back({kZlib, 1, Z_HUFFMAN_ONLY, 12, mib});
    v.push_back({kRaw, 9, Z_FILTERED, 9, mib});
    v.push_back({kGzip, 0, Z_DEFAULT_STRATEGY, 15, mib + 1});
    v.push_back({kZlib, 6, Z_RLE, 15, 3 * mib});
    v.push_back({kGzip, 6, Z_FIXED, 10, mib});
    return v;
}

// A fixed piece schedule: 100 bytes first, then 61 sizes from a linear congruential generator
// seeded with 99. Each size is 1..70000 and is drawn from the state bits above the lowest 8, so
// every run gets the same schedule.
std::vector<int32_t> RandomPieces() {
    std::vector<int32_t> p{100};  // a first piece that holds any header
    uint32_t x = 99;
    for (int i = 0; i < 61; ++i) {
        // Wraps modulo 2^32 because x is uint32_t.
        x = x * 1103515245u + 12345u;
        p.push_back(static_cast<int32_t>(1 + (x >> 8) % 70000));
    }
    return p;
}

// Each sweep case is compressed, then read back from a string stream, a memory stream and piece
// streams with several schedules. The test checks that the output matches and where each source's
// position ends.
TEST(DecompressSweep, RoundTripsFromEverySourceKind) {
    // The first piece holds the header: a shorter one is taken for a cut header.
    const std::vector<std::vector<int32_t>> schedules = {{64, 1}, {64, 7}, {65536}, RandomPieces()};
    // For 680 cases this runs the decoder up to six times each.
    for (const SweepCase& sc : SweepCases()) {
        const ByteString data = Corpus().substr(0, sc.size);
        DeflateOptions o;
        o.container = sc.container;
        o.level = sc.level;
        o.strategy = sc.strategy;
        o.windowBits = sc.bits;
        // The trailing "END" proves the decoder does not read past the compressed data into
        // whatever follows it.
        const ByteString z = Deflate(data, o) + "END";
        // The expected source position is the start of the container trailer, not its end: for a
        // zlib stream of 100 bytes plus "END", z.size() is 103 and endPos is 103 − 3 − 4 = 96.
        const int64_t endPos = static_cast<int64_t>(z.size() - 3 - TrailerSize(sc.container));
        SCOPED_TRACE(testing::Message() << "container " << sc.container << " level " << sc.level
                                        << " strategy " << sc.strategy << " bits " << sc.bits
                                        << " size " << sc.size);
        // Big inputs one byte at a time only for a few cases, to keep the run short.
        const bool big = sc.size > 65537;
        // Sources are kept behind TStream pointers so one loop can decompress from every kind.
        std::vector<std::unique_ptr<TStream>> sources;
        sources.push_back(std::make_unique<TStringStream>(z));
        // The memory stream is filled by Write, which leaves its position at the end, so it is
        // rewound to 0 to read from the header.
        auto ms = std::make_unique<TMemoryStream>();
        ms->Write(z.data(), static_cast<int32_t>(z.size()));
        ms->SetPosition(0);
        sources.push_back(std::move(ms));
        // For big inputs the one-byte-after-64 schedule ({64, 1}) is used only at level 6, so
        // other big cases get five sources instead of six.
        for (size_t i = 0; i < schedules.size(); ++i)
            if (!big || i != 0 || sc.level == 6)
                sources.push_back(std::make_unique<TPieceStream>(z, schedules[i]));
        // A fresh destination per source. A raised Exception is recorded and that source's checks
        // are skipped, so one failure does not hide the others.
        for (size_t i = 0; i < sources.size(); ++i) {
            TStringStream dest;
            try {
                DecompressStream(*sources[i], dest);
            } catch (const Exception& e) {
                ADD_FAILURE() << "source " << i << ": " << e.Message();
                continue;
            }
            EXPECT_EQ(dest.Size(), static_cast<int64_t>(data.size())) << "source " << i;
            EXPECT_TRUE(dest.DataString() == data) << "source " << i;
            // Each source must be left exactly at endPos, whether or not it is memory-backed.
            EXPECT_EQ(sources[i]->Position(), endPos) << "source " << i;
        }
    }
}

// The destination already holds "kept|" and sits at its end (5), so the 8 inflated bytes land
// after it and the position ends at 5 + 8 = 13.
TEST(DecompressSweep, AppendsAtTheDestinationPosition) {
    TStringStream source(Deflate("inflated", {kGzip}));
    TStringStream dest("kept|");
    dest.Seek(0, soEnd);
    DecompressStream(source, dest);
    EXPECT_EQ(dest.DataString(), "kept|inflated");
    EXPECT_EQ(dest.Position(), 13);
}

// One probe expectation: the header type, how many input bytes the probe should consume, and the
// complete flag it should report.
struct ProbeCase {
    const char* name;
    ByteString input;
    TZStreamType type;
    uInt consumed;
    bool complete;
};

// Rejected inputs must come back as zsRaw with nothing consumed, so the caller can inflate them as
// raw data from the same spot.
TEST(SkipStreamHeader, RecognisesWhatTheTableSays) {
    const GzipFields named{"", "a.xml", "", true};
    DeflateOptions gzNamed;
    gzNamed.container = kGzip;
    gzNamed.gzip = &named;
    static const std::string dict = "sozluk";
    DeflateOptions withDict;
    withDict.dictionary = &dict;
    const ByteString raw = Deflate("abc", {kRaw});
    // The named header is 10 fixed bytes plus "a.xml" and its NUL (6), so the header CRC sits at
    // bytes 16 and 17. Flipping a bit of byte 17 breaks only the CRC, and the 18 consumed in the
    // good case is 10 + 6 + 2.
    ByteString badHcrc = Deflate("abc", gzNamed);
    badHcrc[17] ^= 0x01;
    // A cut gzip header (13 bytes) and a lone first byte are accepted as a start with complete
    // false and every byte consumed, unlike the rejected inputs.
    const ProbeCase cases[] = {
        {"zlib", Deflate("abc", {kZlib}), zsZLib, 2, true},
        {"gzip", Deflate("abc", {kGzip}), zsGZip, 10, true},
        {"gzip name and header CRC", Deflate("abc", gzNamed), zsGZip, 18, true},
        {"gzip cut inside the header", Deflate("abc", gzNamed).substr(0, 13), zsGZip, 13, false},
        {"raw", raw, zsRaw, 0, false},
        {"nothing", "", zsRaw, 0, false},
        {"one byte", "x", zsZLib, 1, false},
        {"zlib preset dictionary", Deflate("abc", withDict), zsRaw, 0, false},
        {"zlib window above 32 KB", "\x88\x1c" + raw, zsRaw, 0, false},
        {"zlib wrong check bits", "\x78\x9d" + raw, zsRaw, 0, false},
        {"gzip wrong header CRC", badHcrc, zsRaw, 0, false},
        {"gzip method 7", ByteString("\x1f\x8b\x07\0\0\0\0\0\0\x03", 10) + raw, zsRaw, 0, false},
    };
    for (const ProbeCase& c : cases) {
        SCOPED_TRACE(c.name);
        ByteString in = c.input;
        // An empty input still gets a non-null next_in, pointing at a local byte with avail_in 0.
        z_stream strm{};
        strm.next_in = reinterpret_cast<Bytef*>(in.empty() ? nullptr : &in[0]);
        unsigned char dummy = 0;
        if (!strm.next_in) strm.next_in = &dummy;
        strm.avail_in = static_cast<uInt>(in.size());
        Bytef* start = strm.next_in;
        // complete starts as the opposite of the expected value, so the check proves
        // SkipStreamHeader wrote it.
        bool complete = !c.complete;
        EXPECT_EQ(SkipStreamHeader(strm, nullptr, &complete), c.type);
        // Consumption is checked both by how far next_in moved and by how much avail_in fell.
        EXPECT_EQ(strm.next_in - start, static_cast<ptrdiff_t>(c.consumed));
        EXPECT_EQ(strm.avail_in, in.size() - c.consumed);
        EXPECT_EQ(complete, c.complete);
    }
}

// The optional third argument reports the type the header probe found, for all three containers.
TEST(DecompressStream, TellsTheContainerItsProbeFound) {
    const ByteString data = Corpus().substr(0, 5000);
    const struct {
        Container container;
        TZStreamType type;
    } cases[] = {{kZlib, zsZLib}, {kGzip, zsGZip}, {kRaw, zsRaw}};
    for (const auto& c : cases) {
        DeflateOptions o;
        o.container = c.container;
        TStringStream source(Deflate(data, o)), dest;
        // Seeded with −1 so a value that was never set cannot match the expected type.
        TZStreamType found = static_cast<TZStreamType>(-1);
        DecompressStream(source, dest, &found);
        EXPECT_EQ(found, c.type);
        EXPECT_TRUE(dest.DataString() == data);
    }
    // Told before the inflating fails.
    TStringStream garbage(ByteString("plain text, never deflated")), dest;
    TZStreamType found = static_cast<TZStreamType>(-1);
    EXPECT_THROW(DecompressStream(garbage, dest, &found), EDecompressionError);
    EXPECT_EQ(found, zsRaw);
    EXPECT_STREQ(StreamTypeName(zsZLib), "zlib");
    EXPECT_STREQ(StreamTypeName(zsGZip), "gzip");
    EXPECT_STREQ(StreamTypeName(zsRaw), "raw");
}

// The caller's gz_header gets the name and comment copied into its 32-byte buffers, with name_max
// and comm_max as limits; "liste.xml" (9 bytes plus NUL) fits.
TEST(SkipStreamHeader, FillsAGivenHeaderRecord) {
    const GzipFields fields{"", "liste.xml", "yorum", false};
    DeflateOptions o;
    o.container = kGzip;
    o.gzip = &fields;
    ByteString in = Deflate("abc", o);
    z_stream strm{};
    strm.next_in = reinterpret_cast<Bytef*>(&in[0]);
    strm.avail_in = static_cast<uInt>(in.size());
    char name[32] = {}, comment[32] = {};
    gz_header h{};
    h.name = reinterpret_cast<Bytef*>(name);
    h.name_max = sizeof name;
    h.comment = reinterpret_cast<Bytef*>(comment);
    h.comm_max = sizeof comment;
    EXPECT_EQ(SkipStreamHeader(strm, &h), zsGZip);
    // done becomes 1 once the whole gzip header has been read.
    EXPECT_EQ(h.done, 1);
    EXPECT_STREQ(name, "liste.xml");
    EXPECT_STREQ(comment, "yorum");
}

// Non-negative codes come back unchanged. Each negative code raises EDecompressionError whose
// message is "error " followed by the code, including codes with no zlib meaning such as −100.
TEST(CheckZResult, PassesNonNegativeAndRaisesNegative) {
    for (int32_t code : {0, 1, 2, 7}) EXPECT_EQ(CheckZResult(code), code);
    const struct {
        int32_t code;
        const char* message;
    } failures[] = {{-1, "error -1"}, {-2, "error -2"}, {-3, "error -3"}, {-4, "error -4"},
                    {-5, "error -5"}, {-6, "error -6"}, {-100, "error -100"}};
    for (const auto& f : failures) {
        try {
            CheckZResult(f.code);
            // Reached only if CheckZResult returned instead of raising.
            ADD_FAILURE() << f.code;
        } catch (const EDecompressionError& e) {
            EXPECT_EQ(e.Message(), f.message);
            EXPECT_STREQ(e.ClassName(), "EDecompressionError");
        }
    }
}

// Wraps a buffer the test owns through SetPointer, so GetStreamMemory's result can be compared
// with addresses inside that buffer.
class TFixedMemoryStream : public TCustomMemoryStream {
public:
    TFixedMemoryStream(uint8_t* memory, int64_t size) { SetPointer(memory, size); }
};

// Each kind of stream, made here, and where its bytes from the position on
// lie: in the test's own buffer, in the stream's own block, or nowhere.
TEST(GetStreamMemory, InPlaceOnlyForMemoryAndStringStreams) {
    uint8_t fixed[5] = {1, 2, 3, 4, 5};
    TFixedMemoryStream atFour(fixed, 5);
    atFour.SetPosition(4);
    TFixedMemoryStream fixedPast(fixed, 5);
    // Seeking to 9 in a 5-byte buffer is expected to give a pointer at the buffer's end (fixed +
    // 5), not past it.
    fixedPast.Seek(9, soBeginning);
    TFixedMemoryStream fixedEmpty(fixed, 0);
    // Seven bytes with an embedded NUL, so the length is given explicitly rather than taken from
    // strlen.
    TStringStream text(ByteString("abc\0def", 7));
    text.SetPosition(2);
    TStringStream textPast("abc");
    textPast.Seek(10, soBeginning);
    TStringStream textEmpty("");
    TMemoryStream block;
    block.WriteBuffer("xyz", 3);
    block.SetPosition(1);
    TMemoryStream blockEmpty;
    // An empty schedule makes each Read return as much as asked; the stream has no memory to point
    // at.
    TPieceStream other("abc", {});

    const struct {
        const char* name;
        TStream& stream;
        const uint8_t* expected;
    } cases[] = {
        {"fixed memory past its start", atFour, fixed + 4},
        {"fixed memory past its end", fixedPast, fixed + 5},
        {"fixed memory without bytes", fixedEmpty, fixed},
        {"string past its start", text, reinterpret_cast<const uint8_t*>(text.DataString().data()) + 2},
        {"string past its end", textPast, reinterpret_cast<const uint8_t*>(textPast.DataString().data()) + 3},
        {"empty string", textEmpty, nullptr},
        {"memory stream past its start", block, block.Memory() + 1},
        {"memory stream without memory", blockEmpty, nullptr},
        {"stream read in pieces", other, nullptr},
    };
    // Besides the pointer, asking for the memory must not move the stream's position.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t before = c.stream.Position();
        EXPECT_EQ(GetStreamMemory(c.stream), c.expected);
        EXPECT_EQ(c.stream.Position(), before);
    }
    // The bytes there are the stream's own, from its position on.
    EXPECT_EQ(ByteString(reinterpret_cast<const char*>(GetStreamMemory(text)), 5), ByteString("c\0def", 5));
    EXPECT_EQ(*GetStreamMemory(block), 'y');
}

// A distinct Exception subclass, so the catch can tell the fixture's own raise apart from anything
// the library raises.
class ETestFailure : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "ETestFailure"; }
};

// One place to raise: in which Read or Write (counted from 0), whether to raise std::bad_alloc
// instead of ETestFailure, and whether the source is a string stream rather than a piece stream.
struct ThrowCase {
    const char* name;
    bool inRead;  // else in Write
    int at;       // which call raises
    bool badAlloc;
    bool memorySource;
    bool readAhead = false;  // pieces that end right before the trailer
};

TEST(DecompressExceptions, ReachTheCallerUnchanged) {
    // 200000 = 6 × 32768 + 3392, so the output reaches the destination in six full 32768-byte
    // writes and a short seventh.
    const ByteString data = Corpus().substr(0, 200000);  // 7 writes, the last one short
    const ByteString z = Deflate(data, {kGzip});
    const ThrowCase cases[] = {
        {"first read", true, 0, false, false},      {"later read", true, 3, false, false},
        {"read bad_alloc", true, 2, true, false},   {"first write", false, 0, false, false},
        {"last write", false, 6, false, false},     {"write bad_alloc", false, 1, true, false},
        {"write, in-place source", false, 4, false, true},
        {"trailer read-ahead", true, 1, false, false, true},
    };
    for (const ThrowCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TStream> source;
        if (c.memorySource) {
            source = std::make_unique<TStringStream>(z);
        } else {
            // Pieces that end exactly before the trailer make the decoder read ahead.
            std::vector<int32_t> pieces{1000};
            // The first piece is everything before the 8-byte gzip trailer, so read 1 is the one
            // that fetches the trailer, and that read raises.
            if (c.readAhead) pieces = {static_cast<int32_t>(z.size() - 8), 65536};
            auto ps = std::make_unique<TPieceStream>(z, pieces);
            // Copied out of the loop's case so the lambda keeps its own values.
            const int at = c.at;
            const bool badAlloc = c.badAlloc;
            if (c.inRead)
                ps->OnRead = [at, badAlloc](int n) {
                    if (n != at) return;
                    if (badAlloc) throw std::bad_alloc();
                    throw ETestFailure("read failed " + std::to_string(n));
                };
            source = std::move(ps);
        }
        TTestDestStream dest;
        if (!c.inRead) {
            const int at = c.at;
            const bool badAlloc = c.badAlloc;
            dest.OnWrite = [at, badAlloc](int n) {
                if (n != at) return;
                if (badAlloc) throw std::bad_alloc();
                throw ETestFailure("write failed " + std::to_string(n));
            };
        }
        try {
            DecompressStream(*source, dest);
            ADD_FAILURE() << "no exception";
        } catch (const ETestFailure& e) {
            EXPECT_FALSE(c.badAlloc);
            const int at = c.at;
            EXPECT_EQ(e.Message(), std::string(c.inRead ? "read failed " : "write failed ") +
                                       std::to_string(at));
        } catch (const std::bad_alloc& e) {
            EXPECT_TRUE(c.badAlloc);
            EXPECT_EQ(typeid(e), typeid(std::bad_alloc));
        } catch (const std::exception& e) {
            ADD_FAILURE() << "changed to " << typeid(e).name() << ": " << e.what();
        }
        if (!c.inRead) {
            // Every write before the failing one delivered 32768 bytes: a failure at write 6
            // leaves 196608 bytes, and at write 1 it leaves 32768.
            EXPECT_EQ(dest.Size(), 32768 * c.at);
        }
    }
}

}  // namespace
