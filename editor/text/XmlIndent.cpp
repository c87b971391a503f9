/*
 * Computes indentation edits for XML held in a TMemoDocument: it guesses the indent unit from
 * leading blanks, builds what Enter inserts, completes an end tag after "</", and shifts a
 * selection's lines in or out. XmlEnter and XmlCloseTagCompletion ask the caller's TXmlCheckpoints
 * for the lexer state at a point and lex on from there, so those checkpoints must match the
 * document's current text. TOpenCount is a lexer sink that watches only tag events, to tell
 * whether a start tag before the caret is still open. Each result is a TXmlEdit or byte string for
 * the caller to apply, and new line breaks are written as "\r\n".
 */
#include "editor/text/XmlIndent.h"

#include <algorithm>
#include <vector>

#include "editor/text/XmlLexerImpl.h"
#include "editor/text/XmlTags.h"

namespace {

// Only space and TAB count as indentation here; callers take lines between LineStart and LineEnd,
// so line breaks never reach it.
bool IsBlank(char c) noexcept { return c == ' ' || c == '\t'; }

// Counts the start tags of a stretch that are still open at its end.
struct TOpenCount {
    // A tag whose end lies past Limit (the caret) is not counted, since the caret splits it.
    size_t Limit = 0;   // tags must have ended by here
    size_t Open = 0;    // on the stack
    // Whether the tag being lexed is a start or an end tag; both are cleared at every TagEnd.
    bool InStart = false, InEnd = false;
    void TagOpen(size_t, bool endTag) {
        InStart = !endTag;
        InEnd = endTag;
    }
    void Span(TXmlKind, size_t, size_t) {}
    // A start tag not ended by "/>" (a Cut one included) pushes, and an end tag pops only when
    // something is open, so Open never wraps below zero. Example: "<a><b/>" leaves Open 1, and
    // "<a></a>" leaves 0.
    void TagEnd(size_t end, TXmlTagEnd how) {
        if (end <= Limit) {
            if (InStart && how != TXmlTagEnd::SelfClosing) ++Open;
            else if (InEnd && Open > 0) --Open;
        }
        InStart = InEnd = false;
    }
};

}  // namespace

// The step is the smallest nonzero difference between the indents of consecutive non-blank,
// TAB-free lines. previous starts at 0, so the first indent counts too. Example: indents 0, 4, 8,
// 4 give step 4; indents 0, 2, 6 give step 2.
TXmlIndentUnit XmlGuessIndentUnit(const TMemoDocument& d, size_t maxLines) {
    const TMemoBuffer& t = d.Text();
    const size_t lines = std::min(maxLines, d.Lines().LineCount());
    size_t step = 0, previous = 0;
    bool seenIndent = false;
    for (size_t line = 0; line < lines; ++line) {
        const size_t s = d.LineStart(line), e = d.LineEnd(line);
        size_t i = s;
        bool tab = false;
        for (; i < e && IsBlank(t.At(i)); ++i) tab = tab || t.At(i) == '\t';
        if (i == e) continue;  // blank lines say nothing
        // Only the first indented line decides on a TAB unit, and only when its very first byte is
        // a TAB.
        if (i > s && !seenIndent) {
            seenIndent = true;
            if (t.At(s) == '\t') return {'\t', 1};
        }
        // A line with any TAB in its leading blanks is left out of the space step and does not
        // update previous.
        if (tab) continue;
        const size_t indent = i - s;
        const size_t diff = indent > previous ? indent - previous : previous - indent;
        if (diff > 0 && (step == 0 || diff < step)) step = diff;
        previous = indent;
    }
    // No difference was seen (every line flush, blank or tabbed), so the default unit of two
    // spaces is returned.
    if (step == 0) return {};
    // Steps wider than 8 are capped at 8 spaces.
    return {' ', std::min<size_t>(step, 8)};
}

TXmlEdit XmlEnter(const TMemoDocument& d, TXmlCheckpoints& cp, const TXmlIndentUnit& unit, TXmlBudget budget) {
    const TMemoBuffer& buffer = d.Text();
    const TXmlText text = TXmlText::Of(buffer);
    const size_t s = d.SelectionStart(), e = d.SelectionEnd();
    const size_t ls = d.LineStart(d.LineOf(s));
    // The copied blanks run from the line start up to the first non-blank or the selection start,
    // whichever comes first.
    size_t b = ls;
    while (b < s && IsBlank(buffer.At(b))) ++b;
    ByteString insert = "\r\n";
    // Scan hands over the bytes in pieces (across the buffer's gap), and they are appended in
    // order.
    buffer.Scan(ls, b - ls, [&](const char* p, size_t n, size_t) { insert.append(p, n); });
    // indentEnd marks the end of the line break plus the copied blanks. That prefix is reused for
    // the end tag's own line.
    const size_t indentEnd = insert.size();

    TXmlLexState state;
    bool open = false;
    // When the state at the line start cannot be had within budget, open stays false and no extra
    // level is added.
    if (cp.StateAt(text, ls, budget, &state)) {
        TOpenCount count;
        // Limit is the caret, so a tag still unfinished at the caret does not count as open.
        count.Limit = s;
        XmlLex(text, ls, s, state, count);
        open = count.Open > 0;
    }
    TXmlEdit edit;
    edit.Pos = s;
    edit.Removed = e - s;
    if (open) {
        insert += unit.Bytes();
        const size_t caret = insert.size();
        // Example: with the line "  <a>" and "</a>" right after the caret, and a unit of two
        // spaces, insert is "\r\n    \r\n  ". The caret goes to s + 6, on the middle line.
        if (text.Has(e, "</", 2)) insert += insert.substr(0, indentEnd);
        edit.Anchor = edit.Caret = s + caret;
    } else {
        edit.Anchor = edit.Caret = s + insert.size();
    }
    edit.Inserted = std::move(insert);
    return edit;
}

// The state is taken at the '<' and must be plain text, so "</" inside a comment, CDATA or an
// attribute value yields nothing. A following name byte or '>' also yields nothing, so an existing
// name is never doubled.
ByteString XmlCloseTagCompletion(const TXmlText& text, TXmlCheckpoints& cp, size_t pos, TXmlBudget budget) {
    if (pos < 2 || pos > text.Length() || !text.Has(pos - 2, "</", 2)) return {};
    if (pos < text.Length()) {
        const unsigned char next = text.At(pos);
        if (XmlNameByte(next) || next == '>') return {};
    }
    TXmlLexState state;
    if (!cp.StateAt(text, pos - 2, budget, &state) || !state.InText()) return {};
    size_t ns = 0, ne = 0;
    if (!XmlOpenElementAt(text, cp, pos - 2, budget, &ns, &ne)) return {};
    ByteString name;
    name.reserve(ne - ns + 1);
    // The name is copied byte by byte, since the text may span the buffer's gap.
    for (size_t i = ns; i < ne; ++i) name += static_cast<char>(text.At(i));
    return name + ">";
}

TXmlEdit XmlIndentLines(const TMemoDocument& d, const TXmlIndentUnit& unit, bool outdent) {
    const TMemoBuffer& t = d.Text();
    const size_t s = d.SelectionStart(), e = d.SelectionEnd();
    const size_t first = d.LineOf(s);
    size_t last = d.LineOf(e);
    if (e > s && last > first && e == d.LineStart(last)) --last;
    const ByteString level = unit.Bytes();
    const size_t from = d.LineStart(first), to = d.LineEnd(last);

    // Per line: its start in the old text and the bytes added (or taken
    // away) at its start.
    struct TLineShift {
        size_t Start;
        size_t Taken;  // outdent
    };
    std::vector<TLineShift> shifts;
    ByteString out;
    out.reserve(to - from + (last - first + 1) * (outdent ? 0 : level.size()));
    bool changed = false;
    for (size_t line = first; line <= last; ++line) {
        const size_t ls = d.LineStart(line), le = d.LineEnd(line);
        size_t taken = 0;
        if (outdent) {
            // Outdent removes one leading TAB when there is one, else up to one unit's width of
            // spaces (up to 8 for a TAB unit). Example: with a unit of four spaces, six leading
            // spaces lose four, and two lose both.
            if (ls < le && t.At(ls) == '\t') {
                taken = 1;
            } else {
                const size_t most = unit.Byte == '\t' ? 8 : unit.Width;
                while (taken < most && ls + taken < le && t.At(ls + taken) == ' ') ++taken;
            }
        } else if (le > ls) {
            out += level;
        }
        // Indent skips empty lines, so a selection of only empty lines, or an outdent with no
        // leading blanks, changes nothing and yields an empty edit.
        changed = changed || taken > 0 || (!outdent && le > ls);
        shifts.push_back({ls, taken});
        // The replaced range runs from the first line's start to the last line's end, so nothing
        // after the last line is touched.
        t.Scan(ls + taken, le - ls - taken, [&](const char* p, size_t n, size_t) { out.append(p, n); });
        if (line < last) out += "\r\n";
    }
    TXmlEdit edit;
    if (!changed) return edit;
    edit.Pos = from;
    edit.Removed = to - from;

    // Where a selection edge lands.
    const size_t total = out.size() - (to - from);  // modulo 2^64
    // total is the net change in size; an outdent wraps it, but adding it to a position past the
    // range still yields the shifted position under unsigned arithmetic. map adds up the shifts of
    // the lines before p's line, then keeps a line-start position there and moves others with
    // their text. Example: indenting by two spaces two non-empty lines starting at 0 and 10, p =
    // 12 maps to 16.
    auto map = [&](size_t p) -> size_t {
        if (p > to) return p + total;
        size_t delta = 0;  // modulo 2^64
        for (size_t k = 0; k < shifts.size(); ++k) {
            const size_t ls = shifts[k].Start;
            const bool next = k + 1 < shifts.size() && shifts[k + 1].Start <= p;
            const size_t le = d.LineEnd(first + k);
            const bool added = !outdent && le > ls;
            if (next) {
                delta += added ? level.size() : (0 - shifts[k].Taken);
                continue;
            }
            if (p == ls) return p + delta;
            if (outdent) {
                const size_t column = p - ls;
                return ls + delta + (column > shifts[k].Taken ? column - shifts[k].Taken : 0);
            }
            return p + delta + (added ? level.size() : 0);
        }
        return p + delta;
    };
    edit.Anchor = map(d.Anchor());
    edit.Caret = map(d.Caret());
    edit.Inserted = std::move(out);
    return edit;
}
