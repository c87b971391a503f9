/*
 * Cuts the visible range [from, to) into runs wherever a colour run or a find match begins or
 * ends, by sweeping both sorted lists at once. A binary search finds where each list starts. The
 * loop then advances one index per list, and each run stops at the nearest boundary of either
 * list.
 */
#include "reply/format/ViewRuns.h"

#include <algorithm>

namespace {

// Index of the first element ending after `from`.
template <class T, class EndOf>
size_t FirstEndingAfter(const std::vector<T>& v, uint64_t from, EndOf end) {
    // partition_point needs the ends ordered, which holds for sorted, apart runs; e.g. ends 5, 9,
    // 14 with from = 9 give index 2.
    auto it = std::partition_point(v.begin(), v.end(), [&](const T& x) { return end(x) <= from; });
    return static_cast<size_t>(it - v.begin());
}

}  // namespace

std::vector<TViewRun> ViewRunsIn(const std::vector<TXmlColourRun>& colours, const std::vector<TSpan>& matches,
                                 size_t current, uint64_t from, uint64_t to) {
    std::vector<TViewRun> out;
    // An empty or reversed range yields no runs.
    if (from >= to) return out;
    auto colourEnd = [](const TXmlColourRun& r) { return r.Offset + r.Length; };
    auto matchEnd = [](const TSpan& s) { return s.Offset + s.Length; };
    size_t c = FirstEndingAfter(colours, from, colourEnd);
    size_t m = FirstEndingAfter(matches, from, matchEnd);
    // Walk the boundaries of both lists from `from` to `to`.
    uint64_t at = from;
    while (at < to) {
        while (c < colours.size() && colourEnd(colours[c]) <= at) ++c;
        while (m < matches.size() && matchEnd(matches[m]) <= at) ++m;
        const bool inColour = c < colours.size() && colours[c].Offset <= at;
        const bool inMatch = m < matches.size() && matches[m].Offset <= at;
        uint64_t next = to;
        // The next cut is the end of the run holding `at`, else the start of the next one; e.g.
        // colour [4,10), match [6,8), at = 4 gives next = 6, then 8, then 10.
        if (c < colours.size()) next = std::min(next, inColour ? colourEnd(colours[c]) : colours[c].Offset);
        if (m < matches.size()) next = std::min(next, inMatch ? matchEnd(matches[m]) : matches[m].Offset);
        // Stretches in neither list are left out rather than emitted as plain runs.
        if (inColour || inMatch) {
            // Kind is only a filler when not coloured; operator== ignores it then.
            TViewRun r{at, next - at, inColour, inColour ? colours[c].Kind : TXmlRunKind::Tag,
                       !inMatch ? TMatchMark::None : m == current ? TMatchMark::Current : TMatchMark::Match};
            out.push_back(r);
        }
        at = next;
    }
    return out;
}
