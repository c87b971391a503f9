// The tester's tools of the window, offscreen: the facts, the keys, the
// error box's details, the exchange dialog, files and the endpoint.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QDir>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QTextLayout>
#include <QLabel>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "tests/support/WindowFixture.h"
#include "editor/view/Charset.h"
#include "exchange/Endpoint.h"
#include "app/main/ErrorBoxes.h"
#include "platform/http/IdCookieManager.h"
#include "app/window/ShowReply.h"
#include "tests/support/LoopbackServer.h"
#include "editor/view/Memo.h"
#include "tests/support/TestHelpers.h"
#include "app/workbench/ExchangeTools.h"
#include "app/workbench/GoToLineDialog.h"
#include "app/workbench/EndpointDialog.h"
#include "app/workbench/ExchangeDialog.h"
#include "app/workbench/Facts.h"
#include "app/checks/ChecksPanel.h"
#include "reply/query/ReplyQuery.h"
#include "app/reading/XPathBar.h"
#include <QPlainTextEdit>

namespace {

using namespace std::string_literals;
using Script = LoopbackServer::Script;

// Builds a complete HTTP/1.0 200 reply. Each line in extra must end in CR LF. For Reply("<ok/>")
// the parts are 17, 24, 19 and 2 header bytes plus 5 body bytes, 67 in all.
std::string Reply(const std::string& body, const std::string& type = "text/xml", const std::string& extra = "") {
    return "HTTP/1.0 200 OK\r\nContent-Type: " + type + "\r\n" + extra +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Binary mode, so CR, LF and zero bytes come back unchanged for byte-for-byte comparison.
std::string ReadFile(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Binary mode keeps the bytes as given. The temporary stream is flushed and closed at the end of
// the statement, before any command opens the file.
void WriteFile(const QString& path, const std::string& bytes) {
    std::ofstream(path.toStdString(), std::ios::binary) << bytes;
}

}  // namespace

// Every test gets a window with a fresh settings store, so no endpoint history kept by one test
// reaches the next.
class ExchangeToolsTest : public ServedWindowFixture {
protected:
    void SetUp() override {
        // Cleared before the base SetUp builds the window, so the window starts with no kept
        // endpoints.
        QSettings(QSettings::IniFormat, QSettings::UserScope, "tessavo", "tessavo-xml-test").clear();
        WindowFixture::SetUp();
        bench = form->Tools;
    }
    void TearDown() override {
        ServedWindowFixture::TearDown();
        QSettings(QSettings::IniFormat, QSettings::UserScope, "tessavo", "tessavo-xml-test").clear();
    }
    // The label's full text, not the elided text it shows; a later test checks the elision
    // separately.
    QString Facts() const { return form->lblFacts->FullText(); }
    void Activate() {
        form->activateWindow();
        // The window's shortcuts only act in the active window, so key tests wait for activation
        // first.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    TExchangeTools* bench = nullptr;
};

// ---- the facts

TEST_F(ExchangeToolsTest, FactsSayWhatTheSendCameTo) {
    // The 3000 filler bytes give gzip something to shrink, so the received size and the inflated
    // size differ in the facts.
    const std::string text = "<Sonuc>Tamam \xFE\xF0</Sonuc>\n"s + std::string(3000, 'x');
    const std::string gz = Gzip(text);
    const QLocale turkish(QLocale::Turkish);
    const std::string plain = Reply("<ok/>"), packed = Reply(gz, "application/x-gzip");
    // The ms part allows digits and commas. This reply is 67 bytes, so its size needs no thousands
    // dots.
    const std::string plainFacts = "^HTTP/1\\.0 200 OK · [0-9,]+ ms · " + std::to_string(plain.size()) + " bayt alındı$";
    // Sizes here are grouped with the Turkish locale, which uses dots, as in 65.618 elsewhere.
    const std::string packedFacts = "^HTTP/1\\.0 200 OK · [0-9,]+ ms · " +
                                    turkish.toString(qulonglong(packed.size())).toStdString() +
                                    " bayt alındı · açılınca " +
                                    turkish.toString(qulonglong(text.size())).toStdString() + " bayt \\(gzip\\)$";
    struct Case {
        const char* name;
        Script script;
        const char* facts;    // regular expression over the whole label text
        const char* tipPart;  // a line the tooltip holds
    };
    // The refused case has an empty script, and its expected facts and tooltip are those of a
    // refused connection.
    const std::vector<Case> cases = {
        {"plain", Script().Send(plain).Close(), plainFacts.c_str(), "gösterme: "},
        {"inflated", Script().Send(packed).Close(), packedFacts.c_str(), "açma: "},
        {"status failure", Script().Send("HTTP/1.0 500 Internal Server Error\r\nContent-Length: 4\r\n\r\nneden").Close(),
         "^Başarısız: HTTP/1\\.0 500 Internal Server Error · [0-9,]+ ms$", "Hata: HTTP/1.0 500 Internal Server Error"},
        {"refused", Script(), "^Başarısız: Socket Error # 10061 Connection refused\\. · [0-9,]+ ms$",
         "Hata: Socket Error # 10061\nConnection refused."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServeOrRefuse(c.script);
        QString during;
        // The click returns only after the exchange ends, so this zero-delay timer fires during
        // the send. The check below also accepts an empty label, for when it fires before the
        // first facts are set.
        QTimer::singleShot(0, form.get(), [&] { during = Facts(); });
        form->btnGonder->click();
        EXPECT_TRUE(during.isEmpty() || during.startsWith(QString::fromUtf8("Gönderiliyor… "))) << during.toStdString();
        EXPECT_TRUE(QRegularExpression(QString::fromUtf8(c.facts)).match(Facts()).hasMatch()) << Facts().toStdString();
        const QString tip = form->lblFacts->toolTip();
        const QString url = QString::fromLocal8Bit(qgetenv("TESSAVO_ENDPOINT"));
        EXPECT_TRUE(tip.startsWith(QString::fromUtf8("Adres: ") + url)) << tip.toStdString();
        EXPECT_TRUE(tip.contains(QString::fromUtf8(c.tipPart))) << tip.toStdString();
        // The timing lines appear in the tooltip in every case, the failed and refused ones too.
        for (const char* part : {"bağlantı: ", "ilk bayt: ", "gövde: ", "Tıklamadan gösterime: "})
            EXPECT_TRUE(tip.contains(QString::fromUtf8(part))) << part;
        // The accessible description carries the same full text as the tooltip.
        EXPECT_EQ(form->lblFacts->accessibleDescription(), tip);
        // The label shows at most two lines; the whole text stays in the tooltip.
        EXPECT_LE(form->lblFacts->text().count(QLatin1Char('\n')), 1);
    }
}

TEST(CountWithPossessive, TakesTheEndingOfTheWordTheNumberIsReadWith) {
    // The number is grouped with dots, and the ending after the apostrophe follows the last word
    // the number is read with, so 1200 and 100 share an ending while 1000 and 10000 share another.
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0'ı"},       {1, "1'i"},         {2, "2'si"},        {3, "3'ü"},           {4, "4'ü"},
        {5, "5'i"},       {6, "6'sı"},        {7, "7'si"},        {8, "8'i"},           {9, "9'u"},
        {10, "10'u"},     {20, "20'si"},      {30, "30'u"},       {40, "40'ı"},         {50, "50'si"},
        {60, "60'ı"},     {70, "70'i"},       {80, "80'i"},       {90, "90'ı"},         {100, "100'ü"},
        {412, "412'si"},  {1000, "1.000'i"},  {1200, "1.200'ü"},  {10000, "10.000'i"}, {65618, "65.618'i"},
        {100000, "100.000'i"}, {1000000, "1.000.000'u"}, {3000000000ull, "3.000.000.000'ı"},
        {1000000000000ull, "1.000.000.000.000'u"},
    };
    for (const auto& c : cases) EXPECT_EQ(CountWithPossessive(c.first).toStdString(), c.second) << c.first;
}

// A reply cut at a zero byte: the facts say how much of it the pane shows;
// XPath, the checks and Ctrl+S read all of it, the same bytes.
TEST_F(ExchangeToolsTest, AReplyCutAtAZeroByteIsSaidAndReadWhole) {
    std::string head = "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>\n<Tessavo>\n";
    const std::string user = "  <Kullanici>Ay\xFE" "e</Kullanici>\n";
    int users = 0;
    // Adds user lines while the head still fits in 412 bytes; users keeps the count for the XPath
    // count later.
    for (; head.size() + user.size() <= 412; ++users) head += user;
    // Pads with spaces so the zero byte lands exactly at offset 412.
    head.resize(412, ' ');
    std::string body = head + '\0' + "<SONRA>";
    while (body.size() < 65618 - 11) body += 'x';
    body += "</Tessavo>\n";
    ASSERT_EQ(body.size(), 65618u);
    QTemporaryDir dir;
    // The first two checks pass only if the checks read past the zero byte. The xpath check fails
    // because the whole body is not well formed, which the facts report as 2/3.
    form->ChecksPanel().Editor->setPlainText(QStringLiteral("bytes == 65618\nbody contains \"SONRA\"\n"
                                                            "xpath \"count(//Kullanici)\" >= 0"));
    Serve({Script().Send(Reply(body)).Close()});
    form->btnGonder->click();
    ASSERT_TRUE(gShownBoxes.empty());
    // The pane holds only the bytes before the zero byte, with their line breaks made uniform.
    EXPECT_TRUE(PaneBytes(*form->meGelen) == UniformLineBreaks(head)) << "the pane ends at the zero byte";
    EXPECT_TRUE(Facts().contains(QString::fromUtf8(" · NUL: 65.618 baytın 412'si gösteriliyor"))) << Facts().toStdString();
    EXPECT_TRUE(form->lblFacts->toolTip().contains(QString::fromUtf8("yalnızca ilk 412 baytını")))
        << form->lblFacts->toolTip().toStdString();

    // The checks: the whole body, and the xpath check finds what XPath finds.
    const TReplyDocument whole{std::string(body)};
    ASSERT_FALSE(whole.WellFormed()) << "a zero byte inside the document ends it";
    EXPECT_TRUE(Facts().contains(QString::fromUtf8("denetim 2/3: xpath"))) << Facts().toStdString();
    // XPath reads the same bytes: its verdict is the checks' (line and column of the reply).
    TXPathBar& bar = form->Reading().XPathBar();
    form->Command("xpath")->trigger();
    bar.Expression()->setEditText(QStringLiteral("count(//Kullanici)"));
    QTest::keyClick(bar.Expression(), Qt::Key_Return);
    // The bar reports reading the received reply, since the pane still holds the cut text.
    EXPECT_TRUE(bar.ReadsWholeReply());
    const QString where = QStringLiteral("Satır %1, sütun %2: ").arg(whole.ErrorLine()).arg(whole.ErrorColumn());
    EXPECT_TRUE(bar.ResultText().startsWith(where)) << bar.ResultText().toStdString();
    EXPECT_TRUE(bar.ResultText().contains(QString::fromUtf8("sıfır baytı (NUL)"))) << bar.ResultText().toStdString();

    // Ctrl+S: the reply as received.
    const QString saved = dir.filePath(QStringLiteral("yanit.xml"));
    // The file dialog is replaced, so the save goes to the temporary folder without asking.
    bench->ChooseFileName = [&](bool, const QString&, const QString&) { return saved; };
    form->Command("saveReply")->trigger();
    // The saved file is the whole body, zero byte and tail included, not the pane's cut text.
    EXPECT_TRUE(ReadFile(saved) == body);

    // The pane edited: XPath reads what it holds now.
    form->meGelen->setFocus();
    form->meGelen->moveCursor(QTextCursor::End);
    // Typing the closing tag makes the pane's text well formed, so XPath can now count its user
    // elements.
    QTest::keyClicks(form->meGelen, "</Tessavo>");
    bar.Run();
    EXPECT_FALSE(bar.ReadsWholeReply());
    // The count equals the number of user lines that fitted in the 412-byte head.
    EXPECT_EQ(bar.ResultText(), QString::fromUtf8("Sayı: %1").arg(users));

    // A reply after the zero byte's: the facts no longer speak of it.
    Serve({Script().Send(Reply("<Tessavo/>")).Close()});
    form->btnGonder->click();
    // A reply without a zero byte drops the NUL note from the facts, and the bar no longer reads a
    // whole reply.
    EXPECT_FALSE(Facts().contains(QStringLiteral("NUL"))) << Facts().toStdString();
    EXPECT_FALSE(bar.ReadsWholeReply());
}

TEST_F(ExchangeToolsTest, FactsTickWhileASendRunsAndAreElidedToTwoLines) {
    // The two-second pause keeps the send running long enough for the 120 ms ticker to sample the
    // label many times.
    Serve({Script().Pause(2000).Send(Reply("late")).Close()});
    QStringList seen;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        // Samples are taken only while an exchange is under way.
        if (form->Exchanging()) seen << Facts();
    });
    ticker.start(120);
    form->btnGonder->click();
    ticker.stop();
    ASSERT_GE(seen.size(), 2);
    EXPECT_TRUE(seen.front().startsWith(QString::fromUtf8("Gönderiliyor… ")));
    // After duplicates are removed, two or more distinct samples show that the elapsed time
    // changes during the send.
    seen.removeDuplicates();
    EXPECT_GE(seen.size(), 2) << "the elapsed time does not tick";

    form->resize(320, 389);
    // 400 letters and a last word cannot fit a 320-wide window in two lines, so the label must
    // elide.
    form->lblFacts->SetFacts(QString(400, QLatin1Char('a')) + QStringLiteral(" son"), QStringLiteral("tip"));
    const QString shown = form->lblFacts->text();
    EXPECT_EQ(shown.count(QLatin1Char('\n')), 1);
    // The shown text ends in U+2026, the ellipsis, and the full text remains only in the tooltip.
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    // The label ends left of the send button.
    EXPECT_LE(form->lblFacts->geometry().right(), form->btnGonder->geometry().left());
}

// ---- the keys

TEST_F(ExchangeToolsTest, CtrlEnterSendsFromAnywhereEnterKeepsItsMeaning) {
    Activate();
    // The listed scripts are empty, and the second script answers each send made here with ok.
    server = std::make_unique<LoopbackServer>(std::vector<Script>{}, Script().Send(Reply("ok")).Close());
    SetEndpointPort(server->Port());
    struct Case {
        QWidget* target;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int sends;
    };
    const Case cases[] = {
        {form->meXML, Qt::Key_Return, Qt::ControlModifier, 1},
        {form->meGelen, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier, 1},
        {form->btnGonder, Qt::Key_Return, Qt::ControlModifier, 1},
        {form->meXML, Qt::Key_Return, Qt::NoModifier, 0},
    };
    // expected is the running count of sends, matched against the server's count of connections.
    int expected = 0;
    for (const Case& c : cases) {
        // The reply pane is reset to a bare line break before each key, so an ok seen afterwards
        // is that key's reply.
        SetPaneBytes(*form->meGelen, "\r\n");
        const ByteString request = PaneBytes(*form->meXML);
        c.target->setFocus();
        QTest::keyClick(c.target, c.key, c.modifiers);
        expected += c.sends;
        // For the plain Return case the count is unchanged, so the wait checks that no connection
        // was made.
        ASSERT_TRUE(server->WaitFinished(expected));
        EXPECT_EQ(server->ConnectionCount(), expected);
        // Plain Return stays a line break in the request pane, two bytes, CR LF.
        if (c.sends == 0) EXPECT_EQ(PaneBytes(*form->meXML).size(), request.size() + 2);  // a line break
        else EXPECT_EQ(PaneBytes(*form->meGelen), "ok");
    }
}

TEST_F(ExchangeToolsTest, EscapeEndsASplitterDragFirstThenCancelsTheSend) {
    // The connection is held open with no reply, so the send keeps running until Escape cancels
    // it.
    Serve({Script().HoldOpen(20000)});
    bool dragEnded = false, stillRunning = false;
    // A hundred ms into the send, the splitter is pressed and dragged 40 px left before Escape.
    // The first Escape has to end the drag and leave the send running; the second, 50 ms later,
    // cancels the send.
    QTimer::singleShot(100, form.get(), [&] {
        QWidget* bar = form->Splitter1;
        const QPoint at(1, bar->height() / 2);
        QTest::mousePress(bar, Qt::LeftButton, {}, at);
        QTest::mouseMove(bar, at + QPoint(-40, 0));
        QTest::keyClick(form->meXML, Qt::Key_Escape);
        dragEnded = !form->Splitter1->Dragging();
        stillRunning = form->Exchanging();
        QTest::mouseRelease(bar, Qt::LeftButton, {}, at + QPoint(-40, 0));
        QTimer::singleShot(50, form.get(), [&] { QTest::keyClick(form->meGelen, Qt::Key_Escape); });
    });
    form->btnGonder->click();
    EXPECT_TRUE(dragEnded);
    EXPECT_TRUE(stillRunning);
    // 289 is the panel's width before the press, so the ended drag left no trace.
    EXPECT_EQ(form->Panel5->width(), 289);  // the drag changed nothing
    EXPECT_FALSE(form->Exchanging());
    EXPECT_TRUE(gShownBoxes.empty());
    EXPECT_TRUE(Facts().startsWith(QString::fromUtf8("İptal edildi · "))) << Facts().toStdString();
    // A cancelled send leaves no reply text in the pane, only a line break.
    EXPECT_EQ(PaneBytes(*form->meGelen), "\r\n");
    EXPECT_TRUE(form->isVisible());
    // The window sends again after a cancel.
    Serve({Script().Send(Reply("yine")).Close()});
    form->btnGonder->click();
    EXPECT_EQ(PaneBytes(*form->meGelen), "yine");
}

// ---- the error box's details

TEST_F(ExchangeToolsTest, AFailedReplysBodyIsUnderTheErrorBoxDetails) {
    // A 70 KiB body whose first 12 bytes are replaced by 12 others, so its size stays 71680. The
    // details hold only its first 64 KiB.
    std::string big(70 * 1024, 'y');
    big.replace(0, 12, "<Hata>\xDD\xE7 \xFE\r\n");
    struct Case {
        const char* name;
        Script script;
        QString text;
        QString details;
    };
    const std::vector<Case> cases = {
        {"status failure", Script().Send("HTTP/1.0 500 Internal Server Error\r\nContent-Length: " +
                                         std::to_string(big.size()) + "\r\n\r\n" + big).Close(),
         QStringLiteral("HTTP/1.0 500 Internal Server Error."), BytesToPaneText(big.substr(0, 64 * 1024))},
        {"empty body", Script().Send("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n").Close(),
         QStringLiteral("HTTP/1.0 404 Not Found."), QString::fromUtf8("(gövde boş)")},
        {"read timeout", Script().Send("HTTP/1.0 503 Busy\r\n\r\nyar\xFDm").HoldOpen(5000),
         QStringLiteral("Read Timeout."), QString::fromUtf8("yarım")},
        {"no reply", Script(), QStringLiteral("Socket Error # 10061\nConnection refused."), QString()},
    };
    // Kept well under the 5000 the server holds the connection, so the error body's read times out
    // first.
    form->webGP.ErrorBodyReadTimeout = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServeOrRefuse(c.script);
        // Cleared before each send, so the case sees exactly the boxes its own send raised.
        gShownBoxes.clear();
        form->btnGonder->click();
        ASSERT_EQ(gShownBoxes.size(), 1u);
        EXPECT_EQ(gShownBoxes[0].text, c.text);
        EXPECT_TRUE(gShownBoxes[0].details == c.details) << gShownBoxes[0].details.left(80).toStdString();
    }
}

// ---- the exchange dialog

TEST_F(ExchangeToolsTest, TheExchangeDialogShowsItAsItWentAndEmptiesTheCookies) {
    // An interim 100 Continue with its own cookie comes before the final reply; both cookies are
    // expected in the jar.
    const std::string interim = "HTTP/1.1 100 Continue\r\nSet-Cookie: erken=0; path=/\r\n\r\n";
    const std::string final = "HTTP/1.0 200 OK\r\nSet-Cookie: sid=abc; path=/\r\nContent-Length: 2\r\n\r\n";
    server = std::make_unique<LoopbackServer>(std::vector<Script>{Script().Send(interim + final + "ok").Close()},
                                              Script().Send(Reply("ok")).Close());
    SetEndpointPort(server->Port());
    form->btnGonder->click();
    ASSERT_TRUE(server->WaitFinished(1));
    Activate();
    QTest::keyClick(form->meXML, Qt::Key_I, Qt::ControlModifier);
    TExchangeDialog* dialog = bench->ExchangeDialog;
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(PaneBytes(*dialog->Request), server->Requests()[0]);
    // The replies pane shows both header blocks as received, without the two-byte body.
    EXPECT_EQ(PaneBytes(*dialog->Replies), interim + final);
    for (TMemo* e : {dialog->Request, dialog->Replies, dialog->Cookies}) EXPECT_TRUE(e->isReadOnly());
    EXPECT_TRUE(PaneBytes(*dialog->Cookies).find("sid=abc; domain=127.0.0.1; path=/") != std::string::npos);
    EXPECT_TRUE(PaneBytes(*dialog->Cookies).find("erken=0") != std::string::npos);

    dialog->ClearCookies->click();
    EXPECT_TRUE(form->webGP.CookieManager()->Cookies().empty());
    // After clearing, the cookies pane shows its empty-jar text, and the clear button turns off
    // with nothing left to clear.
    EXPECT_EQ(PaneBytes(*dialog->Cookies), "(\xE7" "erez yok)");
    EXPECT_FALSE(dialog->ClearCookies->isEnabled());
    form->btnGonder->click();
    ASSERT_TRUE(server->WaitFinished(2));
    // The next request carries no Cookie header, so the clear reached the manager the requests
    // use.
    EXPECT_EQ(server->Requests()[1].find("Cookie:"), std::string::npos);
    // An open dialog follows the next exchange.
    EXPECT_EQ(PaneBytes(*dialog->Request), server->Requests()[1]);
}

// ---- files

TEST_F(ExchangeToolsTest, FilesRoundTripByteForByte) {
    QTemporaryDir dir;
    QStringList folders;
    QString next;
    // Records each folder the tools offer and returns whatever path next holds at the time.
    bench->ChooseFileName = [&](bool, const QString&, const QString& folder) {
        folders << folder;
        return next;
    };
    // Line breaks of every kind, a zero byte and Turkish letters, as sent.
    const std::string text = "<a>\xDE\xFE\xD0</a>\r<b>\n</b>\r\n\n\r<c>\0</c>"s;
    struct Case {
        const char* name;
        std::string reply;
    };
    // The same text is sent plain and gzipped, and both saves must give the text itself.
    const Case cases[] = {{"plain", Reply(text)}, {"inflated", Reply(Gzip(text), "application/x-gzip")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Serve({Script().Send(c.reply).Close()});
        form->btnGonder->click();
        ASSERT_TRUE(gShownBoxes.empty());
        next = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".xml"));
        form->Command("saveReply")->trigger();
        EXPECT_TRUE(ReadFile(next) == text);
    }
    // The second save is offered the folder the first one used.
    EXPECT_EQ(folders.back(), dir.path());  // the last folder is remembered

    // The request already has CR LF breaks, so opening and saving it leave it unchanged.
    const std::string request = "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>\r\n<Tessavo>\xDD\xFD\xF0</Tessavo>\r\n"s;
    next = dir.filePath(QStringLiteral("in.xml"));
    WriteFile(next, request);
    form->Command("openRequest")->trigger();
    EXPECT_TRUE(PaneBytes(*form->meXML) == request);
    next = dir.filePath(QStringLiteral("out.xml"));
    form->Command("saveRequest")->trigger();
    EXPECT_TRUE(ReadFile(next) == request);
    EXPECT_TRUE(gShownBoxes.empty());
}

// An opened file keeps its line breaks, one a break, by the panes' one rule:
// CR LF, a lone CR and a lone LF are each a line break, CR LF in the pane.
// The pane's bytes are then what Send sends and what Ctrl+Shift+S writes.
TEST_F(ExchangeToolsTest, AnOpenedFileKeepsItsLineBreaksOneEach) {
    QTemporaryDir dir;
    QString next;
    bench->ChooseFileName = [&](bool, const QString&, const QString&) { return next; };
    struct Case {
        const char* name;
        std::string file;
        std::string pane;
        // The pane's line count; a final break adds an empty last line, so three LFs give 4 lines.
        size_t lines;
    };
    const Case cases[] = {
        {"LF", "<a>\n  <b/>\n</a>\n", "<a>\r\n  <b/>\r\n</a>\r\n", 4},
        {"CR", "<a>\r  <b/>\r</a>", "<a>\r\n  <b/>\r\n</a>", 3},
        {"CR LF", "<a>\r\n  <b/>\r\n</a>", "<a>\r\n  <b/>\r\n</a>", 3},
        {"LF then CR: an empty line between", "<a>\n\r</a>", "<a>\r\n\r\n</a>", 3},
        {"mixed, Turkish letters and a zero byte", "\xDE\xFE\r\n\n\r\r\n<c>\0</c>\n"s,
         "\xDE\xFE\r\n\r\n\r\n\r\n<c>\0</c>\r\n"s, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        next = dir.filePath(QStringLiteral("in.xml"));
        WriteFile(next, c.file);
        form->Command("openRequest")->trigger();
        EXPECT_TRUE(PaneBytes(*form->meXML) == c.pane);
        EXPECT_EQ(form->meXML->Document().Lines().LineCount(), c.lines);
        next = dir.filePath(QStringLiteral("out.xml"));
        form->Command("saveRequest")->trigger();
        EXPECT_TRUE(ReadFile(next) == c.pane) << "the pane's bytes, byte for byte";
    }

    // The shipped example (LF breaks) opens as its lines and is sent so.
    const std::string example = ReadFile(QStringLiteral(TESSAVO_EXAMPLES_DIR "/01-kullanici-liste.xml"));
    ASSERT_NE(example.find('\n'), std::string::npos);
    ASSERT_EQ(example.find('\r'), std::string::npos) << "the example is meant to have LF breaks";
    // next now names the example, so the open command reads it without a dialog.
    next = QStringLiteral(TESSAVO_EXAMPLES_DIR "/01-kullanici-liste.xml");
    form->Command("openRequest")->trigger();
    const ByteString pane = PaneBytes(*form->meXML);
    EXPECT_TRUE(pane == UniformLineBreaks(example));
    // Every LF is a break, so the lines number one more than the LFs.
    EXPECT_EQ(form->meXML->Document().Lines().LineCount(),
              static_cast<size_t>(std::count(example.begin(), example.end(), '\n')) + 1);
    Serve({Script().Send(Reply("<Tessavo/>")).Close()});
    form->btnGonder->click();
    ASSERT_TRUE(server->WaitFinished(1));
    // The request's value, as FieldValue takes it from the request, is the pane's bytes with
    // TrimBlanks applied, so the CR LF breaks are what goes out.
    EXPECT_TRUE(FieldValue(server->Requests()[0]) == TrimBlanks(pane));
    EXPECT_TRUE(gShownBoxes.empty());
}

TEST_F(ExchangeToolsTest, AFileThatCannotBeOpenedLeavesThePaneAlone) {
    QTemporaryDir dir;
    const QString big = dir.filePath(QStringLiteral("big.xml"));
    {
        // ftruncate makes the file one byte over kRequestFileLimit without writing data, so its
        // size alone triggers the too-big box.
        const int fd = ::open(big.toLocal8Bit().constData(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kRequestFileLimit) + 1), 0);  // sparse: nothing written
        ::close(fd);
    }
    struct Case {
        QString path;
        const char* textStart;
    };
    // A missing file and a folder both give the read failure; only the oversize file gives the
    // does-not-fit text.
    const Case cases[] = {
        {dir.filePath(QStringLiteral("yok.xml")), "Dosya okunamadı: "},
        {dir.path(), "Dosya okunamadı: "},
        {big, "Dosya bölmeye sığmıyor: "},
    };
    const ByteString before = PaneBytes(*form->meXML);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        gShownBoxes.clear();
        // The path is given only when opening; a save request gets an empty answer.
        bench->ChooseFileName = [&](bool save, const QString&, const QString&) { return save ? QString() : c.path; };
        bench->OpenRequest();
        ASSERT_EQ(gShownBoxes.size(), 1u);
        // The box text starts with the message and then the path in the platform's separators.
        EXPECT_TRUE(gShownBoxes[0].text.startsWith(QString::fromUtf8(c.textStart) + QDir::toNativeSeparators(c.path)))
            << gShownBoxes[0].text.toStdString();
        // The request pane still holds its bytes from before every failed open.
        EXPECT_TRUE(PaneBytes(*form->meXML) == before);
    }
    // No reply yet: nothing to save, and no file is asked for.
    gShownBoxes.clear();
    bool asked = false;
    bench->ChooseFileName = [&](bool, const QString&, const QString&) {
        asked = true;
        return QString();
    };
    // Before any send there is no reply, so SaveReply shows its box without asking for a file.
    bench->SaveReply();
    EXPECT_FALSE(asked);
    ASSERT_EQ(gShownBoxes.size(), 1u);
    EXPECT_EQ(gShownBoxes[0].text, QString::fromUtf8("Kaydedilecek bir yanıt yok."));
}

// ---- the endpoint

TEST_F(ExchangeToolsTest, TheEndpointDialogChecksKeepsAndUsesTheChoice) {
    Serve({Script().Send(Reply("burasi")).Close()});
    const QString good = QString::fromLocal8Bit(qgetenv("TESSAVO_ENDPOINT"));
    Activate();
    QTest::keyClick(form->meXML, Qt::Key_L, Qt::ControlModifier);
    TEndpointDialog* dialog = bench->EndpointDialog;
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    // An ftp address is refused, and the dialog stays open with the problem shown.
    dialog->Url->setCurrentText(QStringLiteral("ftp://127.0.0.1/XML/xml.php"));
    dialog->accept();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->Problem->isVisible());
    EXPECT_TRUE(dialog->Problem->text().startsWith(QStringLiteral("Desteklenmeyen adres: ftp://127.0.0.1/XML/xml.php (yalnızca http(s)://")))
        << dialog->Problem->text().toStdString();
    // Blanks around the address are trimmed before it is checked and kept.
    dialog->Url->setCurrentText(QStringLiteral("  ") + good + QStringLiteral(" "));
    dialog->accept();
    // Processing events lets the accepted dialog close, after which the tools' pointer to it is
    // null.
    QApplication::processEvents();
    EXPECT_EQ(bench->EndpointDialog, nullptr);
    EXPECT_EQ(bench->EndpointHistory().value(0), good);
    // The choice wins over the environment for the rest of the run.
    SetEndpointPort(RefusingPort());
    // The ok reply burasi comes from the server served at the start, reached through the chosen
    // address.
    form->btnGonder->click();
    EXPECT_TRUE(gShownBoxes.empty());
    EXPECT_EQ(PaneBytes(*form->meGelen), "burasi");
}

// The endpoint dialog shows its whole message, however long the address:
// wrapped within the dialog (inside a long word too), the dialog grown to
// hold it, nothing under the buttons.
TEST_F(ExchangeToolsTest, TheEndpointDialogsMessageIsShownWhole) {
    Activate();
    form->Command("endpoint")->trigger();
    TEndpointDialog* dialog = bench->EndpointDialog;
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    // 300 letters make one long word, so the label has to break inside it to fit.
    dialog->Url->setCurrentText(QStringLiteral("ftp://127.0.0.1/") + QString(300, QLatin1Char('a')));
    dialog->accept();
    QApplication::processEvents();
    QLabel* problem = dialog->Problem;
    ASSERT_TRUE(problem->isVisible());
    EXPECT_LE(problem->geometry().right(), dialog->rect().right());
    EXPECT_GE(problem->height(), problem->heightForWidth(problem->width())) << "no line cut off";
    // Every line of it within the label's width.
    QTextLayout layout(problem->text(), problem->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine(), ++lines) {
        line.setLineWidth(problem->contentsRect().width());
        EXPECT_LE(line.naturalTextWidth(), problem->contentsRect().width() + 1);
    }
    layout.endLayout();
    // At least three lines show that the long address was wrapped, not cut.
    EXPECT_GE(lines, 3);
    // The label is tall enough for every wrapped line.
    EXPECT_GE(problem->height(), lines * QFontMetrics(problem->font()).lineSpacing());
    for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
        if (!b->isVisible()) continue;
        // Each visible button starts below the message and ends within the dialog.
        EXPECT_GT(b->mapTo(dialog, QPoint(0, 0)).y(), problem->geometry().bottom()) << "nothing under the buttons";
        EXPECT_LE(b->mapTo(dialog, QPoint(0, b->height())).y(), dialog->height());
    }
    dialog->reject();
}

// ---- the caret, going to a line, the reply pane's menu

TEST_F(ExchangeToolsTest, TheCaretLabelFollowsTheFocusedPaneAndCtrlGGoesThere) {
    Activate();
    // The reply pane gets four lines; the last one has three characters.
    SetPaneBytes(*form->meGelen, "bir\r\niki\r\n\xFC\xE7 d\xF6rt\r\nbe\xFE");
    form->meXML->setFocus();
    QApplication::processEvents();
    const TMemoDocument& request = form->meXML->Document();
    form->meXML->SetSelection(request.LineStart(2) + 4, request.LineStart(2) + 4);
    EXPECT_EQ(form->lblCaret->text(), QString::fromUtf8("Satır 3, Sütun 5"));
    form->meGelen->setFocus();
    QApplication::processEvents();
    // Focus moved to the reply pane, so the label shows that pane's caret, at its start.
    EXPECT_EQ(form->lblCaret->text(), QString::fromUtf8("Satır 1, Sütun 1"));
    EXPECT_GE(form->lblCaret->geometry().left(), form->btnGonder->geometry().right());

    struct Case {
        const char* typed;
        bool taken;
        const char* label;
    };
    // The last line has three characters, so column 99 stops at column 4. Rejected entries leave
    // the caret where the case before them put it.
    const Case cases[] = {
        {"3:4", true, "Satır 3, Sütun 4"},
        {"2", true, "Satır 2, Sütun 1"},
        {"4, 99", true, "Satır 4, Sütun 4"},   // the column stops at the line's end
        {"99:2", true, "Satır 4, Sütun 2"},    // the line at the last one
        {"iki", false, "Satır 4, Sütun 2"},
        {"0", false, "Satır 4, Sütun 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Activate();  // the window's keys work in the active window, as after a dialog closes
        form->meGelen->setFocus();
        // Ctrl+G is pressed in the reply pane, so the move applies to that pane.
        QTest::keyClick(form->meGelen, Qt::Key_G, Qt::ControlModifier);
        TGoToLineDialog* dialog = bench->GoToLineDialog;
        ASSERT_NE(dialog, nullptr);
        dialog->Where->setText(QString::fromUtf8(c.typed));
        dialog->accept();
        QApplication::processEvents();
        // An accepted entry closes the dialog and clears the pointer; a rejected one keeps the
        // dialog open with its problem shown.
        EXPECT_EQ(bench->GoToLineDialog == nullptr, c.taken);
        if (!c.taken) {
            EXPECT_TRUE(dialog->Problem->isVisible());
            dialog->reject();
            QApplication::processEvents();
        }
        EXPECT_EQ(form->lblCaret->text(), QString::fromUtf8(c.label));
    }
}

TEST_F(ExchangeToolsTest, TheReplyPanesMenuHasTheExchangeAndSaveEntries) {
    QMenu* menu = form->meGelen->ContextMenu();
    const QList<QAction*> entries = menu->actions();
    EXPECT_TRUE(entries.contains(form->Command("exchange")));
    EXPECT_TRUE(entries.contains(form->Command("saveReply")));
    // Save reply is the last entry of the menu.
    EXPECT_EQ(entries.back(), form->Command("saveReply"));
    form->Command("exchange")->trigger();
    ASSERT_NE(bench->ExchangeDialog, nullptr);
    EXPECT_TRUE(bench->ExchangeDialog->isVisible());
    // The test deletes the menu it was handed.
    delete menu;
}

TEST(EndpointAtStart, EnvironmentThenLastChosenThenBuiltIn) {
    struct Case {
        const char* env;  // null: unset
        QStringList history;
        std::string expected;
    };
    // A non-empty variable wins, an empty one counts as unset, then the newest kept address is
    // taken. An empty history or an unsupported scheme gives the built-in one.
    const Case cases[] = {
        {"http://127.0.0.1:1/env", {QStringLiteral("http://127.0.0.1:2/last")}, "http://127.0.0.1:1/env"},
        {"", {QStringLiteral("http://127.0.0.1:2/last"), QStringLiteral("http://127.0.0.1:3/older")},
         "http://127.0.0.1:2/last"},
        {nullptr, {QStringLiteral("http://127.0.0.1:2/last")}, "http://127.0.0.1:2/last"},
        {nullptr, {}, BuiltInEndpoint()},
        {nullptr, {QStringLiteral("gopher://x/")}, BuiltInEndpoint()},
    };
    for (const Case& c : cases) {
        if (c.env) ::setenv("TESSAVO_ENDPOINT", c.env, 1);
        else ::unsetenv("TESSAVO_ENDPOINT");
        EXPECT_EQ(StartEndpoint(c.history), c.expected);
    }
    ::unsetenv("TESSAVO_ENDPOINT");

    // Kept with QSettings, and found by the next window.
    QSettings(QSettings::IniFormat, QSettings::UserScope, "tessavo", "tessavo-xml-test")
        .setValue("endpoints", QStringList{QStringLiteral("http://127.0.0.1:2/last")});
    {
        // A new window reads the endpoints key kept just before.
        TForm1 form;
        EXPECT_EQ(form.Tools->Endpoint(), "http://127.0.0.1:2/last");
    }
    QSettings(QSettings::IniFormat, QSettings::UserScope, "tessavo", "tessavo-xml-test").clear();

    QStringList history;
    // Adding 0 to 11 keeps the newest ten, 11 down to 2. Adding 5 again moves it to the front from
    // its old place, giving the order below.
    for (int i = 0; i < 12; ++i) history = WithEndpoint(history, QString::number(i));
    history = WithEndpoint(history, QStringLiteral("5"));
    EXPECT_EQ(history, (QStringList{"5", "11", "10", "9", "8", "7", "6", "4", "3", "2"}));
}
