#pragma once
// The lines two texts share and where they differ: Myers' diff in linear
// space (the middle-snake split) over line hashes, with a cost cap that
// keeps very different texts near-linear at the price of a longer edit;
// below the cap the edit is minimal, its runs of changes slid together as
// GNU diff slides them, so the groups are diff --minimal's. No Qt.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// A line of a text, without its line end (CR LF, LF or a lone CR).
struct TLineSpan {
    uint64_t Offset = 0;
    uint64_t Length = 0;
};
std::vector<TLineSpan> SplitLines(const char* data, size_t size);

// Lines [AStart, AStart + ACount) of the first text stand where lines
// [BStart, BStart + BCount) of the second do. One of the counts may be 0.
struct TDiffHunk {
    size_t AStart = 0, ACount = 0, BStart = 0, BCount = 0;
    bool operator==(const TDiffHunk& o) const {
        return AStart == o.AStart && ACount == o.ACount && BStart == o.BStart && BCount == o.BCount;
    }
};

struct TDiffOptions {
    // Called now and then with the work done of the work in all.
    std::function<void(uint64_t done, uint64_t total)> Progress;
    // Checked as the work goes; set from another thread to stop.
    const std::atomic<bool>* Cancel = nullptr;
    // Edit steps one split may take before it settles for a good split
    // instead of the best; 0: chosen from the size.
    int64_t MaxCost = 0;
};

struct TLineDiff {
    std::vector<TLineSpan> A, B;
    std::vector<TDiffHunk> Hunks;  // in order, never touching each other
    bool Cancelled = false;        // then Hunks is empty
    // The text's last line has no line break after it (diff's "\ No newline at end
    // of file"): such a line differs from the same bytes with a break.
    bool ANoFinalBreak = false, BNoFinalBreak = false;
};

TLineDiff DiffLines(const char* a, size_t na, const char* b, size_t nb, const TDiffOptions& options = {});

// The bytes that differ between two lines paired in a hunk: [Begin, End)
// of each, found as what is left between their common start and end.
struct TByteRange {
    size_t Begin = 0, End = 0;
};
void ChangedBytes(const char* a, size_t na, const char* b, size_t nb, TByteRange& ra, TByteRange& rb);

// The side-by-side rows of a diff: equal lines side by side, each hunk's
// lines paired in order, the shorter side padded with empty rows.
class TAlignedRows {
public:
    explicit TAlignedRows(const TLineDiff& diff);
    size_t Count() const { return FCount; }
    // The line of each side on a row, -1 for padding; changed: in a hunk.
    void Row(size_t row, int64_t& a, int64_t& b, bool& changed) const;
    // The first row of each hunk.
    size_t HunkRow(size_t hunk) const { return FStart[hunk]; }
    // The hunk at or after row (Count of hunks when none), and the last
    // one before it (-1 when none): F7 and Shift+F7.
    size_t NextHunk(size_t row) const;
    int64_t PreviousHunk(size_t row) const;

private:
    std::vector<TDiffHunk> FHunks;
    std::vector<size_t> FStart;
    size_t FCount = 0;
};

// Runs first here and second on a thread of its own, both to their end; what
// either raised (memory running out, say) is raised here after both ended.
void RunBoth(const std::function<void()>& first, const std::function<void()>& second);
