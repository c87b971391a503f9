/*
 * Implements the out-of-line parts of the lexer interface and the checkpoint cache. XmlAdvance and
 * XmlSpans run the templated Lex with a sink that keeps nothing or collects spans. TXmlCheckpoints
 * keeps three parallel vectors. Edited drops the checkpoints an edit may change and shifts the
 * later ones into guesses, Follow replays a document's journal into Edited, and Grow lexes forward
 * from the last exact checkpoint, adding a checkpoint each stride and confirming guesses where the
 * states meet. StateAt, CheckpointAt, Extend and Spans all go through Grow, so asking for a
 * position also extends the exact part, within the budget.
 */
#include "editor/text/XmlLexer.h"

#include <algorithm>

#include "editor/text/XmlLexerImpl.h"

using namespace XmlLexImpl;

// Mode alone is not enough: after the '&' of a reference, Mode is MText but the reference's
// remaining bytes are still Pending.
bool TXmlLexState::InText() const noexcept { return Mode == MText && Pending == 0; }

// This relies on the tag modes lying contiguously, from MStartName to MAfterEndName, in TXmlMode.
bool TXmlLexState::InTag() const noexcept {
    if (Mode >= MStartName && Mode <= MAfterEndName) return true;
    // Between the '/' and the '>' of a "/>".
    return Pending > 0 && PendingKind == static_cast<uint8_t>(TXmlKind::Markup);
}

bool TXmlText::Has(size_t i, const char* s, size_t n) const noexcept {
    // Written as a subtraction, so i + n cannot overflow.
    if (i > Length() || n > Length() - i) return false;
    for (size_t k = 0; k < n; ++k)
        if (At(i + k) != static_cast<unsigned char>(s[k])) return false;
    return true;
}

bool XmlNameStartByte(unsigned char b) noexcept { return kNameStart.v[b]; }
bool XmlNameByte(unsigned char b) noexcept { return !kNotName.v[b]; }

TXmlLexState XmlAdvance(const TXmlText& text, size_t from, size_t to, TXmlLexState state) {
    TXmlStateOnly sink;
    return Lex(text, from, to, state, sink);
}

TXmlLexState XmlSpans(const TXmlText& text, size_t from, size_t to, TXmlLexState state, std::vector<TXmlSpan>& out) {
    TXmlSpanSink sink;
    sink.Out = &out;
    sink.Clip = from;
    return Lex(text, from, to, state, sink);
}

// --- checkpoints

TXmlCheckpoints::TXmlCheckpoints(size_t stride) : FStride(std::max<size_t>(1, stride)) { Reset(); }

// One checkpoint always stays, at position 0 with the initial state, and it is exact, so
// FPos[FExact - 1] is always valid.
void TXmlCheckpoints::Reset() {
    FPos.assign(1, 0);
    FState.assign(1, TXmlLexState{});
    FMark.assign(1, 0);
    FExact = 1;
}

// Example: with a stride of 8192 and a lookahead of 40, an edit at 10000 keeps the checkpoints at
// 0 and 8192. Those lying before pos + removed are erased, and the later ones are shifted and kept
// as guesses.
void TXmlCheckpoints::Edited(size_t pos, size_t removed, size_t inserted) {
    // The state at p depends on the bytes before p and on what the lexer
    // looked at past them: those at p + kXmlLookahead <= pos stand.
    size_t keep = pos >= kXmlLookahead
                      ? static_cast<size_t>(std::upper_bound(FPos.begin(), FPos.end(), pos - kXmlLookahead) - FPos.begin())
                      : 0;
    // Index 0 survives even an edit within the lookahead of the text's start.
    keep = std::max<size_t>(keep, 1);
    const size_t tail = static_cast<size_t>(
        std::lower_bound(FPos.begin() + static_cast<std::ptrdiff_t>(std::min(keep, FPos.size())), FPos.end(), pos + removed) -
        FPos.begin());
    if (tail > keep) {
        FPos.erase(FPos.begin() + static_cast<std::ptrdiff_t>(keep), FPos.begin() + static_cast<std::ptrdiff_t>(tail));
        FState.erase(FState.begin() + static_cast<std::ptrdiff_t>(keep), FState.begin() + static_cast<std::ptrdiff_t>(tail));
        FMark.erase(FMark.begin() + static_cast<std::ptrdiff_t>(keep), FMark.begin() + static_cast<std::ptrdiff_t>(tail));
    }
    // Example: removing 5 bytes and inserting 2 makes delta 2^64 - 3, and adding it subtracts 3.
    const size_t delta = inserted - removed;  // modulo 2^64: a removal wraps around
    for (size_t i = keep; i < FPos.size(); ++i) FPos[i] += delta;
    // The first guess after the edit is marked: a state confirmed before it says nothing about it.
    if (keep < FPos.size()) FMark[keep] = 1;
    // The exact part shrinks to what the edit cannot have changed.
    FExact = std::min(FExact, keep);
}

void TXmlCheckpoints::Follow(const TMemoDocument& document) {
    if (document.TextId() != FTextId) {
        Reset();
        FTextId = document.TextId();
        FRevision = document.Revision();
        return;
    }
    if (document.Revision() == FRevision) return;
    std::vector<TMemoEdit> edits;
    if (document.EditsSince(FRevision, edits)) {
        // The edits are applied in the order the journal returns them, each in the positions of
        // the text left by the ones before.
        for (const TMemoEdit& e : edits) Edited(e.Pos, e.Removed, e.Inserted);
    } else {
        Reset();
    }
    FRevision = document.Revision();
}

size_t TXmlCheckpoints::ExactIndexAtOrBefore(size_t pos) const noexcept {
    const auto end = FPos.begin() + static_cast<std::ptrdiff_t>(FExact);
    // FPos[0] is 0, so upper_bound returns at least 1 for any pos and the index never wraps.
    return static_cast<size_t>(std::upper_bound(FPos.begin(), end, pos) - FPos.begin()) - 1;
}

// Each step lexes to last + FStride, or only to the next guess when that lies at or before it. The
// budget is checked before each step, so spent may pass budget.Bytes by up to one stride.
bool TXmlCheckpoints::Grow(const TXmlText& text, size_t pos, TXmlBudget budget) {
    pos = std::min(pos, text.Length());
    size_t last = FPos[FExact - 1];
    TXmlLexState state = FState[FExact - 1];
    // New checkpoints go in together, not one by one into the middle.
    std::vector<size_t> freshPos;
    std::vector<TXmlLexState> freshState;
    // Fresh entries go in at FExact, so they must be flushed before FState[FExact] or
    // FMark[FExact] is read, or the indices would refer to the wrong entries.
    auto flush = [&] {
        if (freshPos.empty()) return;
        const auto at = static_cast<std::ptrdiff_t>(FExact);
        FPos.insert(FPos.begin() + at, freshPos.begin(), freshPos.end());
        FState.insert(FState.begin() + at, freshState.begin(), freshState.end());
        FMark.insert(FMark.begin() + at, freshPos.size(), 0);
        FExact += freshPos.size();
        freshPos.clear();
        freshState.clear();
    };
    size_t spent = 0;
    bool reached = true;
    while (pos > last && pos - last >= FStride) {
        if (spent >= budget.Bytes || budget.Cancelled()) {
            reached = false;
            break;
        }
        size_t next = last + FStride;
        const bool guess = FExact < FPos.size() && FPos[FExact] <= next;
        if (guess) next = FPos[FExact];
        state = XmlAdvance(text, last, next, state);
        spent += next - last;
        last = next;
        if (!guess) {
            freshPos.push_back(next);
            freshState.push_back(state);
            // The fresh vectors are flushed every 4096 entries, which bounds their size on a long
            // run.
            if (freshPos.size() >= 4096) flush();
            continue;
        }
        flush();
        if (state == FState[FExact]) {
            // The states meet again: the rest of this stretch of guesses is
            // what lexing would make.
            FMark[FExact] = 0;
            // Unmarked entries follow from a confirmed one, so they are taken as exact up to the
            // next marked guess, whose confirmation tells nothing. Lexing resumes from the entry
            // just before it.
            size_t j = FExact + 1;
            while (j < FPos.size() && !FMark[j]) ++j;
            FExact = j;
            last = FPos[FExact - 1];
            state = FState[FExact - 1];
        } else {
            // Lexed anew; the next guess followed from the old state, not
            // this one: it must be compared in its turn.
            FState[FExact] = state;
            FMark[FExact] = 0;
            ++FExact;
            // The following guess was derived from the old state, so it is marked to be compared
            // in its turn.
            if (FExact < FMark.size()) FMark[FExact] = 1;
        }
    }
    // Whatever was lexed is kept even when the budget ran out, so a later call starts further on.
    flush();
    return reached;
}

bool TXmlCheckpoints::CheckpointAt(const TXmlText& text, size_t pos, TXmlBudget budget, size_t* at,
                                   TXmlLexState* state) {
    pos = std::min(pos, text.Length());
    if (!Grow(text, pos, budget)) return false;
    const size_t k = ExactIndexAtOrBefore(pos);
    *at = FPos[k];
    *state = FState[k];
    return true;
}

// The bytes from the checkpoint to pos are lexed without being stored as a checkpoint.
bool TXmlCheckpoints::StateAt(const TXmlText& text, size_t pos, TXmlBudget budget, TXmlLexState* state) {
    pos = std::min(pos, text.Length());
    size_t at = 0;
    TXmlLexState s;
    if (!CheckpointAt(text, pos, budget, &at, &s)) return false;
    *state = XmlAdvance(text, at, pos, s);
    return true;
}

bool TXmlCheckpoints::Extend(const TXmlText& text, size_t pos, TXmlBudget budget) { return Grow(text, pos, budget); }

bool TXmlCheckpoints::Spans(const TXmlText& text, size_t from, size_t to, TXmlBudget budget,
                            std::vector<TXmlSpan>& out) {
    to = std::min(to, text.Length());
    // An empty or reversed range appends nothing and counts as exact.
    if (from >= to) return true;
    size_t at = 0;
    TXmlLexState state;
    const bool exact = CheckpointAt(text, from, budget, &at, &state);
    // On failure, the exact part has still grown as far as the budget allowed. The sink's Clip
    // drops whatever the lexing from the guess produces before from.
    if (!exact) at = Guess(text, from, &state);
    TXmlSpanSink sink;
    sink.Out = &out;
    sink.Clip = from;
    Lex(text, at, to, state, sink);
    return exact;
}

// The scan goes back at most 64 KiB. Example: in "<a>x" with pos 3, the '<' at 0 is found and 0 is
// returned with the text state. With no opener found, it returns 0 when the reach hits the text
// start, else pos itself.
size_t TXmlCheckpoints::Guess(const TXmlText& text, size_t pos, TXmlLexState* state) {
    constexpr size_t kReach = 64 * 1024;
    pos = std::min(pos, text.Length());
    *state = TXmlLexState{};
    const size_t low = pos > kReach ? pos - kReach : 0;
    for (size_t i = pos; i > low;) {
        --i;
        // A '<' that is the text's last byte opens nothing and is skipped.
        if (text.At(i) != '<' || i + 1 >= text.Length()) continue;
        const unsigned char n = text.At(i + 1);
        if (n == '/' || n == '!' || n == '?' || XmlNameStartByte(n)) return i;
    }
    return low == 0 ? 0 : pos;
}
