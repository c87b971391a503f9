#pragma once
// The text of a pane as bytes: one byte per character, lines separated by
// CR LF. No Qt here, so the buffer, its line index, undo and the steps of
// showing a reply are tested and fuzzed on their own.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/streams/SysUtils.h"

// Sizes s to n bytes; a large block is first advised to take huge pages,
// as touching fresh memory page by page costs more than writing it.
void ResizeLarge(std::string& s, size_t n);

// A gap buffer. Chosen over a piece table because the window reads the
// whole text as one contiguous byte string at Send, and a reply is taken
// over as it is: with the gap moved to the end the bytes are one block, and
// a taken-over reply is simply the storage with an empty gap. Edits near
// each other (typing) move the gap by a few bytes only.
class TMemoBuffer {
public:
    size_t Length() const noexcept { return FStore.size() - FGapLength; }
    char At(size_t pos) const noexcept {
        return pos < FGapStart ? FStore[pos] : FStore[pos + FGapLength];
    }
    // Copies [pos, pos + count) into out (which is resized).
    void Copy(size_t pos, size_t count, std::string& out) const;
    // Calls f(bytes, count, offset) for the parts of [pos, pos + count).
    template <class F>
    void Scan(size_t pos, size_t count, F&& f) const {
        if (pos < FGapStart) {
            const size_t first = count < FGapStart - pos ? count : FGapStart - pos;
            f(FStore.data() + pos, first, pos);
            pos += first;
            count -= first;
        }
        if (count > 0) f(FStore.data() + pos + FGapLength, count, pos);
    }
    ByteString Range(size_t pos, size_t count) const {
        std::string s;
        Copy(pos, count, s);
        return s;
    }

    void Insert(size_t pos, const char* data, size_t count);
    void Erase(size_t pos, size_t count);

    // The whole text as one block (moves the gap to the end).
    const char* Contiguous();
    // Takes the string's memory as the text.
    void Assign(ByteString&& text) noexcept;
    // Hands the storage back as a string holding the text.
    ByteString Release();

    // Where the gap splits the text, and the two parts (for scanning).
    size_t GapStart() const noexcept { return FGapStart; }
    const char* Part1() const noexcept { return FStore.data(); }
    const char* Part2() const noexcept { return FStore.data() + FGapStart + FGapLength; }

private:
    void MoveGap(size_t pos);
    void Grow(size_t need);

    ByteString FStore;
    size_t FGapStart = 0;
    size_t FGapLength = 0;
};

// The start of every line but the first: the offset after each CR LF.
// After an edit the starts behind it are shifted lazily: entries from
// FStep on still lack FStepDelta, which is applied as later edits move the
// step across them (so typing far from the last edit costs the distance,
// not the whole index).
class TLineIndex {
public:
    // Rebuilds the index from the text in one pass.
    void Build(const TMemoBuffer& text);
    void Clear() noexcept {
        std::vector<size_t>().swap(FStarts);
        FStep = 0;
        FStepDelta = 0;
    }

    size_t LineCount() const noexcept { return FStarts.size() + 1; }
    size_t LineStart(size_t line) const noexcept { return line == 0 ? 0 : Real(line - 1); }
    // The line holding pos (the position between CR and LF belongs to the
    // line the CR ends).
    size_t LineOf(size_t pos) const noexcept;

    // The text at [pos, pos + removed) was replaced by inserted bytes; text
    // is already the new one.
    void Edited(const TMemoBuffer& text, size_t pos, size_t removed, size_t inserted);

    // Length in bytes of the longest line, its break left out.
    size_t LongestLine(size_t textLength) const noexcept;

private:
    size_t Real(size_t i) const noexcept { return FStarts[i] + (i >= FStep ? FStepDelta : 0); }
    size_t FirstAtOrAbove(size_t value) const noexcept;
    void Shift(size_t from, size_t delta);

    std::vector<size_t> FStarts;
    size_t FStep = 0;
    size_t FStepDelta = 0;  // added modulo 2^64, so a removal is a wrap-around
};

// One change of the text: bytes removed at a place and bytes put there.
// What was put there stays in the text until it is undone, so only its
// length is kept until then (a paste is not held twice).
struct TMemoChange {
    size_t Pos = 0;
    ByteString Removed;
    size_t InsertedLength = 0;
    ByteString Inserted;  // filled by undo, for redo
};

// One change of the text as its readers see it: at Pos, Removed bytes
// were replaced by Inserted bytes.
struct TMemoEdit {
    size_t Pos = 0;
    size_t Removed = 0;
    size_t Inserted = 0;
};

// One step of undo: its changes in order and the selection before.
struct TMemoStep {
    std::vector<TMemoChange> Changes;
    size_t AnchorBefore = 0, CaretBefore = 0;
    bool Typing = false;  // a run of typed characters, still open
    uint64_t LineageBefore = 0, LineageAfter = 0;
};

// The name of a document's text (TMemoDocument::TextId): a copy gets a
// new one, as it goes its own way; a move keeps it, as the text goes along.
class TMemoTextId {
public:
    TMemoTextId() noexcept : FValue(Next()) {}
    TMemoTextId(const TMemoTextId&) noexcept : FValue(Next()) {}
    TMemoTextId& operator=(const TMemoTextId&) noexcept {
        FValue = Next();
        return *this;
    }
    TMemoTextId(TMemoTextId&&) noexcept = default;
    TMemoTextId& operator=(TMemoTextId&&) noexcept = default;
    uint64_t Value() const noexcept { return FValue; }
    void Renew() noexcept { FValue = Next(); }

private:
    static uint64_t Next() noexcept;
    uint64_t FValue;
};

// A pane's text, line index, selection and undo history.
class TMemoDocument {
public:
    TMemoDocument();

    const TMemoBuffer& Text() const noexcept { return FText; }
    const TLineIndex& Lines() const noexcept { return FLines; }
    size_t Length() const noexcept { return FText.Length(); }
    const char* Contiguous() { return FText.Contiguous(); }
    ByteString Bytes() const { return FText.Range(0, FText.Length()); }

    size_t Caret() const noexcept { return FCaret; }
    size_t Anchor() const noexcept { return FAnchor; }
    bool HasSelection() const noexcept { return FCaret != FAnchor; }
    size_t SelectionStart() const noexcept { return FCaret < FAnchor ? FCaret : FAnchor; }
    size_t SelectionEnd() const noexcept { return FCaret < FAnchor ? FAnchor : FCaret; }
    // Sets the selection; positions are clamped and kept off the middle of
    // a CR LF.
    void Select(size_t anchor, size_t caret);
    size_t Snap(size_t pos) const noexcept;

    // Replaces the selection by bytes, as one undo step; typing joins the
    // open typing run when it continues it.
    void ReplaceSelection(const ByteString& bytes, bool typing = false);
    // Replaces a range, as one undo step.
    void Replace(size_t pos, size_t count, const ByteString& bytes);

    // Replaces the whole text without undo (a reply, a text set by code).
    // When the line index cannot be made the document stays as it was
    // (text is dropped).
    void SetText(ByteString&& text);
    ByteString TakeText();

    bool CanUndo() const noexcept { return !FUndo.empty(); }
    bool CanRedo() const noexcept { return !FRedo.empty(); }
    size_t UndoDepth() const noexcept { return FUndo.size(); }
    void Undo();
    void Redo();
    // Ends the open typing run (a caret move, a click).
    void CloseTyping() noexcept;
    void ClearUndo() noexcept { FUndo.clear(); FRedo.clear(); }

    // Line and column (both from 0, the column in bytes) of a position.
    size_t LineOf(size_t pos) const noexcept { return FLines.LineOf(pos); }
    size_t LineStart(size_t line) const noexcept { return FLines.LineStart(line); }
    // End of a line's text, before its CR LF.
    size_t LineEnd(size_t line) const noexcept;

    // Counts every change of text (views compare it to drop caches).
    uint64_t Revision() const noexcept { return FRevision; }
    // Which text this one grew from by edits: a new one, never used before by
    // any document, when a text is set anew or one edit replaces the whole of
    // a text by other bytes; undo and redo bring back the one they had.
    uint64_t Lineage() const noexcept { return FLineage; }
    // Names this text: a new one for every text set whole (SetText,
    // TakeText) and for every document made, unique in the process, so a
    // reader that kept a revision of one text does not take another for it.
    uint64_t TextId() const noexcept { return FTextId.Value(); }
    // The edits that made the revisions after since, oldest first, appended
    // to out. False when they are not all kept: the text was set whole
    // since, or since lies too many edits back; the reader then starts over.
    bool EditsSince(uint64_t since, std::vector<TMemoEdit>& out) const;

    // The lowest position changed since the last call (npos: none).
    size_t TakeEditLow() noexcept {
        const size_t low = FEditLow;
        FEditLow = static_cast<size_t>(-1);
        return low;
    }

private:
    void Apply(size_t pos, size_t removed, const char* inserted, size_t count);

    TMemoBuffer FText;
    TLineIndex FLines;
    size_t FCaret = 0, FAnchor = 0;
    std::vector<TMemoStep> FUndo, FRedo;
    uint64_t FRevision = 0;
    uint64_t FLineage;
    size_t FEditLow = static_cast<size_t>(-1);
    TMemoTextId FTextId;
    // The last edits, by the revision each made: FJournal[i] made revision
    // FJournalEnd - FJournal.size() + 1 + i (kept as a ring).
    static constexpr size_t kJournal = 256;
    std::vector<TMemoEdit> FJournal;
    size_t FJournalHead = 0;  // index of the oldest kept edit, once full
};

// The counting pass of showing a reply, over the reply as received.
struct TReplyCount {
    size_t UniformLength = 0;   // length with every line break as CR LF
    size_t FirstNul = npos;     // its first zero byte, in the uniform text
    size_t GrowthBeforeNul = 0; // lone CRs and LFs before that zero byte
    bool EqualsPane = false;    // the uniform text equals the pane's bytes
    static constexpr size_t npos = static_cast<size_t>(-1);
    size_t ShownLength() const noexcept { return FirstNul == npos ? UniformLength : FirstNul; }
};

TReplyCount CountReply(const char* reply, size_t length, const char* pane, size_t paneLength);

// The write pass: the reply with line breaks made uniform, cut at its first
// zero byte. The reply's memory is the result where no line break grows or
// where it has room for the growth (written in place from the end).
ByteString UniformReplyText(ByteString&& reply, const TReplyCount& count);

// How the editor steps by words: a byte is a word character (a letter or
// digit of ISO-8859-9, or '_'), a space (space or TAB), a byte of a line
// break, or other.
enum class TByteClass { Word, Space, Break, Other };
bool IsWordByte(unsigned char b) noexcept;
TByteClass ByteClassOf(char c) noexcept;

// The code point of the UTF-8 sequence at pos and its length in bytes;
// U+FFFD and 1 for a broken or cut one.
uint32_t DecodeUtf8At(const TMemoBuffer& text, size_t pos, size_t* length) noexcept;
