// The window against an https endpoint, offscreen: it starts with one, the
// CA of TESSAVO_CA_FILE is trusted, an untrusted certificate shows its
// message, and a handshake that stalls keeps the window live until a
// close abandons it.

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "tests/support/LoopbackServer.h"
#include "app/window/ShowReply.h"
#include "tests/support/TlsFront.h"
#include "tests/support/WindowFixture.h"

namespace {

const std::string kReply = "<Tessavo><Kullanici>ayse</Kullanici></Tessavo>";

// The fixture's window is replaced by one opened on the endpoint and trust
// the test chooses: both are read when the window is made.
class TlsWindow : public WindowFixture {
protected:
    void TearDown() override {
        WindowFixture::TearDown();
        ::unsetenv("TESSAVO_CA_FILE");
    }
    void Open(const std::string& url, bool trusting) {
        form.reset();
        gShownBoxes.clear();
        SetEndpoint(url);
        if (trusting) {
            ::setenv("TESSAVO_CA_FILE", TestPki::Shared().CaFile().c_str(), 1);
        } else {
            ::unsetenv("TESSAVO_CA_FILE");
        }
        form = std::make_unique<TForm1>();
        form->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
};

LoopbackServer::Play Answering() {
    return [](LoopbackPeer& p) {
        p.ReadRequest();
        p.Send("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(kReply.size()) +
               "\r\n\r\n" + kReply);
        p.Close();
    };
}

}  // namespace

TEST_F(TlsWindow, ShowsTheReplyWhenTheCertificateIsTrustedAndTheMessageWhenNot) {
    for (bool trusting : {true, false}) {
        LoopbackServer server(Answering());
        TlsFront front(TestPki::Shared().Good(), server.Port());
        Open(front.Url(), trusting);
        form->btnGonder->click();
        if (trusting) {
            EXPECT_TRUE(gShownBoxes.empty());
            EXPECT_TRUE(PaneBytes(*form->meGelen) == kReply);
        } else {
            ASSERT_EQ(gShownBoxes.size(), 1u);
            EXPECT_EQ(gShownBoxes[0].text,
                      QStringLiteral("TLS: certificate not trusted (unable to get local issuer certificate)"));
        }
        EXPECT_TRUE(form->isVisible());
        form.reset();
    }
}

TEST_F(TlsWindow, AStalledHandshakeKeepsTheWindowLiveAndACloseAbandonsIt) {
    // The peer takes the connection and the client's hello, and never answers.
    LoopbackServer server([](LoopbackPeer& p) {
        p.ReadAtMost(1 << 20);  // until the client goes, at most LoopbackPeer::kReadLimitMs
        p.HoldOpen(1000);
    });
    Open("https://127.0.0.1:" + std::to_string(server.Port()) + "/XML/xml.php", true);
    const ByteString request = PaneBytes(*form->meXML);
    int ticksDuringExchange = 0;
    bool closedDuringExchange = false;
    // The 600 ms run from the first event handled during the exchange, so a
    // slow start (loading the trust store under a sanitizer on a busy
    // machine) does not eat into them.
    QElapsedTimer sinceFirstTick;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (!form->Exchanging()) return;
        ++ticksDuringExchange;
        if (!sinceFirstTick.isValid()) sinceFirstTick.start();
        if (closedDuringExchange || sinceFirstTick.elapsed() < 600) return;
        form->meXML->moveCursor(QTextCursor::Start);
        QTest::keyClicks(form->meXML, "x");
        closedDuringExchange = true;
        form->close();
    });
    ticker.start(50);
    form->btnGonder->click();
    ticker.stop();

    EXPECT_TRUE(closedDuringExchange);
    EXPECT_GE(ticksDuringExchange, 5);
    EXPECT_TRUE(form->IdAntiFreeze1.Abandoned());
    EXPECT_FALSE(form->Exchanging());
    EXPECT_TRUE(gShownBoxes.empty());
    EXPECT_TRUE(PaneBytes(*form->meXML) == "x" + request);
    EXPECT_TRUE(server.WaitFinished(1, 5000));  // the peer saw the close
    EXPECT_TRUE(server.ClientWentAway());
}
