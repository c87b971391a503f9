// XPath over a reply's bytes: each match's exact bytes and position, names as
// written, namespaces, the reply's encoding, and the errors.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reply/format/XmlFormat.h"
#include "reply/query/ReplyQuery.h"

namespace {

// ISO-8859-9, CR LF breaks, a default namespace, both quote kinds, an entity,
// a comment, a CDATA section and a processing instruction.
const std::string kLatin5Reply =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>\r\n"
    "<Tessavo xmlns=\"urn:tessavo\">\r\n"
    "  <Sonuc kod=\"0\" dil='tr'>Tamam</Sonuc>\r\n"
    "  <Kullanici><KulID>1001</KulID><Ad>Ay\xFE" "e</Ad><Soyad>Y\xFDlmaz</Soyad></Kullanici>\r\n"
    "  <!-- iki kullan\xFD" "c\xFD -->\r\n"
    "  <Kullanici><KulID>1002</KulID><Ad>\xDDsmail &amp; O\xF0ul</Ad><Bos/></Kullanici>\r\n"
    "  <Not>?</Not><Veri><![CDATA[a<b]]></Veri><?isle devam?>\r\n"
    "</Tessavo>\r\n";

// The same document in UTF-8.
std::string Utf8Reply() {
    std::string s = kLatin5Reply;
    const std::pair<std::string, std::string> swaps[] = {
        {"ISO-8859-9", "UTF-8"}, {"\xFE", "\xC5\x9F"}, {"\xFD", "\xC4\xB1"}, {"\xDD", "\xC4\xB0"}, {"\xF0", "\xC4\x9F"}};
    for (const auto& [from, to] : swaps)
        for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
            s.replace(at, from.size(), to);
    return s;
}

struct Place {
    std::string bytes;  // the match's bytes, found in the source
    uint64_t line, column;
};

// Every match of each expression lies at its exact bytes, in document order,
// with its line and column (characters, so UTF-8 columns count letters).
TEST(ReplyQuery, MatchesLieAtTheirExactBytes) {
    struct Case {
        const char* expr;
        std::vector<Place> places;
    };
    const std::string k1 = "<Kullanici><KulID>1001</KulID><Ad>Ay\xFE" "e</Ad><Soyad>Y\xFDlmaz</Soyad></Kullanici>";
    const std::vector<Case> cases = {
        {"/Tessavo/Sonuc", {{"<Sonuc kod=\"0\" dil='tr'>Tamam</Sonuc>", 3, 3}}},
        {"//Kullanici", {{k1, 4, 3}, {"<Kullanici><KulID>1002</KulID><Ad>\xDDsmail &amp; O\xF0ul</Ad><Bos/></Kullanici>", 6, 3}}},
        {"//Ad", {{"<Ad>Ay\xFE" "e</Ad>", 4, 33}, {"<Ad>\xDDsmail &amp; O\xF0ul</Ad>", 6, 33}}},
        {"//Soyad", {{"<Soyad>Y\xFDlmaz</Soyad>", 4, 46}}},
        {"//Sonuc/@dil", {{"dil='tr'", 3, 18}}},
        {"//Sonuc/@*", {{"kod=\"0\"", 3, 10}, {"dil='tr'", 3, 18}}},
        {"//Ad/text()", {{"Ay\xFE" "e", 4, 37}, {"\xDDsmail &amp; O\xF0ul", 6, 37}}},
        {"//Bos", {{"<Bos/>", 6, 59}}},
        {"//comment()", {{"<!-- iki kullan\xFD" "c\xFD -->", 5, 3}}},
        {"//Veri/node()", {{"<![CDATA[a<b]]>", 7, 21}}},
        {"//processing-instruction()", {{"<?isle devam?>", 7, 43}}},
    };
    for (const bool utf8 : {false, true}) {
        const std::string source = utf8 ? Utf8Reply() : kLatin5Reply;
        TReplyDocument doc(source);
        ASSERT_TRUE(doc.WellFormed()) << doc.ParseError();
        EXPECT_EQ(doc.Encoding(), utf8 ? TTextEncoding::Utf8 : TTextEncoding::Latin5);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.expr) + (utf8 ? " (UTF-8)" : " (ISO-8859-9)"));
            const TQueryResult r = doc.Query(c.expr);
            ASSERT_TRUE(r.Ok) << r.Error;
            ASSERT_EQ(r.Type, TQueryType::NodeSet);
            const std::vector<Place>& want = c.places;
            ASSERT_EQ(r.Nodes.size(), want.size());
            EXPECT_EQ(r.NodeCount, want.size());
            size_t from = 0;
            for (size_t i = 0; i < want.size(); ++i) {
                // The expected bytes, in the source's encoding.
                std::string expected = want[i].bytes;
                if (utf8) expected = ReplyTextToUtf8(expected, TTextEncoding::Latin5);
                const size_t at = source.find(expected, from);
                ASSERT_NE(at, std::string::npos) << expected;
                from = at + 1;
                EXPECT_EQ(r.Nodes[i].Offset, at) << i;
                EXPECT_EQ(source.substr(r.Nodes[i].Offset, r.Nodes[i].Length), expected) << i;
                EXPECT_EQ(r.Nodes[i].Line, want[i].line) << i;
                EXPECT_EQ(r.Nodes[i].Column, want[i].column) << i;
            }
        }
    }
}

// Names as written (prefix included); a default namespace stops nothing;
// local-name() and name() work.
TEST(ReplyQuery, NamesMatchAsWrittenWithTheirPrefix) {
    const std::string soap =
        "<?xml version=\"1.0\"?>\n"
        "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">\n"
        "  <soap:Body><Yanit xmlns=\"urn:tessavo\"><Sonuc>Tamam</Sonuc><t:Ek xmlns:t=\"urn:t\">1</t:Ek></Yanit>"
        "</soap:Body>\n"
        "</soap:Envelope>\n";
    TReplyDocument doc(soap);
    ASSERT_TRUE(doc.WellFormed());
    struct Case {
        const char* expr;
        std::string value;  // the result as a string
    };
    const std::vector<Case> cases = {
        {"count(//soap:Body)", "1"},
        {"count(//Body)", "0"},
        {"count(//Sonuc)", "1"},
        {"string(/soap:Envelope/soap:Body/Yanit/Sonuc)", "Tamam"},
        {"count(//*[local-name()='Body'])", "1"},
        {"local-name(//soap:Body)", "Body"},
        {"name(//*[local-name()='Ek'])", "t:Ek"},
        {"count(//t:Ek)", "1"},
        {"boolean(//Hata)", "false"},
        {"count(//Sonuc) * 1.5", "1.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expr);
        const TQueryResult r = doc.Query(c.expr);
        ASSERT_TRUE(r.Ok) << r.Error;
        EXPECT_EQ(r.String, c.value);
    }
    const TQueryResult body = doc.Query("//soap:Body");
    ASSERT_EQ(body.Nodes.size(), 1u);
    ASSERT_EQ(body.Texts.size(), 1u);
    EXPECT_EQ(body.Texts[0].Name, "soap:Body");
    EXPECT_EQ(body.Texts[0].Short, "Tamam1");
}

// The reply's text is decoded to UTF-8, so Turkish letters of a literal
// compare in either encoding; a character ISO-8859-9 lacks matches nothing
// (not even a '?').
TEST(ReplyQuery, TurkishLiteralsCompareInTheRepliesEncoding) {
    for (const bool utf8 : {false, true}) {
        SCOPED_TRACE(utf8 ? "UTF-8" : "ISO-8859-9");
        TReplyDocument doc(utf8 ? Utf8Reply() : kLatin5Reply);
        auto text = [&](const char* expr) {
            const TQueryResult r = doc.Query(expr);
            EXPECT_TRUE(r.Ok) << expr << ": " << r.Error;
            return r.String;
        };
        EXPECT_EQ(text("string(//Kullanici[Ad='Ayşe']/KulID)"), "1001");
        EXPECT_EQ(text("string(//Kullanici[Soyad='Yılmaz']/Ad)"), "Ayşe");
        EXPECT_EQ(text("string(//Kullanici[contains(Ad, 'Oğul')]/KulID)"), "1002");
        EXPECT_EQ(text("string(//Kullanici[starts-with(Ad, 'İs')]/Ad)"), "İsmail & Oğul");
        EXPECT_EQ(text("count(//Not[.='€'])"), "0");
        EXPECT_EQ(text("count(//Not[.='?'])"), "1");
        const TQueryResult ad = doc.Query("//Ad");
        ASSERT_EQ(ad.Texts.size(), 2u);
        EXPECT_EQ(ad.Texts[0].Short, "Ayşe");
        EXPECT_EQ(ad.Texts[1].Short, "İsmail & Oğul");
    }
}

// An invalid expression gives the library's message and the character
// where it stopped; a reply that is not well-formed gives the parser's
// line and column.
TEST(ReplyQuery, ErrorsSayWhere) {
    TReplyDocument doc(kLatin5Reply);
    struct Case {
        const char* expr;
        size_t position;
    };
    for (const Case& c : std::vector<Case>{{"//Kullanici[", 12}, {"count(//Ad", 10}, {"//Ad[.='Ş'] +", 13}, {"", 0}}) {
        SCOPED_TRACE(c.expr);
        const TQueryResult r = doc.Query(c.expr);
        EXPECT_FALSE(r.Ok);
        EXPECT_FALSE(r.Error.Empty());
        EXPECT_EQ(r.ErrorPosition, c.position);
        size_t at = 99;
        EXPECT_EQ(XPathSyntaxError(c.expr, &at), r.Error);
        EXPECT_EQ(at, c.position);
    }
    EXPECT_TRUE(XPathSyntaxError("//Ad[.='Ş']", nullptr).Empty());
    // A chain of operators, or of nested brackets, too long to evaluate
    // within the stack is refused, not run.
    std::string chain = "1";
    for (int i = 0; i < 100000; ++i) chain += "+1";
    EXPECT_FALSE(XPathSyntaxError(chain, nullptr).Empty());
    EXPECT_FALSE(doc.Query(chain).Ok);
    EXPECT_FALSE(doc.Query(std::string(5000, '(') + "1" + std::string(5000, ')')).Ok);
    std::string unions = "//a";
    for (int i = 0; i < 300; ++i) unions += "|//a";
    EXPECT_FALSE(doc.Query(unions).Ok);
    std::string fine = "1";
    for (int i = 0; i < 100; ++i) fine += "+1";
    EXPECT_EQ(doc.Query(fine).String, "101");

    struct Broken {
        std::string source;
        uint64_t line, column;
    };
    const std::vector<Broken> broken = {
        {"<a>\r\n  <b>\r\n  </a>", 3, 5},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a>\xC5\x9F\xC5\x9F<</a>", 2, 7},
        // A byte that is not UTF-8 in a UTF-8 reply is the first error.
        {"<a>\xFE\xFE<</a>", 1, 4},
        {"", 1, 1},
    };
    for (const Broken& b : broken) {
        SCOPED_TRACE(b.source);
        TReplyDocument bad(b.source);
        EXPECT_FALSE(bad.WellFormed());
        EXPECT_FALSE(bad.ParseError().Empty());
        EXPECT_EQ(bad.ErrorLine(), b.line);
        EXPECT_EQ(bad.ErrorColumn(), b.column);
        const TQueryResult r = bad.Query("//a");
        EXPECT_FALSE(r.Ok);
        EXPECT_EQ(r.Error, NotWellFormedText(bad));
    }
}

// A node set's count stays whole when fewer nodes are asked for; the first
// node's string value is whole too, while each node's is shortened.
TEST(ReplyQuery, NodeLimitAndShortValues) {
    std::string doc = "<r>";
    for (int i = 0; i < 50; ++i) doc += "<k>" + std::to_string(i) + "</k>";
    doc += "<uzun>" + std::string(500, 'x') + "\n\n  y</uzun></r>";
    TReplyDocument d(doc);
    const TQueryResult k = d.Query("//k", 5, 2);
    EXPECT_EQ(k.NodeCount, 50u);
    EXPECT_EQ(k.Nodes.size(), 5u);
    ASSERT_EQ(k.Texts.size(), 2u);
    EXPECT_EQ(k.Texts[1].Short, "1");
    EXPECT_EQ(k.Nodes[4].Offset, doc.find("<k>4</k>"));
    EXPECT_EQ(k.String, "0");
    const TQueryResult u = d.Query("//uzun");
    ASSERT_EQ(u.Nodes.size(), 1u);
    EXPECT_EQ(u.String.size(), 505u);
    EXPECT_EQ(u.Texts[0].Short, std::string(kQueryShortChars, 'x') + "...");
}

// The formatted view's text holds the reply's nodes with other whitespace
// between markup: each node of a result is found at its place there, also
// where the whitespace would change a position ("node()[1]").
TEST(ReplyQuery, NodesCorrespondInTheFormattedText) {
    const std::string raw =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?><r a=\"1\"><b>x</b><!--c--><c><d/> <e>y z</e></c>"
        "<f> </f><g>t<h/>u</g></r>";
    const TFormattedXml f = FormatXml(raw);
    ASSERT_EQ(f.Stop, TFormatStop::None);
    ASSERT_NE(f.Text, raw);
    const TReplyDocument a(raw), b(f.Text);
    struct Case {
        const char* expr;
        std::vector<std::string> bytes;  // of each node in the formatted text
    };
    const std::vector<Case> cases = {
        {"/r/node()[1]", {"<b>x</b>"}},
        {"/r/node()[2]", {"<!--c-->"}},
        {"//c/node()", {"<d/>", "", "<e>y z</e>"}},  // the blank between d and e is laid out anew
        {"//text()", {"x", "", "y z", " ", "t", "u"}},
        {"//@a", {"a=\"1\""}},
        {"//f", {"<f> </f>"}},
        {"//g/node()", {"t", "<h/>", "u"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expr);
        const TQueryResult r = a.Query(c.expr);
        ASSERT_TRUE(r.Ok) << r.Error;
        const std::vector<TQueryNode> shown = b.Corresponding(a, r.Nodes);
        ASSERT_EQ(shown.size(), c.bytes.size());
        for (size_t i = 0; i < shown.size(); ++i)
            EXPECT_EQ(f.Text.substr(shown[i].Offset, shown[i].Length), c.bytes[i]) << i;
    }
}

}  // namespace
