// The diff of two texts: checked against a plain LCS on random edits, and
// the pieces the comparison window uses.

#include <gtest/gtest.h>

#include <random>

#include "reply/compare/ReplyCompare.h"
#include "reply/compare/TextDiff.h"

namespace {

// Splits with SplitLines and drops each line's end bytes, so "a\n" gives the one line "a" and ""
// gives no lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    for (const TLineSpan& l : SplitLines(text.data(), text.size())) out.push_back(text.substr(l.Offset, l.Length));
    return out;
}

// Ends every line with "\n", so the joined text always has a final break and Lines(Join(v)) gives
// back v.
std::string Join(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
}

// The length of the longest common subsequence, by the textbook table.
size_t PlainLcs(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    // t[i][j] holds the LCS length of the first i lines of a and the first j of b. Row and column
    // zero stay 0 because an empty prefix shares nothing.
    std::vector<std::vector<size_t>> t(a.size() + 1, std::vector<size_t>(b.size() + 1, 0));
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j)
            t[i][j] = a[i - 1] == b[j - 1] ? t[i - 1][j - 1] + 1 : std::max(t[i - 1][j], t[i][j - 1]);
    return t[a.size()][b.size()];
}

// B rebuilt from A and the hunks; also checks the hunks are in order.
std::vector<std::string> Apply(const std::vector<std::string>& a, const std::vector<std::string>& b,
                               const TLineDiff& d) {
    std::vector<std::string> out;
    // i walks a and j walks b. Between hunks the lines are copied from a, and their number must
    // equal the gap in b. For example, hunk {1,1,1,2} from i=j=0 copies a[0], then b[1] and b[2],
    // and leaves i=2, j=3.
    size_t i = 0, j = 0;
    for (const TDiffHunk& h : d.Hunks) {
        EXPECT_GE(h.AStart, i);
        EXPECT_EQ(h.AStart - i, h.BStart - j) << "equal stretches pair up";
        while (i < h.AStart) out.push_back(a[i++]), ++j;
        for (size_t k = 0; k < h.BCount; ++k) out.push_back(b[h.BStart + k]);
        i += h.ACount;
        j += h.BCount;
    }
    while (i < a.size()) out.push_back(a[i++]);
    return out;
}

TEST(TextDiff, IsAMinimalEditOnRandomEdits) {
    for (unsigned seed = 1; seed <= 300; ++seed) {
        std::mt19937 r(seed);
        std::vector<std::string> a;
        // n may be 0, so empty texts are among the cases.
        const size_t n = r() % 60;
        // A small alphabet, so lines repeat as the lines of replies do.
        for (size_t i = 0; i < n; ++i) a.push_back("<L>" + std::to_string(r() % 6) + "</L>");
        std::vector<std::string> b = a;
        const int edits = static_cast<int>(r() % 12);
        for (int e = 0; e < edits; ++e) {
            // at runs from 0 to b.size(). At b.size() an insert appends, while an erase or replace
            // does nothing.
            const size_t at = b.empty() ? 0 : r() % (b.size() + 1);
            switch (r() % 3) {
            case 0: b.insert(b.begin() + static_cast<long>(at), "<L>" + std::to_string(r() % 8) + "</L>"); break;
            case 1: if (at < b.size()) b.erase(b.begin() + static_cast<long>(at)); break;
            // Replacements use <M> lines, which neither a nor the inserts ever contain, so each
            // replaced line is surely a changed one.
            default: if (at < b.size()) b[at] = "<M>" + std::to_string(r() % 3) + "</M>";
            }
        }
        const std::string ta = Join(a), tb = Join(b);
        const TLineDiff d = DiffLines(ta.data(), ta.size(), tb.data(), tb.size());
        ASSERT_FALSE(d.Cancelled);
        EXPECT_EQ(Apply(a, b, d), b) << "seed " << seed;
        size_t edited = 0;
        for (const TDiffHunk& h : d.Hunks) edited += h.ACount + h.BCount;
        // A minimal edit deletes and inserts exactly the lines outside the LCS. For example, with
        // 3 lines in a, 4 in b and an LCS of 2, that is 3+4-4 = 3 lines.
        EXPECT_EQ(edited, a.size() + b.size() - 2 * PlainLcs(a, b)) << "seed " << seed;
        // Each hunk ends strictly before the next begins, so at least one equal line always
        // separates two hunks.
        for (size_t k = 1; k < d.Hunks.size(); ++k)
            EXPECT_LT(d.Hunks[k - 1].AStart + d.Hunks[k - 1].ACount, d.Hunks[k].AStart) << "hunks never touch";

        // Past a tiny cost cap the edit is longer, never wrong.
        TDiffOptions capped;
        // A cost cap of 2 is hit on most seeds. Only the rebuilt text is checked here, not the
        // edit's length.
        capped.MaxCost = 2;
        EXPECT_EQ(Apply(a, b, DiffLines(ta.data(), ta.size(), tb.data(), tb.size(), capped)), b) << "seed " << seed;
    }
}

TEST(TextDiff, SplitsAtEveryKindOfLineEnd) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        {"a\n", {"a"}},
        {"a\n\n", {"a", ""}},
        {"\r\r\n\n", {"", "", ""}},
    };
    // CR LF, LF and a lone CR each end a line. A final break adds no empty line, yet "a\n\n" still
    // yields "a" and "".
    for (const Case& c : cases) EXPECT_EQ(Lines(c.text), c.lines) << c.text;
}

// The ranges are Begin..End, end exclusive, and lie between the common prefix and suffix. In "abc"
// against "abXYc", prefix "ab" and suffix "c" leave 2..2 and 2..4. In "aaa" against "aa", the
// suffix may not overlap the prefix of 2, so the ranges are 2..3 and 2..2.
TEST(TextDiff, MarksTheChangedBytesWithinALine) {
    struct Case {
        std::string a, b;
        TByteRange ra, rb;
    } cases[] = {
        {"<K id=\"17\" aktif=\"E\">", "<K id=\"17\" aktif=\"H\">", {18, 19}, {18, 19}},
        {"abc", "abXYc", {2, 2}, {2, 4}},
        {"aaa", "aa", {2, 3}, {2, 2}},
        {"", "new", {0, 0}, {0, 3}},
    };
    for (const Case& c : cases) {
        TByteRange ra, rb;
        ChangedBytes(c.a.data(), c.a.size(), c.b.data(), c.b.size(), ra, rb);
        EXPECT_EQ(ra.Begin, c.ra.Begin) << c.a;
        EXPECT_EQ(ra.End, c.ra.End) << c.a;
        EXPECT_EQ(rb.Begin, c.rb.Begin) << c.a;
        EXPECT_EQ(rb.End, c.rb.End) << c.a;
    }
}

TEST(TextDiff, AlignsRowsAndWalksTheDifferences) {
    const std::string a = "1\n2\n3\n4\n5\n6\n", b = "1\nX\nY\n3\n4\n6\n7\n";
    const TLineDiff d = DiffLines(a.data(), a.size(), b.data(), b.size());
    ASSERT_EQ(d.Hunks.size(), 3u);
    const TAlignedRows rows(d);
    // 1|1, 2|X, -|Y, 3|3, 4|4, 5|-, 6|6, -|7
    const int64_t want[][3] = {{0, 0, 0}, {1, 1, 1}, {-1, 2, 1}, {2, 3, 0}, {3, 4, 0}, {4, -1, 1}, {5, 5, 0}, {-1, 6, 1}};
    ASSERT_EQ(rows.Count(), 8u);
    for (size_t r = 0; r < rows.Count(); ++r) {
        int64_t ra, rb;
        bool changed;
        rows.Row(r, ra, rb, changed);
        EXPECT_EQ(ra, want[r][0]) << r;
        EXPECT_EQ(rb, want[r][1]) << r;
        EXPECT_EQ(changed, want[r][2] != 0) << r;
    }
    // The hunks start at rows 1, 5 and 7. NextHunk(2) skips hunk 0, which covers rows 1 and 2, and
    // NextHunk(8) returns the hunk count, 3. PreviousHunk(1) finds no hunk before row 1 and
    // returns -1.
    EXPECT_EQ(rows.HunkRow(rows.NextHunk(0)), 1u);
    EXPECT_EQ(rows.HunkRow(rows.NextHunk(2)), 5u);
    EXPECT_EQ(rows.NextHunk(8), 3u);
    EXPECT_EQ(rows.PreviousHunk(5), 0);
    EXPECT_EQ(rows.PreviousHunk(1), -1);
}

// The whole reply is one line. A zero changedEvery short-circuits before the modulo. With 500,
// records 3, 503, 1003 and 1503 get "H". The literal is split after \xFE so that the hex escape
// does not take in the 'e'.
std::string OneLineReply(int records, int changedEvery) {
    std::string s = "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?><Tessavo><Liste>";
    for (int i = 0; i < records; ++i)
        s += "<K id=\"" + std::to_string(i) + "\" aktif=\"" + (changedEvery && i % changedEvery == 3 ? "H" : "E") +
             "\"><Ad>Ay\xFE" "e</Ad></K>";
    return s + "</Liste></Tessavo>";
}

// Formatting puts each record on its own line, so the four changed records give four hunks of one
// line each. The last progress call reports done equal to total.
TEST(ReplyCompare, ComparesOneLineRepliesByTheirFormattedLines) {
    const std::string a = OneLineReply(2000, 0), b = OneLineReply(2000, 500);
    std::atomic<bool> cancel{false};
    uint64_t lastDone = 0, lastTotal = 0;
    TCompareOptions o;
    o.Cancel = &cancel;
    o.Progress = [&](uint64_t done, uint64_t total) { lastDone = done, lastTotal = total; };
    const TComparison c = CompareTexts(a, b, o);
    EXPECT_FALSE(c.Identical);
    EXPECT_TRUE(c.Formatted);
    ASSERT_EQ(c.Differences(), 4u);
    for (const TDiffHunk& h : c.Diff.Hunks) {
        EXPECT_EQ(h.ACount, 1u);
        EXPECT_EQ(h.BCount, 1u);
        const TLineSpan& l = c.Diff.B[h.BStart];
        EXPECT_NE(c.B.substr(l.Offset, l.Length).find("aktif=\"H\""), std::string::npos);
    }
    EXPECT_GT(lastTotal, 0u);
    EXPECT_EQ(lastDone, lastTotal);

    const TComparison same = CompareTexts(a, a);
    EXPECT_TRUE(same.Identical);
    EXPECT_EQ(same.Differences(), 0u);
    EXPECT_EQ(same.A, a);

    // The same options object is reused, so setting its flag makes this second run come back
    // Cancelled.
    cancel = true;
    EXPECT_TRUE(CompareTexts(a, b, o).Cancelled);
}

TEST(ReplyCompare, ComparesTextInLinesAsItIs) {
    // CR LF text already has lines, so it is compared unformatted and kept byte for byte. The one
    // hunk {1,1,1,1} is "b" against "B".
    const TComparison c = CompareTexts("a\r\nb\r\nc\r\n", "a\r\nB\r\nc\r\n");
    EXPECT_FALSE(c.Formatted);
    EXPECT_EQ(c.A, "a\r\nb\r\nc\r\n");
    ASSERT_EQ(c.Differences(), 1u);
    EXPECT_EQ(c.Diff.Hunks[0], (TDiffHunk{1, 1, 1, 1}));
}

}  // namespace

namespace {

TEST(ReplyCompare, AlignsBothSidesRowForRowWithTheChangesMarked) {
    // Both end in a line break: "end" is the same line on both sides.
    TComparison c = CompareTexts("k\r\nid=1\r\nsame\r\ngone\r\nend\r\n", "k\r\nid=2\r\nsame\r\nend\r\nnew\r\n");
    const TAlignedView v = AlignForView(c);
    EXPECT_EQ(v.A.Text, "k\r\nid=1\r\nsame\r\ngone\r\nend\r\n");
    // B gets an empty "\r\n" row opposite "gone" so both sides align row for row. Its last line,
    // "new", carries no break.
    EXPECT_EQ(v.B.Text, "k\r\nid=2\r\nsame\r\n\r\nend\r\nnew");
    EXPECT_EQ(v.Rows, 6u);
    EXPECT_EQ(v.HunkRows, (std::vector<size_t>{1, 3, 5}));
    // id=1 / id=2: the line, and its last byte; then "gone" and "new" whole.
    ASSERT_EQ(v.A.Marks.size(), 3u);
    // The first mark covers the line "id=1" (Pos 3, length 4). The second marks only its changed
    // byte, "1", at Pos 6.
    EXPECT_EQ(v.A.Marks[0].Pos, 3u);
    EXPECT_EQ(v.A.Marks[0].Length, 4u);
    EXPECT_FALSE(v.A.Marks[0].Bytes);
    EXPECT_EQ(v.A.Marks[1].Pos, 6u);
    EXPECT_EQ(v.A.Marks[1].Length, 1u);
    EXPECT_TRUE(v.A.Marks[1].Bytes);
    EXPECT_EQ(v.A.Text.substr(v.A.Marks[2].Pos, v.A.Marks[2].Length), "gone");
    ASSERT_EQ(v.B.Marks.size(), 3u);
    EXPECT_EQ(v.B.Text.substr(v.B.Marks[2].Pos, v.B.Marks[2].Length), "new");
}

// A last line without a line break is not the line with one, as diff has
// it: "end" at the end of the first text is not the "end" of the second,
// which a line follows, and a break added at the end alone is a difference.
TEST(ReplyCompare, ALineBreakAtTheEndCountsAsDiffCountsIt) {
    TComparison c = CompareTexts("k\r\nid=1\r\nsame\r\ngone\r\nend", "k\r\nid=2\r\nsame\r\nend\r\nnew");
    EXPECT_TRUE(c.Diff.ANoFinalBreak);
    EXPECT_TRUE(c.Diff.BNoFinalBreak);
    ASSERT_EQ(c.Differences(), 2u);
    EXPECT_EQ(c.Diff.Hunks[0], (TDiffHunk{1, 1, 1, 1}));
    // The unended "end" in A does not match the ended "end" in B, so "gone","end" against
    // "end","new" is one hunk of two lines on each side.
    EXPECT_EQ(c.Diff.Hunks[1], (TDiffHunk{3, 2, 3, 2}));
    const TAlignedView v = AlignForView(c);
    EXPECT_EQ(v.A.Text, "k\r\nid=1\r\nsame\r\ngone\r\nend");
    EXPECT_EQ(v.B.Text, "k\r\nid=2\r\nsame\r\nend\r\nnew");
    EXPECT_EQ(v.HunkRows, (std::vector<size_t>{1, 3}));

    struct Case {
        std::string a, b;
        size_t differences;
        TDiffHunk hunk;
    } cases[] = {
        {"a\nb\nc", "a\nb\nc\n", 1, {2, 1, 2, 1}},
        {"a\r\nb\r\nc\r\n", "a\r\nb\r\nc", 1, {2, 1, 2, 1}},
        {"a", "", 1, {0, 1, 0, 0}},
        {"a\nb", "a\nb\r", 1, {1, 1, 1, 1}},
        // The line ends' bytes alone: the same lines.
        {"a\nb\n", "a\r\nb\r\n", 0, {}},
        {"a\nb", "a\r\nb", 0, {}},
    };
    for (const Case& k : cases) {
        const TComparison d = CompareTexts(k.a, k.b);
        // Identical compares bytes, so it stays false even where line ends alone differ and no
        // hunk is found.
        EXPECT_FALSE(d.Identical) << k.a;
        ASSERT_EQ(d.Differences(), k.differences) << k.a;
        if (k.differences) EXPECT_EQ(d.Diff.Hunks[0], k.hunk) << k.a;
    }
}

}  // namespace
