#pragma once
// Two replies (or requests) compared for a side-by-side view: a byte compare
// first; then the lines, or, when the texts are not in lines (one long
// line), the lines of their formatted view, which keeps every byte.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "TextDiff.h"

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
