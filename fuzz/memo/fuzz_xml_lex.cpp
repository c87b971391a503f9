// The panes' XML lexer on any bytes: stopped and resumed anywhere, through
// checkpoints of any spacing and after random edits it sorts every byte as
// lexing the text whole does; the tag matching finds partners both ways;
// the indentation rules stay inside the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "editor/text/MemoText.h"
#include "editor/text/XmlIndent.h"
#include "editor/text/XmlLexer.h"
#include "editor/text/XmlTags.h"

namespace {

std::string Kinds(const TXmlText& t, size_t from, size_t to, TXmlLexState s) {
    std::vector<TXmlSpan> spans;
    XmlSpans(t, from, to, s, spans);
    std::string k(to - from, '?');
    size_t at = from;
    for (const TXmlSpan& sp : spans) {
        if (sp.Pos != at || sp.Length == 0) std::abort();  // spans cover the stretch in order
        for (size_t i = 0; i < sp.Length; ++i) k[sp.Pos - from + i] = static_cast<char>('A' + static_cast<int>(sp.Kind));
        at += sp.Length;
    }
    if (at != to) std::abort();
    return k;
}

void CheckSpans(TXmlCheckpoints& cp, const TXmlText& t, const std::string& whole, size_t from, size_t to) {
    std::vector<TXmlSpan> spans;
    if (!cp.Spans(t, from, to, {}, spans)) std::abort();
    std::string k(to - from, '?');
    for (const TXmlSpan& sp : spans)
        for (size_t i = 0; i < sp.Length; ++i) k[sp.Pos - from + i] = static_cast<char>('A' + static_cast<int>(sp.Kind));
    if (k != whole.substr(from, to - from)) std::abort();
}

void CheckMatch(const TXmlText& t, TXmlCheckpoints& cp, size_t caret) {
    const TXmlMatch m = XmlMatchTag(t, cp, caret);
    if (m.Result == TXmlMatchResult::NotInTag) return;
    if (m.Tag.Start > caret || m.Tag.End < caret || m.Tag.End > t.Length()) std::abort();
    if (m.Result != TXmlMatchResult::Found) return;
    const TXmlMatch b = XmlMatchTag(t, cp, m.Partner.Start + 1);
    if (b.Result != TXmlMatchResult::Found || b.Partner.Start != m.Tag.Start || b.Partner.End != m.Tag.End) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // The first byte sets the checkpoint spacing, from 1 to 64 bytes.
    const size_t stride = 1 + data[0] % 64;
    // About three quarters of the remaining bytes become the text, capped at 4096, and the rest
    // drive the operations; for example, size 101 gives 75 text bytes and 25 operation bytes.
    const size_t textLength = std::min<size_t>((size - 1) * 3 / 4, 4096);
    const std::string text(reinterpret_cast<const char*>(data) + 1, textLength);
    const uint8_t* ops = data + 1 + textLength;
    const size_t opsLength = size - 1 - textLength;
    size_t o = 0;
    // Each call takes the next operation byte, or 0 once they run out, so every draw below is
    // defined however short the input is.
    auto next = [&]() -> size_t { return o < opsLength ? ops[o++] : 0; };

    // Whole, and stopped at a few places.
    const TXmlText t = TXmlText::Of(text);
    const std::string whole = Kinds(t, 0, text.size(), TXmlLexState{});
    for (int k = 0; k < 4; ++k) {
        // The split point runs from 0 to the text length, both ends included; for example, bytes 2
        // and 5 over a 10-byte text give (262 + 5) % 11 = 3.
        const size_t p = (next() * 131 + next()) % (text.size() + 1);
        const TXmlLexState s = XmlAdvance(t, 0, p, TXmlLexState{});
        // The state reached at p carries the lexing across the split, so the two halves lexed
        // apart must join into exactly the whole lexing.
        if (Kinds(t, 0, p, TXmlLexState{}) + Kinds(t, p, text.size(), s) != whole) std::abort();
    }

    // Through checkpoints, and after edits the checkpoints follow.
    TMemoDocument doc;
    doc.SetText(ByteString(text));
    TXmlCheckpoints cp(stride);
    // Follow is called once here and again after each edit, so the checkpoints are measured
    // against the document's current text each time.
    cp.Follow(doc);
    for (int op = 0; op < 12 && o < opsLength; ++op) {
        const size_t n = doc.Length();
        const size_t pos = (next() * 17 + next()) % (n + 1);
        // Between 0 and 5 bytes are removed, clipped so that the removal never passes the end of
        // the document.
        const size_t removed = std::min(n - pos, next() % 6);
        const size_t from = next() % (text.size() + 1);
        // The inserted bytes are a piece of the original text, up to 9 bytes long.
        const size_t count = std::min(text.size() - from, next() % 10);
        // One draw in eight undoes the last change instead; the draws for pos, removed, from and
        // count are made either way, so the later draws stay aligned.
        if (next() % 8 == 0 && doc.CanUndo()) doc.Undo();
        else doc.Replace(pos, removed, text.substr(from, count));
        cp.Follow(doc);
        const TXmlText dt = TXmlText::Of(doc.Text());
        // A fresh lexing of the edited text from its start is the reference the checkpoints must
        // reproduce.
        const std::string fresh = Kinds(dt, 0, doc.Length(), TXmlLexState{});
        const size_t a = next() % (doc.Length() + 1);
        // b lies between a and the length, so the stretch may be empty.
        const size_t b = a + next() % (doc.Length() - a + 1);
        CheckSpans(cp, dt, fresh, a, b);
    }

    // Tags and indentation over the edited text.
    const TXmlText dt = TXmlText::Of(doc.Text());
    // The four carets may fall anywhere in the text, the end included.
    for (int k = 0; k < 4; ++k) CheckMatch(dt, cp, (next() * 37 + next()) % (doc.Length() + 1));
    const size_t caret = (next() * 37 + next()) % (doc.Length() + 1);
    doc.Select(caret, caret + next() % 8);
    const TXmlEdit enter = XmlEnter(doc, cp, {});
    // Enter's edit must stay within the document, and its inserted text must begin with CR LF.
    if (enter.Pos + enter.Removed > doc.Length() || enter.Inserted.compare(0, 2, "\r\n") != 0) std::abort();
    const TXmlEdit in = XmlIndentLines(doc, {}, next() % 2);
    if (in.Pos + in.Removed > doc.Length()) std::abort();
    // The anchor and caret must fall within the text as it would be after the edit, that is, the
    // length minus the removed bytes plus the inserted ones.
    if (!in.Empty() && (in.Anchor > doc.Length() - in.Removed + in.Inserted.size() ||
                        in.Caret > doc.Length() - in.Removed + in.Inserted.size()))
        std::abort();
    // The result is not checked; the call only has to run without a fault.
    XmlCloseTagCompletion(dt, cp, doc.Caret());
    return 0;
}
