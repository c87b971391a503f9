// How a body is coded for the store: zlib data inflated in pieces, and a
// body handed over as zlib data of it stored as it is, or scrubbed and
// coded as the same body handed over plain would be.

#include <gtest/gtest.h>

#include <random>

#include "history/BodyCoding.h"
#include "history/Scrub.h"
#include "platform/streams/Classes.h"
#include "tests/support/TestHelpers.h"

namespace {

std::string Text(size_t bytes, unsigned seed) {
    std::mt19937 r(seed);
    std::string s = "<?xml version=\"1.0\"?><Tessavo>\n";
    while (s.size() < bytes) s += "<K id=\"" + std::to_string(r() % 100000) + "\">Ay\xFE" "e</K>\n";
    return s + "</Tessavo>";
}

std::string Bytes(size_t n, unsigned seed) {
    std::mt19937 r(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(r());
    return s;
}

TEST(BodyCoding, InflatesInPiecesOfAtMost64KiBOrSaysTheBodyIsDamaged) {
    const std::string large = Text(3u << 20, 1), noise = Bytes(300000, 2);
    for (const std::string* body : {&large, &noise}) {
        const std::string stored = DeflateBody(*body);
        std::string out;
        size_t pieces = 0, widest = 0;
        InflateBodyPieces(stored, body->size(), [&](const char* p, size_t n) {
            out.append(p, n);
            ++pieces;
            widest = std::max(widest, n);
        });
        EXPECT_TRUE(out == *body);
        EXPECT_GT(pieces, body->size() / 65536);
        EXPECT_LE(widest, 65536u);
    }
    const std::string stored = DeflateBody(large);
    const auto sink = [](const char*, size_t) {};
    struct Bad {
        const char* name;
        std::string stored;
        uint64_t expected;
    } bad[] = {
        {"cut short", stored.substr(0, stored.size() / 2), large.size()},
        {"without its trailer", stored.substr(0, stored.size() - 4), large.size()},
        {"longer than recorded", stored, large.size() - 1},
        {"shorter than recorded", stored, large.size() + 1},
        {"not zlib data", large.substr(0, 1000), 1000},
        {"a byte changed", [&] {
             std::string s = stored;
             s[s.size() / 2] ^= 0x55;
             return s;
         }(), large.size()},
    };
    for (const Bad& b : bad) EXPECT_THROW(InflateBodyPieces(b.stored, b.expected, sink), EStreamError) << b.name;
}

// Handed over as a zlib copy, a body is stored as the same body handed over
// plain would be (a copy with nothing to mask: the copy itself), and gives
// back the same bytes.
TEST(BodyCoding, AZlibCopyIsStoredAsThePlainBodyWouldBeWithoutInflatingItWhole) {
    TSecretValues secrets;
    secrets.AddPassword("Gizli&123");
    const std::string text = Text(400000, 3);
    std::string echo = text;
    echo.insert(echo.size() / 3, "<Istek><Parola>bir</Parola></Istek>");
    echo.insert(echo.size() / 2, "parola Gizli&amp;123 idi");
    struct Case {
        const char* name;
        std::string body;
        bool asItIs;  // the copy is what is stored
    } cases[] = {
        {"a text", text, true},
        {"one byte", "x", true},
        {"bytes with NULs", Bytes(100000, 4), true},
        {"a text with secrets", echo, false},
        {"a gzip member not declared", Gzip(text), false},
        {"a gzip member echoing a secret", Gzip(echo), false},
        {"zlib data not declared", Zlib(echo), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string copy = DeflateBody(c.body);
        const TStoredBody plain = StoreBody(c.body, false, secrets);
        const TStoredBody fromCopy = StoreZlibCopy(copy, c.body.size(), secrets);
        EXPECT_EQ(fromCopy.AsGiven, c.asItIs);
        // What the copy's holder stores: the copy itself, or the data made.
        if (!c.asItIs) {
            EXPECT_FALSE(fromCopy.Data.empty());
        }
        EXPECT_EQ(fromCopy.Coding, plain.Coding);
        EXPECT_EQ(fromCopy.Masked, plain.Masked);
        EXPECT_EQ(fromCopy.Size, plain.Size);
        const std::string& stored = fromCopy.AsGiven ? copy : fromCopy.Data;
        const std::string& storedPlain = plain.AsGiven ? c.body : plain.Data;
        const auto back = [](const TStoredBody& b, const std::string& bytes) {
            return b.Coding == TBodyCoding::Zlib ? InflateBody(bytes, b.Size) : bytes;
        };
        EXPECT_TRUE(back(fromCopy, stored) == back(plain, storedPlain));
        if (!plain.Masked) {
            EXPECT_TRUE(back(fromCopy, stored) == c.body);
        }
    }
    EXPECT_EQ(StoreZlibCopy(DeflateBody(""), 0, secrets).Coding, TBodyCoding::None);
    EXPECT_THROW(StoreZlibCopy(DeflateBody(text).substr(0, 5000), text.size(), secrets), EStreamError);
}

}  // namespace
