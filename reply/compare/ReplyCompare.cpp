#include "reply/compare/ReplyCompare.h"

#include <cstring>
#include <thread>
#include <utility>

#include "platform/streams/Classes.h"
#include "reply/format/XmlFormat.h"

size_t LongestLine(const char* data, size_t size) {
    size_t longest = 0, start = 0;
    for (size_t i = 0; i < size; ++i) {
        const char* p = static_cast<const char*>(std::memchr(data + i, '\n', size - i));
        const size_t at = p ? static_cast<size_t>(p - data) : size;
        longest = std::max(longest, at - start);
        i = at;
        start = at + 1;
    }
    return longest;
}

TComparison CompareTexts(std::string a, std::string b, const TCompareOptions& options) {
    TComparison out;
    const uint64_t total = a.size() + b.size();
    auto cancelled = [&] { return options.Cancel && options.Cancel->load(std::memory_order_relaxed); };
    if (a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0) {
        out.Identical = true;
        out.A = std::move(a);
        out.B = std::move(b);
        out.Diff.A = SplitLines(out.A.data(), out.A.size());
        out.Diff.B = SplitLines(out.B.data(), out.B.size());
        if (options.Progress) options.Progress(total, total);
        return out;
    }
    const bool formatted = LongestLine(a.data(), a.size()) > options.LongLine ||
                           LongestLine(b.data(), b.size()) > options.LongLine;
    if (formatted) {
        // Both sides at once, the second on a thread of its own; progress is
        // told from the calling thread only. Each side's colour runs go as
        // soon as its layout is done, and its source with them.
        std::atomic<uint64_t> doneB{0};
        TFormattedXml fb;
        TFormattedXml fa;
        RunBoth(
            [&] {
                TFormatOptions f;
                f.Cancel = options.Cancel;
                if (options.Progress)
                    f.Progress = [&](uint64_t done, uint64_t) { options.Progress(done + doneB, 2 * total); };
                fa = FormatXml(a, f);
                std::vector<TXmlColourRun>().swap(fa.Runs);
                std::string().swap(a);
            },
            [&] {
                TFormatOptions f;
                f.Cancel = options.Cancel;
                f.Progress = [&](uint64_t done, uint64_t) { doneB = done; };
                fb = FormatXml(b, f);
                std::vector<TXmlColourRun>().swap(fb.Runs);
                std::string().swap(b);
            });
        if (fa.Stop == TFormatStop::Cancelled || fb.Stop == TFormatStop::Cancelled || cancelled()) {
            out.Cancelled = true;
            return out;
        }
        a = std::move(fa.Text);
        b = std::move(fb.Text);
    }
    out.Formatted = formatted;
    out.A = std::move(a);
    out.B = std::move(b);
    TDiffOptions d;
    d.Cancel = options.Cancel;
    const uint64_t doneBefore = formatted ? total : 0, whole = formatted ? 2 * total : total;
    if (options.Progress)
        d.Progress = [&](uint64_t done, uint64_t all) {
            options.Progress(doneBefore + (all ? done * total / all : 0), whole);
        };
    out.Diff = DiffLines(out.A.data(), out.A.size(), out.B.data(), out.B.size(), d);
    if (out.Diff.Cancelled) {
        out.Cancelled = true;
        out.Diff.Hunks.clear();
    }
    return out;
}

namespace {

void AppendRow(TAlignedSide& side, const std::string& text, const TLineSpan* line, bool changed,
               const TByteRange* bytes) {
    const size_t at = side.Text.size();
    if (line) side.Text.append(text, line->Offset, line->Length);
    if (changed && line && line->Length > 0) {
        side.Marks.push_back({at, line->Length, false});
        if (bytes && bytes->End > bytes->Begin) side.Marks.push_back({at + bytes->Begin, bytes->End - bytes->Begin, true});
    }
    side.Text += "\r\n";
}

// Equal lines [first, first + count) of one side: copied as one block when
// every break between them is a CR LF already (the formatted view's are).
void AppendEqual(TAlignedSide& side, const std::string& text, const std::vector<TLineSpan>& lines, size_t first,
                 size_t count) {
    if (count == 0) return;
    const TLineSpan& f = lines[first];
    const TLineSpan& l = lines[first + count - 1];
    const size_t span = l.Offset + l.Length - f.Offset;
    size_t bytes = 0;
    for (size_t k = 0; k < count; ++k) bytes += lines[first + k].Length;
    if (span == bytes + 2 * (count - 1)) {
        side.Text.append(text, f.Offset, span);
        side.Text += "\r\n";
        return;
    }
    for (size_t k = 0; k < count; ++k) AppendRow(side, text, &lines[first + k], false, nullptr);
}

// One side's rows. The first side's pass works out the changed bytes of
// every paired line for both sides (other is the second text) and keeps the
// second side's in ranges; the second side's pass takes them from there, so
// the first text can go before it.
void LayOut(TAlignedSide& side, const std::string& text, const std::vector<TLineSpan>& lines, const std::string* other,
            const std::vector<TLineSpan>* otherLines, const std::vector<TDiffHunk>& hunks, bool first,
            std::vector<TByteRange>& ranges) {
    size_t at = 0, next = 0;
    for (const TDiffHunk& h : hunks) {
        const size_t start = first ? h.AStart : h.BStart, count = first ? h.ACount : h.BCount;
        const size_t otherCount = first ? h.BCount : h.ACount;
        AppendEqual(side, text, lines, at, start - at);
        const size_t n = std::max(count, otherCount);
        for (size_t k = 0; k < n; ++k) {
            const TLineSpan* l = k < count ? &lines[start + k] : nullptr;
            const bool paired = k < count && k < otherCount;
            TByteRange r;
            if (paired && first) {
                const TLineSpan& o = (*otherLines)[h.BStart + k];
                TByteRange ro;
                ChangedBytes(text.data() + l->Offset, l->Length, other->data() + o.Offset, o.Length, r, ro);
                ranges.push_back(ro);
            } else if (paired) {
                r = ranges[next++];
            }
            AppendRow(side, text, l, true, paired ? &r : nullptr);
        }
        at = start + count;
    }
    AppendEqual(side, text, lines, at, lines.size() - at);
    // The last row's line break would add an empty line of its own.
    if (side.Text.size() >= 2) side.Text.resize(side.Text.size() - 2);
}

}  // namespace

TAlignedView AlignForView(TComparison& c) {
    TAlignedView v;
    const TAlignedRows rows(c.Diff);
    v.Rows = rows.Count();
    for (size_t h = 0; h < c.Diff.Hunks.size(); ++h) v.HunkRows.push_back(rows.HunkRow(h));
    // One side at a time, the first text let go before the second side is
    // laid out: the peak holds three texts, not four.
    std::vector<TByteRange> ranges;
    // Large texts are written once from start to end: huge pages spare most
    // of the first-touch cost.
    v.A.Text.reserve(c.A.size() + (v.Rows - c.Diff.A.size()) * 2 + 2);
    AdviseHugePages(v.A.Text.data(), v.A.Text.capacity());
    LayOut(v.A, c.A, c.Diff.A, &c.B, &c.Diff.B, c.Diff.Hunks, true, ranges);
    std::string().swap(c.A);
    v.B.Text.reserve(c.B.size() + (v.Rows - c.Diff.B.size()) * 2 + 2);
    AdviseHugePages(v.B.Text.data(), v.B.Text.capacity());
    LayOut(v.B, c.B, c.Diff.B, nullptr, nullptr, c.Diff.Hunks, false, ranges);
    std::string().swap(c.B);
    return v;
}
