// The indentation rules: Enter, the completion of "</", a selection's lines
// in and out by one level, and the level guessed from a text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/text/XmlIndent.h"

namespace {

// A text with the selection marked: '|' the caret alone, or '{' and '}'
// around a selection (anchor at '{').
TMemoDocument Marked(std::string text) {
    size_t anchor = text.find('{'), caret = text.find('}');
    if (anchor != std::string::npos) {
        // The later mark goes first, so the earlier keeps its place.
        if (anchor < caret) {
            text.erase(caret, 1);
            text.erase(anchor, 1);
            --caret;
        } else {
            text.erase(anchor, 1);
            text.erase(caret, 1);
            --anchor;
        }
    } else {
        caret = anchor = text.find('|');
        text.erase(caret, 1);
    }
    TMemoDocument d;
    d.SetText(ByteString(text));
    d.Select(anchor, caret);
    return d;
}

// The text after the edit, with '|' at the caret, or '{' and '}' around
// the selection.
std::string Applied(const TMemoDocument& d, const TXmlEdit& e) {
    std::string s = d.Bytes();
    s.replace(e.Pos, e.Removed, e.Inserted);
    if (e.Anchor == e.Caret) return s.insert(e.Caret, "|");
    const size_t a = e.Anchor, c = e.Caret;
    if (a < c) return s.insert(c, "}").insert(a, "{");
    return s.insert(a, "}").insert(c, "{") + " (caret first)";
}

std::string Enter(const std::string& marked, TXmlIndentUnit unit = {}) {
    TMemoDocument d = Marked(marked);
    TXmlCheckpoints cp(3);
    cp.Follow(d);
    return Applied(d, XmlEnter(d, cp, unit));
}

}  // namespace

TEST(XmlIndent, EnterKeepsTheLinesBlanksAndOpensALevelAfterAnOpenStartTag) {
    struct {
        const char* Before;
        const char* After;
    } cases[] = {
        {"  text|", "  text\r\n  |"},
        {"|", "\r\n|"},
        {"  <a>|", "  <a>\r\n    |"},
        {"\t<a>|", "\t<a>\r\n\t  |"},  // the line's own blanks, then a level
        {"  <a></a>|", "  <a></a>\r\n  |"},
        {"  <a/>|", "  <a/>\r\n  |"},
        {"  <a><b>|", "  <a><b>\r\n    |"},  // one level, however many opened
        {"  </x><a>|", "  </x><a>\r\n    |"},
        {"    </b>|", "    </b>\r\n    |"},
        {"  <a>x</a>|", "  <a>x</a>\r\n  |"},
        {"  <a b=\"x>\">|", "  <a b=\"x>\">\r\n    |"},
        {"  <!-- <a> -->|", "  <!-- <a> -->\r\n  |"},
        {"<![CDATA[ <a>|", "<![CDATA[ <a>\r\n|"},
        {"  <?p <a>?>|", "  <?p <a>?>\r\n  |"},
        {"  <a|", "  <a\r\n  |"},             // the tag is not ended yet
        {"  <a b=\"1\"|>", "  <a b=\"1\"\r\n  |>"},
        {"  |  <a>", "  \r\n  |  <a>"},        // the blanks before the caret only
        {"  <a>|</a>", "  <a>\r\n    |\r\n  </a>"},  // the end tag on a line of its own
        {"  <a>{xyz}</a>", "  <a>\r\n    |\r\n  </a>"},  // the selection goes
        {"<r>\r\n  <a>|", "<r>\r\n  <a>\r\n    |"},  // the caret's line only
        {"<r\r\n  x=\"1\">|", "<r\r\n  x=\"1\">\r\n  |"},  // a tag begun on a line above
        {"<\xDE" "ehir>|", "<\xDE" "ehir>\r\n  |"},
    };
    for (const auto& c : cases) EXPECT_EQ(Enter(c.Before), c.After) << c.Before;
    EXPECT_EQ(Enter("\t<a>|", {'\t', 1}), "\t<a>\r\n\t\t|");
    EXPECT_EQ(Enter("<a>|", {' ', 4}), "<a>\r\n    |");
}

namespace {

std::string Completion(const std::string& marked, size_t stride = 3) {
    TMemoDocument d = Marked(marked);
    TXmlCheckpoints cp(stride);
    cp.Follow(d);
    return XmlCloseTagCompletion(TXmlText::Of(d.Text()), cp, d.Caret());
}

}  // namespace

TEST(XmlIndent, SlashAfterLessThanCompletesTheInnermostOpenElement) {
    EXPECT_EQ(Completion("<a><b></b></|"), "a>");
    EXPECT_EQ(Completion("<a><b>text</|"), "b>");
    EXPECT_EQ(Completion("<a>\r\n  <b x=\"1\">\r\n    </|"), "b>");
    EXPECT_EQ(Completion("<a><b/></|"), "a>");
    EXPECT_EQ(Completion("<a><b></c></|"), "a>");  // by depth
    EXPECT_EQ(Completion("<\xDE" "ehir></|"), "\xDE" "ehir>");
    EXPECT_EQ(Completion("<a></|\r\n</a>"), "a>");
    // Nothing to complete.
    EXPECT_EQ(Completion("</|"), "");
    EXPECT_EQ(Completion("<a></a></|"), "");
    EXPECT_EQ(Completion("<a/></|"), "");
    EXPECT_EQ(Completion("<a><|"), "") << "no '/' typed";
    EXPECT_EQ(Completion("<a></|b"), "") << "a name follows";
    EXPECT_EQ(Completion("<a></|>"), "") << "a '>' follows";
    EXPECT_EQ(Completion("<a><!-- </|"), "") << "in a comment";
    EXPECT_EQ(Completion("<a><![CDATA[</|"), "") << "in CDATA";
    EXPECT_EQ(Completion("<a><?p </|"), "") << "in a PI";
    std::string deep;
    for (int i = 0; i < 300; ++i) deep += "<e" + std::to_string(i) + "><x/>";
    EXPECT_EQ(Completion(deep + "</|", 5), "e299>");
    EXPECT_EQ(Completion(deep + "</|", 8192), "e299>");
}

namespace {

std::string Indent(const std::string& marked, bool outdent, TXmlIndentUnit unit = {}) {
    TMemoDocument d = Marked(marked);
    const TXmlEdit e = XmlIndentLines(d, unit, outdent);
    if (e.Empty()) return "(nothing)";
    return Applied(d, e);
}

}  // namespace

TEST(XmlIndent, SelectionLinesOneLevelInAndOut) {
    // In: every touched line that is not empty.
    EXPECT_EQ(Indent("{<a>\r\n<b/>\r\n</a>}", false), "{  <a>\r\n  <b/>\r\n  </a>}");
    EXPECT_EQ(Indent("<a>\r\n  <b|/>\r\n</a>", false), "<a>\r\n    <b|/>\r\n</a>");
    EXPECT_EQ(Indent("{a\r\n\r\nb}", false), "{  a\r\n\r\n  b}");
    EXPECT_EQ(Indent("{a\r\nb\r\n}c", false), "{  a\r\n  b\r\n}c") << "the line the selection only reaches is left";
    EXPECT_EQ(Indent("a{b\r\nc}d", false), "  a{b\r\n  c}d");
    EXPECT_EQ(Indent("a}b\r\nc{d", false), "  a{b\r\n  c}d (caret first)");
    EXPECT_EQ(Indent("|", false), "(nothing)");
    EXPECT_EQ(Indent("{a\r\nb}", false, {'\t', 1}), "{\ta\r\n\tb}");
    // Out: at most one level of leading blanks.
    EXPECT_EQ(Indent("{    a\r\n  b\r\nc}", true), "{  a\r\nb\r\nc}");
    EXPECT_EQ(Indent("{ a\r\n\tb}", true), "{a\r\nb}");
    EXPECT_EQ(Indent("    a|b", true), "  a|b");
    EXPECT_EQ(Indent("  |  ab", true), "|  ab");
    EXPECT_EQ(Indent("{a\r\nb}", true), "(nothing)");
    EXPECT_EQ(Indent("{        a}", true, {'\t', 1}), "{a}");
}

// Applied as one replacement, an indentation is one undo step.
TEST(XmlIndent, OneUndoStep) {
    TMemoDocument d = Marked("{<a>\r\n<b/>\r\n</a>}");
    const std::string before = d.Bytes();
    const TXmlEdit e = XmlIndentLines(d, {}, false);
    d.Replace(e.Pos, e.Removed, e.Inserted);
    d.Select(e.Anchor, e.Caret);
    EXPECT_EQ(d.Bytes(), "  <a>\r\n  <b/>\r\n  </a>");
    d.Undo();
    EXPECT_EQ(d.Bytes(), before);
    EXPECT_FALSE(d.CanUndo());
}

TEST(XmlIndent, GuessesTheLevelFromTheText) {
    auto guess = [](const std::string& text) {
        TMemoDocument d;
        d.SetText(ByteString(text));
        const TXmlIndentUnit u = XmlGuessIndentUnit(d);
        return u.Byte == '\t' ? std::string("tab") : std::to_string(u.Width);
    };
    EXPECT_EQ(guess("<a>\r\n  <b>\r\n    <c/>\r\n  </b>\r\n</a>"), "2");
    EXPECT_EQ(guess("<a>\r\n    <b>\r\n        <c/>\r\n    </b>\r\n</a>"), "4");
    EXPECT_EQ(guess("<a>\r\n\t<b/>\r\n</a>"), "tab");
    EXPECT_EQ(guess("<a><b/></a>"), "2");
    EXPECT_EQ(guess("<a>\r\n\r\n   <b/>\r\n</a>"), "3");
    EXPECT_EQ(guess("<a>\r\n" + std::string(20, ' ') + "<b/>"), "8");
}
