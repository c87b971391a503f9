/*
 * Compares two texts for a side-by-side view. CompareTexts checks byte equality first; when either
 * side has a line longer than options.LongLine it formats both as XML on two threads and diffs the
 * formatted texts by line. In that case progress runs over 2 * total: formatting takes the first
 * half and the diff the second. AlignForView turns the comparison into two texts with the same
 * number of rows, marking changed lines and bytes, and empties the comparison's texts. A cancelled
 * result carries no hunks.
 */
#include "ReplyCompare.h"

#include <cstring>
#include <thread>
#include <utility>

#include "XmlFormat.h"

// Each memchr jumps i to the next '\n', so the loop runs once per line, and the '\n' is not
// counted. For example, "ab\ncde" gives 2, then 3, so the result is 3.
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
    // Equal texts skip formatting and diffing, but their lines are still split for the view, and
    // progress jumps straight to done.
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
        // b is captured by reference and emptied on this thread, so the calling thread must not
        // touch b or fb until join.
        std::thread second([&] {
            TFormatOptions f;
            f.Cancel = options.Cancel;
            f.Progress = [&](uint64_t done, uint64_t) { doneB = done; };
            fb = FormatXml(b, f);
            std::vector<TXmlColourRun>().swap(fb.Runs);
            std::string().swap(b);
        });
        TFormatOptions f;
        f.Cancel = options.Cancel;
        if (options.Progress)
            f.Progress = [&](uint64_t done, uint64_t) { options.Progress(done + doneB, 2 * total); };
        TFormattedXml fa = FormatXml(a, f);
        std::vector<TXmlColourRun>().swap(fa.Runs);
        std::string().swap(a);
        second.join();
        // cancelled() is checked as well, since both formats may finish before either sees the
        // flag.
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
    // Diff progress is scaled to total. With formatting and total 1000, a diff at 50 of 100
    // reports 1500 of 2000.
    const uint64_t doneBefore = formatted ? total : 0, whole = formatted ? 2 * total : total;
    if (options.Progress)
        d.Progress = [&](uint64_t done, uint64_t all) {
            options.Progress(doneBefore + (all ? done * total / all : 0), whole);
        };
    out.Diff = DiffLines(out.A.data(), out.A.size(), out.B.data(), out.B.size(), d);
    if (out.Diff.Cancelled) {
        out.Cancelled = true;
        // A partial diff is not shown.
        out.Diff.Hunks.clear();
    }
    return out;
}

namespace {

// A null line still appends "\r\n", an empty row that keeps both sides aligned. Mark offsets are
// relative to side.Text.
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

}  // namespace

TAlignedView AlignForView(TComparison& c) {
    TAlignedView v;
    const TAlignedRows rows(c.Diff);
    v.Rows = rows.Count();
    v.A.Text.reserve(c.A.size() + v.Rows * 2);
    v.B.Text.reserve(c.B.size() + v.Rows * 2);
    for (size_t h = 0; h < c.Diff.Hunks.size(); ++h) v.HunkRows.push_back(rows.HunkRow(h));
    size_t next = 0;  // the hunk whose rows come next
    auto equalRun = [&](size_t a, size_t b, size_t count) {
        for (size_t k = 0; k < count; ++k) {
            AppendRow(v.A, c.A, &c.Diff.A[a + k], false, nullptr);
            AppendRow(v.B, c.B, &c.Diff.B[b + k], false, nullptr);
        }
    };
    size_t a = 0, b = 0;
    for (; next < c.Diff.Hunks.size(); ++next) {
        const TDiffHunk& h = c.Diff.Hunks[next];
        // Lines between hunks match one for one, so AStart - a also counts the equal B lines
        // starting at b.
        equalRun(a, b, h.AStart - a);
        // A hunk takes as many rows as its longer side. With 3 lines removed and 1 added, B gets 1
        // row plus 2 empty ones. Only paired rows get byte-level marks.
        const size_t n = std::max(h.ACount, h.BCount);
        for (size_t k = 0; k < n; ++k) {
            const TLineSpan* la = k < h.ACount ? &c.Diff.A[h.AStart + k] : nullptr;
            const TLineSpan* lb = k < h.BCount ? &c.Diff.B[h.BStart + k] : nullptr;
            TByteRange ra, rb;
            if (la && lb) {
                ChangedBytes(c.A.data() + la->Offset, la->Length, c.B.data() + lb->Offset, lb->Length, ra, rb);
            } else {
                ra = {0, la ? la->Length : 0};
                rb = {0, lb ? lb->Length : 0};
            }
            AppendRow(v.A, c.A, la, true, la && lb ? &ra : nullptr);
            AppendRow(v.B, c.B, lb, true, la && lb ? &rb : nullptr);
        }
        a = h.AStart + h.ACount;
        b = h.BStart + h.BCount;
    }
    equalRun(a, b, c.Diff.A.size() - a);
    // The last row's line break would add an empty line of its own.
    for (TAlignedSide* s : {&v.A, &v.B})
        if (s->Text.size() >= 2) s->Text.resize(s->Text.size() - 2);
    // The texts now live in v, so c.A and c.B are empty for the caller.
    std::string().swap(c.A);
    std::string().swap(c.B);
    return v;
}
