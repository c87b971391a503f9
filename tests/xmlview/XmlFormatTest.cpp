// The formatted view: a table of XML shapes with the exact text expected,
// not-well-formed inputs with their reported places, colour runs, and the
// limits, progress and cancel of a large input.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "reply/format/XmlFormat.h"

namespace {

// Drops space, tab, CR and LF, the only bytes a layout may add or remove.
std::string WithoutSpace(const std::string& s) {
    std::string out;
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') out += c;
    return out;
}

// Every result: no byte but whitespace changed, runs sorted, apart and
// inside the text.
void ExpectSound(const std::string& source, const TFormattedXml& r) {
    // Equal once whitespace is stripped: the layout changed nothing but whitespace.
    EXPECT_EQ(WithoutSpace(r.Text), WithoutSpace(source));
    uint64_t end = 0;
    for (const TXmlColourRun& run : r.Runs) {
        // Each run starts at or after the end of the one before, so runs ascend and never overlap.
        EXPECT_GE(uint64_t{run.Offset}, end);
        EXPECT_GT(uint64_t{run.Length}, 0u);
        end = run.Offset + run.Length;
    }
    // The last run ends within the text.
    EXPECT_LE(end, r.Text.size());
}

struct TShape {
    const char* name;
    std::string source;
    std::string formatted;
    // Encoding FormatXml must report: both ISO-8859-9 and windows-1254 shapes expect Latin5, a
    // shape with no declaration expects Utf8.
    TTextEncoding encoding;
};

// Declaration naming ISO-8859-9, under which FormatXml must report Latin5.
const char* const kDecl5 = "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>";

std::vector<TShape> Shapes() {
    const std::string d5 = kDecl5;
    // Expected layouts put each element on its own line with CRLF and two spaces per depth;
    // whitespace between elements is replaced and after the root dropped, while mixed content,
    // even whitespace read before later text shows it mixed, stays byte for byte.
    return {
        {"nesting", "<a><b><c>t</c></b></a>", "<a>\r\n  <b>\r\n    <c>t</c>\r\n  </b>\r\n</a>",
         TTextEncoding::Utf8},
        {"one-line reply", d5 + "<Tessavo><Sonuc><Kod>0</Kod><Aciklama>Tamam</Aciklama></Sonuc></Tessavo>",
         d5 + "\r\n<Tessavo>\r\n  <Sonuc>\r\n    <Kod>0</Kod>\r\n    <Aciklama>Tamam</Aciklama>\r\n  </Sonuc>\r\n</Tessavo>",
         TTextEncoding::Latin5},
        {"mixed content inline as it is", "<r><p>Hello <b>big</b>  world</p></r>",
         "<r>\r\n  <p>Hello <b>big</b>  world</p>\r\n</r>", TTextEncoding::Utf8},
        {"mixed content found late", "<r><m>\n <b>w</b> late</m></r>", "<r>\r\n  <m>\n <b>w</b> late</m>\r\n</r>",
         TTextEncoding::Utf8},
        {"comments", "<!--top--><r><!-- c --><a/></r><!--end-->",
         "<!--top-->\r\n<r>\r\n  <!-- c -->\r\n  <a/>\r\n</r>\r\n<!--end-->", TTextEncoding::Utf8},
        {"CDATA kept", "<r><d><![CDATA[ <z> & ]]></d></r>", "<r>\r\n  <d><![CDATA[ <z> & ]]></d>\r\n</r>",
         TTextEncoding::Utf8},
        {"processing instructions", "<?xml version=\"1.0\"?><?style a=\"b\"?><r><?pi x?></r>",
         "<?xml version=\"1.0\"?>\r\n<?style a=\"b\"?>\r\n<r>\r\n  <?pi x?>\r\n</r>", TTextEncoding::Utf8},
        {"DOCTYPE with an internal subset",
         "<!DOCTYPE r [\n<!ENTITY e \"<x a='1'>]</x>\">\n<!-- ' -->\n]><r><a>&e;</a></r>",
         "<!DOCTYPE r [\n<!ENTITY e \"<x a='1'>]</x>\">\n<!-- ' -->\n]>\r\n<r>\r\n  <a>&e;</a>\r\n</r>",
         TTextEncoding::Utf8},
        {"entities as written", "<r><a>&amp;&lt;&#x41;&#66;</a><b>&quot;x&apos;</b></r>",
         "<r>\r\n  <a>&amp;&lt;&#x41;&#66;</a>\r\n  <b>&quot;x&apos;</b>\r\n</r>", TTextEncoding::Utf8},
        {"> inside attribute values", "<r><a x=\"1>2\" y = 'a>b'/><b z=\"&gt;\">t</b></r>",
         "<r>\r\n  <a x=\"1>2\" y = 'a>b'/>\r\n  <b z=\"&gt;\">t</b>\r\n</r>", TTextEncoding::Utf8},
        {"empty elements", "<r><a/><b></b><c /><d\t/></r>", "<r>\r\n  <a/>\r\n  <b></b>\r\n  <c />\r\n  <d\t/>\r\n</r>",
         TTextEncoding::Utf8},
        {"whitespace-only text", "<r>\r\n  <a>  </a>\r\n\t<b/>  \r\n</r>\r\n",
         "<r>\r\n  <a>  </a>\r\n  <b/>\r\n</r>", TTextEncoding::Utf8},
        {"line breaks inside text kept", "<r><a>x\r\n  y</a></r>", "<r>\r\n  <a>x\r\n  y</a>\r\n</r>",
         TTextEncoding::Utf8},
        {"ISO-8859-9 bytes", d5 + "<Kullanici><Ad>\xDDsmail \xDE\xFE\xD0\xF0\xFD</Ad><Rol a=\"\xDC\"/></Kullanici>",
         d5 + "\r\n<Kullanici>\r\n  <Ad>\xDDsmail \xDE\xFE\xD0\xF0\xFD</Ad>\r\n  <Rol a=\"\xDC\"/>\r\n</Kullanici>",
         TTextEncoding::Latin5},
        {"windows-1254 bytes", "<?xml version='1.0' encoding='windows-1254'?><r><a>\x80\xDD</a></r>",
         "<?xml version='1.0' encoding='windows-1254'?>\r\n<r>\r\n  <a>\x80\xDD</a>\r\n</r>", TTextEncoding::Latin5},
        {"UTF-8 bytes", "<?xml version=\"1.0\" encoding=\"utf-8\"?><r><a>\xC4\xB0\xC5\x9F\xE2\x82\xAC</a></r>",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<r>\r\n  <a>\xC4\xB0\xC5\x9F\xE2\x82\xAC</a>\r\n</r>",
         TTextEncoding::Utf8},
        {"byte-order mark stays first", "\xEF\xBB\xBF<r><a/></r>", "\xEF\xBB\xBF<r>\r\n  <a/>\r\n</r>",
         TTextEncoding::Utf8},
    };
}

TEST(XmlFormat, Shapes) {
    for (const TShape& s : Shapes()) {
        SCOPED_TRACE(s.name);
        const TFormattedXml r = FormatXml(s.source);
        // Message is printed only when the stop differs.
        EXPECT_EQ(r.Stop, TFormatStop::None) << r.Message;
        EXPECT_EQ(r.Text, s.formatted);
        EXPECT_EQ(r.Encoding, s.encoding);
        ExpectSound(s.source, r);
        // A formatted text, formatted again, must come back unchanged.
        EXPECT_EQ(FormatXml(r.Text).Text, r.Text) << "a layout formats to itself";
    }
}

struct TBroken {
    const char* name;
    std::string source;
    std::string formatted;
    // 1-based place of the error in the whole-input run; the column counts characters, not bytes.
    uint64_t line, column;
    const char* message;
};

TEST(XmlFormat, NotWellFormedLaidOutToTheErrorThenAsItIs) {
    // In "mismatched tag", column 18 is the c of </c>: <r> fills 1..3, <a> 4..6, 1 is 7, </a>
    // 8..11, <b> 12..14, 2 is 15, and </c> starts at 16; everything before </c> is laid out and
    // </c></r> follow as written.
    const std::vector<TBroken> cases = {
        {"mismatched tag", "<r><a>1</a><b>2</c></r>", "<r>\r\n  <a>1</a>\r\n  <b>2</c></r>", 1, 18,
         "mismatched tag"},
        {"on a later line", "<r>\r\n  <a>1</a>\r\n  <b x=1/>\r\n</r>", "<r>\r\n  <a>1</a>\r\n  <b x=1/>\r\n</r>", 3,
         8, "not well-formed (invalid token)"},
        {"cut short", "<r><a>text", "<r>\r\n  <a>text", 1, 11, "no element found"},
        {"junk after the root", "<r><a/></r>junk", "<r>\r\n  <a/>\r\n</r>junk", 1, 12,
         "junk after document element"},
        {"not XML", "Socket Error # 10054", "Socket Error # 10054", 1, 1, "syntax error"},
        {"empty", "", "", 1, 1, "no element found"},
        {"unknown encoding", "<?xml version=\"1.0\" encoding=\"KOI8-R\"?><r/>",
         "<?xml version=\"1.0\" encoding=\"KOI8-R\"?><r/>", 1, 31, "unknown encoding"},
        {"ISO-8859-9 bytes declared UTF-8, column in characters",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<r><a>\xC4\xB0\xC5\x9F</a><b>\xDD</b></r>",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<r>\r\n  <a>\xC4\xB0\xC5\x9F</a>\r\n  <b>\xDD</b></r>", 2, 16,
         "not well-formed (invalid token)"},
        {"zero bytes without a declaration are UTF-8, not UTF-16", std::string(" \0<\0-n>\0", 8),
         std::string(" \0<\0-n>\0", 8), 1, 2, "not well-formed (invalid token)"},
        {"a UTF-16 byte-order mark", std::string("\xFF\xFE<\0r\0/\0>\0", 10),
         std::string("\xFF\xFE<\0r\0/\0>\0", 10), 1, 1, "not well-formed (invalid token)"},
    };
    for (const TBroken& c : cases) {
        SCOPED_TRACE(c.name);
        TFormatOptions bytewise;
        // One byte per piece: splitting the input must give the same stop and the same text as the
        // whole-input run.
        bytewise.PieceBytes = 1;
        const TFormattedXml inPieces = FormatXml(c.source, bytewise);
        EXPECT_EQ(inPieces.Stop, TFormatStop::NotWellFormed);
        EXPECT_EQ(inPieces.Text, c.formatted);
        const TFormattedXml r = FormatXml(c.source);
        EXPECT_EQ(r.Stop, TFormatStop::NotWellFormed);
        EXPECT_EQ(r.Text, c.formatted);
        EXPECT_EQ(r.StopLine, c.line);
        EXPECT_EQ(r.StopColumn, c.column);
        EXPECT_EQ(r.Message.English(), c.message);
        ExpectSound(c.source, r);
    }
}

TEST(XmlFormat, ColourRunsCoverTheMarkup) {
    const std::string src =
        "<?xml version=\"1.0\"?><!DOCTYPE r><r a=\"1>2\" b='x'><!--c--><d><![CDATA[z]]></d><?p q?><e/></r>";
    const TFormattedXml r = FormatXml(src);
    ASSERT_EQ(r.Stop, TFormatStop::None);
    std::vector<std::pair<TXmlRunKind, std::string>> got;
    // Pairs each run's kind with the text it covers, so the expectation reads as markup.
    for (const TXmlColourRun& run : r.Runs) got.emplace_back(TXmlRunKind{run.Kind}, r.Text.substr(run.Offset, run.Length));
    // Attribute names and values get runs of their own, and the = and spaces between them none;
    // the opening tag of r is split into <r and >, and the z inside CDATA belongs to the CData
    // run.
    const std::vector<std::pair<TXmlRunKind, std::string>> want = {
        {TXmlRunKind::PI, "<?xml version=\"1.0\"?>"},
        {TXmlRunKind::Doctype, "<!DOCTYPE r>"},
        {TXmlRunKind::Tag, "<r"},
        {TXmlRunKind::AttrName, "a"},
        {TXmlRunKind::AttrValue, "\"1>2\""},
        {TXmlRunKind::AttrName, "b"},
        {TXmlRunKind::AttrValue, "'x'"},
        {TXmlRunKind::Tag, ">"},
        {TXmlRunKind::Comment, "<!--c-->"},
        {TXmlRunKind::Tag, "<d>"},
        {TXmlRunKind::CData, "<![CDATA[z]]>"},
        {TXmlRunKind::Tag, "</d>"},
        {TXmlRunKind::PI, "<?p q?>"},
        {TXmlRunKind::Tag, "<e/>"},
        {TXmlRunKind::Tag, "</r>"},
    };
    EXPECT_EQ(got, want);
}

TEST(XmlFormat, ALongCommentTakesSeveralRuns) {
    // With its markers the comment is 2 * kMaxRunLength + 17 bytes, more than two runs of that
    // length hold, so three runs are expected.
    const std::string comment = "<!--" + std::string(2 * kMaxRunLength + 10, 'c') + "-->";
    const TFormattedXml r = FormatXml("<r>" + comment + "</r>");
    ASSERT_EQ(r.Runs.size(), 5u);  // <r>, the comment in three, </r>
    // The first comment run starts where the comment starts.
    EXPECT_EQ(r.Runs[1].Offset + 0, r.Text.find("<!--"));
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(r.Runs[i].Kind, TXmlRunKind::Comment);
    // The three runs together reach from the comment's first byte to its last.
    EXPECT_EQ(r.Runs[3].Offset + r.Runs[3].Length - r.Runs[1].Offset, comment.size());
}

std::string ManyUsers(size_t count) {
    // Each user element is 53 bytes plus its id digits; 20000 users make about 1.15 MB.
    std::string s = std::string(kDecl5) + "<Tessavo><Kullanicilar>";
    for (size_t i = 0; i < count; ++i)
        s += "<Kullanici id=\"" + std::to_string(i) + "\"><Ad>Kullan\xFD" "c\xFD</Ad><Rol/></Kullanici>";
    return s + "</Kullanicilar></Tessavo>";
}

TEST(XmlFormat, ProgressReachesTheEndAndCancelStops) {
    const std::string src = ManyUsers(20000);
    TFormatOptions opt;
    // 64 KB pieces split that source into some 18, and the test demands more than five progress
    // calls.
    opt.PieceBytes = 64 * 1024;
    std::vector<uint64_t> done;
    uint64_t total = 0;
    // total must stay the same on every call; done is kept to check it never falls and ends equal
    // to total.
    opt.Progress = [&](uint64_t d, uint64_t t) {
        if (total == 0) total = t;
        EXPECT_EQ(t, total);
        done.push_back(d);
    };
    const TFormattedXml whole = FormatXml(src, opt);
    EXPECT_EQ(whole.Stop, TFormatStop::None);
    ASSERT_GT(done.size(), 5u);
    EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
    // The reported total covers at least every source byte.
    EXPECT_GE(total, src.size());
    EXPECT_EQ(done.back(), total);

    std::atomic<bool> cancel{false};
    opt.Cancel = &cancel;
    size_t calls = 0;
    // Sets cancel during the second progress call; the run must then make no third call and hand
    // back no text and no runs.
    opt.Progress = [&](uint64_t, uint64_t) {
        if (++calls == 2) cancel = true;
    };
    const TFormattedXml r = FormatXml(src, opt);
    EXPECT_EQ(r.Stop, TFormatStop::Cancelled);
    EXPECT_TRUE(r.Text.empty());
    EXPECT_TRUE(r.Runs.empty());
    EXPECT_EQ(calls, 2u);
}

TEST(XmlFormat, SizeLimitLeavesTheRestAsItIs) {
    const std::string src = ManyUsers(2000);
    TFormatOptions opt;
    // Only 100 bytes above the source, while the line breaks and indents of 2000 users need tens
    // of thousands more, so the layout must stop.
    opt.MaxBytes = src.size() + 100;
    const TFormattedXml r = FormatXml(src, opt);
    EXPECT_EQ(r.Stop, TFormatStop::TooLarge);
    EXPECT_LE(r.Text.size(), opt.MaxBytes);
    EXPECT_GT(r.StopOffset, 0u);
    // The text after the laid-out part is the source from StopOffset on, byte for byte.
    EXPECT_EQ(r.Text.substr(r.Text.size() - (src.size() - r.StopOffset)), src.substr(r.StopOffset));
    ExpectSound(src, r);
}

TEST(XmlFormat, DeepNestingStaysWithinTheLimit) {
    std::string src;
    // At depth d a line is indented 2d spaces, so the opening tags of 100000 levels alone would
    // need about 10^10 bytes of indent, far past the 4 MiB limit set below.
    for (int i = 0; i < 100000; ++i) src += "<a>";
    for (int i = 0; i < 100000; ++i) src += "</a>";
    TFormatOptions opt;
    opt.MaxBytes = 4u << 20;
    const TFormattedXml r = FormatXml(src, opt);
    EXPECT_EQ(r.Stop, TFormatStop::TooLarge);
    EXPECT_LE(r.Text.size(), opt.MaxBytes);
    ExpectSound(src, r);
}

}  // namespace
