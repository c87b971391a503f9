#pragma once
// XML in the panes, without Qt: a lexer over the pane's bytes that sorts
// them into the kinds the panes colour, can stop after any byte and go on
// from a small state, and checkpoints of that state across the text, so
// what is on screen is lexed from near by however far into the text it is.
//
// One byte is one character: ISO-8859-9 and UTF-8 text lex alike, as every
// byte from 0x80 on may be part of a name and every delimiter is ASCII (a
// span never ends inside a UTF-8 sequence). The lexer never fails: bytes
// that fit no construct where they stand are Invalid, an unterminated
// construct runs to where the text (or the tag, for an attribute value cut
// by a '<') ends.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "editor/text/MemoText.h"

enum class TXmlKind : uint8_t {
    Text,         // character data
    Markup,       // < </ > /> = and the blanks inside a tag
    ElementName,  // in a start or end tag
    AttrName,
    AttrValue,    // with its quotes
    Comment,      // <!-- ... -->
    CData,        // <![CDATA[ ... ]]>
    PI,           // <?target ... ?>
    XmlDecl,      // <?xml ... ?>
    Doctype,      // <!DOCTYPE ...> with its internal subset, and other <!...>
    Reference,    // &name; &#digits; &#xhex;
    Invalid,      // fits no construct here: a '<' or '&' that opens none, stray bytes in a tag
};
constexpr int kXmlKinds = 12;

// How a tag ended, for the tag events.
enum class TXmlTagEnd : uint8_t {
    Closed,       // by '>'
    SelfClosing,  // by '/>'
    Cut,          // by a '<' before its '>': the next construct starts there
};

// Where the lexer stands between two bytes. Everything it needs to go on,
// and no more, so checkpoints are small and two equal states lex the rest
// of a text alike.
struct TXmlLexState {
    uint8_t Mode = 0;         // what the next byte continues (a TXmlMode of XmlLexer.cpp)
    uint8_t Aux = 0;          // the quote, or the run of '-', ']' or '?' that may end the construct
    uint8_t Pending = 0;      // bytes still to come of a delimiter or reference already sorted
    uint8_t PendingKind = 0;  // their TXmlKind
    bool operator==(const TXmlLexState& o) const noexcept {
        return Mode == o.Mode && Aux == o.Aux && Pending == o.Pending && PendingKind == o.PendingKind;
    }
    bool operator!=(const TXmlLexState& o) const noexcept { return !(*this == o); }
    // Between constructs, in character data (where a text begins).
    bool InText() const noexcept;
    // Within a start or end tag (its name, attributes or blanks).
    bool InTag() const noexcept;
};

// How far the lexer looks past a byte to sort it ("<![CDATA[", a
// reference): an edit can change the kinds of the bytes this far before it.
constexpr size_t kXmlLookahead = 40;

// The bytes the lexer reads: the two parts of a gap buffer, or one block.
struct TXmlText {
    const char* A = nullptr;
    size_t ALength = 0;
    const char* B = nullptr;
    size_t BLength = 0;

    static TXmlText Of(const TMemoBuffer& buffer) noexcept {
        return {buffer.Part1(), buffer.GapStart(), buffer.Part2(), buffer.Length() - buffer.GapStart()};
    }
    static TXmlText Of(const char* data, size_t length) noexcept { return {data, length, nullptr, 0}; }
    static TXmlText Of(const std::string& s) noexcept { return Of(s.data(), s.size()); }

    size_t Length() const noexcept { return ALength + BLength; }
    unsigned char At(size_t i) const noexcept {
        return static_cast<unsigned char>(i < ALength ? A[i] : B[i - ALength]);
    }
    // The bytes from i up to the gap or the end: their count in *n.
    const char* Run(size_t i, size_t* n) const noexcept {
        if (i < ALength) {
            *n = ALength - i;
            return A + i;
        }
        *n = ALength + BLength - i;
        return B + (i - ALength);
    }
    // True when the bytes at i are s (s may run past the end: false).
    bool Has(size_t i, const char* s, size_t n) const noexcept;
};

// One stretch of bytes of one kind.
struct TXmlSpan {
    size_t Pos = 0;
    size_t Length = 0;
    TXmlKind Kind = TXmlKind::Text;
    bool operator==(const TXmlSpan& o) const noexcept {
        return Pos == o.Pos && Length == o.Length && Kind == o.Kind;
    }
};

// What the lexer reports, besides the kinds: where each tag starts and how
// it ends, so the tag matching and the indentation see the structure
// without a second reading. A sink with empty tag calls costs nothing.
struct TXmlNoTags {
    void TagOpen(size_t /*pos*/, bool /*endTag*/) {}
    void TagEnd(size_t /*end*/, TXmlTagEnd /*how*/) {}
};

// Lexes [from, to) of text from state, reporting each stretch to
// sink.Span(kind, pos, length) (neighbours may share a kind: a stop splits
// nothing the caller must join) and each tag to sink.TagOpen / TagEnd.
// Returns the state at to. The lexer may look at bytes past to.
template <class Sink>
TXmlLexState XmlLex(const TXmlText& text, size_t from, size_t to, TXmlLexState state, Sink& sink);

// XmlLexerImpl.h defines it; the two sinks below are made in XmlLexer.cpp.

// Collects spans, joining neighbours of one kind and leaving out what lies
// before Clip.
struct TXmlSpanSink : TXmlNoTags {
    std::vector<TXmlSpan>* Out = nullptr;
    size_t Clip = 0;
    void Span(TXmlKind kind, size_t pos, size_t length) {
        if (pos + length <= Clip) return;
        if (pos < Clip) {
            length -= Clip - pos;
            pos = Clip;
        }
        if (!Out->empty() && Out->back().Kind == kind && Out->back().Pos + Out->back().Length == pos)
            Out->back().Length += length;
        else
            Out->push_back({pos, length, kind});
    }
};

// Keeps nothing: for moving a state forward.
struct TXmlStateOnly : TXmlNoTags {
    void Span(TXmlKind, size_t, size_t) {}
};

// The state after lexing [from, to) from state.
TXmlLexState XmlAdvance(const TXmlText& text, size_t from, size_t to, TXmlLexState state);
// The spans of [from, to) lexed from state, appended to out.
TXmlLexState XmlSpans(const TXmlText& text, size_t from, size_t to, TXmlLexState state, std::vector<TXmlSpan>& out);

// The byte classes the lexer uses, for its neighbours.
bool XmlNameStartByte(unsigned char b) noexcept;
bool XmlNameByte(unsigned char b) noexcept;
inline bool XmlBlank(unsigned char b) noexcept { return b == ' ' || b == '\t' || b == '\r' || b == '\n'; }

// A limit on a long piece of work: a count of bytes and a flag another
// thread may set.
struct TXmlBudget {
    size_t Bytes = static_cast<size_t>(-1);
    const std::atomic<bool>* Cancel = nullptr;
    bool Cancelled() const noexcept { return Cancel && Cancel->load(std::memory_order_relaxed); }
};

// The lexer's state at points about Stride bytes apart, made lazily from
// the start towards where it is asked for. An edit keeps the checkpoints
// before it and keeps those after it as guesses, shifted: lexing on over
// the edit, the first guess whose state comes out the same confirms the
// rest, so an edit costs about the distance to where the states meet again
// (for most edits, less than a stride), not the rest of the text.
//
// Not thread-safe: one thread uses it at a time (a worker may be handed a
// copy, or the only one while the text stands still).
class TXmlCheckpoints {
public:
    static constexpr size_t kDefaultStride = 8192;
    explicit TXmlCheckpoints(size_t stride = kDefaultStride);

    size_t Stride() const noexcept { return FStride; }
    // Forgets everything: a new text.
    void Reset();
    // The text at [pos, pos + removed) was replaced by inserted bytes.
    void Edited(size_t pos, size_t removed, size_t inserted);
    // Follows a document's edits since the last call (its edit journal);
    // starts over for another text or when the journal does not reach back.
    void Follow(const TMemoDocument& document);

    // The exact state at pos, lexing on from the last exact checkpoint at
    // most budget.Bytes bytes (they are kept). False when that is not
    // enough or the budget was cancelled: the exact states then reach
    // further than before, and *state is not set.
    bool StateAt(const TXmlText& text, size_t pos, TXmlBudget budget, TXmlLexState* state);
    // The exact checkpoint at or before pos, made if need be within budget
    // (as StateAt): its position and state.
    bool CheckpointAt(const TXmlText& text, size_t pos, TXmlBudget budget, size_t* at, TXmlLexState* state);
    // Makes exact checkpoints up to pos (for a worker or an idle slice),
    // lexing at most budget.Bytes bytes; true once they reach pos.
    bool Extend(const TXmlText& text, size_t pos, TXmlBudget budget);
    // Where the exact checkpoints end: states up to a stride past it are
    // found at once.
    size_t ExactEnd() const noexcept { return FPos[FExact - 1]; }

    // The spans of [from, to), clipped to it, appended to out. Exact when
    // the state at from is found within budget; else lexed from a guess
    // near from (Guess), and false.
    bool Spans(const TXmlText& text, size_t from, size_t to, TXmlBudget budget, std::vector<TXmlSpan>& out);

    // A likely state near pos without lexing from the start: the last '<'
    // within reach before pos that opens something, taken as standing in
    // text. Wrong inside a comment, CDATA section or attribute value that
    // holds such a '<'; right for most texts. Returns where to lex from.
    static size_t Guess(const TXmlText& text, size_t pos, TXmlLexState* state);

    size_t Count() const noexcept { return FPos.size(); }
    size_t MemoryBytes() const noexcept {
        return FPos.capacity() * sizeof(size_t) + FState.capacity() * sizeof(TXmlLexState) + FMark.capacity();
    }

private:
    // Lexes on from the last exact checkpoint towards pos; false when the
    // budget ran out first.
    bool Grow(const TXmlText& text, size_t pos, TXmlBudget budget);
    size_t ExactIndexAtOrBefore(size_t pos) const noexcept;

    size_t FStride;
    // Parallel arrays, sorted by position: [0, FExact) exact, the rest
    // guesses kept over edits. An entry without FMark follows from the one
    // before it by lexing the text as it is; FMark flags the first guess
    // after an edit (so the first guess of all): a state confirmed before
    // it says nothing about it.
    std::vector<size_t> FPos;
    std::vector<TXmlLexState> FState;
    std::vector<uint8_t> FMark;
    size_t FExact = 1;
    uint64_t FTextId = 0, FRevision = 0;
};
