/*
 * Tests the text handling around the panes: template values read from the environment, showing a
 * reply, the error box's text, the application's title and the application error text. A reply is
 * shown with every line-break form turned into CR LF, cut at its first zero byte, and with the
 * caret at 0. When the converted reply equals the pane's bytes, the pane's caret, selection and
 * scroll stay untouched. A Showing step is told how many of the reply's bytes were shown, right
 * before the pane takes the text. A reply above kPaneCapacity fails with a message and leaves the
 * pane unchanged.
 */
#include <QScrollBar>

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/main/ErrorBoxes.h"
#include "editor/view/Charset.h"
#include "editor/view/Memo.h"
#include "app/window/ShowReply.h"
#include "exchange/RequestTemplate.h"
#include "tests/support/TemplateRequest.h"

// The template's values are read from the environment as the panes take
// typed text: Qt's own decoding is the reference.
TEST(RequestTemplate, ValuesAreReadAsThePaneReadsText) {
    const char* const values[] = {
        "kullan\xC4\xB1" "c\xC4\xB1",  // dotless i, in ISO-8859-9
        "\xE2\x82\xAC uro",           // not in ISO-8859-9
        "\xF0\x9F\x98\x80",            // past the BMP
        "a\nb\r\nc\rd",
        "tab\there",
        "\xC3\xA7\xC3\xB6\xC3\xBC\xC4\x9F\xC5\x9F\xC4\xB0",
        "",
        "\xFF\xFE", "a\xC4", "\xC0\xAF", "\xED\xA0\x80",  // not UTF-8
    };
    for (const char* v : values) {
        ::setenv("TESSAVO_PAROLA", v, 1);
        // The expected bytes go through QString::fromLocal8Bit and PaneTextToBytes, so the values,
        // including the ones that are not valid UTF-8, must match whatever Qt's decoding yields.
        EXPECT_EQ(LoginSettingsFromEnvironment().Parola, PaneTextToBytes(QString::fromLocal8Bit(v))) << v;
    }
    ::unsetenv("TESSAVO_PAROLA");
}

// --- Showing a reply

struct ReplyCase {
    const char* name;
    ByteString before;   // the pane's text
    ByteString reply;
    ByteString shown;    // the pane's text afterwards
};

// Parameterised over the ReplyCase values listed below, with each case named after its name field.
class ShowReplyTable : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ShowReplyTable, PutsTheUniformTextUpToItsFirstZero) {
    const ReplyCase& c = GetParam();
    TMemo pane;
    SetPaneBytes(pane, c.before);
    // The caret is moved to the end first, so finding it at 0 afterwards shows that ShowReply put
    // it there.
    pane.moveCursor(QTextCursor::End);
    ShowReply(pane, c.reply);
    EXPECT_EQ(PaneBytes(pane), c.shown);
    EXPECT_EQ(pane.textCursor().position(), 0u);
    EXPECT_FALSE(pane.textCursor().hasSelection());
}

// LF followed by CR makes two breaks, while CR followed by CR LF also makes two, the second of
// them the CR LF itself. Bytes above 0x7F pass through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Replies, ShowReplyTable,
    ::testing::Values(
        ReplyCase{"CrLfStays", "\r\n", "a\r\nb\r\n", "a\r\nb\r\n"},
        ReplyCase{"LoneLf", "\r\n", "a\nb\n", "a\r\nb\r\n"},
        ReplyCase{"LoneCr", "\r\n", "a\rb\r", "a\r\nb\r\n"},
        ReplyCase{"LfCrIsTwoBreaks", "\r\n", "a\n\rb", "a\r\n\r\nb"},
        ReplyCase{"CrCrLf", "\r\n", "a\r\r\nb", "a\r\n\r\nb"},
        ReplyCase{"ZeroCutsTheText", "\r\n", ByteString("ab\ncd\0ef\ngh", 11), "ab\r\ncd"},
        ReplyCase{"ZeroFirst", "old", ByteString("\0rest", 5), ""},
        ReplyCase{"EmptyReplyEmptiesThePane", "\r\n", "", ""},
        ReplyCase{"HighBytesAsTheyAre", "\r\n", "\xFE\xFD\xD0\xA0<x/>", "\xFE\xFD\xD0\xA0<x/>"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShowReply, AnEqualReplyLeavesCaretSelectionAndScrollAlone) {
    ByteString text;
    for (int i = 0; i < 200; ++i) text += "line " + std::to_string(i) + " of the reply\r\n";
    TMemo pane;
    pane.resize(200, 100);
    SetPaneBytes(pane, text);
    pane.SetSelection(40, 55);
    pane.verticalScrollBar()->setValue(50);
    const int scroll = pane.verticalScrollBar()->value();

    ByteString lf = text;  // the same after the line-break step
    for (size_t p; (p = lf.find("\r\n")) != ByteString::npos;) lf.replace(p, 2, "\n");
    // lf differs from the pane's bytes only in its breaks, so after conversion it is equal and the
    // selection 40–55 and the scroll stay. The extra "x" in the next reply makes it differ, which
    // resets the caret and the scroll to 0.
    ShowReply(pane, lf);
    EXPECT_EQ(pane.textCursor().anchor(), 40u);
    EXPECT_EQ(pane.textCursor().position(), 55u);
    EXPECT_EQ(pane.verticalScrollBar()->value(), scroll);

    ShowReply(pane, text + "x");
    EXPECT_EQ(pane.textCursor().position(), 0u);
    EXPECT_EQ(pane.verticalScrollBar()->value(), 0);
}

// How much of the reply the pane shows, counted in the reply's own bytes,
// told right before the pane takes the text it names.
TEST(ShowReply, SaysHowMuchOfTheReplyThePaneShows) {
    struct Case {
        const char* name;
        ByteString before, reply;
        bool cut;
        uint64_t shown;
    };
    // ShownBytes counts bytes of the reply, not of the pane. In "cut after LF breaks" the shown
    // part is "ab\ncd", 5 bytes, although the pane ends up with 6. In "equal to the pane" the
    // value is the reply's 3 bytes.
    const Case cases[] = {
        {"whole", "\r\n", "a\nb\n", false, 4},
        {"cut after LF breaks", "\r\n", ByteString("ab\ncd\0ef\ngh", 11), true, 5},
        {"zero first", "old", ByteString("\0rest", 5), true, 0},
        {"equal to the pane", "a\r\nb", "a\nb", false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMemo pane;
        SetPaneBytes(pane, c.before);
        int told = 0;
        TReplyCut cut;
        uint64_t revision = 0;
        TShowSteps steps;
        // Comparing the revision with the pane's own afterwards shows that the document passed
        // here is the one the pane ends up holding.
        steps.Showing = [&](const TReplyCut& got, const TMemoDocument& text) {
            ++told;
            cut = got;
            revision = text.Revision();
        };
        ShowReply(pane, c.reply, steps);
        EXPECT_EQ(told, 1);
        EXPECT_EQ(cut.Cut, c.cut);
        EXPECT_EQ(cut.ReplyBytes, c.reply.size());
        EXPECT_EQ(cut.ShownBytes, c.shown);
        EXPECT_EQ(revision, pane.Document().Revision()) << "the text the pane holds";
    }
}

TEST(ShowReply, AReplyAboveThePaneCapacityFailsAndLeavesThePane) {
    TMemo pane;
    SetPaneBytes(pane, "kept\r\n");
    try {
        // One byte more than kPaneCapacity is enough to make the call fail, and the pane keeps its
        // previous bytes.
        ShowReply(pane, ByteString(kPaneCapacity + 1, 'a'));
        ADD_FAILURE() << "no failure";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Text exceeds memo capacity");
    }
    EXPECT_EQ(PaneBytes(pane), "kept\r\n");
}

// --- The error box's text

TEST(ErrorBoxText, AddsAPeriodAboveThePeriodOnly) {
    // As these cases show, a period is added unless the message is empty or ends in a period, a
    // closing parenthesis, a comma, a hyphen or a line break. A colon, a slash, a digit or a high
    // byte all get one.
    const struct { ByteString message, shown; } cases[] = {
        {"Connect timed out.", "Connect timed out."},
        {"HTTP/1.0 500 Internal Server Error (x)", "HTTP/1.0 500 Internal Server Error (x)"},
        {"Read Timeout", "Read Timeout."},
        {"error -3", "error -3."},
        {"ends in a colon:", "ends in a colon:."},
        {"dotless \xFD", "dotless \xFD."},
        {"byte \x80", "byte \x80."},
        {"comma,", "comma,"},
        {"hyphen-", "hyphen-"},
        {"slash/", "slash/."},
        {"line\r\n", "line\r\n"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ErrorBoxText(c.message), c.shown) << c.message;
}

TEST(ApplicationTitle, ComesFromTheProgramFileName) {
    // The directory and everything from the first dot are dropped, and the case is changed as the
    // expected titles show. A name that starts with a dot leaves an empty title.
    const struct { ByteString path, title; } cases[] = {
        {"/usr/local/bin/tessavo-xml-test", "tessavo-xml-test"},
        {"TESTCLIENT.EXE", "Testclient"},
        {"/opt/App.Name.exe", "App"},
        {"tESSAVO", "tessavo"},
        {"/x/.hidden", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(TitleFromFileName(c.path), c.title) << c.path;
}

TEST(ApplicationErrorText, FillsTheTemplate) {
    // The place is printed as eight upper-case, zero-padded hex digits (0x1a2b3c gives 001A2B3C).
    // The message follows on its own line and ends with CR LF; an empty message leaves an empty
    // line, and "paren)" gets a period here.
    const struct { ByteString cls, module; unsigned long place; ByteString message, text; } cases[] = {
        {"EIdSocketError", "tessavo-xml-test", 0x1a2b3cul, "Socket Error # 10093\r\nSuccessful WSAStartup not yet performed",
         "Exception EIdSocketError in module tessavo-xml-test at 001A2B3C.\r\n"
         "Socket Error # 10093\r\nSuccessful WSAStartup not yet performed.\r\n"},
        {"Exception", "a.out", 0, "Ends in one.", "Exception Exception in module a.out at 00000000.\r\nEnds in one.\r\n"},
        {"EAbort", "p", 0xDEADBEEFul, "", "Exception EAbort in module p at DEADBEEF.\r\n\r\n"},
        {"E", "p", 1, "paren)", "Exception E in module p at 00000001.\r\nparen).\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ApplicationErrorText(c.cls, c.module, c.place, c.message), c.text) << c.message;
}
