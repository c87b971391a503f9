// The lexer and the tag matching against expat on random well-formed
// texts, in ISO-8859-9 and UTF-8: where expat reports a start tag, an end
// tag, character data, a comment, a CDATA section, a processing
// instruction or the XML declaration, the lexer's kinds are those of that
// construct; every element's tags are partners both ways.
#include <gtest/gtest.h>

#include <expat.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/memo/XmlKinds.h"
#include "editor/text/XmlTags.h"

namespace {

// Builds a random well-formed document into Out by recursive descent; Rng makes every choice, so a
// seed fixes the text, and Utf8 picks both the letters and the declared encoding. Misc and Element
// append to Out, which Document clears first.
struct TGenerator {
    std::mt19937 Rng;
    bool Utf8;
    std::string Out;

    std::string Letter() {
        static const char* kLatin5[] = {"\xDE", "\xDD", "\xFD", "\xF0", "\xFE", "\xE7"};
        static const char* kUtf8[] = {"\xC5\x9E", "\xC4\xB0", "\xC4\xB1", "\xC4\x9F", "\xC5\x9F", "\xC3\xA7"};
        // Both tables have six entries, so Rng() % 6 fits either; an entry is returned whole, so a
        // multibyte letter is never cut.
        return (Utf8 ? kUtf8 : kLatin5)[Rng() % 6];
    }
    std::string Name() {
        // The digit in case 2 is never first, so every name stays a valid XML name while still
        // covering ':', '-', '.' and a leading '_'.
        switch (Rng() % 5) {
        case 0: return "a";
        case 1: return "Kayit";
        case 2: return "p:q-r.1";
        case 3: return Letter() + "ehir";
        default: return "_" + Letter();
        }
    }
    // Appends zero to most - 1 random pieces, each "L" replaced by a fresh Letter(); with most = 6
    // a comment can come out as "<!---->".
    std::string Pieces(const std::vector<std::string>& pieces, size_t most) {
        std::string s;
        for (size_t n = Rng() % most; n > 0; --n) {
            const std::string& p = pieces[Rng() % pieces.size()];
            s += p == "L" ? Letter() : p;
        }
        return s;
    }
    std::string Blank() {
        static const char* kBlanks[] = {" ", "  ", "\r\n  ", "\t"};
        return kBlanks[Rng() % 4];
    }
    void Misc() {
        // Three cases of seven give a comment, a CDATA section or a PI, and the other four give
        // character data. No PI piece ends in '?' or starts with '>', so "?>" only ever closes the
        // PI.
        switch (Rng() % 7) {
        case 0: Out += "<!--" + Pieces({"c", "<a>", " - ", " ", "'", "&", "\"", "L", "]]>"}, 6) + "-->"; break;
        case 1: Out += "<![CDATA[" + Pieces({"<a>", "&", "]", "]]", " ", "L", "-->", "'"}, 6) + "]]>"; break;
        case 2: Out += "<?pi" + std::string(" ") + Pieces({"x", "?x", " >", "<", "L", "'"}, 6) + "?>"; break;
        default:
            Out += Pieces({"t", "&lt;", "&amp;", "&#38;", "&#x26;", "]", "\r\n", " ", "L", "'", "\""}, 6);
            break;
        }
    }
    void Element(int depth) {
        const std::string name = Name();
        Out += "<" + name;
        const int attrs = static_cast<int>(Rng() % 3);
        for (int i = 0; i < attrs; ++i) {
            const bool dq = Rng() % 2;
            std::string v = Pieces({"x", ">", "&amp;", "&#38;", "&#x26;", "'", " ", "L", "/>"}, 5);
            // In a single-quoted value each '\'' becomes '"', so no value closes early; values may
            // still hold '>' and "/>", which must not end the tag.
            if (!dq)
                for (char& c : v)
                    if (c == '\'') c = '"';
            // Blank() before each attribute puts line breaks and TABs inside tags; one time in
            // three the '=' gets blanks around it.
            Out += Blank() + "a" + std::to_string(i) + (Rng() % 3 ? "=" : " = ") + (dq ? "\"" : "'") + v +
                   (dq ? "\"" : "'");
        }
        if (Rng() % 3 == 0) Out += Blank();
        // Past depth 5 every element is empty, which bounds the recursion.
        if (depth > 5 || Rng() % 5 == 0) {
            Out += "/>";
            return;
        }
        Out += ">";
        for (int n = static_cast<int>(Rng() % 5); n > 0; --n) {
            if (Rng() % 2) Element(depth + 1);
            else Misc();
        }
        Out += "</" + name + (Rng() % 4 == 0 ? " " : "") + ">";
    }
    std::string Document() {
        Out.clear();
        // The declared encoding is the one Parse creates the parser with.
        if (Rng() % 3) Out += std::string("<?xml version=\"1.0\" encoding=\"") + (Utf8 ? "UTF-8" : "ISO-8859-1") + "\"?>\r\n";
        if (Rng() % 2) Out += "<!-- head -->\r\n";
        Element(0);
        if (Rng() % 2) Out += "\r\n<?tail x?>";
        return Out;
    }
};

// One expat callback, with the byte offset and byte count of its event in text; Attributes is set
// for Start only. What indexes seen[8] in the test below, so the kinds must stay numbered 0 to 7.
struct TEvent {
    enum Kind { Start, End, Chars, Comment, Pi, CDataStart, CDataEnd, Decl } What;
    size_t Pos, Length;
    int Attributes;
};

// Add reads the current event's byte index and count from Parser, so it only gives meaningful
// offsets inside a callback.
struct TParse {
    XML_Parser Parser;
    std::vector<TEvent> Events;
    void Add(TEvent::Kind k, int attributes = 0) {
        Events.push_back({k, static_cast<size_t>(XML_GetCurrentByteIndex(Parser)),
                          static_cast<size_t>(XML_GetCurrentByteCount(Parser)), attributes});
    }
};

// Expat knows no ISO-8859-9: its bytes read as ISO-8859-1 alike.
bool Parse(const std::string& text, bool utf8, std::vector<TEvent>& events) {
    TParse p{XML_ParserCreate(utf8 ? "UTF-8" : "ISO-8859-1"), {}};
    XML_SetUserData(p.Parser, &p);
    XML_SetElementHandler(
        p.Parser,
        [](void* u, const XML_Char*, const XML_Char** atts) {
            // atts alternates names and values up to a null entry, so counting every second slot
            // gives 2 for a tag with a0 and a1.
            int n = 0;
            while (atts[2 * n]) ++n;
            static_cast<TParse*>(u)->Add(TEvent::Start, n);
        },
        [](void* u, const XML_Char*) { static_cast<TParse*>(u)->Add(TEvent::End); });
    // Each callback is its own event, so one run of text can give several; the test below tells a
    // reference piece apart by its leading '&'.
    XML_SetCharacterDataHandler(p.Parser, [](void* u, const XML_Char*, int) { static_cast<TParse*>(u)->Add(TEvent::Chars); });
    XML_SetCommentHandler(p.Parser, [](void* u, const XML_Char*) { static_cast<TParse*>(u)->Add(TEvent::Comment); });
    XML_SetProcessingInstructionHandler(p.Parser, [](void* u, const XML_Char*, const XML_Char*) {
        static_cast<TParse*>(u)->Add(TEvent::Pi);
    });
    XML_SetCdataSectionHandler(
        p.Parser, [](void* u) { static_cast<TParse*>(u)->Add(TEvent::CDataStart); },
        [](void* u) { static_cast<TParse*>(u)->Add(TEvent::CDataEnd); });
    XML_SetXmlDeclHandler(p.Parser, [](void* u, const XML_Char*, const XML_Char*, int) {
        static_cast<TParse*>(u)->Add(TEvent::Decl);
    });
    // The whole text goes in one final call, so an unclosed construct fails here, and the failure
    // reports the offset and the text.
    const bool ok = XML_Parse(p.Parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
    if (!ok) ADD_FAILURE() << XML_ErrorString(XML_GetErrorCode(p.Parser)) << " at "
                           << XML_GetCurrentByteIndex(p.Parser) << " in\n" << text;
    XML_ParserFree(p.Parser);
    events = std::move(p.Events);
    return ok;
}

// True when every letter in [pos, pos + n) is in allowed, and also for n = 0; the caller keeps pos
// + n within letters.
bool AllOf(const std::string& letters, size_t pos, size_t n, const char* allowed) {
    for (size_t i = pos; i < pos + n; ++i)
        if (!std::strchr(allowed, letters[i])) return false;
    return true;
}

// Counts maximal stretches of c that start in the window; in "MEMAMVVVM", 'M' has 4 runs and 'A'
// has 1.
size_t Runs(const std::string& letters, size_t pos, size_t n, char c) {
    size_t runs = 0;
    for (size_t i = pos; i < pos + n; ++i)
        if (letters[i] == c && (i == pos || letters[i - 1] != c)) ++runs;
    return runs;
}

}  // namespace

TEST(XmlLexerReference, KindsWhereExpatSeesEachConstruct) {
    // Events per kind over all texts, checked at the end so that every construct stays frequent.
    size_t seen[8] = {};
    for (bool utf8 : {false, true}) {
        for (unsigned seed = 1; seed <= 150; ++seed) {
            TGenerator g{std::mt19937(seed), utf8, {}};
            const std::string text = g.Document();
            std::vector<TEvent> events;
            ASSERT_TRUE(Parse(text, utf8, events));
            const std::string k = LexLetters(text);
            SCOPED_TRACE(text + "\n" + k);
            size_t cdata = std::string::npos;
            for (const TEvent& e : events) {
                ++seen[e.What];
                const std::string piece = text.substr(e.Pos, e.Length);
                switch (e.What) {
                case TEvent::Start: {
                    // Start tag: '<' and '>' are M, one run of E right after '<' names the
                    // element, there is one run of A per attribute, and values are V or R.
                    ASSERT_EQ(k[e.Pos], 'M') << piece;
                    ASSERT_EQ(k[e.Pos + 1], 'E') << piece;
                    ASSERT_EQ(k[e.Pos + e.Length - 1], 'M') << piece;
                    ASSERT_TRUE(AllOf(k, e.Pos, e.Length, "MEAVR")) << piece;
                    ASSERT_EQ(Runs(k, e.Pos, e.Length, 'E'), 1u) << piece;
                    ASSERT_EQ(Runs(k, e.Pos, e.Length, 'A'), static_cast<size_t>(e.Attributes)) << piece;
                    break;
                }
                case TEvent::End:
                    if (e.Length == 0) break;  // an empty-element tag's end
                    // "</" is two M, then the name follows; only M and E occur, a blank before '>'
                    // included.
                    ASSERT_EQ(k.substr(e.Pos, 3), "MME") << piece;
                    ASSERT_EQ(k[e.Pos + e.Length - 1], 'M') << piece;
                    ASSERT_TRUE(AllOf(k, e.Pos, e.Length, "ME")) << piece;
                    break;
                case TEvent::Chars:
                    // In CDATA all content is D; outside it, a piece starting with '&' is a
                    // reference and must be all R.
                    if (cdata != std::string::npos) {
                        ASSERT_TRUE(AllOf(k, e.Pos, e.Length, "D")) << piece;
                    } else if (text[e.Pos] == '&') {
                        ASSERT_TRUE(AllOf(k, e.Pos, e.Length, "R")) << piece;
                    } else {
                        ASSERT_TRUE(AllOf(k, e.Pos, e.Length, "T")) << piece;
                    }
                    break;
                case TEvent::Comment: ASSERT_TRUE(AllOf(k, e.Pos, e.Length, "C")) << piece; break;
                case TEvent::Pi: ASSERT_TRUE(AllOf(k, e.Pos, e.Length, "P")) << piece; break;
                case TEvent::Decl: ASSERT_TRUE(AllOf(k, e.Pos, e.Length, "X")) << piece; break;
                case TEvent::CDataStart: cdata = e.Pos; break;
                // CDataEnd's offset is that of "]]>", so a section opened at 10 and closed at 20
                // covers 20 + 3 - 10 = 13 bytes.
                case TEvent::CDataEnd:
                    ASSERT_TRUE(AllOf(k, cdata, e.Pos + 3 - cdata, "D")) << text.substr(cdata, e.Pos + 3 - cdata);
                    cdata = std::string::npos;
                    break;
                }
            }
            // And through checkpoints every few bytes.
            TXmlCheckpoints cp(5);
            std::vector<TXmlSpan> spans;
            // Starting a third of the way in makes the checkpoints carry the state there, every
            // five bytes.
            ASSERT_TRUE(cp.Spans(TXmlText::Of(text), text.size() / 3, text.size(), {}, spans));
            ASSERT_EQ(Letters(spans, text.size() / 3, text.size() - text.size() / 3), k.substr(text.size() / 3));
        }
    }
    // The texts hold every construct, many times.
    for (size_t n : seen) EXPECT_GT(n, 100u);
}

// expat's Start and End events nest, so a stack of open starts pairs each End with its Start;
// matching is asked from just inside '<'.
TEST(XmlMatchTagReference, ElementsOfExpatArePartners) {
    for (bool utf8 : {false, true}) {
        for (unsigned seed = 1; seed <= 100; ++seed) {
            TGenerator g{std::mt19937(1000 + seed), utf8, {}};
            const std::string text = g.Document();
            std::vector<TEvent> events;
            ASSERT_TRUE(Parse(text, utf8, events));
            const TXmlText t = TXmlText::Of(text);
            // Stride 7 for odd seeds and the default for even ones.
            TXmlCheckpoints cp(seed % 2 ? 7 : TXmlCheckpoints::kDefaultStride);
            std::vector<const TEvent*> open;
            for (const TEvent& e : events) {
                if (e.What == TEvent::Start) {
                    open.push_back(&e);
                } else if (e.What == TEvent::End) {
                    const TEvent& s = *open.back();
                    open.pop_back();
                    const TXmlMatch m = XmlMatchTag(t, cp, s.Pos + 1);
                    ASSERT_EQ(m.Tag.Start, s.Pos);
                    ASSERT_EQ(m.Tag.End, s.Pos + s.Length);
                    // A zero-length End comes from "<x/>", which has no partner.
                    if (e.Length == 0) {
                        ASSERT_EQ(m.Result, TXmlMatchResult::SelfClosing) << text.substr(s.Pos, s.Length);
                        continue;
                    }
                    ASSERT_EQ(m.Result, TXmlMatchResult::Found) << text.substr(s.Pos, s.Length);
                    ASSERT_EQ(m.Partner.Start, e.Pos);
                    ASSERT_EQ(m.Partner.End, e.Pos + e.Length);
                    // Back from inside the end tag to the start tag.
                    const TXmlMatch b = XmlMatchTag(t, cp, e.Pos + 1);
                    ASSERT_EQ(b.Result, TXmlMatchResult::Found) << text.substr(e.Pos, e.Length);
                    ASSERT_EQ(b.Partner.Start, s.Pos);
                    ASSERT_EQ(b.Partner.End, s.Pos + s.Length);
                }
            }
        }
    }
}
