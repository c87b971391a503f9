/*
 * Keeps an editor's text as a gap buffer, with a sorted index of line starts and a document that
 * wraps both with selection, undo and redo, a revision counter with a short journal of edits, and
 * a lineage number. Every document change goes through TMemoDocument::Apply, which edits the
 * buffer first and only then passes it to TLineIndex::Edited, so the index scan sees the new
 * bytes. Only a CR LF pair counts as a line break. CountReply and UniformReplyText turn each lone
 * CR or LF of a reply into such a pair, and Snap keeps the caret from landing between the CR and
 * the LF. The rest classifies bytes and decodes UTF-8 over the buffer.
 */
#include "editor/text/MemoText.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/streams/Classes.h"

// Above 4 MiB, growth gets a block of exactly n bytes with huge pages advised, and the old bytes
// are copied once. Smaller sizes use the string's own growth. Either way the new tail is
// zero-filled by the final resize. Example: growing an empty string to 8 MiB reserves 8 MiB,
// advises it, appends nothing, swaps, then resizes.
void ResizeLarge(std::string& s, size_t n) {
    if (n > s.capacity() && n >= (size_t(4) << 20)) {
        std::string grown;
        grown.reserve(n);
        AdviseHugePages(grown.data(), grown.capacity());
        grown.append(s);
        s.swap(grown);
    }
    s.resize(n);
}

// --- TMemoBuffer

void TMemoBuffer::Copy(size_t pos, size_t count, std::string& out) const {
    // Out-of-range pos and count are clamped, so the copy never reads past the text. It copies the
    // run before the gap, then the run after it, skipping FGapLength bytes. Example: store
    // "abXXcd" with the gap at 2 and length 2; Copy(1, 3) copies "b" then "cd".
    const size_t len = Length();
    if (pos > len) pos = len;
    if (count > len - pos) count = len - pos;
    ResizeLarge(out, count);
    char* dst = out.data();
    if (pos < FGapStart) {
        const size_t first = std::min(count, FGapStart - pos);
        std::memcpy(dst, FStore.data() + pos, first);
        dst += first;
        count -= first;
        pos += first;
    }
    if (count > 0) std::memcpy(dst, FStore.data() + pos + FGapLength, count);
}

// pos is a text offset. Bytes between pos and the gap are moved across it, so the cost is the
// distance moved, not the text length.
void TMemoBuffer::MoveGap(size_t pos) {
    char* s = FStore.data();
    if (pos < FGapStart) {
        std::memmove(s + pos + FGapLength, s + pos, FGapStart - pos);
    } else if (pos > FGapStart) {
        std::memmove(s + FGapStart, s + FGapStart + FGapLength, pos - FGapStart);
    }
    FGapStart = pos;
}

void TMemoBuffer::Grow(size_t need) {
    // Grow keeps FGapStart and only lengthens the gap, so the caller must move the gap first.
    if (FGapLength >= need) return;
    const size_t len = Length();
    // Room in what the string already owns (a taken-over reply often has
    // some): no copy of the text.
    size_t want = len + need + 4096 + len / 16;
    // When the current capacity already holds len + need, want is cut to that capacity. Example:
    // len 1000, need 10, capacity 1500 gives want = max(1010, min(5168, 1500)) = 1500, so the gap
    // becomes 500 without a reallocation.
    if (FStore.capacity() >= len + need) want = std::max(len + need, std::min(want, FStore.capacity()));
    if (want <= FStore.capacity()) {
        const size_t tail = FStore.size() - FGapStart - FGapLength;
        const size_t oldSize = FStore.size();
        FStore.resize(want);
        char* s = FStore.data();
        // The bytes after the gap move to the new end, and everything between becomes gap.
        std::memmove(s + want - tail, s + oldSize - tail, tail);
        FGapLength = want - len;
        return;
    }
    // A new block, with the gap put where it stands while copying.
    ByteString grown;
    ResizeLarge(grown, want);
    const size_t tail = len - FGapStart;
    std::memcpy(grown.data(), FStore.data(), FGapStart);
    std::memcpy(grown.data() + want - tail, FStore.data() + FGapStart + FGapLength, tail);
    FStore.swap(grown);
    FGapLength = want - len;
}

void TMemoBuffer::Insert(size_t pos, const char* data, size_t count) {
    if (count == 0) return;
    const size_t len = Length();
    if (pos > len) pos = len;
    // This path is taken only when neither the gap nor the spare capacity can hold count.
    // Otherwise Grow below can widen the gap in place.
    if (FGapLength < count && FStore.capacity() < len + count) {
        // A new block written once, the new bytes in place: no zero fill and
        // no second copy of a large paste.
        const size_t gap = 4096 + len / 16;
        ByteString grown;
        grown.reserve(len + count + gap);
        AdviseHugePages(grown.data(), grown.capacity());
        const char* s = FStore.data();
        // pos is compared in store coordinates. Before the gap, the text up to pos is contiguous.
        // After the gap, the bytes from the gap's end up to pos follow the run before the gap. The
        // new gap ends up right after the inserted bytes, at pos + count.
        if (pos <= FGapStart) {
            grown.append(s, pos).append(data, count).append(gap, '\0');
            grown.append(s + pos, FGapStart - pos).append(s + FGapStart + FGapLength, len - FGapStart);
        } else {
            grown.append(s, FGapStart).append(s + FGapStart + FGapLength, pos - FGapStart);
            grown.append(data, count).append(gap, '\0');
            grown.append(s + pos + FGapLength, len - pos);
        }
        FStore.swap(grown);
        FGapStart = pos + count;
        FGapLength = gap;
        return;
    }
    MoveGap(pos);
    Grow(count);
    std::memcpy(FStore.data() + FGapStart, data, count);
    FGapStart += count;
    FGapLength -= count;
}

void TMemoBuffer::Erase(size_t pos, size_t count) {
    const size_t len = Length();
    // Erasing only widens the gap over the removed bytes, so nothing is freed or copied beyond the
    // gap move.
    if (pos >= len || count == 0) return;
    if (count > len - pos) count = len - pos;
    MoveGap(pos);
    FGapLength += count;
}

const char* TMemoBuffer::Contiguous() {
    // With the gap moved to the end, the text is the first Length() bytes of the store. Any later
    // edit can move bytes, so the pointer is good only until then.
    MoveGap(Length());
    return FStore.data();
}

void TMemoBuffer::Assign(ByteString&& text) noexcept {
    FStore = std::move(text);
    // An empty gap at the end means the first Insert after Assign goes through Grow or a new
    // block.
    FGapStart = FStore.size();
    FGapLength = 0;
}

ByteString TMemoBuffer::Release() {
    // The store is trimmed to the text so the caller gets exactly Length() bytes. The buffer is
    // left empty.
    MoveGap(Length());
    FStore.resize(Length());
    FGapLength = 0;
    FGapStart = 0;
    ByteString out;
    out.swap(FStore);
    return out;
}

// --- TLineIndex

void TLineIndex::Build(const TMemoBuffer& text) {
    Clear();
    const size_t len = text.Length();
    const char* parts[2] = {text.Part1(), text.Part2()};
    const size_t sizes[2] = {text.GapStart(), len - text.GapStart()};
    // Counted first, so the index is one block of the right size.
    size_t breaks = 0;
    // Every LF is counted, including those not preceded by a CR, so the reservation is an upper
    // bound.
    for (int k = 0; k < 2; ++k)
        for (const char *q = parts[k], *end = q + sizes[k];
             q < end && (q = static_cast<const char*>(std::memchr(q, '\n', end - q))) != nullptr; ++q)
            ++breaks;
    FStarts.reserve(breaks);
    size_t base = 0;
    for (int k = 0; k < 2; ++k) {
        const char* p = parts[k];
        const char* const end = p + sizes[k];
        for (const char* q = p; q < end && (q = static_cast<const char*>(std::memchr(q, '\n', end - q))) != nullptr;
             ++q) {
            const size_t at = base + static_cast<size_t>(q - p);
            // Only an LF after a CR records a start (LF offset + 1). At() reads across the gap, so
            // a CR just before the gap still pairs with an LF just after it. Example: "a\r\nb"
            // gives the start 3.
            if (at > 0 && text.At(at - 1) == '\r') FStarts.push_back(at + 1);
        }
        base += sizes[k];
    }
}

// A binary search for the first index whose adjusted start is at least value. The starts must stay
// ascending once the pending shift is counted.
size_t TLineIndex::FirstAtOrAbove(size_t value) const noexcept {
    size_t lo = 0, hi = FStarts.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (Real(mid) < value) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

size_t TLineIndex::LineOf(size_t pos) const noexcept { return FirstAtOrAbove(pos + 1); }

// Entries from FStep on still owe FStepDelta. Only the entries between the old and new step points
// are touched, so repeated edits near one spot cost little. A shrinking edit arrives as a wrapped
// unsigned delta, and unsigned addition still yields the right values.
void TLineIndex::Shift(size_t from, size_t delta) {
    if (delta == 0) return;
    if (FStepDelta == 0) {
        FStep = from;
        FStepDelta = delta;
    } else if (from >= FStep) {
        for (size_t i = FStep; i < from; ++i) FStarts[i] += FStepDelta;
        FStep = from;
        FStepDelta += delta;
    } else {
        for (size_t i = from; i < FStep; ++i) FStarts[i] += delta;
        FStepDelta += delta;
    }
}

void TLineIndex::Edited(const TMemoBuffer& text, size_t pos, size_t removed, size_t inserted) {
    // A break at i (CR at i, LF at i + 1) gives the start i + 2. Those with i
    // from pos - 1 to pos + removed - 1 lost a byte or were split.
    const size_t i0 = FirstAtOrAbove(pos + 1);
    // Starts from pos + 1 to pos + removed + 1 are the ones whose CR or LF fell inside the removed
    // range.
    const size_t i1 = FirstAtOrAbove(pos + removed + 2);
    if (i1 > i0) {
        FStarts.erase(FStarts.begin() + static_cast<std::ptrdiff_t>(i0), FStarts.begin() + static_cast<std::ptrdiff_t>(i1));
        // FStep is kept on the same entry after the erase. If FStep pointed inside the erased
        // range, it moves to i0.
        if (FStep >= i1) FStep -= i1 - i0;
        else if (FStep > i0) FStep = i0;
    }
    Shift(i0, inserted - removed);
    // After the shift, FStep can lie below i0 only if the delta was zero. Paying the pending shift
    // up to i0 keeps the new exact entries, inserted at i0, out of the range that still owes
    // FStepDelta.
    if (FStep < i0) {
        for (size_t i = FStep; i < i0; ++i) FStarts[i] += FStepDelta;
        FStep = i0;
    }
    // New breaks can only start from pos - 1 to pos + inserted - 1.
    // New breaks: a LF from pos to pos + inserted, after a CR. They go
    // straight into the index, which is made room for once.
    const size_t len = text.Length();
    // The scan reaches one byte past the insertion, so an LF just after it can pair with an
    // inserted CR. Starting at pos catches an inserted LF after an old CR. Example: inserting
    // "\nb" at 2 into "a\r" finds the LF at 2 and records the start 3.
    const size_t to = std::min(len, pos + inserted + 1);
    auto eachBreak = [&](auto&& f) {
        if (to <= pos) return;
        text.Scan(pos, to - pos, [&](const char* p, size_t n, size_t at) {
            for (const char *q = p, *end = p + n;
                 q < end && (q = static_cast<const char*>(std::memchr(q, '\n', end - q))) != nullptr; ++q) {
                const size_t i = at + static_cast<size_t>(q - p);
                if (i > 0 && text.At(i - 1) == '\r') f(i + 1);
            }
        });
    };
    size_t count = 0;
    eachBreak([&](size_t) { ++count; });
    if (count > 0) {
        FStarts.insert(FStarts.begin() + static_cast<std::ptrdiff_t>(i0), count, 0);
        size_t k = i0;
        eachBreak([&](size_t start) { FStarts[k++] = start; });
        // The new entries hold exact offsets, so the step moves past them.
        FStep += count;
    }
    // With no entries left to shift, the pending delta is dropped.
    if (FStep >= FStarts.size()) {
        FStep = FStarts.size();
        FStepDelta = 0;
    }
}

size_t TLineIndex::LongestLine(size_t textLength) const noexcept {
    size_t longest = 0, start = 0;
    for (size_t i = 0; i < FStarts.size(); ++i) {
        const size_t next = Real(i);
        // Each line's length leaves out its CR LF. The last line runs to textLength. Example:
        // "ab\r\ncde" with starts {4} gives 2, then 3, so the result is 3.
        longest = std::max(longest, next - 2 - start);
        start = next;
    }
    return std::max(longest, textLength - start);
}

// --- TMemoDocument

namespace {

// Documents are made on workers too.
uint64_t NewLineage() noexcept {
    static std::atomic<uint64_t> last{0};
    return ++last;
}

}  // namespace

uint64_t TMemoTextId::Next() noexcept {
    static std::atomic<uint64_t> next{1};
    // Only uniqueness is needed, not ordering with other memory, so the increment is relaxed. Ids
    // start at 1.
    return next.fetch_add(1, std::memory_order_relaxed);
}

TMemoDocument::TMemoDocument() : FLineage(NewLineage()) {}

bool TMemoDocument::EditsSince(uint64_t since, std::vector<TMemoEdit>& out) const {
    // False means the caller cannot catch up from the journal: since is ahead of the revision, or
    // more edits have passed than the journal keeps. SetText and TakeText bump the revision and
    // empty the journal, so a caller from before either one gets false. Edits are appended to out,
    // oldest first.
    if (since > FRevision) return false;
    const uint64_t wanted = FRevision - since;
    if (wanted > FJournal.size()) return false;
    const size_t n = FJournal.size();
    // Once the ring is full, FJournalHead is the oldest entry. Before that it stays 0. Example:
    // revision 10, since 8 and 5 entries not yet full copies entries 3 and 4.
    for (uint64_t k = n - wanted; k < n; ++k) out.push_back(FJournal[(FJournalHead + k) % n]);
    return true;
}

size_t TMemoDocument::Snap(size_t pos) const noexcept {
    const size_t len = FText.Length();
    if (pos > len) pos = len;
    // A position between a CR and its LF moves back before the CR, so no selection splits a break.
    if (pos > 0 && pos < len && FText.At(pos - 1) == '\r' && FText.At(pos) == '\n') --pos;
    return pos;
}

void TMemoDocument::Select(size_t anchor, size_t caret) {
    FAnchor = Snap(anchor);
    FCaret = Snap(caret);
}

size_t TMemoDocument::LineEnd(size_t line) const noexcept {
    if (line + 1 >= FLines.LineCount()) return FText.Length();
    // Subtracting 2 excludes the CR LF that ends the line.
    return FLines.LineStart(line + 1) - 2;
}

void TMemoDocument::Apply(size_t pos, size_t removed, const char* inserted, size_t count) {
    // Erase then insert, so a replacement is one journal entry and one index update.
    FText.Erase(pos, removed);
    FText.Insert(pos, inserted, count);
    FLines.Edited(FText, pos, removed, count);
    // FEditLow only ever moves down here, and SetText and TakeText reset it to 0.
    if (pos < FEditLow) FEditLow = pos;
    ++FRevision;
    const TMemoEdit edit{pos, removed, count};
    if (FJournal.size() < kJournal) {
        FJournal.push_back(edit);
    } else {
        FJournal[FJournalHead] = edit;
        FJournalHead = (FJournalHead + 1) % kJournal;
    }
}

void TMemoDocument::CloseTyping() noexcept {
    // Ends the merge of typed bytes into the last undo step. Later typing starts a new step.
    if (!FUndo.empty()) FUndo.back().Typing = false;
}

void TMemoDocument::Replace(size_t pos, size_t count, const ByteString& bytes) {
    const size_t len = FText.Length();
    if (pos > len) pos = len;
    if (count > len - pos) count = len - pos;
    if (count == 0 && bytes.empty()) return;
    CloseTyping();
    TMemoStep step;
    step.AnchorBefore = FAnchor;
    step.CaretBefore = FCaret;
    // The removed bytes are kept for undo. Only the inserted length is stored, and Undo copies the
    // inserted bytes back out when it needs them.
    step.Changes.push_back({pos, FText.Range(pos, count), bytes.size(), {}});
    step.LineageBefore = FLineage;
    // Nothing of the old text is left: another text begins here.
    if (count == len && count > 0 && step.Changes.back().Removed != bytes) FLineage = NewLineage();
    step.LineageAfter = FLineage;
    Apply(pos, count, bytes.data(), bytes.size());
    FUndo.push_back(std::move(step));
    FRedo.clear();
    FAnchor = FCaret = pos + bytes.size();
}

void TMemoDocument::ReplaceSelection(const ByteString& bytes, bool typing) {
    const size_t s = SelectionStart(), e = SelectionEnd();
    // Consecutive typed bytes at the caret extend the last change while its inserted run ends
    // exactly where the caret is, so one undo removes the whole run. A selection, a non-typing
    // call or a caret moved elsewhere starts a new step.
    if (typing && s == e && !bytes.empty() && !FUndo.empty() && FUndo.back().Typing) {
        TMemoChange& last = FUndo.back().Changes.back();
        if (last.Pos + last.InsertedLength == s) {
            last.InsertedLength += bytes.size();
            Apply(s, 0, bytes.data(), bytes.size());
            FRedo.clear();
            FAnchor = FCaret = s + bytes.size();
            return;
        }
    }
    Replace(s, e - s, bytes);
    if (typing && !FUndo.empty()) FUndo.back().Typing = true;
}

void TMemoDocument::Undo() {
    if (FUndo.empty()) return;
    TMemoStep step = std::move(FUndo.back());
    FUndo.pop_back();
    step.Typing = false;
    // The changes are undone in reverse order so each position refers to the text as it was after
    // that change. The current inserted bytes are saved for redo before they are removed.
    for (auto c = step.Changes.rbegin(); c != step.Changes.rend(); ++c) {
        c->Inserted = FText.Range(c->Pos, c->InsertedLength);
        Apply(c->Pos, c->InsertedLength, c->Removed.data(), c->Removed.size());
    }
    Select(step.AnchorBefore, step.CaretBefore);
    FLineage = step.LineageBefore;
    FRedo.push_back(std::move(step));
}

void TMemoDocument::Redo() {
    if (FRedo.empty()) return;
    CloseTyping();
    TMemoStep step = std::move(FRedo.back());
    FRedo.pop_back();
    for (TMemoChange& c : step.Changes) {
        Apply(c.Pos, c.Removed.size(), c.Inserted.data(), c.Inserted.size());
        // Swapping with an empty string releases the bytes. Undo captures them again when needed.
        ByteString().swap(c.Inserted);
    }
    const TMemoChange& last = step.Changes.back();
    FAnchor = FCaret = last.Pos + last.InsertedLength;
    FLineage = step.LineageAfter;
    FUndo.push_back(std::move(step));
}

void TMemoDocument::SetText(ByteString&& text) {
    // The new buffer and index are built in locals, and the document's members are replaced only
    // once both exist.
    TMemoBuffer buffer;
    buffer.Assign(std::move(text));
    TLineIndex lines;
    lines.Build(buffer);
    FText = std::move(buffer);
    FLines = std::move(lines);
    FCaret = FAnchor = 0;
    ClearUndo();
    FEditLow = 0;
    ++FRevision;
    FLineage = NewLineage();
    FTextId.Renew();
    FJournal.clear();
    FJournalHead = 0;
}

ByteString TMemoDocument::TakeText() {
    ByteString out = FText.Release();
    FLines.Clear();
    FCaret = FAnchor = 0;
    ClearUndo();
    FEditLow = 0;
    ++FRevision;
    FLineage = NewLineage();
    FTextId.Renew();
    FJournal.clear();
    FJournalHead = 0;
    return out;
}

// --- Showing a reply

namespace {

struct TSpecial {
    bool v[256] = {};
    constexpr TSpecial() : v() {
        v[0] = true;
        v[static_cast<unsigned char>('\r')] = true;
        v[static_cast<unsigned char>('\n')] = true;
    }
};
constexpr TSpecial kSpecial;

}  // namespace

TReplyCount CountReply(const char* reply, size_t n, const char* pane, size_t paneLength) {
    TReplyCount r;
    size_t out = 0, growth = 0, i = 0;
    bool equal = true;
    auto emit = [&](const char* bytes, size_t count) {
        // Once a mismatch is seen, comparing stops and only the length keeps counting.
        if (equal) equal = out + count <= paneLength && std::memcmp(pane + out, bytes, count) == 0;
        out += count;
    };
    static const char kBreak[2] = {'\r', '\n'};
    // Produces the length after each lone CR or LF becomes CR LF and existing pairs stay as they
    // are. It also records the output offset of the first NUL and the bytes added before it.
    // Example: "a\nb\r\nc\0d" gives FirstNul 7, GrowthBeforeNul 1, UniformLength 9.
    while (i < n) {
        const size_t run = i;
        while (i < n && !kSpecial.v[static_cast<unsigned char>(reply[i])]) ++i;
        if (i > run) emit(reply + run, i - run);
        if (i >= n) break;
        const char c = reply[i];
        if (c == '\0') {
            if (r.FirstNul == TReplyCount::npos) {
                r.FirstNul = out;
                r.GrowthBeforeNul = growth;
            }
            emit(reply + i, 1);
            ++i;
        } else if (c == '\r' && i + 1 < n && reply[i + 1] == '\n') {
            emit(kBreak, 2);
            i += 2;
        } else {
            ++growth;
            emit(kBreak, 2);
            ++i;
        }
    }
    r.UniformLength = out;
    if (r.FirstNul == TReplyCount::npos) r.GrowthBeforeNul = growth;
    // The pane must match in full length, not just as a prefix.
    r.EqualsPane = equal && out == paneLength;
    return r;
}

ByteString UniformReplyText(ByteString&& reply, const TReplyCount& count) {
    const size_t shown = count.ShownLength();
    if (count.GrowthBeforeNul == 0) {
        // Every break before the cut is a CR LF already.
        ByteString text = std::move(reply);
        text.resize(shown);
        return text;
    }
    const size_t srcEnd = shown - count.GrowthBeforeNul;  // the reply's bytes that are shown
    // Working from the end, the write index o leads the read index i by the breaks still to be
    // widened, so it never writes over unread bytes. Example: "a\nb" with shown 4 becomes
    // "a\r\nb".
    if (reply.capacity() >= shown) {
        // In place, from the end: the write never overtakes the read.
        ByteString text = std::move(reply);
        text.resize(shown);
        char* s = text.data();
        size_t i = srcEnd, o = shown;
        while (i > 0) {
            const char c = s[--i];
            if (c == '\n' || c == '\r') {
                if (c == '\n' && i > 0 && s[i - 1] == '\r') --i;
                s[--o] = '\n';
                s[--o] = '\r';
            } else {
                s[--o] = c;
            }
        }
        return text;
    }
    // Without room in the reply's block, the converted text is written once into a new one.
    ByteString out;
    ResizeLarge(out, shown);
    char* dst = out.data();
    const char* p = reply.data();
    const char* const end = p + srcEnd;
    while (p < end) {
        const char c = *p++;
        if (c == '\r' || c == '\n') {
            if (c == '\r' && p < end && *p == '\n') ++p;
            *dst++ = '\r';
            *dst++ = '\n';
        } else {
            *dst++ = c;
        }
    }
    return out;
}

// --- words and UTF-8

bool IsWordByte(unsigned char b) noexcept {
    // The letters and digits of ISO-8859-9: ASCII ones, the superscripts,
    // fractions, ª µ º, and every byte from 0xC0 on but × and ÷.
    if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_') return true;
    switch (b) {
    case 0xAA: case 0xB2: case 0xB3: case 0xB5: case 0xB9: case 0xBA: case 0xBC: case 0xBD: case 0xBE: return true;
    default: return b >= 0xC0 && b != 0xD7 && b != 0xF7;
    }
}

TByteClass ByteClassOf(char c) noexcept {
    // Both break bytes count as Break, so a CR LF is one class run.
    if (c == '\r' || c == '\n') return TByteClass::Break;
    if (c == ' ' || c == '\t') return TByteClass::Space;
    return IsWordByte(static_cast<unsigned char>(c)) ? TByteClass::Word : TByteClass::Other;
}

// pos must be below Length(). A bad lead byte (a continuation, C0, C1, F5 and above), a truncated
// sequence or a wrong continuation gives U+FFFD with length 1, so the caller advances one byte.
// Example: C3 A7 decodes to (0x03 << 6) | 0x27 = U+00E7 with length 2.
uint32_t DecodeUtf8At(const TMemoBuffer& t, size_t pos, size_t* length) noexcept {
    const size_t len = t.Length();
    const unsigned char b = static_cast<unsigned char>(t.At(pos));
    int need = 0;
    uint32_t cp = 0;
    if (b < 0x80) {
        *length = 1;
        return b;
    } else if (b >= 0xC2 && b < 0xE0) {
        need = 1;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b < 0xF0) {
        need = 2;
        cp = b & 0x0F;
    } else if (b >= 0xF0 && b < 0xF5) {
        need = 3;
        cp = b & 0x07;
    } else {
        *length = 1;
        return 0xFFFD;
    }
    for (int i = 1; i <= need; ++i) {
        if (pos + i >= len) {
            *length = 1;
            return 0xFFFD;
        }
        const unsigned char c = static_cast<unsigned char>(t.At(pos + i));
        if ((c & 0xC0) != 0x80) {
            *length = 1;
            return 0xFFFD;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    *length = static_cast<size_t>(need + 1);
    return cp;
}
