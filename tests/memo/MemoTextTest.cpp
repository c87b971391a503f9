/*
 * Checks the memo text document against a plain std::string model: random edits, undos and redos,
 * and edits far apart in 5000 lines, must keep the bytes, the CR LF line starts and the line of
 * every position equal to the model's. Other tests cover typing runs as one undo step, the caret
 * kept out of a CR LF pair, when lineage and text id change, the edit journal, the rewriting of a
 * reply's breaks and zero byte, a buffer taking over a string's memory, and UTF-8 decoding.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "editor/text/MemoText.h"

namespace {

// Line starts of a plain string: 0 and the offset after every CR LF.
std::vector<size_t> ModelStarts(const std::string& s) {
    // Only a CR LF pair breaks a line; a lone CR or LF does not, and an empty string still has one
    // line at 0. For "a\r\nb" the starts are 0 and 3.
    std::vector<size_t> starts{0};
    for (size_t i = 0; i + 1 < s.size(); ++i)
        if (s[i] == '\r' && s[i + 1] == '\n') starts.push_back(i + 2);
    return starts;
}

void ExpectMatches(const TMemoDocument& doc, const std::string& model, const char* where) {
    ASSERT_EQ(doc.Bytes(), model) << where;
    const std::vector<size_t> starts = ModelStarts(model);
    ASSERT_EQ(doc.Lines().LineCount(), starts.size()) << where;
    for (size_t i = 0; i < starts.size(); ++i) ASSERT_EQ(doc.LineStart(i), starts[i]) << where << " line " << i;
    size_t line = 0;
    for (size_t p = 0; p <= model.size(); ++p) {
        while (line + 1 < starts.size() && starts[line + 1] <= p) ++line;
        ASSERT_EQ(doc.LineOf(p), line) << where << " at " << p;
        const size_t end = line + 1 < starts.size() ? starts[line + 1] - 2 : model.size();
        ASSERT_EQ(doc.LineEnd(line), end) << where << " line " << line;
    }
}

ByteString RandomBytes(std::mt19937& rng, size_t n) {
    // Holds CR and LF for pairs and lone breaks, a zero byte and a byte above 0x7F, so random
    // edits split and make CR LF pairs.
    static const char kAlphabet[] = {'\r', '\n', 'a', 'b', ' ', '\0', '\xFD'};
    ByteString s;
    for (size_t i = 0; i < n; ++i) s += kAlphabet[rng() % sizeof kAlphabet];
    return s;
}

}  // namespace

// Random edits, undos and redos against a plain string; every step checks
// the bytes, every line start, and the line and column of every position.
TEST(MemoDocument, RandomEditsKeepTextAndLinesLikeAPlainString) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::mt19937 rng(seed);
        TMemoDocument doc;
        std::string model = RandomBytes(rng, rng() % 40);
        doc.SetText(ByteString(model));
        const std::string original = model;
        // history[steps] is the current text. An edit drops every redo entry past steps and
        // appends: with steps 2 and four entries, resize(3) then push_back leaves four entries and
        // steps 3.
        std::vector<std::string> history{model};  // text after each undo step
        size_t steps = 0;
        for (int op = 0; op < 120; ++op) {
            const unsigned kind = rng() % 10;
            if (kind < 6) {
                const size_t pos = model.empty() ? 0 : rng() % (model.size() + 1);
                // Never removes past the end, and at most 5 bytes: rng() % min(6, rest + 1) lies
                // in 0 to min(5, rest).
                const size_t count = model.size() - pos == 0 ? 0 : rng() % std::min<size_t>(6, model.size() - pos + 1);
                const ByteString ins = RandomBytes(rng, rng() % 5);
                // An edit that neither removes nor inserts is skipped, so it takes no history
                // entry.
                if (count == 0 && ins.empty()) continue;
                doc.Replace(pos, count, ins);
                model.replace(pos, count, ins);
                history.resize(++steps);
                history.push_back(model);
            } else if (kind < 8 && doc.CanUndo()) {
                doc.Undo();
                model = history[--steps];
            } else if (doc.CanRedo()) {
                doc.Redo();
                model = history[++steps];
            }
            ExpectMatches(doc, model, ("seed " + std::to_string(seed) + " op " + std::to_string(op)).c_str());
            // An ASSERT inside ExpectMatches only returns from that helper, so the test must stop
            // here itself.
            if (HasFatalFailure()) return;
        }
        while (doc.CanUndo()) doc.Undo();
        EXPECT_EQ(doc.Bytes(), original) << "seed " << seed;
    }
}

TEST(MemoDocument, ATypingRunIsOneUndoStepAndBothWaysRestoreTheSelection) {
    TMemoDocument doc;
    doc.SetText("abc\r\ndef");
    // Anchor 1 and caret 3 select "bc"; the three typed bytes replace it as one run, so one undo
    // removes all three and restores that selection, and the redo leaves the caret after XYZ at 4.
    doc.Select(1, 3);
    for (char c : std::string("XYZ")) doc.ReplaceSelection(std::string(1, c), true);
    EXPECT_EQ(doc.Bytes(), "aXYZ\r\ndef");
    doc.CloseTyping();
    doc.ReplaceSelection("!", true);  // a new run after a caret move
    doc.Undo();
    EXPECT_EQ(doc.Bytes(), "aXYZ\r\ndef");
    doc.Undo();
    EXPECT_EQ(doc.Bytes(), "abc\r\ndef");
    EXPECT_EQ(doc.Anchor(), 1u);
    EXPECT_EQ(doc.Caret(), 3u);
    EXPECT_FALSE(doc.CanUndo());
    doc.Redo();
    EXPECT_EQ(doc.Bytes(), "aXYZ\r\ndef");
    EXPECT_EQ(doc.Caret(), 4u);
}

TEST(MemoDocument, TheCaretNeverStandsInsideALineBreak) {
    TMemoDocument doc;
    doc.SetText("ab\r\ncd");
    // Offset 3 lies between CR and LF, so the caret goes back to 2; an end past the text is held
    // at the length, 6.
    doc.Select(3, 3);
    EXPECT_EQ(doc.Caret(), 2u);
    doc.Select(0, 99);
    EXPECT_EQ(doc.Caret(), 6u);
}

// A long edited text: the lazy shift of line starts over many lines.
// A text keeps its lineage through edits that leave some of it; one edit
// replacing all of it by other bytes, or a text set anew, starts another;
// undo and redo bring back the lineage with the text.
TEST(MemoDocument, ALineageLastsUntilTheWholeTextIsReplaced) {
    TMemoDocument doc;
    doc.SetText(std::string("<a>\r\n<b/>\r\n</a>"));
    const uint64_t opened = doc.Lineage();
    EXPECT_NE(opened, TMemoDocument().Lineage());
    doc.Select(3, 3);
    doc.ReplaceSelection("x", true);
    doc.Replace(0, 3, "<c>");
    doc.Replace(0, 0, "<!-- -->");
    EXPECT_EQ(doc.Lineage(), opened) << "edits that keep part of the text";
    const std::string now = doc.Bytes();
    // The whole text replaced by its own bytes does not count as a new text.
    doc.Replace(0, doc.Length(), now);
    EXPECT_EQ(doc.Lineage(), opened) << "the same bytes put over it";

    doc.Select(0, doc.Length());
    doc.ReplaceSelection("<baska/>");
    const uint64_t other = doc.Lineage();
    EXPECT_NE(other, opened);
    doc.Undo();
    EXPECT_EQ(doc.Lineage(), opened);
    EXPECT_EQ(doc.Bytes(), now);
    doc.Redo();
    EXPECT_EQ(doc.Lineage(), other);
    doc.Undo();
    doc.Select(0, doc.Length());
    doc.ReplaceSelection(std::string());
    EXPECT_NE(doc.Lineage(), opened) << "emptied";
    const uint64_t emptied = doc.Lineage();
    doc.ReplaceSelection("<yeni/>", true);
    EXPECT_EQ(doc.Lineage(), emptied) << "typing into an empty text keeps its lineage";
    doc.SetText(std::string(now));
    EXPECT_NE(doc.Lineage(), opened) << "set anew, though the bytes are the same";
}

TEST(MemoDocument, EditsFarApartInManyLines) {
    std::string model;
    // 5000 lines each ending in CR LF, so the text ends with a break and its last line is empty.
    for (int i = 0; i < 5000; ++i) model += "line " + std::to_string(i) + "\r\n";
    TMemoDocument doc;
    doc.SetText(ByteString(model));
    std::mt19937 rng(7);
    for (int op = 0; op < 300; ++op) {
        const size_t pos = rng() % (model.size() + 1);
        // The three ops take turns: a CR LF adds a line, an "x" changes lengths only, and removing
        // up to 3 bytes may take away one byte of a CR LF pair.
        const ByteString ins = op % 3 == 0 ? "\r\n" : op % 3 == 1 ? "x" : "";
        const size_t count = op % 3 == 2 ? std::min<size_t>(3, model.size() - pos) : 0;
        if (ins.empty() && count == 0) continue;
        doc.Replace(pos, count, ins);
        model.replace(pos, count, ins);
        const size_t probe = rng() % (model.size() + 1);
        const std::vector<size_t> starts = ModelStarts(model);
        const size_t line = static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), probe) - starts.begin()) - 1;
        ASSERT_EQ(doc.LineOf(probe), line) << op;
        ASSERT_EQ(doc.LineStart(line), starts[line]) << op;
        ASSERT_EQ(doc.Lines().LineCount(), starts.size()) << op;
    }
    ExpectMatches(doc, model, "end");
}

// --- The steps of showing a reply

TEST(ReplySteps, CountThenWrite) {
    // Each case gives the pane's text, a reply, what the reply shows as, and whether it equals the
    // pane. As the rows show, a lone CR or LF becomes CR LF, so "\n\r" and "\r\r\n" each give two
    // breaks, and the shown text ends at the first zero byte.
    const struct {
        const char* name;
        ByteString pane, reply, shown;
        bool equal;
    } cases[] = {
        {"crlf", "", "a\r\nb", "a\r\nb", false},
        {"lone lf", "", "a\nb\n", "a\r\nb\r\n", false},
        {"lone cr", "", "a\rb\r", "a\r\nb\r\n", false},
        {"lf cr", "", "\n\ra\n\rb", "\r\n\r\na\r\n\r\nb", false},
        {"cr cr lf", "", "a\r\r\nb", "a\r\n\r\nb", false},
        {"cut at zero", "", ByteString("ab\r\ncd\0e\nf", 10), "ab\r\ncd", false},
        {"growth before the zero", "", ByteString("a\nb\r\0\n", 6), "a\r\nb\r\n", false},
        {"growth after the zero", "", ByteString("ab\0\n", 4), "ab", false},
        {"equal after breaks", "a\r\nb\r\n", "a\nb\r", "a\r\nb\r\n", true},
        // Equality is decided before the cut: a reply with a zero that
        // equals the pane keeps it; one that equals only up to the zero
        // does not.
        {"equal with a zero", ByteString("x\0y", 3), ByteString("x\0y", 3), ByteString("x\0y", 3), true},
        {"equal up to its zero only", "x", ByteString("x\0y", 3), "x", false},
        {"empty", "\r\n", "", "", false},
    };
    for (const auto& c : cases) {
        const TReplyCount n = CountReply(c.reply.data(), c.reply.size(), c.pane.data(), c.pane.size());
        EXPECT_EQ(n.EqualsPane, c.equal) << c.name;
        if (c.equal) continue;
        EXPECT_EQ(n.ShownLength(), c.shown.size()) << c.name;
        // With room for the growth the reply's memory is the text; without,
        // a new block is written.
        ByteString roomy = c.reply;
        // With 64 bytes reserved each reply here has room for its grown breaks, so the text must
        // be written in the reply's own memory.
        roomy.reserve(64);
        const char* memory = roomy.data();
        const ByteString text = UniformReplyText(std::move(roomy), n);
        EXPECT_EQ(text, c.shown) << c.name;
        EXPECT_EQ(text.data(), memory) << c.name;
        // Forty z's and shrink_to_fit ask for a block without spare room; counted against an empty
        // pane, a reply with a zero loses the z's to the cut, one without keeps them after its
        // rewritten part.
        ByteString tight = c.reply + std::string(40, 'z');
        tight.shrink_to_fit();
        const TReplyCount nt = CountReply(tight.data(), tight.size(), "", 0);
        const ByteString expected = nt.FirstNul == TReplyCount::npos ? c.shown + std::string(40, 'z') : c.shown;
        EXPECT_EQ(UniformReplyText(std::move(tight), nt), expected) << c.name;
    }
}

TEST(MemoBuffer, ContiguousAfterEditsAndATakenOverText) {
    TMemoBuffer b;
    ByteString reply(100000, 'r');
    const char* memory = reply.data();
    // Assign takes the moved string's memory, as the first Contiguous shows; after the edits the
    // text is 49990 r's, "mid", 50000 r's and "end", so Range(49988, 5) spans the last two r's and
    // "mid".
    b.Assign(std::move(reply));
    EXPECT_EQ(b.Contiguous(), memory);
    b.Insert(50000, "mid", 3);
    b.Erase(0, 10);
    b.Insert(b.Length(), "end", 3);
    const std::string expected = std::string(49990, 'r') + "mid" + std::string(50000, 'r') + "end";
    EXPECT_EQ(std::string(b.Contiguous(), b.Length()), expected);
    EXPECT_EQ(b.Range(49988, 5), "rrmid");
}

TEST(MemoText, Utf8SequencesDecodeAndBrokenOnesCountAsOneByte) {
    const struct {
        const char* name;
        std::string bytes;
        uint32_t cp;
        size_t length;
    } cases[] = {
        {"ASCII", "a", 'a', 1},
        {"two bytes", "\xC4\xB0", 0x130, 2},
        {"three bytes", "\xE2\x82\xAC", 0x20AC, 3},
        {"four bytes", "\xF0\x9F\x98\x80", 0x1F600, 4},
        {"overlong lead", "\xC0\xAF", 0xFFFD, 1},
        {"lead past U+10FFFF", "\xF5\x80\x80\x80", 0xFFFD, 1},
        {"a lone continuation", "\x80", 0xFFFD, 1},
        {"continuation missing", "\xE2\x82" "a", 0xFFFD, 1},
        {"cut by the end", "\xE2\x82", 0xFFFD, 1},
    };
    for (const auto& c : cases) {
        TMemoBuffer b;
        b.Assign(std::string(c.bytes));
        size_t length = 0;
        // A broken sequence gives U+FFFD with length 1, so a scan steps one byte and then reads
        // what follows, such as the "a" after a three-byte lead cut short.
        EXPECT_EQ(DecodeUtf8At(b, 0, &length), c.cp) << c.name;
        EXPECT_EQ(length, c.length) << c.name;
    }
}

// The edit journal the views follow: each edit once, in order; not kept
// across a text set whole or past its length; a copy is another text.
TEST(MemoDocument, EditJournal) {
    TMemoDocument doc;
    doc.SetText("abc");
    const uint64_t id = doc.TextId(), r0 = doc.Revision();
    std::vector<TMemoEdit> edits;
    ASSERT_TRUE(doc.EditsSince(r0, edits));
    EXPECT_TRUE(edits.empty());
    // Journalled as position 1, one byte removed, two inserted; "q" and "r" then each add an edit
    // though they form one typing run, while the undo of that run is a single edit removing both.
    doc.Replace(1, 1, "xy");
    doc.Select(0, 0);
    doc.ReplaceSelection("q", true);
    doc.ReplaceSelection("r", true);  // joins the typing run: still an edit of its own
    doc.Undo();
    ASSERT_TRUE(doc.EditsSince(r0, edits));
    ASSERT_EQ(edits.size(), 4u);
    EXPECT_EQ(edits[0].Pos, 1u);
    EXPECT_EQ(edits[0].Removed, 1u);
    EXPECT_EQ(edits[0].Inserted, 2u);
    EXPECT_EQ(edits[1].Pos, 0u);
    EXPECT_EQ(edits[2].Pos, 1u);
    EXPECT_EQ(edits[3].Pos, 0u);  // the undo takes "qr" away
    EXPECT_EQ(edits[3].Removed, 2u);
    EXPECT_EQ(edits[3].Inserted, 0u);
    edits.clear();
    // One journal entry per revision: asking from one revision back returns one edit, and asking
    // from a revision not reached yet fails.
    ASSERT_TRUE(doc.EditsSince(doc.Revision() - 1, edits));
    EXPECT_EQ(edits.size(), 1u);
    EXPECT_FALSE(doc.EditsSince(doc.Revision() + 1, edits));
    EXPECT_EQ(doc.TextId(), id);

    // Set whole: another text.
    const uint64_t r1 = doc.Revision();
    doc.SetText("new");
    EXPECT_NE(doc.TextId(), id);
    EXPECT_FALSE(doc.EditsSince(r1, edits));

    // More edits than kept: the oldest are gone.
    const uint64_t r2 = doc.Revision();
    for (int i = 0; i < 300; ++i) doc.Replace(0, 0, "x");
    edits.clear();
    // After 300 inserts the journal no longer reaches back to r2 but still holds the last 200.
    EXPECT_FALSE(doc.EditsSince(r2, edits));
    ASSERT_TRUE(doc.EditsSince(doc.Revision() - 200, edits));
    EXPECT_EQ(edits.size(), 200u);

    // A move keeps the name, a copy gets its own.
    const uint64_t before = doc.TextId();
    TMemoDocument copy = doc;
    EXPECT_NE(copy.TextId(), before);
    TMemoDocument moved = std::move(doc);
    EXPECT_EQ(moved.TextId(), before);
}
