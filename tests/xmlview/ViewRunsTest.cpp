// Colour runs and find matches cut into one list for the visible range.
#include <gtest/gtest.h>

#include <vector>

#include "reply/format/ViewRuns.h"

namespace {

constexpr TXmlRunKind kTag = TXmlRunKind::Tag;
constexpr TXmlRunKind kValue = TXmlRunKind::AttrValue;

// A run with colour kind k, carrying a match mark or none.
TViewRun Coloured(uint64_t pos, uint64_t len, TXmlRunKind k, TMatchMark mark = TMatchMark::None) {
    return {pos, len, true, k, mark};
}
// A run with no colour, only a match mark; its third member is false where Coloured sets it true.
TViewRun Marked(uint64_t pos, uint64_t len, TMatchMark mark) { return {pos, len, false, kTag, mark}; }

TEST(ViewRuns, ColoursAndMatchesCutWhereTheyCross) {
    const std::vector<TXmlColourRun> colours = {XmlColourRun(0, 4, kTag), XmlColourRun(10, 5, kValue),
                                                XmlColourRun(20, 3, kTag)};
    struct TCase {
        const char* name;
        std::vector<TSpan> matches;
        // Index into matches of the one that must be marked Current; the rest are marked Match.
        size_t current;
        uint64_t from, to;
        std::vector<TViewRun> want;
    };
    // In "a match across runs and text", match 2..12 cuts the tag run at 2, covers the uncoloured
    // gap 4..10 with a Marked run, and ends inside the value run at 12; the gap 15..16 has neither
    // colour nor match and gets no run, and the tag run at 20 lies past to = 18.
    const std::vector<TCase> cases = {
        {"colours alone", {}, 0, 0, 30, {Coloured(0, 4, kTag), Coloured(10, 5, kValue), Coloured(20, 3, kTag)}},
        {"clipped to the range", {}, 0, 2, 12, {Coloured(2, 2, kTag), Coloured(10, 2, kValue)}},
        {"a match inside a run",
         {{11, 2}},
         0,
         0,
         16,
         {Coloured(0, 4, kTag), Coloured(10, 1, kValue), Coloured(11, 2, kValue, TMatchMark::Current),
          Coloured(13, 2, kValue)}},
        {"a match across runs and text",
         {{2, 10}, {16, 2}},
         1,
         0,
         18,
         {Coloured(0, 2, kTag), Coloured(2, 2, kTag, TMatchMark::Match), Marked(4, 6, TMatchMark::Match),
          Coloured(10, 2, kValue, TMatchMark::Match), Coloured(12, 3, kValue), Marked(16, 2, TMatchMark::Current)}},
        {"empty range", {{1, 2}}, 0, 5, 5, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ViewRunsIn(colours, c.matches, c.current, c.from, c.to), c.want);
    }
}

}  // namespace
