/*
 * Drives the window's Send button, and the application's start and exit, against a loopback HTTP
 * server. The tests check the body that is posted and how the reply lands in the reply pane. They
 * also check how failures reach the error box, recorded in gShownBoxes, while both panes keep
 * their text. The rest covers events handled during a slow exchange, and closing the window or the
 * program while an exchange runs.
 */
#include <QApplication>
#include <QTimer>

#include "tests/support/WindowFixture.h"
#include "app/main/ErrorBoxes.h"
#include "app/main/Startup.h"
#include "editor/view/Charset.h"
#include "app/window/ShowReply.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TestHelpers.h"
#include "exchange/RequestTemplate.h"

namespace {

// Like the reply helper elsewhere, but the content type can be chosen. An application/x-gzip type
// with a plain body makes the client fail on inflating.
ByteString Reply(const ByteString& body, const ByteString& type = "text/xml") {
    return "HTTP/1.0 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

}  // namespace

// An empty subclass of the served-window fixture, used only to group these tests under their own
// name.
class WindowSend : public ServedWindowFixture {
protected:
};

// The posted field equals the template without its last two bytes, while the request pane keeps
// the template whole. The reply's LF breaks become CR LF in the pane, and the caret is put at 0.
TEST_F(WindowSend, SendRightAfterStartPostsTheTemplateAndShowsTheReply) {
    Serve({LoopbackServer::Script().Send(Reply("<Sonuc>\nTamam\n</Sonuc>")).Close()});
    form->btnGonder->click();
    EXPECT_TRUE(gShownBoxes.empty());
    ASSERT_TRUE(server->WaitFinished(1));
    ASSERT_EQ(server->Requests().size(), 1u);
    const ByteString sent = RequestTemplate(TLoginSettings{});
    EXPECT_EQ(FieldValue(server->Requests()[0]), sent.substr(0, sent.size() - 2));
    EXPECT_EQ(PaneBytes(*form->meGelen), "<Sonuc>\r\nTamam\r\n</Sonuc>");
    EXPECT_EQ(form->meGelen->textCursor().position(), 0u);
    EXPECT_EQ(PaneBytes(*form->meXML), sent);
}

// The request pane's text is turned into its bytes first, and those bytes are posted unchanged.
// Each character becomes the byte the pane's charset gives it, one with no byte there becomes '?',
// and the pane's LF becomes CR LF.
TEST_F(WindowSend, TheRequestPaneIsSentAsItsBytes) {
    Serve({LoopbackServer::Script().Send(Reply("ok")).Close()});
    SetPaneBytes(*form->meXML, PaneTextToBytes(QString::fromUtf16(u"<a>ş\u00A0€</a>\n<b/>")));
    form->btnGonder->click();
    ASSERT_TRUE(server->WaitFinished(1));
    ASSERT_EQ(server->Requests().size(), 1u);
    EXPECT_EQ(FieldValue(server->Requests()[0]), "<a>\xFE\xA0?</a>\r\n<b/>");
}

// Three failures are tried: a port that refuses, an HTTP 500 status, and a gzip type over a plain
// body. Each must show one critical box with the window's caption and the message ending in a
// period. Both panes must keep the edits made before the click, and no exchange may be left
// running.
TEST_F(WindowSend, AFailureKeepsBothPanesAndShowsTheMessage) {
    const struct { const char* name; std::vector<LoopbackServer::Script> scripts; QString text; } cases[] = {
        {"refused", {}, QStringLiteral("Socket Error # 10061\nConnection refused.")},
        {"status", {LoopbackServer::Script().Send("HTTP/1.0 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n")},
         QStringLiteral("HTTP/1.0 500 Internal Server Error.")},
        {"not gzip", {LoopbackServer::Script().Send(Reply("plain text", "application/x-gzip"))},
         QStringLiteral("error -3.")},
    };
    for (const auto& c : cases) {
        // Dropping the previous server first means the refused case has no server listening. The
        // other cases start a new one with their own script.
        server.reset();
        if (c.scripts.empty()) SetEndpointPort(RefusingPort());
        else Serve(c.scripts);
        gShownBoxes.clear();
        SetPaneBytes(*form->meXML, PaneTextToBytes(QStringLiteral("<edited/>")));
        SetPaneBytes(*form->meGelen, PaneTextToBytes(QStringLiteral("my notes\nsecond line")));
        form->btnGonder->click();
        ASSERT_EQ(gShownBoxes.size(), 1u) << c.name;
        EXPECT_EQ(gShownBoxes[0].caption, QStringLiteral("tessavo-xml-test")) << c.name;
        EXPECT_EQ(gShownBoxes[0].text, c.text) << c.name;
        EXPECT_EQ(gShownBoxes[0].icon, QMessageBox::Critical) << c.name;
        EXPECT_EQ(PaneBytes(*form->meXML), "<edited/>") << c.name;
        EXPECT_EQ(PaneBytes(*form->meGelen), "my notes\r\nsecond line") << c.name;
        EXPECT_FALSE(form->Exchanging());
    }
}

// The server waits 400 ms before replying. The 20 ms timer therefore fires inside the Send's wait,
// and there it resizes the window, clicks Send again and types.
TEST_F(WindowSend, EventsAreHandledDuringASlowReplyAndASecondSendIsIgnored) {
    Serve({LoopbackServer::Script().Pause(400).Send(Reply("late")).Close()});
    bool firedDuringExchange = false;
    QTimer::singleShot(20, form.get(), [&] {
        firedDuringExchange = form->Exchanging();
        form->resize(700, 400);
        form->btnGonder->click();
        QTest::keyClicks(form->meXML, "typed");
    });
    form->btnGonder->click();
    EXPECT_TRUE(firedDuringExchange);
    EXPECT_TRUE(gShownBoxes.empty());
    EXPECT_EQ(PaneBytes(*form->meGelen), "late");
    // The panel's width follows the resize made during the exchange, so the layout kept working.
    EXPECT_EQ(form->Panel3->width(), 700 - 14 - 289 - 3);
    EXPECT_EQ(PaneBytes(*form->meXML).substr(0, 5), "typed");
    // One connection shows that the second click, made during the exchange, sent nothing.
    EXPECT_EQ(server->ConnectionCount(), 1);
}

// The server holds the connection open for far longer than the test runs. Closing the window at 50
// ms must abandon the hook, so the click returns without a reply and without any box.
TEST_F(WindowSend, ClosingTheWindowAbandonsTheExchange) {
    Serve({LoopbackServer::Script().HoldOpen(20000)});
    QTimer::singleShot(50, form.get(), [&] { form->close(); });
    form->btnGonder->click();
    EXPECT_TRUE(form->IdAntiFreeze1.Abandoned());
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(gShownBoxes.empty());
    EXPECT_EQ(PaneBytes(*form->meGelen), "\r\n");
    EXPECT_TRUE(server->WaitFinished(1));
}

// An ftp endpoint makes creating the window fail. RunApplication then returns 1 after one
// Application Error box. The box's text must name the exception class, the module, an eight-digit
// hex address and the URL, and Form1 is left null.
TEST(Application, AFailureWhileTheWindowIsMadeShowsApplicationErrorAndGivesOne) {
    gShownBoxes.clear();
    ::setenv("TESSAVO_ENDPOINT", "ftp://127.0.0.1/XML/xml.php", 1);
    const int code = RunApplication();
    ::unsetenv("TESSAVO_ENDPOINT");
    EXPECT_EQ(code, 1);
    ASSERT_EQ(gShownBoxes.size(), 1u);
    EXPECT_EQ(gShownBoxes[0].caption, QStringLiteral("Application Error"));
    EXPECT_EQ(gShownBoxes[0].icon, QMessageBox::Critical);
    const QRegularExpression shape(
        QStringLiteral("^Exception E\\w+ in module app_tests at [0-9A-F]{8}\\.\n.*ftp://127\\.0\\.0\\.1/XML/xml\\.php.*\n$"));
    EXPECT_TRUE(shape.match(gShownBoxes[0].text).hasMatch()) << gShownBoxes[0].text.toStdString();
    EXPECT_EQ(Form1, nullptr);
}

// The zero-delay timer runs once RunApplication's event loop has started. It queues a close 100 ms
// later and then clicks Send, so the close lands inside the Send's wait. The program must end with
// 0 and no box; clicked shows that the timer really ran.
TEST(Application, ClosingDuringAnExchangeEndsTheProgramWithZero) {
    gShownBoxes.clear();
    LoopbackServer server({LoopbackServer::Script().HoldOpen(20000)});
    ASSERT_TRUE(server.Ok());
    SetEndpoint(server.Url());
    bool clicked = false;
    QTimer::singleShot(0, [&] {
        ASSERT_NE(Form1, nullptr);
        QTimer::singleShot(100, [] { Form1->close(); });
        clicked = true;
        Form1->btnGonder->click();
    });
    const int code = RunApplication();
    ::unsetenv("TESSAVO_ENDPOINT");
    EXPECT_TRUE(clicked);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(gShownBoxes.empty());
    EXPECT_EQ(Form1, nullptr);
}

// What an event handler lets through, also one handled inside a network
// wait, goes to the error box as any failure does, and the program goes on:
// the wait returns as it would have, the panes keep their text.
TEST_F(WindowSend, AFailureAnEventHandlerLetsThroughReachesTheErrorBox) {
    // The throw at 0 ms happens outside any wait. It reaches the error box with a period added to
    // its message.
    Serve({LoopbackServer::Script().Pause(300).Send(Reply("<sonra/>")).Close()});
    SetPaneBytes(*form->meXML, "<istek/>");
    QTimer::singleShot(0, form.get(), [] { throw EOutOfResources("Disk yok"); });
    QTest::qWait(20);
    ASSERT_EQ(gShownBoxes.size(), 1u);
    EXPECT_EQ(gShownBoxes[0].text, QStringLiteral("Disk yok."));
    EXPECT_EQ(gShownBoxes[0].icon, QMessageBox::Critical);
    // Raised during the Send's wait: the Send still ends with its reply.
    QTimer::singleShot(50, form.get(), [] { throw std::bad_alloc(); });
    // The 50 ms and 60 ms throws land inside the Send's 300 ms wait. The memory failure gets its
    // own fixed message and EAbort gets no box at all. The Send still finishes with the late
    // reply.
    QTimer::singleShot(60, form.get(), [] { throw EAbort(); });  // silent, as everywhere
    form->btnGonder->click();
    ASSERT_EQ(gShownBoxes.size(), 2u);
    EXPECT_EQ(gShownBoxes[1].text, QStringLiteral("Bellek yetmedi."));
    EXPECT_EQ(PaneBytes(*form->meGelen), "<sonra/>");
    EXPECT_EQ(PaneBytes(*form->meXML), "<istek/>");
    EXPECT_EQ(form->Session.Outcome().Kind, TSendOutcome::Succeeded);
}
