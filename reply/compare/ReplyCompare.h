#pragma once
// Two replies (or requests) compared for a side-by-side view: a byte compare
// first; then the lines, or, when the texts are not in lines (one long
// line), the lines of their formatted view, which keeps every byte.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "reply/compare/TextDiff.h"

struct TCompareOptions {
    std::function<void(uint64_t done, uint64_t total)> Progress;
    const std::atomic<bool>* Cancel = nullptr;
    // A line longer than this in either text: compared by the formatted view.
    size_t LongLine = 8192;
};

struct TComparison {
    bool Identical = false;   // byte for byte
    bool Formatted = false;   // A and B are the formatted views
    bool Cancelled = false;
    std::string A, B;         // the texts compared and shown
    TLineDiff Diff;
    size_t Differences() const { return Diff.Hunks.size(); }
};

TComparison CompareTexts(std::string a, std::string b, const TCompareOptions& options = {});

// The longest line of a text, in bytes.
size_t LongestLine(const char* data, size_t size);

// The two texts as a side-by-side view shows them: one row a line, CR LF
// between rows, an empty row where the other side has a line this one
// lacks, so row i of each is line i of each view.
struct TViewMark {
    size_t Pos = 0, Length = 0;
    bool Bytes = false;  // the changed bytes within a changed line, else the line itself
};
struct TAlignedSide {
    std::string Text;
    std::vector<TViewMark> Marks;  // sorted; a line's bytes mark lies within its line mark
};
struct TAlignedView {
    TAlignedSide A, B;
    std::vector<size_t> HunkRows;  // the first row of each difference
    size_t Rows = 0;
};
// Takes the texts out of the comparison (it keeps its lines and hunks).
TAlignedView AlignForView(TComparison& comparison);
