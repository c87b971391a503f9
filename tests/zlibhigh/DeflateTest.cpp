// The one deflate the project writes: for each container, whole or in
// pieces, with room reserved up front or grown as it goes, it gives the
// bytes zlib's own deflate at the fastest level gives, and they inflate
// back to the input.

#include <gtest/gtest.h>

#include "tests/zlibhigh/ZlibFixtures.h"
#include "zlibhigh/ZlibDeflate.h"
#include "zlibhigh/ZlibHigh.h"

namespace {

using namespace fixtures;

ByteString Inflated(const ByteString& data) {
    TStringStream source(data);
    TStringStream dest("");
    DecompressStream(source, dest);
    return dest.DataString();
}

TEST(Deflate, EveryFormWholeOrInPiecesGivesZlibsBytes) {
    const struct {
        const char* name;
        TDeflater::TForm form;
        Container container;
    } forms[] = {{"zlib", TDeflater::Zlib, kZlib}, {"gzip", TDeflater::Gzip, kGzip}, {"raw", TDeflater::Raw, kRaw}};
    const ByteString inputs[] = {"", "a", SampleData(100000), SampleData(3 * 1024 * 1024 + 7, 5),
                                 ByteString(2 * 1024 * 1024, 'x')};
    for (const auto& f : forms) {
        for (const ByteString& in : inputs) {
            SCOPED_TRACE(std::string(f.name) + ", " + std::to_string(in.size()) + " bytes");
            DeflateOptions o;
            o.container = f.container;
            o.level = 1;
            const ByteString reference = Deflate(in, o);
            EXPECT_EQ(DeflateBytes(in, f.form), reference);
            for (bool expect : {false, true}) {
                for (size_t piece : {size_t{1} << 20, size_t{65537}, size_t{4093}}) {
                    if (piece < 65536 && in.size() > 200000) continue;  // the small pieces on the small inputs
                    TDeflater d(f.form);
                    if (expect) d.Expect(in.size());
                    for (size_t at = 0; at < in.size(); at += piece) d.Write(in.data() + at, std::min(piece, in.size() - at));
                    const ByteString out = d.Finish();
                    EXPECT_EQ(out, reference) << piece << (expect ? ", expected" : "");
                }
            }
            EXPECT_EQ(Inflated(reference), in);
        }
    }
}

TEST(Deflate, FinishTwiceGivesNothingMore) {
    TDeflater d;
    d.Write("abc", 3);
    const ByteString first = d.Finish();
    EXPECT_EQ(Inflated(first), "abc");
    EXPECT_EQ(d.Finish(), "");
}

}  // namespace
