// Hostile scenarios against the window, offscreen: a failure shows its
// message in the error box and leaves both panes as the user left them; a
// slow reply keeps the window handling events and a close abandons it; a
// reply with a zero byte shows the text before it. Each test's peak memory
// stays within the window's allowance plus what the limits let it keep.

#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>

#include "editor/view/Charset.h"
#include "app/main/ErrorBoxes.h"
#include "app/window/ShowReply.h"
#include "tests/hostile/PeakMemory.h"
#include "tests/hostile/Scenarios.h"
#include "app/Unit1.h"
#include "tests/support/WindowFixture.h"

namespace {

const QString kEditedRequest = QString::fromUtf16(u"<Tessavo>\n  <Islem>KullaniciListe</Islem>\n  <Not>düzeltildi: ş ğ ı</Not>\n</Tessavo>");
const QString kEditedReply = QString::fromUtf16(u"önceki yanıt\nikinci satır, elle yazıldı");

void ExpectPeakWithin(size_t keep) {
    const size_t peak = PeakResidentBytes();
    const size_t bound = kWindowAllowance + keep;
    std::printf("peak memory %.1f MiB, bound %.1f MiB\n", peak / double(kMiB), bound / double(kMiB));
    if (kPeakIsMeaningful) {
        EXPECT_LT(peak, bound);
    }
}

}  // namespace

class HostileWindow : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        SetPaneBytes(*form->meXML, PaneTextToBytes(kEditedRequest));
        SetPaneBytes(*form->meGelen, PaneTextToBytes(kEditedReply));
        request = PaneBytes(*form->meXML);
        reply = PaneBytes(*form->meGelen);
    }
    void TearDown() override {
        WindowFixture::TearDown();
        played.server.reset();
    }
    void Play(const Scenario& s) {
        played = Stage(s);
        if (played.server) {
            ASSERT_TRUE(played.server->Ok());
        }
        SetEndpoint(played.url);
    }

    Staged played;
    ByteString request, reply;  // the panes' bytes before the Send
};

// A failing scenario and the text its error box shows.
struct FailureBox {
    const char* scenario;
    QString text;
};

inline void PrintTo(const FailureBox& b, std::ostream* os) { *os << b.scenario; }

class HostileWindowFailure : public HostileWindow, public ::testing::WithParamInterface<FailureBox> {};

TEST_P(HostileWindowFailure, ShowsTheMessageAndKeepsBothPanes) {
    const Scenario& s = ScenarioNamed(GetParam().scenario);
    ASSERT_FALSE(s.succeeds);
    Play(s);
    form->btnGonder->click();

    ASSERT_EQ(gShownBoxes.size(), 1u);
    EXPECT_EQ(gShownBoxes[0].caption, QStringLiteral("tessavo-xml-test"));
    EXPECT_EQ(gShownBoxes[0].text, GetParam().text);
    EXPECT_EQ(gShownBoxes[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(PaneBytes(*form->meXML) == request);
    EXPECT_TRUE(PaneBytes(*form->meGelen) == reply);
    EXPECT_FALSE(form->Exchanging());
    EXPECT_TRUE(form->isVisible());
    if (played.server) {
        ASSERT_TRUE(played.server->WaitFinished(1));
        if (s.offered > 0) {
            EXPECT_TRUE(played.server->ClientWentAway());
            EXPECT_LT(played.server->BytesSent(), s.offered);
        }
    }
    ExpectPeakWithin(s.keep);
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, HostileWindowFailure,
    ::testing::Values(
        FailureBox{"LongStatusLine", QStringLiteral("Max line length exceeded.")},
        FailureBox{"EndlessShortHeaderLines", QStringLiteral("Reply header block exceeds 1000 lines.")},
        FailureBox{"EndlessInterimReplies", QStringLiteral("More than 100 interim replies.")},
        FailureBox{"ChunkSizeAllOnesThenClose", QStringLiteral("Connection Closed Gracefully.")},
        FailureBox{"ChunkSizeLineOf20000HexDigits", QStringLiteral("Max line length exceeded.")},
        FailureBox{"ResetInTheBody", QStringLiteral("Socket Error # 10054\nConnection reset by peer.")},
        FailureBox{"RefusedConnection", QStringLiteral("Socket Error # 10061\nConnection refused.")},
        FailureBox{"UnresolvableName", QStringLiteral("Socket Error # 11001\nHost not found.")},
        FailureBox{"ZlibWrongAdler32", QStringLiteral("error -3.")},
        FailureBox{"HundredThousandSetCookies", QStringLiteral("Reply header block exceeds 1000 lines.")},
        FailureBox{"MegabyteCookieValue", QStringLiteral("Max line length exceeded.")},
        FailureBox{"NulAndHighBytesInStatusLine", QString::fromUtf16(u"HTTP/1.0 500 Bad\0\u0080\u015F\u00FF.", 21)},
        FailureBox{"LargeGzipBomb", QStringLiteral("Inflated reply exceeds 268435456 bytes.")},
        FailureBox{"LargeGigabyteBodyWithoutLength", QStringLiteral("Reply body exceeds 268435456 bytes.")}),
    [](const ::testing::TestParamInfo<FailureBox>& info) { return std::string(info.param.scenario); });

// One byte every 200 ms for 5 s: a timer keeps firing and typing reaches
// the request pane while the exchange waits; the reply then shows.
TEST_F(HostileWindow, ATrickledReplyKeepsTheWindowHandlingEvents) {
    const Scenario& s = ScenarioNamed("TrickledReply");
    Play(s);
    int ticksDuringExchange = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (form->Exchanging()) ++ticksDuringExchange;
    });
    ticker.start(50);
    bool typedDuringExchange = false;
    QTimer::singleShot(600, form.get(), [&] {
        typedDuringExchange = form->Exchanging();
        form->meXML->moveCursor(QTextCursor::Start);
        QTest::keyClicks(form->meXML, "yazdim");
    });
    form->btnGonder->click();
    ticker.stop();

    EXPECT_TRUE(gShownBoxes.empty());
    EXPECT_GE(ticksDuringExchange, 2);
    EXPECT_TRUE(typedDuringExchange);
    EXPECT_TRUE(PaneBytes(*form->meXML) == "yazdim" + request);
    EXPECT_EQ(PaneBytes(*form->meGelen), s.expected);
    ASSERT_TRUE(played.server->WaitFinished(1));
    EXPECT_EQ(played.server->BytesSent(), 25u);
    ExpectPeakWithin(s.keep);
}

// A close while the reply trickles in abandons the exchange at once: no
// error box, both panes as they were (the typing included), and the server
// sees the client go before it has sent the whole reply.
TEST_F(HostileWindow, AClosingWindowAbandonsATrickledReply) {
    const Scenario& s = ScenarioNamed("TrickledReply");
    Play(s);
    bool closedDuringExchange = false;
    QTimer::singleShot(1000, form.get(), [&] {
        form->meXML->moveCursor(QTextCursor::Start);
        QTest::keyClicks(form->meXML, "x");
        closedDuringExchange = form->Exchanging();
        form->close();
    });
    form->btnGonder->click();

    EXPECT_TRUE(closedDuringExchange);
    EXPECT_TRUE(form->IdAntiFreeze1.Abandoned());
    EXPECT_FALSE(form->Exchanging());
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(gShownBoxes.empty());
    EXPECT_TRUE(PaneBytes(*form->meXML) == "x" + request);
    EXPECT_TRUE(PaneBytes(*form->meGelen) == reply);
    ASSERT_TRUE(played.server->WaitFinished(1));
    EXPECT_TRUE(played.server->ClientWentAway());
    EXPECT_LT(played.server->BytesSent(), 25u);
    ExpectPeakWithin(s.keep);
}

// Typing into both panes while the exchange waits, then a reset: the error
// box shows, and both panes hold what the user typed.
TEST_F(HostileWindow, EditsMadeDuringAFailingExchangeAreKept) {
    const Scenario& s = ScenarioNamed("ResetInTheBody");
    Play(s);
    bool typedDuringExchange = false;
    QTimer::singleShot(0, form.get(), [&] {
        typedDuringExchange = form->Exchanging();
        form->meXML->moveCursor(QTextCursor::End);
        QTest::keyClicks(form->meXML, "<!-- ek -->");
        form->meGelen->moveCursor(QTextCursor::End);
        QTest::keyClicks(form->meGelen, " (notlar)");
    });
    form->btnGonder->click();

    EXPECT_TRUE(typedDuringExchange);
    ASSERT_EQ(gShownBoxes.size(), 1u);
    EXPECT_EQ(gShownBoxes[0].text, QStringLiteral("Socket Error # 10054\nConnection reset by peer."));
    EXPECT_TRUE(PaneBytes(*form->meXML) == request + "<!-- ek -->");
    EXPECT_TRUE(PaneBytes(*form->meGelen) == reply + " (notlar)");
    ExpectPeakWithin(s.keep);
}

// NUL and bytes 0x80-0xFF in the headers and the body: the pane shows the
// text up to the first zero byte, each high byte as its character.
TEST_F(HostileWindow, AReplyWithAZeroByteShowsTheTextBeforeIt) {
    const Scenario& s = ScenarioNamed("NulAndHighBytesInHeadersAndBody");
    Play(s);
    form->btnGonder->click();

    EXPECT_TRUE(gShownBoxes.empty());
    const size_t nul = s.expected.find('\0');
    ASSERT_NE(nul, std::string::npos);
    EXPECT_TRUE(PaneBytes(*form->meGelen) == s.expected.substr(0, nul));
    EXPECT_TRUE(PaneBytes(*form->meXML) == request);
    ExpectPeakWithin(s.keep);
}

// The window with no exchange at all: a baseline for its allowance.
TEST_F(HostileWindow, Baseline) {
    const size_t peak = PeakResidentBytes();
    std::printf("peak memory %.1f MiB, allowance %.1f MiB\n", peak / double(kMiB), kWindowAllowance / double(kMiB));
    if (kPeakIsMeaningful) {
        EXPECT_LT(peak, kWindowAllowance / 2);
    }
}
