// The decoder's edge cases, one table: input, how it is read, what comes out.
#include <gtest/gtest.h>

#include <memory>

#include "tests/zlibhigh/ZlibFixtures.h"
#include "zlibhigh/ZlibHigh.h"

using namespace fixtures;

namespace {

// How the source is built: a string stream, a memory stream filled by Write, or a TPieceStream
// given the pieces list.
enum SourceKind { kString, kMemory, kPieces };

struct Fixture {
    ByteString input;
    ByteString expected;          // output on success; what the destination keeps on failure
    std::string error;            // empty: success
    int64_t start = 0;            // source position at the call
    int64_t endPos = -1;          // source position after success
    SourceKind kind = kString;
    std::vector<int32_t> pieces;  // for kPieces
    int32_t shortBy = 0;          // destination takes this many bytes fewer per write
    int writes = -1;              // writes the destination gets, when checked
};

struct EdgeCase {
    const char* name;
    std::function<Fixture()> make;
};
void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

const ByteString& Text() {
    // 100000 bytes built once and shared by all cases: three whole 32768-byte windows and 1696
    // bytes more.
    static const ByteString t = SampleData(100000, 7);
    return t;
}

// A success: endPos is where the source must stand after decoding.
Fixture Ok(ByteString input, ByteString expected, int64_t endPos) {
    Fixture f;
    f.input = std::move(input);
    f.expected = std::move(expected);
    f.endPos = endPos;
    return f;
}

// A failure: the message EDecompressionError must carry, and what the destination keeps, nothing
// by default.
Fixture Fails(ByteString input, std::string error, ByteString kept = {}) {
    Fixture f;
    f.input = std::move(input);
    f.error = std::move(error);
    f.expected = std::move(kept);
    return f;
}

Fixture Packed(Container c, const ByteString& data, size_t trailerKept, const GzipFields* gz = nullptr) {
    DeflateOptions o;
    o.container = c;
    o.gzip = gz;
    ByteString z = Deflate(data, o);
    // Keeps trailerKept of the trailer's bytes; endPos is the end of the compressed data before
    // any trailer byte, so a zlib stream with its whole 4-byte trailer must leave the source 4
    // bytes short of its end.
    z.resize(z.size() - TrailerSize(c) + trailerKept);
    return Ok(z, data, static_cast<int64_t>(z.size() - trailerKept));
}

Fixture WithPieces(Fixture f, std::vector<int32_t> pieces) {
    f.kind = kPieces;
    f.pieces = std::move(pieces);
    return f;
}

Fixture FlipByte(Container c, int64_t fromEnd, const ByteString& data) {
    DeflateOptions o;
    o.container = c;
    ByteString z = Deflate(data, o);
    // fromEnd 1 is the last byte: in zlib 4 to 1 hit the Adler-32, in gzip 8 to 5 the CRC-32 and 4
    // to 1 the size.
    z[z.size() - fromEnd] ^= 0x01;
    return Fails(z, "error -3", data);  // the trailer is judged after the last write
}

// Raw data that stop, or turn invalid, after n bytes of output: the destination
// keeps the whole windows before the failure, 32768 * ((n - 1) / 32768) bytes.
Fixture Damaged(size_t n, bool corrupt) {
    // Worked: n = 50000 or 65536 keeps 32768 bytes, n = 70000 keeps 65536, and n = 32768 or 100
    // keeps none.
    const ByteString data = Text().substr(0, n);
    ByteString z = DeflateUnfinished(data);
    if (corrupt) z += "\x07";  // a final block of the reserved type
    return Fails(z, corrupt ? "error -3" : "error -5", WholeWindows(data));
}

const std::vector<EdgeCase>& Cases() {
    static const GzipFields kAllFields{"ab\0cd" + std::string(300, 'x'), "liste.xml", "yorum", true};
    static const GzipFields kHcrc{"", "a.xml", "", true};
    // The expected messages are -5 where input ends too soon or the destination takes fewer bytes,
    // and -3 where data, a header or a check is invalid.
    static const std::vector<EdgeCase> cases = {
        {"EmptySource", [] { return Fails("", "error -5"); }},
        {"EmptySourceInPieces", [] { return WithPieces(Fails("", "error -5"), {1}); }},
        {"OneByte", [] { return Fails("\x78", "error -5"); }},
        {"OneByteInPieces", [] { return WithPieces(Fails("\x1f", "error -5"), {1}); }},
        {"ZlibHeaderOnly", [] { return Fails("\x78\x9c", "error -5"); }},
        {"GzipHeaderOnly",
         [] { return Fails(ByteString("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10), "error -5"); }},
        {"Zlib", [] { Fixture f = Packed(kZlib, Text(), 4); f.writes = 4; return f; }},  // 3 windows and the rest
        {"Gzip", [] { return Packed(kGzip, Text(), 8); }},
        {"Raw", [] { return Packed(kRaw, Text(), 0); }},
        {"ZlibFromMemoryStream", [] { Fixture f = Packed(kZlib, Text(), 4); f.kind = kMemory; return f; }},
        {"GzipAllHeaderFields", [] { return Packed(kGzip, Text(), 8, &kAllFields); }},
        {"GzipAllHeaderFieldsInPieces", [] { return WithPieces(Packed(kGzip, Text(), 8, &kAllFields), {400, 3}); }},
        {"GzipWrongHeaderCrc",
         [] {
             DeflateOptions o;
             o.container = kGzip;
             o.gzip = &kHcrc;
             ByteString z = Deflate("abc", o);
             z[16] ^= 0x40;  // 10 fixed bytes, "a.xml\0", then the header CRC
             return Fails(z, "error -3");
         }},
        {"GzipReservedFlag",
         [] {
             DeflateOptions o;
             o.container = kGzip;
             ByteString z = Deflate("abc", o);
             // Byte 3 is the gzip flag byte, and 0x20 one of its reserved bits.
             z[3] |= 0x20;
             return Fails(z, "error -3");
         }},
        {"ZlibPresetDictionaryIsRaw",
         [] {
             static const std::string dict = "<Kullanici id=";
             DeflateOptions o;
             // The decoder is given no dictionary, so a stream that needs one fails with -3 and
             // writes nothing.
             o.dictionary = &dict;
             return Fails(Deflate("<Kullanici id=1>", o), "error -3");
         }},
        {"ZlibWindow9", [] { DeflateOptions o; o.windowBits = 9; ByteString z = Deflate(Text(), o); return Ok(z, Text(), z.size() - 4); }},
        {"ZlibWindow12", [] { DeflateOptions o; o.windowBits = 12; ByteString z = Deflate(Text(), o); return Ok(z, Text(), z.size() - 4); }},
        {"ZlibWindow14", [] { DeflateOptions o; o.windowBits = 14; ByteString z = Deflate(Text(), o); return Ok(z, Text(), z.size() - 4); }},
        {"OutputTwoWholeWindows", [] { Fixture f = Packed(kZlib, SampleData(65536, 3), 4); f.writes = 2; return f; }},
        {"EmptyFinalBlock", [] { Fixture f = Ok(ByteString("\x03\x00", 2), "", 2); f.writes = 0; return f; }},
        {"ZlibOfNothing", [] { return Packed(kZlib, "", 4); }},
        {"TrailingBytesLeftUnread",
         [] {
             Fixture f = Packed(kGzip, "first member", 8);
             // Only the first member is decoded; the source stops at the end of its compressed
             // data, before its trailer, and the second member is not read.
             f.input += Deflate("second member", {kGzip});
             return f;
         }},
        {"TrailingBytesInPieces",
         [] {
             Fixture f = Packed(kZlib, Text(), 4);
             // Four junk bytes after the trailer must neither fail the decoding nor move endPos.
             f.input += "JUNK";
             return WithPieces(f, {65536});
         }},
        {"SourceNotAtStart",
         [] {
             Fixture f = Packed(kZlib, Text(), 4);
             f.input = "PREFIX" + f.input;
             // The seek target and the expected end both move by the six prefix bytes.
             f.start = 6;
             f.endPos += 6;
             return f;
         }},
        {"SourceNotAtStartInPieces",
         [] {
             Fixture f = Packed(kGzip, Text(), 8);
             f.input = "PRE" + f.input;
             f.start = 3;
             f.endPos += 3;
             return WithPieces(f, {64, 7});
         }},
        {"SourcePastItsEnd",
         [] {
             Fixture f = Fails(Deflate("abc", {kZlib}), "error -5");
             // Past the end of the input nothing can be read, so -5 and no output.
             f.start = 100;
             return f;
         }},
        {"TruncatedWithinTheFirstWindow", [] { return Damaged(32768, false); }},
        {"Truncated", [] { return Damaged(50000, false); }},
        {"TruncatedAfterTwoWholeWindows", [] { return Damaged(65536, false); }},
        {"TruncatedMidStream",
         [] {
             Fixture f = Packed(kRaw, Text(), 0);
             // The expected output is the whole windows of what the reference inflater decodes
             // from the first half, which it ends with Z_BUF_ERROR, the same -5.
             f.input.resize(f.input.size() / 2);
             ByteString ref;
             EXPECT_EQ(ReferenceInflateRaw(f.input, &ref), Z_BUF_ERROR);
             return Fails(f.input, "error -5", WholeWindows(ref));
         }},
        {"CorruptWithinTheFirstWindow", [] { return Damaged(100, true); }},
        {"Corrupt", [] { return Damaged(70000, true); }},
        {"CorruptAfterTwoWholeWindows", [] { return Damaged(65536, true); }},
        {"DestinationTakesFewer",
         [] {
             // Each write is accepted one byte short, so the first 32768-byte window leaves 32767
             // bytes before the -5.
             Fixture f = Fails(Deflate(Text(), {kZlib}), "error -5", Text().substr(0, 32767));
             f.shortBy = 1;
             return f;
         }},
        {"WrongAdler32", [] { return FlipByte(kZlib, 1, Text()); }},
        {"WrongCrc32", [] { return FlipByte(kGzip, 8, Text()); }},
        {"WrongIsize", [] { return FlipByte(kGzip, 1, Text()); }},
        {"WrongAdler32InPieces", [] { return WithPieces(FlipByte(kZlib, 2, Text()), {16, 1}); }},
        {"WrongCrc32InPieces", [] { return WithPieces(FlipByte(kGzip, 5, Text()), {65536, 3}); }},
        {"ZlibWithoutTrailer", [] { return Packed(kZlib, Text(), 0); }},
        {"GzipWithoutTrailer", [] { return Packed(kGzip, Text(), 0); }},
        {"GzipPartialTrailer", [] { return Packed(kGzip, Text(), 5); }},
        {"GzipWithoutTrailerInPieces", [] { return WithPieces(Packed(kGzip, Text(), 0), {16, 1}); }},
        {"OneByteFirstPieceIsSkipped",
         [] {
             // The first byte counts as the start of a zlib header; the raw data after it
             // decode, and what follows is no trailer to judge.
             Fixture f = Packed(kRaw, "hello hello hello", 0);
             // endPos grows by the leading byte; XXXX lies after the data and is not read as a
             // trailer.
             f.input = "\x01" + f.input + "XXXX";
             f.endPos += 1;
             return WithPieces(f, {1, 65536});
         }},
    };
    return cases;
}

class DecompressEdge : public testing::TestWithParam<EdgeCase> {};

TEST_P(DecompressEdge, Case) {
    // make runs per test, so each case gets a fresh fixture.
    Fixture f = GetParam().make();
    std::unique_ptr<TStream> source;
    if (f.kind == kPieces) {
        source = std::make_unique<TPieceStream>(f.input, f.pieces);
    } else if (f.kind == kMemory) {
        auto ms = std::make_unique<TMemoryStream>();
        ms->Write(f.input.data(), static_cast<int32_t>(f.input.size()));
        source = std::move(ms);
    } else {
        source = std::make_unique<TStringStream>(f.input);
    }
    // Every kind of source is placed at f.start before decoding.
    source->Seek(f.start, soBeginning);
    TTestDestStream dest;
    dest.ShortBy = f.shortBy;

    if (f.error.empty()) {
        ASSERT_NO_THROW(DecompressStream(*source, dest));
        // The position is checked on success only.
        EXPECT_EQ(source->Position(), f.endPos);
    } else {
        try {
            DecompressStream(*source, dest);
            // Reached only if DecompressStream returned without throwing.
            ADD_FAILURE() << "no failure, expected " << f.error;
        } catch (const EDecompressionError& e) {
            EXPECT_EQ(e.Message(), f.error);
        }
    }
    // Checked in both branches: on failure this is the output kept before the error.
    EXPECT_EQ(dest.Size(), static_cast<int64_t>(f.expected.size()));
    EXPECT_TRUE(dest.DataString() == f.expected);
    if (f.writes >= 0) {
        // Zlib expects 4 writes, three whole windows and 1696 bytes; 65536 bytes give exactly 2,
        // with no empty third write; the empty final block gives 0.
        EXPECT_EQ(dest.Writes, f.writes);
    }
}

// Each case becomes a test named after it; PrintTo prints the same name in failure output.
INSTANTIATE_TEST_SUITE_P(Table, DecompressEdge, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<EdgeCase>& i) { return i.param.name; });

}  // namespace
