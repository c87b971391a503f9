// The compare's hunks against GNU diff --minimal (Debian's diffutils) on the
// same two texts: a table of pairs (final line breaks, runs of equal lines
// that can be grouped more than one way, replies as the service writes
// them) and random pairs over a small alphabet of lines, so that lines
// repeat and equal-cost edits abound. Each pair is one case; the hunks
// must be diff's, line for line. Texts whose lines end in CR LF on one side
// only are held against diff --strip-trailing-cr, as the compare takes a
// line's end as the end, whatever its bytes. Rows where the project
// deliberately differs state its hunks and why.

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "reply/compare/ReplyCompare.h"
#include "reply/compare/TextDiff.h"
#include "tests/support/ReferenceTool.h"

namespace {

using referencetool::Run;
using referencetool::TTempFile;

struct TPair {
    const char* Name;
    std::string A, B;
    // The project's own hunks where it deliberately differs, and why.
    const char* Project = nullptr;
    const char* Why = nullptr;
};

std::string Lines(std::initializer_list<const char*> lines, bool finalBreak = true) {
    std::string s;
    for (const char* l : lines) s += std::string(l) + "\n";
    if (!finalBreak && !s.empty()) s.pop_back();
    return s;
}

std::string Records(const std::vector<int>& ids) {
    std::string s = "<Tessavo>\n  <Liste>\n";
    for (int id : ids)
        s += "    <Kullanici>\n      <KulID>" + std::to_string(id) + "</KulID>\n      <Aktif>E</Aktif>\n"
             "    </Kullanici>\n";
    return s + "  </Liste>\n</Tessavo>\n";
}

const std::vector<TPair>& Pairs() {
    static const std::vector<TPair> pairs = {
        // A final line break added or taken away is a difference of the last line.
        {"final break added", "a\nb\nc", "a\nb\nc\n"},
        {"final break taken away", "a\nb\nc\n", "a\nb\nc"},
        {"no final break on either side", "a\nb\nc", "a\nb\nc"},
        {"no final break, last line changed", "a\nb\nc", "a\nb\nd"},
        {"no final break, a line added", "a\nb", "a\nb\nb"},
        {"an unended line against the same line ended, further up", "x", "x\ny\n"},
        {"an unended line against the same line ended, further down", "y\nx", "x\ny\nx\n"},
        {"one empty line against none", "", "\n"},
        {"a blank line ended against one unended", "a\n\n", "a\n"},
        {"one line without a break against an empty text", "a", ""},
        // Runs of equal lines: diff slides the changes together.
        {"a repeated line inserted", Lines({"a", "b", "b", "c"}), Lines({"a", "b", "b", "b", "c"})},
        {"a repeated pair inserted", Lines({"a", "b", "a", "b", "c"}), Lines({"a", "b", "a", "b", "a", "b", "c"})},
        {"a blank line taken out of two", Lines({"x", "", "", "y"}), Lines({"x", "", "y"})},
        {"closing braces", Lines({"f() {", "  a;", "}", "", "g() {", "  b;", "}"}),
         Lines({"f() {", "  a;", "}", "", "h() {", "  c;", "}", "", "g() {", "  b;", "}"})},
        {"changes that join when slid", Lines({"a", "x", "a", "x", "a", "b", "a", "x", "a"}),
         Lines({"a", "x", "a", "b", "a", "x", "a", "x", "a"})},
        {"equal changed lines in fourteen", Lines({"k", "v", "k", "v", "k", "v", "k", "1", "k", "v", "k", "v", "k", "v"}),
         Lines({"k", "v", "k", "2", "k", "v", "k", "v", "k", "v", "k", "3", "k", "v"})},
        {"alternating lines shifted", Lines({"a", "b", "a", "b", "a", "b"}), Lines({"b", "a", "b", "a", "b", "a"})},
        {"a record added to a user list", Records({1001, 1002, 1003}), Records({1001, 1002, 1004, 1003})},
        {"a record taken out of a user list", Records({1001, 1002, 1003, 1004}), Records({1001, 1003, 1004})},
        {"records reordered", Records({1001, 1002, 1003}), Records({1003, 1001, 1002})},
        {"all lines differ", Lines({"a", "b", "c"}), Lines({"x", "y", "z", "w"})},
        {"one empty", "", Lines({"a", "b"})},
        {"both empty", "", ""},
        // CR LF on one side only: the same lines (against --strip-trailing-cr).
        {"CR LF against LF", "a\r\nb\r\nc\r\n", "a\nB\nc\n"},
        {"CR LF against LF, no final break on one side", "x\r\ny", "x\ny\n"},
        {"a lone CR ends a line", "a\rb\n", "a\nb\n", "nodiff",
         "a lone CR ends a line, as the panes show it (old Mac replies); diff reads a\\rb as one line"},
    };
    return pairs;
}

// Random pairs: B is A edited; lines from a small alphabet, a blank one and
// braces among them; either side may lack its final break.
constexpr unsigned kRandomPairs = 400;

TPair RandomPair(unsigned seed) {
    std::mt19937 r(seed);
    static const char* alphabet[] = {"a", "b", "c", "", "}", "<K>1</K>"};
    const size_t kinds = 2 + r() % 5;
    std::vector<std::string> a;
    const size_t n = r() % 40;
    for (size_t i = 0; i < n; ++i) a.push_back(alphabet[r() % kinds]);
    std::vector<std::string> b = a;
    const int edits = static_cast<int>(r() % 10);
    for (int e = 0; e < edits; ++e) {
        const size_t at = b.empty() ? 0 : r() % (b.size() + 1);
        switch (r() % 3) {
        case 0: b.insert(b.begin() + static_cast<long>(at), alphabet[r() % kinds]); break;
        case 1: if (at < b.size()) b.erase(b.begin() + static_cast<long>(at)); break;
        default: if (at < b.size()) b[at] = alphabet[r() % 6];
        }
    }
    auto join = [&](const std::vector<std::string>& lines) {
        std::string s;
        for (const std::string& l : lines) s += l + "\n";
        if (!s.empty() && r() % 4 == 0) s.pop_back();
        return s;
    };
    TPair p{"random", join(a), join(b)};
    return p;
}

std::string Show(const std::vector<TDiffHunk>& hunks) {
    if (hunks.empty()) return "nodiff";
    std::string s;
    for (const TDiffHunk& h : hunks) {
        char part[96];
        std::snprintf(part, sizeof part, "%s%zu+%zu/%zu+%zu", s.empty() ? "" : " ", h.AStart, h.ACount, h.BStart,
                      h.BCount);
        s += part;
    }
    return s;
}

// diff's normal output as hunks: "L1,L2cR1,R2", "LaR1,R2", "L1,L2dR".
std::string ReferenceHunks(const std::string& a, const std::string& b, bool stripCr, std::string* problem) {
    const TTempFile fa(a), fb(b);
    std::vector<std::string> argv = {"/usr/bin/diff", "--minimal"};
    if (stripCr) argv.push_back("--strip-trailing-cr");
    argv.push_back(fa.Path());
    argv.push_back(fb.Path());
    const auto r = Run(argv);
    if (r.Status != 0 && r.Status != 1) {
        *problem = "diff exit " + std::to_string(r.Status) + ": " + r.Err;
        return {};
    }
    static const std::regex head(R"(^(\d+)(?:,(\d+))?([acd])(\d+)(?:,(\d+))?$)");
    std::vector<TDiffHunk> hunks;
    std::stringstream lines(r.Out);
    std::string line;
    while (std::getline(lines, line)) {
        std::smatch m;
        if (!std::regex_match(line, m, head)) continue;
        const size_t l1 = std::stoul(m[1]), l2 = m[2].matched ? std::stoul(m[2]) : l1;
        const size_t r1 = std::stoul(m[4]), r2 = m[5].matched ? std::stoul(m[5]) : r1;
        TDiffHunk h;
        switch (m[3].str()[0]) {
        case 'a': h = {l1, 0, r1 - 1, r2 - r1 + 1}; break;
        case 'd': h = {l1 - 1, l2 - l1 + 1, r1, 0}; break;
        default: h = {l1 - 1, l2 - l1 + 1, r1 - 1, r2 - r1 + 1};
        }
        hunks.push_back(h);
    }
    return Show(hunks);
}

bool HasCr(const std::string& s) { return s.find('\r') != std::string::npos; }

void Check(const TPair& p) {
    std::string problem;
    const bool stripCr = HasCr(p.A) || HasCr(p.B);
    const std::string reference = ReferenceHunks(p.A, p.B, stripCr, &problem);
    ASSERT_TRUE(problem.empty()) << problem;
    const TLineDiff d = DiffLines(p.A.data(), p.A.size(), p.B.data(), p.B.size());
    ASSERT_FALSE(d.Cancelled);
    const std::string project = Show(d.Hunks);
    // The window's comparison tells as many differences.
    const TComparison c = CompareTexts(p.A, p.B);
    EXPECT_EQ(c.Identical, p.A == p.B);
    EXPECT_EQ(Show(c.Diff.Hunks), project);
    if (p.Project != nullptr) {
        EXPECT_EQ(project, p.Project) << p.Why;
        EXPECT_NE(reference, project) << "diff agrees now: " << p.Why;
        return;
    }
    EXPECT_EQ(project, reference) << "A: " << testing::PrintToString(p.A) << "\nB: " << testing::PrintToString(p.B);
}

class TextDiffAgainstDiff : public testing::TestWithParam<size_t> {};

TEST_P(TextDiffAgainstDiff, SameHunks) {
    const TPair& p = Pairs()[GetParam()];
    SCOPED_TRACE(p.Name);
    Check(p);
}

INSTANTIATE_TEST_SUITE_P(Pairs, TextDiffAgainstDiff, testing::Range<size_t>(0, Pairs().size()),
                         [](const testing::TestParamInfo<size_t>& info) {
                             std::string n = std::to_string(info.param) + "_" + Pairs()[info.param].Name;
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

class RandomPairAgainstDiff : public testing::TestWithParam<unsigned> {};

TEST_P(RandomPairAgainstDiff, SameHunks) { Check(RandomPair(GetParam())); }

INSTANTIATE_TEST_SUITE_P(Seeds, RandomPairAgainstDiff, testing::Range<unsigned>(1, kRandomPairs + 1));

// Past the cost cap the edit may be longer than diff's, never wrong: the
// groups still rebuild the second text.
TEST(TextDiffCostCap, StaysAnEditOfTheText) {
    for (unsigned seed = 1; seed <= 50; ++seed) {
        const TPair p = RandomPair(seed);
        TDiffOptions capped;
        capped.MaxCost = 1;
        const TLineDiff d = DiffLines(p.A.data(), p.A.size(), p.B.data(), p.B.size(), capped);
        std::string rebuilt;
        size_t i = 0;
        auto line = [](const std::string& t, const TLineSpan& l) { return t.substr(l.Offset, l.Length) + "\n"; };
        for (const TDiffHunk& h : d.Hunks) {
            while (i < h.AStart) rebuilt += line(p.A, d.A[i++]);
            for (size_t k = 0; k < h.BCount; ++k) rebuilt += line(p.B, d.B[h.BStart + k]);
            i += h.ACount;
        }
        while (i < d.A.size()) rebuilt += line(p.A, d.A[i++]);
        std::string b = p.B;
        if (!b.empty() && b.back() != '\n') b += '\n';
        EXPECT_EQ(rebuilt, b) << "seed " << seed;
    }
}

}  // namespace
