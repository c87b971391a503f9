// The reply's tree from the project's own parser against the one expat
// builds: the same verdict for every reply, and where the fast parser takes
// a reply, the same nodes, extents, names and values. Also on many small
// mutations of replies, so that no broken reply slips past the fast parser.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "reply/query/ReplyTree.h"

namespace {

std::string Dump(const TReplyTree& t) {
    std::string s;
    for (uint32_t i = 0; i < t.Size(); ++i) {
        const TTreeNode& n = t.Node(i);
        uint64_t b = n.Begin, l = n.Length;
        if (n.Kind == TTreeKind::Attribute || n.Kind == TTreeKind::Namespace) t.AttributeExtent(i, b, l);
        std::string v;
        t.AppendValue(i, v);
        s += std::to_string(static_cast<int>(n.Kind)) + " p" + std::to_string(n.Parent) + " e" +
             std::to_string(n.End) + " @" + std::to_string(b) + "+" + std::to_string(l) + " " +
             (n.Kind == TTreeKind::Text || n.Kind == TTreeKind::Comment || n.Kind == TTreeKind::Document
                  ? std::string()
                  : t.Name(n.Name)) +
             " [" + v + "]\n";
    }
    return s;
}

// Both parsers over one reply; true when the fast one took it.
bool Same(const std::string& doc) {
    auto source = std::make_shared<const std::string>(doc);
    const TReplyTree fast(source);
    const TReplyTree expat(source, TTreeParser::Expat);
    EXPECT_EQ(fast.Verdict().WellFormed, expat.Verdict().WellFormed) << doc;
    if (fast.ByExpat()) return false;
    EXPECT_TRUE(expat.Verdict().WellFormed) << "the fast parser took a reply expat refuses: " << doc;
    EXPECT_EQ(Dump(fast), Dump(expat)) << doc;
    return true;
}

const std::vector<std::string>& Replies() {
    static const std::vector<std::string> docs = {
        "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>\r\n<Tessavo xmlns=\"urn:tessavo\">\r\n"
        "  <Sonuc kod=\"0\" dil='tr'>Tamam</Sonuc>\r\n"
        "  <Kullanici><KulID>1001</KulID><Ad>Ay\xFE" "e</Ad><Soyad>Y\xFDlmaz</Soyad></Kullanici>\r\n"
        "  <!-- iki kullan\xFD" "c\xFD -->\r\n"
        "  <Kullanici><KulID>1002</KulID><Ad>\xDDsmail &amp; O\xF0ul</Ad><Bos/></Kullanici>\r\n"
        "  <Not>?</Not><Veri><![CDATA[a<b]]></Veri><?isle devam?>\r\n"
        "</Tessavo>\r\n",
        "<?xml version='1.0' encoding='UTF-8'?>\n<r a=\"x&#10;y\tz\r\nw\" b='&lt;&#x15F;'>t&amp;u<![CDATA[\r\nv]]>w"
        "<c\xC4\xB1 \xC3\xB6=\"\xC5\x9F\"/><!--\r\nc--><?p \r\nd ?>\r\n</r>",
        "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
        "<t:Yanit xmlns:t=\"urn:t\" t:kod=\"0\" xmlns=\"urn:d\"><t:Sonuc>Tamam</t:Sonuc><Ek xmlns=''/></t:Yanit>"
        "</soap:Body></soap:Envelope>",
        "<?xml version=\"1.0\" encoding=\"windows-1254\"?><r>\x80 \xFE\xF0\xFD</r>",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r a='\xE9'>\xFE\xF0\xFD\xE9</r>",
        "<?xml version=\"1.0\" encoding=\"US-ASCII\"?><r>abc &#351;</r>",
        "\xEF\xBB\xBF<r><a>1</a>\n<b>2</b></r>\n<!--t-->",
        "<r xml:lang='tr' xmlns:a='u' a:x='1' x='2'><a:b/></r>",
        "<r>]</r>",
        "<r>]]</r>",
        "<r>a]b]]c</r>",
        "<a><b><c/></b><b/></a>",
    };
    return docs;
}

TEST(ReplyTree, BothParsersAgreeOnReplies) {
    for (const std::string& doc : Replies()) EXPECT_TRUE(Same(doc)) << "the fast parser declined: " << doc;
}

// Bytes changed, removed and doubled at random places (a fixed seed, a fixed
// count): whatever comes out, both parsers agree on it.
TEST(ReplyTree, BothParsersAgreeOnMutations) {
    std::mt19937 random(26);
    const std::string alphabet = "<>/=\"'&;#x![]-?: \t\r\nab\x01\x80\xC4\xB1\xFE\xFF";
    size_t takenByFast = 0, total = 0;
    for (const std::string& doc : Replies()) {
        for (int round = 0; round < 1500; ++round) {
            std::string m = doc;
            const int edits = 1 + static_cast<int>(random() % 3);
            for (int k = 0; k < edits && !m.empty(); ++k) {
                const size_t at = random() % m.size();
                switch (random() % 3) {
                    case 0: m[at] = alphabet[random() % alphabet.size()]; break;
                    case 1: m.erase(at, 1 + random() % 3); break;
                    default: m.insert(at, m.substr(at, 1 + random() % 4)); break;
                }
            }
            takenByFast += Same(m);
            ++total;
        }
    }
    // Most mutations break a reply; some keep it well-formed.
    EXPECT_GT(takenByFast, total / 100);
}

// Values of the tree: text as the data model has it.
TEST(ReplyTree, ValuesAreDecodedText) {
    const std::string doc =
        "<?xml version='1.0' encoding='ISO-8859-9'?>\r\n<r a=\"x&#10;y\tz\r\nw\">\xFE&#351;&lt;<![CDATA[&amp;\r\n]]>\r\n</r>";
    for (const TTreeParser parser : {TTreeParser::Any, TTreeParser::Expat}) {
        const TReplyTree t(std::make_shared<const std::string>(doc), parser);
        ASSERT_TRUE(t.Verdict().WellFormed);
        EXPECT_EQ(t.ByExpat(), parser == TTreeParser::Expat);
        ASSERT_EQ(t.Size(), 4u);
        EXPECT_EQ(t.Name(t.Node(1).Name), "r");
        std::string a, text;
        t.AppendValue(2, a);
        t.AppendValue(3, text);
        EXPECT_EQ(a, "x\ny z w");
        EXPECT_EQ(text, "\xC5\x9F\xC5\x9F<&amp;\n\n");
        EXPECT_EQ(t.StringValue(0), text);
    }
}

// A reply never makes the parser read a file or a URL, and entities that
// multiply their text stop at the amplification limit instead of filling
// the memory.
TEST(ReplyTree, NoExternalEntityAndNoAmplification) {
    const std::vector<std::string> outside = {
        "<!DOCTYPE r [<!ENTITY e SYSTEM \"file:///etc/hostname\">]><r>[&e;]</r>",
        "<!DOCTYPE r SYSTEM \"file:///etc/hostname\"><r>[]</r>",
        "<!DOCTYPE r [<!ENTITY % p SYSTEM \"http://127.0.0.1:9/x.dtd\"> %p;]><r>[]</r>",
    };
    for (const std::string& doc : outside) {
        SCOPED_TRACE(doc);
        const TReplyTree t(std::make_shared<const std::string>(doc));
        ASSERT_TRUE(t.Verdict().WellFormed) << t.Verdict().Message;
        EXPECT_EQ(t.StringValue(0), "[]");
    }
    std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n<!ENTITY a0 \"hahahahahahahahahaha\">\n";
    for (int i = 1; i < 10; ++i)
        laughs += "<!ENTITY a" + std::to_string(i) + " \"" +
                  [&] {
                      std::string r;
                      for (int k = 0; k < 10; ++k) r += "&a" + std::to_string(i - 1) + ";";
                      return r;
                  }() +
                  "\">\n";
    laughs += "]>\n<r>&a9;</r>";
    const TReplyTree t(std::make_shared<const std::string>(laughs));
    EXPECT_FALSE(t.Verdict().WellFormed);
    EXPECT_NE(t.Verdict().Message.English().find("amplification"), std::string::npos) << t.Verdict().Message;
}

}  // namespace
