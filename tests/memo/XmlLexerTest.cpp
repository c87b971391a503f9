// The lexer of the panes' XML: each construct and its malformed forms, in
// ISO-8859-9 and UTF-8, lexed whole, stopped and resumed at every byte,
// across the gap of the buffer and through checkpoints of every spacing;
// and the checkpoints over edits, against lexing the new text from scratch.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "editor/text/MemoText.h"
#include "tests/memo/XmlKinds.h"
#include "editor/text/XmlLexer.h"

namespace {

struct TLexCase {
    const char* Name;
    std::string Text;
    std::string Kinds;
};

std::string Rep(char c, size_t n) { return std::string(n, c); }

const std::vector<TLexCase>& Cases() {
    static const std::vector<TLexCase> cases = {
        // Tags and attributes.
        {"start tag", "<a>", "MEM"},
        {"attribute", "<a b=\"c\">", "MEMAMVVVM"},
        {"single quotes, empty element", "<a b='c'/>", "MEMAMVVVMM"},
        {"end tag with a blank", "</a >", "MMEMM"},
        {"name characters", "<a:b-c.d>", "M" + Rep('E', 7) + "M"},
        {"underscore starts a name", "<_a>", "MEEM"},
        {"blanks around =", "<a b = \"c\" >", "MEMAMMMVVVMM"},
        {"no blank between attributes", "<a b=\"1\"c=\"2\">", "MEMAMVVVAMVVVM"},
        {"line break in a tag", "<a\r\n  b=\"1\">", "MEMMMMAMVVVM"},
        {"element with text", "<a>text</a>", "MEMTTTTMMEM"},
        {"'>' inside a value", "<a b=\"x>\"/>", "MEMAMVVVVMM"},
        // References.
        {"entity reference", "x &amp; y", "TTRRRRRTT"},
        {"character references", "&#38;&#x26;", Rep('R', 11)},
        {"references in text", "<a>&lt;&gt;</a>", "MEMRRRRRRRRMMEM"},
        {"reference in a value", "<a b=\"x&amp;y\">", "MEMAMVVRRRRRVVM"},
        {"longest reference", "&" + Rep('a', 38) + ";", Rep('R', 40)},
        // Comments, CDATA, processing instructions, declarations.
        {"comment", "<!-- a -->", Rep('C', 10)},
        {"tags in a comment", "<!--<a>-->", Rep('C', 10)},
        {"'>' right after the opener", "<!-->x-->y", Rep('C', 9) + "T"},
        {"empty comment", "<!---->", Rep('C', 7)},
        {"CDATA", "<![CDATA[<a>&x;]]>", Rep('D', 18)},
        {"CDATA ending in ]]]>", "<![CDATA[x]]]>y", Rep('D', 14) + "T"},
        {"XML declaration", "<?xml version=\"1.0\"?>", Rep('X', 21)},
        {"short declaration", "<?xml?>", Rep('X', 7)},
        {"declaration with a TAB", "<?xml\tversion='1'?>", Rep('X', 19)},
        {"PI named xml-...", "<?xml-stylesheet href=\"a\"?>", Rep('P', 27)},
        {"PI with ? and > inside", "<?pi ?x>?>t", Rep('P', 10) + "T"},
        {"DOCTYPE with a subset", "<!DOCTYPE a [<!ENTITY e \"x>\">]><a/>", Rep('Y', 31) + "MEMM"},
        {"comment in the subset", "<!DOCTYPE a [<!-- it's -->]><a/>", Rep('Y', 28) + "MEMM"},
        {"DOCTYPE with a quoted ]>", "<!DOCTYPE a SYSTEM 'x]>'><a/>", Rep('Y', 25) + "MEMM"},
        {"other declaration", "<!foo>", Rep('Y', 6)},
        {"line breaks in text", "a\r\nb", "TTTT"},
        {"]]> in text", "a]]>b", "TTTTT"},
        // Malformed.
        {"'&' opening nothing", "a & b", "TTITT"},
        {"&# without digits", "&#;", "ITT"},
        {"&#x without digits", "&#x;", "ITTT"},
        {"&#x with a non-hex digit", "&#xG;", "ITTTT"},
        {"reference without ';' at the end", "&amp", "ITTT"},
        {"reference too long", "&" + Rep('a', 39) + ";", "I" + Rep('T', 40)},
        {"'&' in a value", "<a b=\"&\">", "MEMAMVIVM"},
        {"unterminated comment", "<!-- a --", Rep('C', 9)},
        {"<!---> does not end a comment", "<!--->", Rep('C', 6)},
        {"PI without a target", "<?>x?>", Rep('P', 6)},
        {"unterminated value cut by '<'", "<a b=\"c><d>", "MEMAMVVVMEM"},
        {"unterminated tag cut by '<'", "<a <b>", "MEMMEM"},
        {"comment cutting a tag", "<a <!-- x -->>", "MEM" + Rep('C', 10) + "T"},
        {"attribute without a value", "<a b>", "MEMAM"},
        {"value without quotes", "<a b=c>", "MEMAMIM"},
        {"value without a name", "<a \"x\">", "MEMVVVM"},
        {"'<' and a blank", "< a>", "ITTT"},
        {"'<' at the end", "a<", "TI"},
        {"'<' alone", "<", "I"},
        {"'<' and a digit", "<1a>", "ITTT"},
        {"tag at the end", "<a", "ME"},
        {"'/' inside a start tag", "<a/b>", "MEIAM"},
        {"'/' and a blank", "<a/ >", "MEIMM"},
        {"'/' after a value", "<a b=\"c\"/x>", "MEMAMVVVIAM"},
        {"attribute in an end tag", "</a b>", "MMEMIM"},
        {"unterminated DOCTYPE cut by '<'", "<!DOCTYPE a<b>", Rep('Y', 11) + "MEM"},
        {"declaration opener at the end", "<!-", "YYY"},
        {"CDATA opener cut short", "<![CDAT", Rep('Y', 7)},
        {"CDATA opener at the end", "<![CDATA[", Rep('D', 9)},
        {"PI opener at the end", "<?", "PP"},
        {"declaration at the end", "<?xml", Rep('X', 5)},
        // ISO-8859-9 and UTF-8: one byte, one character; names take any
        // letter of the one and any sequence of the other.
        {"ISO-8859-9 names and text", "<\xDE" "ehir ad=\"\xDD\">\xF0</\xDE" "ehir>", "MEEEEEMAAMVVVMTMMEEEEEM"},
        {"UTF-8 names and text", "<\xC5\x9E" "ehir>\xC4\x9F</\xC5\x9E" "ehir>", "MEEEEEEMTTMMEEEEEEM"},
        {"UTF-8 continuation byte starts no name", "<\x9E" "a>", "ITTT"},
    };
    return cases;
}

std::string LettersFrom(const TXmlText& t, size_t from, size_t to, TXmlLexState s) {
    std::vector<TXmlSpan> spans;
    XmlSpans(t, from, to, s, spans);
    return Letters(spans, from, to - from);
}

}  // namespace

TEST(XmlLexer, EachConstructHasItsKinds) {
    for (const TLexCase& c : Cases()) {
        ASSERT_EQ(c.Text.size(), c.Kinds.size()) << c.Name;
        EXPECT_EQ(LexLetters(c.Text), c.Kinds) << c.Name;
    }
}

// Stopped after any byte (and after any two) and resumed from the state it
// gave, the lexer sorts every byte as in one go.
TEST(XmlLexer, ResumedAtAnyByteLexesAlike) {
    for (const TLexCase& c : Cases()) {
        const TXmlText t = TXmlText::Of(c.Text);
        const size_t n = c.Text.size();
        for (size_t p = 0; p <= n; ++p) {
            const TXmlLexState at = XmlAdvance(t, 0, p, TXmlLexState{});
            ASSERT_EQ(LettersFrom(t, 0, p, TXmlLexState{}) + LettersFrom(t, p, n, at), c.Kinds) << c.Name << " at " << p;
            for (size_t q = p; q <= n; ++q) {
                const TXmlLexState atQ = XmlAdvance(t, p, q, at);
                ASSERT_EQ(atQ, XmlAdvance(t, 0, q, TXmlLexState{})) << c.Name << " at " << p << ", " << q;
                ASSERT_EQ(LettersFrom(t, p, q, at), c.Kinds.substr(p, q - p)) << c.Name << " at " << p << ", " << q;
            }
        }
    }
}

// The gap of the buffer at every place: looking ahead across it ("<!--"
// split in two) sorts alike.
TEST(XmlLexer, GapAtAnyPlaceLexesAlike) {
    for (const TLexCase& c : Cases()) {
        for (size_t g = 0; g <= c.Text.size(); ++g) {
            TMemoBuffer b;
            b.Assign(ByteString(c.Text));
            b.Insert(g, "x", 1);
            b.Erase(g, 1);
            ASSERT_EQ(b.GapStart(), g);
            EXPECT_EQ(LexLetters(TXmlText::Of(b)), c.Kinds) << c.Name << ", gap at " << g;
        }
    }
}

// Checkpoints every 1, 2, 3, 5 and 8 bytes, asked in rising and in falling
// order: the spans of every stretch are those of lexing the text whole.
TEST(XmlCheckpoints, SpansDoNotDependOnWhereCheckpointsFall) {
    for (const TLexCase& c : Cases()) {
        const TXmlText t = TXmlText::Of(c.Text);
        const size_t n = c.Text.size();
        for (size_t stride : {1, 2, 3, 5, 8}) {
            for (bool falling : {false, true}) {
                TXmlCheckpoints cp(stride);
                for (size_t k = 0; k <= n; ++k) {
                    const size_t from = falling ? n - k : k;
                    for (size_t to = from; to <= n; ++to) {
                        std::vector<TXmlSpan> spans;
                        ASSERT_TRUE(cp.Spans(t, from, to, {}, spans));
                        ASSERT_EQ(Letters(spans, from, to - from), c.Kinds.substr(from, to - from))
                            << c.Name << ", stride " << stride << ", " << from << "-" << to;
                        TXmlLexState s;
                        ASSERT_TRUE(cp.StateAt(t, from, {}, &s));
                        ASSERT_EQ(s, XmlAdvance(t, 0, from, TXmlLexState{})) << c.Name << " at " << from;
                    }
                }
            }
        }
    }
}

namespace {

// A text of all the cases one after the other, and random pieces of them.
std::string AllCases() {
    std::string s;
    for (const TLexCase& c : Cases()) s += c.Text + "\r\n";
    return s;
}

std::string RandomPiece(std::mt19937& rng) {
    static const char* kPieces[] = {"<", ">", "</", "/>", "<!--", "-->", "<![CDATA[", "]]>", "<?", "?>", "<?xml ",
                                    "<!DOCTYPE a [", "]", "\"", "'", "&amp;", "&", ";", "=", " ", "\r\n", "a", "b",
                                    "\xDE", "-", "<a>", "</a>", "<b c='d'>", "x"};
    return kPieces[rng() % (sizeof kPieces / sizeof *kPieces)];
}

void ExpectSameAsFresh(TXmlCheckpoints& cp, const TMemoDocument& doc, std::mt19937& rng, const char* where) {
    const TXmlText t = TXmlText::Of(doc.Text());
    const std::string whole = LexLetters(t);
    const size_t n = doc.Length();
    for (int k = 0; k < 6; ++k) {
        const size_t from = rng() % (n + 1);
        const size_t to = from + rng() % (n - from + 1);
        std::vector<TXmlSpan> spans;
        ASSERT_TRUE(cp.Spans(t, from, to, {}, spans)) << where;
        ASSERT_EQ(Letters(spans, from, to - from), whole.substr(from, to - from)) << where << " " << from << "-" << to;
    }
}

}  // namespace

// Random edits of a document the checkpoints follow (through its edit
// journal): whatever was kept, confirmed or lexed anew, the spans are those
// of the new text lexed from scratch.
TEST(XmlCheckpoints, FollowEditsLikeLexingFromScratch) {
    for (unsigned seed = 1; seed <= 30; ++seed) {
        std::mt19937 rng(seed);
        TMemoDocument doc;
        doc.SetText(AllCases());
        TXmlCheckpoints cp(1 + rng() % 40);
        cp.Follow(doc);
        ExpectSameAsFresh(cp, doc, rng, "start");
        for (int op = 0; op < 60; ++op) {
            const size_t n = doc.Length();
            const size_t pos = rng() % (n + 1);
            const size_t removed = std::min<size_t>(n - pos, rng() % 12);
            std::string ins;
            for (unsigned k = rng() % 3; k > 0; --k) ins += RandomPiece(rng);
            if (rng() % 4 == 0) {
                // Several edits between two looks.
                doc.Replace(pos, removed, ins);
                const size_t p2 = rng() % (doc.Length() + 1);
                doc.Replace(p2, std::min<size_t>(doc.Length() - p2, 3), RandomPiece(rng));
            } else if (rng() % 5 == 0 && doc.CanUndo()) {
                doc.Undo();
            } else {
                doc.Replace(pos, removed, ins);
            }
            cp.Follow(doc);
            ExpectSameAsFresh(cp, doc, rng, ("seed " + std::to_string(seed) + " op " + std::to_string(op)).c_str());
        }
    }
}

namespace {

// Records in a line: 1 MiB of them.
std::string Records(size_t size) {
    std::string s = "<?xml version=\"1.0\"?><Liste>";
    for (size_t i = 0; s.size() < size; ++i)
        s += "<Kayit no=\"" + std::to_string(i) + "\"><Ad>Ay\xFE" "e &amp; Can</Ad><!-- not --></Kayit>";
    return s + "</Liste>";
}

}  // namespace

// An edit in the middle keeps the checkpoints after it: the states meet
// again within a stride, so the end is exact again for a few strides of
// lexing, not the half of the text behind the edit.
TEST(XmlCheckpoints, EditCostsAboutAStrideNotTheRestOfTheText) {
    TMemoDocument doc;
    doc.SetText(Records(1 << 20));
    const size_t stride = 4096;
    TXmlCheckpoints cp(stride);
    cp.Follow(doc);
    ASSERT_TRUE(cp.Extend(TXmlText::Of(doc.Text()), doc.Length(), {}));
    const size_t count = cp.Count();
    EXPECT_GE(count, (1u << 20) / stride);

    doc.Replace(doc.Length() / 2, 0, "x");  // in text or a value
    cp.Follow(doc);
    EXPECT_FALSE(cp.Extend(TXmlText::Of(doc.Text()), doc.Length(), {0, nullptr}));
    EXPECT_TRUE(cp.Extend(TXmlText::Of(doc.Text()), doc.Length(), {4 * stride, nullptr}));
    EXPECT_GE(cp.ExactEnd() + stride, doc.Length());
    EXPECT_LE(cp.Count(), count + 1);

    // An opened CDATA section changes everything after it: lexed anew, on
    // demand.
    const size_t at = doc.Text().Range(0, doc.Length()).find("<Ad>", doc.Length() / 4);
    doc.Replace(at, 0, "<![CDATA[");
    cp.Follow(doc);
    EXPECT_FALSE(cp.Extend(TXmlText::Of(doc.Text()), doc.Length(), {16 * stride, nullptr}));
    std::mt19937 rng(7);
    ExpectSameAsFresh(cp, doc, rng, "CDATA opened");
}

// Another text, or more edits than the journal keeps: started over, right.
TEST(XmlCheckpoints, StartOverForAnotherTextOrALongJournal) {
    std::mt19937 rng(3);
    TMemoDocument a, b;
    a.SetText("<a><!-- x --></a>");
    b.SetText("<!-- <a></a> -->");
    TXmlCheckpoints cp(2);
    cp.Follow(a);
    ExpectSameAsFresh(cp, a, rng, "a");
    cp.Follow(b);
    ExpectSameAsFresh(cp, b, rng, "b");
    // A copy is another text, even with the same revision.
    TMemoDocument c = b;
    c.Replace(0, 4, "<a>");
    TMemoDocument d = b;
    d.Replace(0, 4, "<b>");
    cp.Follow(c);
    ExpectSameAsFresh(cp, c, rng, "c");
    cp.Follow(d);
    ExpectSameAsFresh(cp, d, rng, "d");
    for (int i = 0; i < 300; ++i) a.Replace(a.Length() / 2, 0, i % 2 ? "<" : "-");
    cp.Follow(a);
    ExpectSameAsFresh(cp, a, rng, "300 edits");
}

// The checkpoints take far less than the 2% of the text the panes allow.
TEST(XmlCheckpoints, SmallBesideTheText) {
    const std::string text = Records(8 << 20);
    TXmlCheckpoints cp;
    ASSERT_TRUE(cp.Extend(TXmlText::Of(text), text.size(), {}));
    EXPECT_LT(cp.MemoryBytes(), text.size() / 200);
}

// A budget too small for the lexing leaves the state unfound and lexes
// from a guess near the place; cancelled, nothing is lexed.
TEST(XmlCheckpoints, BudgetAndGuess) {
    const std::string text = Records(1 << 20);
    const TXmlText t = TXmlText::Of(text);
    TXmlCheckpoints cp(4096);
    TXmlLexState s;
    EXPECT_FALSE(cp.StateAt(t, text.size() / 2, {10000, nullptr}, &s));
    EXPECT_LT(cp.ExactEnd(), text.size() / 2);
    std::atomic<bool> cancel{true};
    const size_t before = cp.ExactEnd();
    EXPECT_FALSE(cp.Extend(t, text.size(), {static_cast<size_t>(-1), &cancel}));
    EXPECT_EQ(cp.ExactEnd(), before);

    // The guess is right in records like these.
    const size_t mid = text.size() / 2;
    std::vector<TXmlSpan> guessed, exact;
    EXPECT_FALSE(cp.Spans(t, mid, mid + 2000, {0, nullptr}, guessed));
    ASSERT_TRUE(cp.Spans(t, mid, mid + 2000, {}, exact));
    EXPECT_EQ(Letters(guessed, mid, 2000), Letters(exact, mid, 2000));
    EXPECT_EQ(Letters(exact, mid, 2000), LexLetters(text).substr(mid, 2000));

    // Within a long comment it is wrong, and says so by being inexact.
    const std::string comment = "<a><!--" + std::string(100000, 'x') + "<b>-->";
    TXmlCheckpoints cc(4096);
    std::vector<TXmlSpan> wrong;
    EXPECT_FALSE(cc.Spans(TXmlText::Of(comment), comment.size() - 5, comment.size(), {0, nullptr}, wrong));
}
