// Find: the Turkish pairs and exact case in both encodings, then random
// texts checked against a plain character-by-character reference.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reply/find/TextFind.h"

namespace {

// Collects the start of every match by stepping Next from the end of the previous match, so the
// list is greedy and never overlapping; it also expects Count over the whole text to equal the
// number of steps.
std::vector<uint64_t> Starts(const std::string& text, const std::string& needle, bool utf8, bool exact) {
    const TTextFinder f(needle, utf8, exact);
    std::vector<uint64_t> v;
    // Resuming at Offset + Length, not Offset + 1, is what makes "aa" in "aaaaa" give 0 and 2 and
    // never 1 or 3.
    for (TFindMatch m = f.Next(text.data(), text.size(), 0); m.Found();
         m = f.Next(text.data(), text.size(), m.Offset + m.Length))
        v.push_back(m.Offset);
    EXPECT_EQ(f.Count(text.data(), text.size()), v.size());
    return v;
}

struct TCase {
    const char* name;
    std::string text, needle;
    bool utf8, exact;
    // Expected byte offsets of the matches, not character indices.
    std::vector<uint64_t> starts;
};

TEST(TextFind, TurkishPairsAndExactCase) {
    // In the Latin5 cases one byte is one character, so offsets count characters; in the UTF-8
    // cases a two-byte character shifts what follows, as in the first UTF-8 case, where the word
    // after the six-byte "SLEM" word starts at 20, not 19.
    const std::vector<TCase> cases = {
        {"i I \xDD \xFD match each other", "<Islem>islem \xDDSLEM \xFDslem ISLEM</Islem>", "islem", false, false,
         {1, 7, 13, 19, 25, 32}},
        {"dotless needle", "Islem \xDDslem", "\xFDSLEM", false, false, {0, 6}},
        {"exact case", "<Islem>islem \xDDslem</Islem>", "Islem", false, true, {1, 20}},
        {"Turkish pairs", "\xC7\xD0\xD6\xDE\xDC \xE7\xF0\xF6\xFE\xFC", "\xE7\xF0\xF6\xFE\xFC", false, false, {0, 6}},
        {"no accent folding", "sgocu \xFE\xF0\xF6\xE7\xFC", "\xFE\xF0\xF6\xE7\xFC", false, false, {6}},
        {"UTF-8 i I \xC4\xB0 \xC4\xB1", "<Islem>islem \xC4\xB0SLEM \xC4\xB1slem", "islem", true, false, {1, 7, 13, 20}},
        {"UTF-8 dotted needle", "Islem islem", "\xC4\xB0slem", true, false, {0, 6}},
        {"UTF-8 pairs", "\xC3\x87\xC4\x9E\xC3\x96\xC5\x9E\xC3\x9C \xC3\xA7\xC4\x9F\xC3\xB6\xC5\x9F\xC3\xBC",
         "\xC3\xA7\xC4\x9F\xC3\xB6\xC5\x9F\xC3\xBC", true, false, {0, 11}},
        {"UTF-8 exact", "\xC4\xB0slem islem Islem", "Islem", true, true, {13}},
        {"at both ends past a block", "ab" + std::string(40, 'x') + "AB" + std::string(13, 'x') + "ab", "ab", false,
         false, {0, 42, 57}},
        {"needle longer than text", "ab", "abc", false, false, {}},
        {"empty needle", "abc", "", false, false, {}},
        {"greedy, not overlapping", "aaaaa", "aa", false, false, {0, 2}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Starts(c.text, c.needle, c.utf8, c.exact), c.starts);
    }
}

TEST(TextFind, MatchLengthFollowsTheText) {
    const std::string text = "x\xC4\xB0Y";  // "xİY"
    // The needle is two ASCII letters, but the match covers the two-byte character at offset 1
    // plus the final letter, so Length is 3 bytes: the length comes from the text, not from the
    // needle.
    const TTextFinder f("iy", true, false);
    const TFindMatch m = f.Next(text.data(), text.size(), 0);
    EXPECT_EQ(m.Offset, 1u);
    EXPECT_EQ(m.Length, 3u);
}

// Texts large enough to be counted on two threads: a needle that overlaps
// itself across the middle must give the count of one greedy pass.
TEST(TextFind, CountOverTwoThreadsIsTheGreedyCount) {
    // The middle falls so that a match of "aa" or of "aaa" straddles it, or none.
    for (size_t extra : {0u, 2u, 4u}) {
        // With all bytes equal, every position starts a match, so a match across the middle could
        // be counted once by each half; the expected value is that of one pass, size / 2 for "aa"
        // and size / 3 for "AAA", e.g. 1048578 / 3 = 349526 when extra is 2.
        const std::string text(1024 * 1024 + extra, 'a');
        EXPECT_EQ(TTextFinder("aa", false, false).Count(text.data(), text.size()), text.size() / 2);
        EXPECT_EQ(TTextFinder("AAA", false, false).Count(text.data(), text.size()), text.size() / 3);
        // Exact case against a text of lower-case a only, so the upper-case needle must count
        // zero.
        EXPECT_EQ(TTextFinder("A", false, true).Count(text.data(), text.size()), 0u);
    }
    // Runs that the halves' chains enter out of step and leave in step.
    for (size_t extra = 0; extra < 12; ++extra) {
        std::string text;
        while (text.size() < 1024 * 1024 + extra) text += "aaaaab";
        text.resize(1024 * 1024 + extra);
        uint64_t greedy = 0;
        // Reference count: std::string::find resumed two bytes past each hit is one greedy,
        // non-overlapping pass.
        for (size_t at = text.find("aa"); at != std::string::npos; at = text.find("aa", at + 2)) ++greedy;
        EXPECT_EQ(TTextFinder("aa", false, false).Count(text.data(), text.size()), greedy) << extra;
    }
    std::string mixed;
    while (mixed.size() < 1024 * 1024) mixed += "<Islem>i\xC4\xB0\xC4\xB1I</Islem>";
    Starts(mixed, "ii", true, false);  // compares Count with stepping
}

// A text of characters drawn from a small alphabet, each with its class:
// characters of one class match each other.
struct TAlphabet {
    // chars[k] is the bytes of letter k and classes[k] its class; the reference matches letters by
    // class, or by index alone when exact.
    std::vector<std::string> chars;
    std::vector<int> classes;
};

TAlphabet Latin5Letters() {
    // The four letters of class 0 fold together, while "c" has class 3 to itself, apart from the
    // pair in class 4.
    return {{"i", "I", "\xDD", "\xFD", "s", "S", "\xFE", "\xDE", "c", "\xE7", "\xC7", "<", "x"},
            {0, 0, 0, 0, 1, 1, 2, 2, 3, 4, 4, 5, 6}};
}
TAlphabet Utf8Letters() {
    // Two-byte letters and one three-byte letter mixed with ASCII, so byte offsets and character
    // indices drift apart.
    return {{"i", "I", "\xC4\xB0", "\xC4\xB1", "s", "S", "\xC5\x9F", "\xC5\x9E", "\xC3\xA7", "\xC3\x87", "g",
             "\xC4\x9F", "\xE2\x82\xAC", "x"},
            {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 5, 6, 7}};
}

TEST(TextFind, AgreesWithAReference) {
    // A fixed seed and a linear congruential step make every run draw the same texts; rnd drops
    // the low eight bits before the modulo.
    uint32_t seed = 7;
    auto rnd = [&](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (bool utf8 : {false, true}) {
        const TAlphabet a = utf8 ? Utf8Letters() : Latin5Letters();
        for (bool exact : {false, true}) {
            for (int round = 0; round < 150; ++round) {
                std::vector<int> text, needle;
                const uint32_t length = 1 + rnd(90);
                // Uses only the first 2 to size letters of the alphabet (rnd gives 0 to size - 2);
                // few letters make matches frequent.
                const uint32_t letters = 2 + rnd(static_cast<uint32_t>(a.chars.size()) - 1);
                for (uint32_t i = 0; i < length; ++i) text.push_back(static_cast<int>(rnd(letters)));
                // Needles of one to three letters.
                for (uint32_t i = 0, n = 1 + rnd(3); i < n; ++i) needle.push_back(static_cast<int>(rnd(letters)));
                std::string t, nd;
                std::vector<uint64_t> at;  // byte offset of each character
                // The offset is recorded before the letter is appended, so at[i] maps letter index
                // i to its byte offset.
                for (int c : text) at.push_back(t.size()), t += a.chars[c];
                for (int c : needle) nd += a.chars[c];
                auto same = [&](int x, int y) { return exact ? x == y : a.classes[x] == a.classes[y]; };
                // all holds every start, overlapping ones included, in ascending order; greedy
                // holds those kept by one left-to-right pass; endOf holds the byte end of each
                // greedy match.
                std::vector<uint64_t> all, greedy;
                std::vector<uint64_t> endOf;
                for (size_t i = 0; i + needle.size() <= text.size(); ++i) {
                    bool ok = true;
                    for (size_t j = 0; j < needle.size() && ok; ++j) ok = same(text[i + j], needle[j]);
                    if (!ok) continue;
                    all.push_back(at[i]);
                    // The byte end is the offset of the letter after the match, or the text size
                    // when the match reaches the end.
                    const uint64_t end = i + needle.size() < at.size() ? at[i + needle.size()] : t.size();
                    // A start is greedy only at or after the previous greedy match's end: for "aa"
                    // in "aaa", starts 0 and 1 go into all, but only 0 into greedy.
                    if (greedy.empty() || at[i] >= endOf.back()) greedy.push_back(at[i]), endOf.push_back(end);
                }
                SCOPED_TRACE(testing::Message() << "utf8 " << utf8 << " exact " << exact << " round " << round);
                ASSERT_EQ(Starts(t, nd, utf8, exact), greedy);
                const TTextFinder f(nd, utf8, exact);
                for (int k = 0; k < 4; ++k) {
                    // from is always a letter start, never inside a multibyte sequence.
                    const uint64_t from = at[rnd(static_cast<uint32_t>(at.size()))];
                    auto next = std::lower_bound(all.begin(), all.end(), from);
                    // Next must give the first start at or after from, taken from all, so
                    // overlapping matches count; kNoMatch when none is left.
                    EXPECT_EQ(f.Next(t.data(), t.size(), from).Offset, next == all.end() ? kNoMatch : *next);
                    const uint64_t prev = next == all.begin() ? kNoMatch : *(next - 1);
                    // Previous must give the last start strictly before from, or kNoMatch.
                    EXPECT_EQ(f.Previous(t.data(), t.size(), from).Offset, prev);
                }
            }
        }
    }
}

}  // namespace
