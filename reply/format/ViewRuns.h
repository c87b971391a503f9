#pragma once
// What each stretch of the visible text is drawn as: the formatted view's
// colour runs and the find bar's matches, cut where they cross, so a view
// that takes sorted runs apart from each other can draw both. No Qt here.

#include <cstdint>
#include <vector>

#include "reply/format/XmlFormat.h"

struct TSpan {
    uint64_t Offset;
    uint64_t Length;
};

enum class TMatchMark : uint8_t { None, Match, Current };

struct TViewRun {
    uint64_t Pos;
    uint64_t Length;
    bool Coloured;     // Kind is set
    TXmlRunKind Kind;
    TMatchMark Mark;
    bool operator==(const TViewRun& o) const {
        return Pos == o.Pos && Length == o.Length && Coloured == o.Coloured &&
               (!Coloured || Kind == o.Kind) && Mark == o.Mark;
    }
};

// The colour runs (sorted, apart) and the matches (sorted, apart; the one
// at index `current` marked as the current one, none if out of range) that
// fall inside [from, to), clipped to it: sorted, apart, and without a run
// that is neither coloured nor marked.
std::vector<TViewRun> ViewRunsIn(const std::vector<TXmlColourRun>& colours, const std::vector<TSpan>& matches,
                                 size_t current, uint64_t from, uint64_t to);
