// The text helpers every layer shares, each against a table: the ASCII
// case-insensitive compare, the decimal parse, the XML declaration's
// encoding, line:column and the ISO-8859-9 fold.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/text/AsciiCase.h"
#include "platform/text/Decimal.h"
#include "platform/text/Latin5.h"
#include "platform/text/LineColumn.h"
#include "platform/text/XmlDeclaration.h"

namespace {

using namespace std::string_literals;

// Each pair is compared in both orders. The cases show that only A-Z and a-z fold, that embedded
// NUL bytes and lengths count, and that bytes above 0x7F compare as raw bytes.
TEST(AsciiCase, OnlyAsciiLettersFold) {
    struct Case {
        std::string a, b;
        bool same;
    } cases[] = {
        {"Content-Type", "content-type", true},
        {"SET-COOKIE2", "set-cookie2", true},
        {"keep-alive", "Keep-Alive", true},
        {"", "", true},
        {"a\0B"s, "A\0b"s, true},
        {"abc", "abd", false},
        {"abc", "abcd", false},
        {"@[`{", "`{@[", false},       // the neighbours of A-Z and a-z are no letters
        {"\xC7", "\xE7", false},       // Ç and ç: ISO-8859-9 letters are no ASCII letters
        {"\xDD", "i", false},          // İ
        {"I", "\xFD", false},          // ı
        {"\xC4\xB0", "i", false},      // İ in UTF-8
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextIsSame(c.a, c.b), c.same) << c.a << " / " << c.b;
        EXPECT_EQ(TextIsSame(c.b, c.a), c.same) << c.b << " / " << c.a;
    }
    EXPECT_EQ(LowerCase("Set-Cookie: \xC7Z@[\xDD"), "set-cookie: \xC7z@[\xDD");
    // A static_assert, so AsciiLower must be usable in constant expressions.
    static_assert(AsciiLower('Q') == 'q' && AsciiLower('q') == 'q' && AsciiLower('@') == '@', "");
    // Covers every byte value. Only 'A'..'Z' move, by 32, so 'Q' (81) becomes 'q' (113). Every
    // other byte, 0x80-0xFF included, comes back unchanged.
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        EXPECT_EQ(AsciiLower(c), b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : c) << b;
    }
}

// The cases hold that leading zeros count toward the digit limit and that only a sign and digits
// are accepted. With allowSign false, even "+1" fails. A limit of 18 digits keeps every accepted
// value below 2^63, so it fits int64_t.
TEST(Decimal, Table) {
    struct Case {
        std::string text;
        size_t maxDigits;
        bool allowSign;
        bool ok;
        int64_t value;
    } cases[] = {
        {"0", 18, true, true, 0},
        {"200", 18, true, true, 200},
        {"+200", 18, true, true, 200},
        {"-200", 18, true, true, -200},
        {"0000000200", 18, true, true, 200},
        {"999999999999999999", 18, true, true, 999999999999999999},
        {"-999999999999999999", 18, true, true, -999999999999999999},
        {"0000000000000000001", 18, true, false, 0},  // 19 digits, though small
        {"1000000000000000000", 18, true, false, 0},
        {"", 18, true, false, 0},
        {"+", 18, true, false, 0},
        {"-", 18, true, false, 0},
        {"++1", 18, true, false, 0},
        {" 1", 18, true, false, 0},
        {"1 ", 18, true, false, 0},
        {"1\t", 18, true, false, 0},
        {"1a", 18, true, false, 0},
        {"0x10", 18, true, false, 0},
        {"1.0", 18, true, false, 0},
        {"1e3", 18, true, false, 0},
        {"\xD9\xA2\xD9\xA0\xD9\xA0", 18, true, false, 0},  // Arabic-Indic 200
        {"1\0"s, 18, true, false, 0},
        {"65535", 5, false, true, 65535},
        {"123456", 5, false, false, 0},
        {"+1", 5, false, false, 0},
        {"00080", 5, false, true, 80},
        {"12", 40, true, true, 12},  // at most 18 whatever is asked
        {std::string(19, '1'), 40, true, false, 0},
    };
    for (const Case& c : cases) {
        // A sentinel value. A successful parse must overwrite it, and a failed one must leave it
        // as it was.
        int64_t v = 77;
        EXPECT_EQ(ParseDecimal(c.text, v, c.maxDigits, c.allowSign), c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? c.value : 77) << c.text << ": untouched on failure";
    }
}

// An encoding name is reported only for a declaration at offset 0, or just after a byte-order
// mark, that closes with ?> and has a quoted encoding attribute. Any name, even an empty one,
// selects Latin5, except "utf-8" in any case, which selects UTF-8. With no name or with a
// byte-order mark, the result is UTF-8.
TEST(XmlDeclaration, EncodingTable) {
    struct Case {
        const char* what;
        std::string text;
        bool named;
        std::string name;
        TTextEncoding encoding;
    } cases[] = {
        {"no declaration", "<Tessavo/>", false, "", TTextEncoding::Utf8},
        {"nothing", "", false, "", TTextEncoding::Utf8},
        {"ISO-8859-9", "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?><a/>", true, "ISO-8859-9", TTextEncoding::Latin5},
        {"single quotes, blanks around =", "<?xml version='1.0' encoding \t=\r\n 'windows-1254' ?>", true, "windows-1254",
         TTextEncoding::Latin5},
        {"utf-8 in lower case", "<?xml version=\"1.0\" encoding=\"utf-8\"?>", true, "utf-8", TTextEncoding::Utf8},
        {"no encoding", "<?xml version=\"1.0\"?><a e=\"encoding='ISO-8859-9'\"/>", false, "", TTextEncoding::Utf8},
        {"an empty name", "<?xml version=\"1.0\" encoding=\"\"?>", true, "", TTextEncoding::Latin5},
        {"any other name", "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>", true, "US-ASCII", TTextEncoding::Latin5},
        {"UTF8 is no UTF-8", "<?xml version=\"1.0\" encoding=\"UTF8\"?>", true, "UTF8", TTextEncoding::Latin5},
        {"TAB after <?xml", "<?xml\tencoding=\"ISO-8859-9\"?>", true, "ISO-8859-9", TTextEncoding::Latin5},
        {"a processing instruction, not a declaration", "<?xml-stylesheet encoding=\"ISO-8859-9\"?>", false, "",
         TTextEncoding::Utf8},
        {"not at the start", " <?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>", false, "", TTextEncoding::Utf8},
        {"never closed", "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"", false, "", TTextEncoding::Utf8},
        {"the quote never closed", "<?xml version=\"1.0\" encoding=\"ISO-8859-9?>", false, "", TTextEncoding::Utf8},
        {"no quote", "<?xml version=\"1.0\" encoding=ISO-8859-9?>", false, "", TTextEncoding::Utf8},
        {"ends at ?>, not at >", "<?xml version=\"1.0\" x='>' encoding=\"ISO-8859-9\"?>", true, "ISO-8859-9",
         TTextEncoding::Latin5},
        {"encoding after the declaration", "<?xml version=\"1.0\"?><a encoding=\"ISO-8859-9\"?>", false, "",
         TTextEncoding::Utf8},
        {"a byte-order mark means UTF-8", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>", true,
         "ISO-8859-9", TTextEncoding::Utf8},
        {"within reach", "<?xml version=\"1.0\"" + std::string(kXmlDeclarationReach - 60, ' ') + "encoding=\"L5\"?>",
         true, "L5", TTextEncoding::Latin5},
        {"out of reach", "<?xml version=\"1.0\"" + std::string(kXmlDeclarationReach, ' ') + "encoding=\"L5\"?>", false,
         "", TTextEncoding::Utf8},
    };
    // The reach cases: 19 bytes of "<?xml version=\"1.0\"" plus reach-60 blanks plus the 15 bytes
    // of encoding="L5"?> end at reach-26, inside the scanned prefix. The next case pushes the
    // attribute past it.
    for (const Case& c : cases) {
        const auto name = XmlDeclaredEncodingName(c.text.data(), c.text.size());
        EXPECT_EQ(name.has_value(), c.named) << c.what;
        if (name && c.named) EXPECT_EQ(std::string(*name), c.name) << c.what;
        EXPECT_EQ(XmlTextEncoding(c.text), c.encoding) << c.what;
        // Only the declaration's bytes are read: the text may end right there.
        const auto cut = XmlDeclaredEncodingName(c.text.data(), c.text.find("?>") == std::string::npos
                                                                     ? c.text.size()
                                                                     : c.text.find("?>") + 2);
        // The text is cut just after the first ?>, or kept whole when there is none, and must give
        // the same named or unnamed answer.
        EXPECT_EQ(cut.has_value(), c.named) << c.what;
    }
}

// Aliases match regardless of ASCII case but not of spelling. Every Latin5 alias must give a table
// equal to kLatin5ToUnicode, and every 1254 alias one equal to kCp1254ToUnicode.
TEST(XmlDeclaration, OneByteEncodingsByName) {
    for (const char* name : {"ISO-8859-9", "iso-8859-9", "ISO8859-9", "ISO_8859-9", "ISO_8859-9:1989", "LATIN5",
                             "latin5", "L5", "ISO-IR-148", "CSISOLATIN5"}) {
        EXPECT_TRUE(IsLatin5EncodingName(name)) << name;
        const char16_t* table = OneByteEncodingTable(name);
        ASSERT_NE(table, nullptr) << name;
        EXPECT_TRUE(std::equal(kLatin5ToUnicode.begin(), kLatin5ToUnicode.end(), table)) << name;
    }
    for (const char* name : {"WINDOWS-1254", "windows-1254", "CP1254", "cp1254"}) {
        EXPECT_TRUE(IsCp1254EncodingName(name)) << name;
        const char16_t* table = OneByteEncodingTable(name);
        ASSERT_NE(table, nullptr) << name;
        EXPECT_TRUE(std::equal(kCp1254ToUnicode.begin(), kCp1254ToUnicode.end(), table)) << name;
    }
    // Other names, near misses such as "LATIN-5", "L 5" and "CP-1254", and the empty name all give
    // no table.
    for (const char* name : {"UTF-8", "ISO-8859-1", "LATIN-5", "L 5", "", "CP-1254", "windows-1252"})
        EXPECT_EQ(OneByteEncodingTable(name), nullptr) << name;
    // Windows-1254 differs from ISO-8859-9 in 0x80-0x9F alone.
    for (int b = 0; b < 256; ++b)
        if (b < 0x80 || b >= 0xA0) EXPECT_EQ(kCp1254ToUnicode[b], kLatin5ToUnicode[b]) << b;
    EXPECT_EQ(kCp1254ToUnicode[0x80], 0x20AC);  // euro sign
    EXPECT_EQ(kCp1254ToUnicode[0x9F], 0x0178);
    EXPECT_EQ(kCp1254ToUnicode[0x81], 0x0081);  // unassigned: itself
    EXPECT_EQ(kCp1254ToUnicode[0xD0], 0x011E);  // Ğ, as in ISO-8859-9
}

// I, i, 0xDD and 0xFD all fold to 'i'. In the cases shown, other upper-case letters gain 0x20
// (0xC7 to 0xE7, 0xD0 to 0xF0), while 0xD7 and 0xDF stay as they are.
TEST(Latin5, FoldForSearch) {
    struct Case {
        unsigned char b, folded;
    } cases[] = {{'i', 'i'}, {'I', 'i'}, {0xDD, 'i'}, {0xFD, 'i'}, {'A', 'a'}, {'Z', 'z'}, {'a', 'a'}, {'@', '@'},
                 {'[', '['}, {0xC7, 0xE7}, {0xD0, 0xF0}, {0xD6, 0xF6}, {0xDE, 0xFE}, {0xDC, 0xFC}, {0xD7, 0xD7},
                 {0xDF, 0xDF}, {0xE7, 0xE7}, {0xFF, 0xFF}, {0xBF, 0xBF}, {0, 0}};
    // The loop that follows checks all 256 bytes, so a fold that lands on a byte which would fold
    // again fails.
    for (const Case& c : cases) EXPECT_EQ(FoldLatin5(c.b), c.folded) << int{c.b};
    // Folding twice changes nothing more.
    for (int b = 0; b < 256; ++b) EXPECT_EQ(FoldLatin5(FoldLatin5(b)), FoldLatin5(b)) << b;
}

// Lines end at CR LF, a lone CR and a lone LF, also when the offsets asked
// for fall between a CR and its LF, go back, or jump ahead.
TEST(LineCursor, EveryLineBreakCountsOnce) {
    // Byte map: "ab" then CR LF at 2-3, "cd" then a lone CR at 6, "ef" then a lone LF at 9, "gh"
    // then CR LF at 12-13, CR LF at 14-15, a two-byte UTF-8 character at 16-17, and "x" at 18.
    const std::string text = "ab\r\ncd\ref\ngh\r\n\r\n\xC5\x9Fx";
    struct Case {
        uint64_t offset, line, column;
    };
    const std::vector<Case> rising = {{0, 1, 1}, {1, 1, 2}, {3, 1, 4}, {4, 2, 1}, {7, 3, 1}, {10, 4, 1},
                                      {12, 4, 3}, {13, 4, 4}, {14, 5, 1}, {16, 6, 1}, {18, 6, 2}};
    // Stepwise reuses one cursor over rising offsets, while the other pass gives each lookup a
    // fresh cursor, so both the incremental path and a cold start are checked.
    for (const bool stepwise : {true, false}) {
        TLineCursor cursor(text.data(), text.size(), TTextEncoding::Utf8);
        for (const Case& c : rising) {
            uint64_t line = 0, column = 0;
            if (!stepwise) cursor = TLineCursor(text.data(), text.size(), TTextEncoding::Utf8);
            cursor.Locate(c.offset, line, column);
            EXPECT_EQ(line, c.line) << c.offset;
            EXPECT_EQ(column, c.column) << c.offset;
        }
        uint64_t line = 0, column = 0;
        cursor.Locate(5, line, column);  // back again
        EXPECT_EQ(line, 2u);
        EXPECT_EQ(column, 2u);
    }
}

// Line and column as a plain walk of the text counts them.
void Reference(const std::string& t, uint64_t offset, TTextEncoding encoding, uint64_t& line, uint64_t& column) {
    // Offsets past the end are clamped to the size. A CR whose next byte is LF is not counted, and
    // the LF makes the break, so CR LF adds one line. A CR just before the offset whose LF lies at
    // the offset therefore adds nothing yet.
    const uint64_t end = std::min<uint64_t>(offset, t.size());
    line = 1;
    uint64_t start = 0;
    for (uint64_t i = 0; i < end; ++i) {
        const bool crlf = t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n';
        if (t[i] == '\n' || (t[i] == '\r' && !crlf)) {
            ++line;
            start = i + 1;
        }
    }
    column = 1;
    // Latin5 counts every byte as a column. UTF-8 skips continuation bytes (10xxxxxx), so each
    // multi-byte character adds one column.
    for (uint64_t i = start; i < end; ++i)
        if (encoding == TTextEncoding::Latin5 || (static_cast<unsigned char>(t[i]) & 0xC0) != 0x80) ++column;
}

// Every offset of texts made of line breaks and multi-byte characters, in
// rising order, one at a time and past the end: the cursor, the one-shot
// count and the walk agree.
TEST(LineCursor, AgreesWithAPlainWalkAtEveryOffset) {
    // Every kind of line break, 2-, 3- and 4-byte UTF-8 characters, and a lone 0xFD. Since 0xFD &
    // 0xC0 is 0xC0 and not a continuation pattern, it is one column in both encodings.
    const std::string pieces[] = {"a", "\r", "\n", "\r\n", "\xC5\x9F", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xFD"};
    uint32_t seed = 12345;
    for (int round = 0; round < 40; ++round) {
        std::string text;
        for (int n = 0; n < round; ++n) {
            // A fixed linear congruential step makes the texts the same on every run. Round n
            // joins n pieces, so round 0 checks the empty text.
            seed = seed * 1103515245u + 12345u;
            text += pieces[(seed >> 16) % 8];
        }
        for (TTextEncoding encoding : {TTextEncoding::Utf8, TTextEncoding::Latin5}) {
            TLineCursor rising(text.data(), text.size(), encoding);
            // Going up to size + 2 checks that offsets past the end are clamped the same way
            // Reference clamps them.
            for (uint64_t offset = 0; offset <= text.size() + 2; ++offset) {
                uint64_t line = 0, column = 0, oneLine = 0, oneColumn = 0, refLine = 0, refColumn = 0;
                rising.Locate(offset, line, column);
                LineAndColumn(text.data(), text.size(), offset, encoding, oneLine, oneColumn);
                Reference(text, offset, encoding, refLine, refColumn);
                // ASSERT stops the test at the first disagreement, so one fault gives one message
                // instead of one per offset.
                ASSERT_EQ(line, refLine) << round << " @" << offset;
                ASSERT_EQ(column, refColumn) << round << " @" << offset;
                ASSERT_EQ(oneLine, refLine) << round << " @" << offset;
                ASSERT_EQ(oneColumn, refColumn) << round << " @" << offset;
            }
        }
    }
}

}  // namespace
