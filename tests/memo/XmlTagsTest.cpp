// The tag at the caret and its partner, and the element open at a place:
// a table of cases with checkpoints of every spacing, the budget, and
// partners checked both ways on long random texts.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "editor/text/XmlTags.h"

namespace {

using R = TXmlMatchResult;

// One row: a text, a caret offset and the expected result, with the tag and its partner as
// half-open byte ranges; fields that a result does not use stay 0.
struct TMatchCase {
    const char* Name;
    std::string Text;
    size_t Caret;
    R Result;
    size_t TagStart, TagEnd;          // for all but NotInTag
    size_t PartnerStart, PartnerEnd;  // for Found
};

// The start tag is 6 + 1000 + 2 = 1008 bytes, so it spans [0, 1008) and "</a>" spans [1008, 1012);
// its value holds many checkpoints of the small strides.
const size_t kLongValue = 1000;
std::string LongValue() { return "<a b=\"" + std::string(kLongValue, 'x') + "\"></a>"; }

const std::vector<TMatchCase>& Cases() {
    // A caret counts as in a tag from before its '<' to after its '>', and between two tags the
    // later one wins. A '<' ends an unclosed tag, so in "<a b</a>" the start tag is [0, 4) and
    // still has "</a>" as its partner.
    static const std::vector<TMatchCase> cases = {
        {"start tag", "<a></a>", 1, R::Found, 0, 3, 3, 7},
        {"end tag", "<a></a>", 5, R::Found, 3, 7, 0, 3},
        {"caret before '<'", "<a></a>", 0, R::Found, 0, 3, 3, 7},
        {"caret between two tags takes the one after", "<a></a>", 3, R::Found, 3, 7, 0, 3},
        {"caret after '>'", "<a></a>", 7, R::Found, 3, 7, 0, 3},
        {"nested, outer start", "<a><a></a></a>", 0, R::Found, 0, 3, 10, 14},
        {"nested, inner start", "<a><a></a></a>", 4, R::Found, 3, 6, 6, 10},
        {"nested, inner end", "<a><a></a></a>", 8, R::Found, 6, 10, 3, 6},
        {"nested, outer end", "<a><a></a></a>", 12, R::Found, 10, 14, 0, 3},
        {"children between", "<a><b/><c>t</c></a>", 1, R::Found, 0, 3, 15, 19},
        {"attributes", "<a x=\"1\" y='2'>t</a >", 2, R::Found, 0, 15, 16, 21},
        {"on one line with others", "<x>1</x><y>2</y>", 9, R::Found, 8, 11, 12, 16},
        {"self-closing", "<a><b/></a>", 4, R::SelfClosing, 3, 7, 0, 0},
        {"self-closing with a blank", "<b />", 2, R::SelfClosing, 0, 5, 0, 0},
        {"mismatched inside", "<a><b></a></b>", 0, R::NoPartner, 0, 3, 0, 0},
        {"mismatched inside, from the end", "<a><b></a></b>", 11, R::NoPartner, 10, 14, 0, 0},
        {"partner of another name", "<a></b>", 0, R::NoPartner, 0, 3, 0, 0},
        {"prefixes differ", "<p:a></p:b>", 0, R::NoPartner, 0, 5, 0, 0},
        {"not closed", "<a><b></b>", 1, R::NoPartner, 0, 3, 0, 0},
        {"end tag without a start", "t</a>", 2, R::NoPartner, 1, 5, 0, 0},
        {"end tag without a name", "<a></>", 4, R::NoPartner, 3, 6, 0, 0},
        {"in text", "<a>xx</a>", 4, R::NotInTag, 0, 0, 0, 0},
        {"in a comment", "<a><!-- <a> --></a>", 9, R::NotInTag, 0, 0, 0, 0},
        {"in CDATA", "<a><![CDATA[</a>]]></a>", 13, R::NotInTag, 0, 0, 0, 0},
        {"in the declaration", "<?xml version=\"1.0\"?><a/>", 3, R::NotInTag, 0, 0, 0, 0},
        {"tags in comments, CDATA, PIs and values are skipped",
         "<a><!-- </a> --><![CDATA[</a>]]><?p </a>?><b c=\"x>y\" d='/>'/></a>", 1, R::Found, 0, 3, 61, 65},
        {"the same, backwards", "<a><!-- <a> --><![CDATA[<a>]]><?p <a>?><b c=\">\"/></a>", 51, R::Found, 49, 53, 0, 3},
        {"a '<' in a value cuts its tag", "<a><b c=\"<\"/></a>", 14, R::NoPartner, 13, 17, 0, 0},
        {"values with '>' backwards", "<a><b c=\"x>y\" d='/>'/></a>", 24, R::Found, 22, 26, 0, 3},
        {"'>' in a value of the tag itself", "<a b=\"x>y\"></a>", 7, R::Found, 0, 11, 11, 15},
        {"unterminated at the end", "<a><b", 4, R::NoPartner, 3, 5, 0, 0},
        {"an end tag the text ends in is no partner", "<e></e", 0, R::NoPartner, 0, 3, 0, 0},
        {"nor has one", "<e></e", 4, R::NoPartner, 3, 6, 0, 0},
        {"cut by '<'", "<a <b></b>", 1, R::NoPartner, 0, 3, 0, 0},
        {"the tag after the cut", "<a <b></b>", 3, R::Found, 3, 6, 6, 10},
        {"a tag cut by its partner", "<a b</a>", 1, R::Found, 0, 4, 4, 8},
        {"and back", "<a b</a>", 5, R::Found, 4, 8, 0, 4},
        {"ISO-8859-9 names", "<\xDE" "ehir>x</\xDE" "ehir>", 2, R::Found, 0, 7, 8, 16},
        {"UTF-8 names", "<\xC5\x9E" "ehir>x</\xC5\x9E" "ehir>", 13, R::Found, 9, 18, 0, 8},
        {"a tag longer than many checkpoints", LongValue(), 500, R::Found, 0, kLongValue + 8, kLongValue + 8,
         kLongValue + 12},
        {"its partner, backwards over it", LongValue(), kLongValue + 10, R::Found, kLongValue + 8, kLongValue + 12, 0,
         kLongValue + 8},
    };
    return cases;
}

// 100 "<e>" fill [0, 300), "<e/>" is [300, 304) and the first "</e>" is [304, 308), which the deep
// cases below use.
std::string Deep() {
    std::string s;
    for (int i = 0; i < 100; ++i) s += "<e>";
    s += "<e/>";
    for (int i = 0; i < 100; ++i) s += "</e>";
    return s;
}

// Fresh checkpoints for every call, so nothing found for one case or stride helps the next.
void ExpectCase(const TMatchCase& c, size_t stride) {
    const TXmlText t = TXmlText::Of(c.Text);
    TXmlCheckpoints cp(stride);
    const TXmlMatch m = XmlMatchTag(t, cp, c.Caret);
    SCOPED_TRACE(std::string(c.Name) + ", stride " + std::to_string(stride));
    // Compared as ints so that a failure prints plain numbers.
    ASSERT_EQ(static_cast<int>(m.Result), static_cast<int>(c.Result));
    if (c.Result == R::NotInTag) return;
    EXPECT_EQ(m.Tag.Start, c.TagStart);
    EXPECT_EQ(m.Tag.End, c.TagEnd);
    if (c.Result != R::Found) return;
    EXPECT_EQ(m.Partner.Start, c.PartnerStart);
    EXPECT_EQ(m.Partner.End, c.PartnerEnd);
    // The element runs from the earlier tag to the later one, whichever of them the caret was in.
    EXPECT_EQ(m.ElementStart(), std::min(c.TagStart, c.PartnerStart));
    EXPECT_EQ(m.ElementEnd(), std::max(c.TagEnd, c.PartnerEnd));
    // And back from the partner.
    TXmlCheckpoints back(stride);
    const TXmlMatch b = XmlMatchTag(t, back, c.PartnerStart + 1);
    ASSERT_EQ(static_cast<int>(b.Result), static_cast<int>(R::Found));
    EXPECT_EQ(b.Partner.Start, c.TagStart);
}

}  // namespace

TEST(XmlMatchTag, Cases) {
    // The strides run from a checkpoint at every byte up to 8192, which is longer than every table
    // text.
    for (size_t stride : {1, 2, 3, 7, 64, 8192})
        for (const TMatchCase& c : Cases()) ExpectCase(c, stride);
    const std::string deep = Deep();
    for (size_t stride : {1, 5, 8192}) {
        ExpectCase({"deep, outermost", deep, 0, R::Found, 0, 3, deep.size() - 4, deep.size()}, stride);
        ExpectCase({"deep, innermost", deep, 301, R::SelfClosing, 300, 304, 0, 0}, stride);
        // 298 lies in the hundredth "<e>", [297, 300), whose partner is the first "</e>".
        ExpectCase({"deep, the one around it", deep, 298, R::Found, 297, 300, 304, 308}, stride);
    }
}

// Every place of a text: the caret is in a tag exactly from before its '<'
// to after its '>'.
TEST(XmlMatchTag, CaretInTagExactlyOverItsExtent) {
    // The start tag '<a b="1">' is [1, 10), "<!--c-->" is [11, 19) and "</a>" is [19, 23). Carets
    // 11 to 18, around and inside the comment, and carets 0 and 24 outside give NotInTag.
    const std::string text = "t<a b=\"1\">x<!--c--></a>y";
    const TXmlText t = TXmlText::Of(text);
    for (size_t caret = 0; caret <= text.size(); ++caret) {
        TXmlCheckpoints cp(3);
        const TXmlMatch m = XmlMatchTag(t, cp, caret);
        const bool inStart = caret >= 1 && caret <= 10;  // <a b="1"> is 1..10
        const bool inEnd = caret >= 19 && caret <= 23;   // </a> is 19..23
        EXPECT_EQ(m.Result != R::NotInTag, inStart || inEnd) << caret;
        // Carets 10 and 19 each touch only one tag, so for every caret in a tag, that tag is the
        // one reported.
        if (inEnd && caret > 10) {
            EXPECT_EQ(m.Tag.Start, 19u) << caret;
        }
        if (inStart && caret < 19) {
            EXPECT_EQ(m.Tag.Start, 1u) << caret;
        }
    }
}

// 20000 repeats of a 15-byte record put 300000 bytes between "<r>" and "</r>", far beyond a budget
// of 1000, so both directions stop. The same checkpoints then reach the partner when no budget is
// given.
TEST(XmlMatchTag, BudgetAndCancel) {
    std::string text = "<r>";
    for (int i = 0; i < 20000; ++i) text += "<k><a>1</a></k>";
    text += "</r>";
    const TXmlText t = TXmlText::Of(text);
    {
        TXmlCheckpoints cp;
        EXPECT_EQ(XmlMatchTag(t, cp, 1, {1000, nullptr}).Result, R::Stopped);
        EXPECT_EQ(XmlMatchTag(t, cp, 1).Result, R::Found);
    }
    {
        TXmlCheckpoints cp;
        EXPECT_EQ(XmlMatchTag(t, cp, text.size() - 1, {1000, nullptr}).Result, R::Stopped);
        const TXmlMatch m = XmlMatchTag(t, cp, text.size() - 1);
        EXPECT_EQ(m.Result, R::Found);
        EXPECT_EQ(m.Partner.Start, 0u);
    }
    // The cancel flag is already set and the budget is the largest size_t, so the stop comes from
    // the flag alone.
    std::atomic<bool> cancel{true};
    TXmlCheckpoints cp;
    EXPECT_EQ(XmlMatchTag(t, cp, 1, {static_cast<size_t>(-1), &cancel}).Result, R::Stopped);
}

// Random well-nested texts with comments, CDATA and values holding tags or
// '>': from every start tag the partner is its end tag and back, whatever
// the checkpoints' spacing.
TEST(XmlMatchTag, RandomNestedTextsBothWays) {
    // Each of 400 steps does one of three things: it opens a tag (k 0-1, under 30 open), closes
    // the innermost open one (k 2-3, or k 0-1 with 30 open), or appends filler. pairs keeps every
    // closed pair.
    for (unsigned seed = 1; seed <= 12; ++seed) {
        std::mt19937 rng(seed);
        std::string s;
        struct TPair {
            size_t Start, End;
        };
        std::vector<std::pair<size_t, size_t>> starts;  // (start, end of tag) of the open ones
        std::vector<std::pair<TPair, TPair>> pairs;
        static const char* kNames[] = {"a", "b", "Kayit", ("\xDE" "ehir"), "p:q"};
        // Fillers hold "<a>", "</a>" and "/>" only in comments, CDATA, PIs and values, or are
        // whole self-closing elements, so they never change the nesting.
        static const char* kFiller[] = {"text", "<!-- <a> </b> -->", "<![CDATA[</a>]]>", "<?pi </a>?>", "&amp;",
                                        "<e f=\"/>\"/>", "\r\n  ", "<g h='>'/>"};
        for (int op = 0; op < 400; ++op) {
            const unsigned k = rng() % 6;
            if (k < 2 && starts.size() < 30) {
                const size_t at = s.size();
                // A value with '>' inside the start tag, which matching must skip.
                s += "<" + std::string(kNames[rng() % 5]) + (rng() % 2 ? " x=\"1>2\"" : "") + ">";
                starts.push_back({at, s.size()});
            } else if (k < 4 && !starts.empty()) {
                const auto [st, en] = starts.back();
                starts.pop_back();
                // A name holds no blank or '>', so the first of these after '<' ends it; the end
                // tag copies the name's bytes, multibyte ones included.
                const size_t nameEnd = s.find_first_of(" >", st + 1);
                const size_t at = s.size();
                s += "</" + s.substr(st + 1, nameEnd - st - 1) + ">";
                pairs.push_back({{st, en}, {at, s.size()}});
            } else {
                s += kFiller[rng() % 8];
            }
        }
        const TXmlText t = TXmlText::Of(s);
        for (size_t stride : {7, 100, 8192}) {
            TXmlCheckpoints cp(stride);
            for (const auto& [open, close] : pairs) {
                const TXmlMatch f = XmlMatchTag(t, cp, open.Start + 1);
                ASSERT_EQ(f.Result, R::Found) << seed << " " << open.Start;
                ASSERT_EQ(f.Partner.Start, close.Start);
                ASSERT_EQ(f.Partner.End, close.End);
                const TXmlMatch b = XmlMatchTag(t, cp, close.Start + 1);
                ASSERT_EQ(b.Result, R::Found) << seed << " " << close.Start;
                ASSERT_EQ(b.Partner.Start, open.Start);
                ASSERT_EQ(b.Partner.End, open.End);
            }
            // Tags still open at the end have no end tag, so they give NoPartner from just before
            // their '<'.
            for (const auto& [st, en] : starts) {
                (void)en;
                EXPECT_EQ(XmlMatchTag(t, cp, st).Result, R::NoPartner);
            }
        }
    }
}

namespace {

// Gives the innermost open element's name at the end of text, as the byte range XmlOpenElementAt
// returns, or "(none)" when it returns false.
std::string OpenAt(const std::string& text, size_t stride = 4) {
    const TXmlText t = TXmlText::Of(text);
    TXmlCheckpoints cp(stride);
    size_t ns = 0, ne = 0;
    if (!XmlOpenElementAt(t, cp, text.size(), {}, &ns, &ne)) return "(none)";
    return text.substr(ns, ne - ns);
}

}  // namespace

TEST(XmlOpenElementAt, InnermostOpenElementByDepth) {
    EXPECT_EQ(OpenAt("<a>"), "a");
    EXPECT_EQ(OpenAt("<a><b>"), "b");
    EXPECT_EQ(OpenAt("<a><b></b>"), "a");
    EXPECT_EQ(OpenAt("<a><b/>"), "a");
    EXPECT_EQ(OpenAt("<a></a>"), "(none)");
    EXPECT_EQ(OpenAt(""), "(none)");
    // "</c>" closes b by depth alone, which leaves a open.
    EXPECT_EQ(OpenAt("<a><b></c>"), "a");  // as one types: by depth, names aside
    EXPECT_EQ(OpenAt("<a x=\"<b>\">"), "b") << "a '<' cuts the value: <b> is a tag, and open";
    EXPECT_EQ(OpenAt("<a><!-- <b> --><![CDATA[<c>]]><?p <d>?>"), "a");
    EXPECT_EQ(OpenAt("<a><b"), "a") << "a tag not ended yet is not open";
    // Several lines with CRLF and indentation: Eposta is closed, so Oturum is the innermost open
    // element.
    EXPECT_EQ(OpenAt("<?xml version=\"1.0\"?>\r\n<Tessavo>\r\n  <Oturum>\r\n    <Eposta>x</Eposta>\r\n  "), "Oturum");
    std::string deep;
    // 500 tags open, e0 to e499, and 490 close from e499 down to e10, which leaves e9 innermost;
    // this is checked with dense and sparse checkpoints.
    for (int i = 0; i < 500; ++i) deep += "<e" + std::to_string(i) + ">";
    for (int i = 499; i >= 10; --i) deep += "</e" + std::to_string(i) + ">";
    EXPECT_EQ(OpenAt(deep, 3), "e9");
    EXPECT_EQ(OpenAt(deep, 8192), "e9");
}
