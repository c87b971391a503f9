// The checks in the window, offscreen: a request opened with its checks
// beside it, the checks after every Send ending the facts, a status
// failure's reply checked, a checks file with a bad line, the panel's list,
// saving beside the request, and Ctrl+K and a click on the facts.
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

#include <fstream>
#include <sstream>

#include "app/checks/ChecksPanel.h"
#include "editor/view/Memo.h"
#include "app/window/ShowReply.h"
#include "tests/support/ShownBoxes.h"
#include "tests/support/WindowFixture.h"
#include "app/workbench/ExchangeTools.h"
#include "app/workbench/Facts.h"

namespace {

using Script = LoopbackServer::Script;

std::string Reply(const std::string& body, const std::string& status = "200 OK") {
    return "HTTP/1.0 " + status + "\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

const std::string kDoc =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>\n<Tessavo><Sonuc>Tamam</Sonuc>"
    "<Kullanici><KulID>1001</KulID><Ad>Ay\xFE" "e</Ad></Kullanici></Tessavo>\n";

void Write(const QString& path, const std::string& bytes) { std::ofstream(path.toStdString(), std::ios::binary) << bytes; }

std::string Read(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

class ChecksPanelTest : public ServedWindowFixture {
protected:
    QString Facts() const { return form->lblFacts->FullText(); }
    // Opens path into the request pane as Ctrl+O does.
    void Open(const QString& path) {
        form->Tools->ChooseFileName = [path](bool, const QString&, const QString&) { return path; };
        form->Command("openRequest")->trigger();
    }
    void Send(const std::string& reply) {
        Serve({Script().Send(reply).Close()});
        form->btnGonder->click();
    }
    QStringList Rows() const {
        QStringList rows;
        for (int i = 0; i < form->ChecksPanel().Results->count(); ++i) rows << form->ChecksPanel().Results->item(i)->text();
        return rows;
    }
    QTemporaryDir dir;
};

TEST_F(ChecksPanelTest, ARequestsChecksRunAfterEverySendAndEndTheFacts) {
    const QString request = dir.filePath(QStringLiteral("liste.xml"));
    Write(request, "<Tessavo><Islem>KullaniciListe</Islem></Tessavo>");
    Write(dir.filePath(QStringLiteral("liste.checks")),
          "# liste\nstatus == 200\nxpath \"//Kullanici[KulID='1001']/Ad\" == \"Ayşe\"\n");
    Open(request);
    EXPECT_EQ(PaneBytes(*form->meXML), "<Tessavo><Islem>KullaniciListe</Islem></Tessavo>");
    EXPECT_EQ(form->ChecksPanel().ChecksPath(), dir.filePath(QStringLiteral("liste.checks")));
    EXPECT_TRUE(form->ChecksPanel().Editor->toPlainText().contains(QString::fromUtf8("Ayşe")));

    Send(Reply(kDoc));
    EXPECT_TRUE(Facts().endsWith(QStringLiteral(" · denetim 2/2"))) << Facts().toStdString();
    EXPECT_EQ(Rows(), (QStringList{QStringLiteral("✓ satır 2: status == 200"),
                                   QString::fromUtf8("✓ satır 3: xpath \"//Kullanici[KulID='1001']/Ad\" == \"Ayşe\"")}));

    // Edited in the panel: the next Send runs what it holds.
    form->ChecksPanel().Editor->setPlainText(
        QStringLiteral("status == 200\nxpath \"string(/Tessavo/Sonuc)\" == \"Hata\"\nbody contains \"Tamam\"\n"));
    Send(Reply(kDoc));
    EXPECT_TRUE(Facts().endsWith(
        QStringLiteral(" · denetim 2/3: xpath \"string(/Tessavo/Sonuc)\" == \"Hata\", gelen \"Tamam\"")))
        << Facts().toStdString();
    EXPECT_EQ(Rows().at(1), QStringLiteral("✗ satır 2: xpath \"string(/Tessavo/Sonuc)\" == \"Hata\" (gelen \"Tamam\")"));

    // Saved beside the request, as UTF-8.
    ASSERT_TRUE(form->ChecksPanel().Save->isEnabled());
    form->ChecksPanel().Save->click();
    EXPECT_EQ(Read(dir.filePath(QStringLiteral("liste.checks"))),
              "status == 200\nxpath \"string(/Tessavo/Sonuc)\" == \"Hata\"\nbody contains \"Tamam\"\n");

    // A status failure's reply is checked too; no reply at all counts none.
    form->ChecksPanel().Editor->setPlainText(QStringLiteral("status == 500\nbody contains \"neden\"\n"));
    Send(Reply("<Hata>neden</Hata>", "500 Internal Server Error"));
    EXPECT_TRUE(Facts().endsWith(QStringLiteral(" · denetim 2/2"))) << Facts().toStdString();
    ServeOrRefuse(Script());
    form->btnGonder->click();
    EXPECT_TRUE(Facts().endsWith(QStringLiteral(" · denetim 0/2: yanıt gelmedi"))) << Facts().toStdString();
}

TEST_F(ChecksPanelTest, ABadChecksFileNeverStopsASend) {
    const QString request = dir.filePath(QStringLiteral("bozuk.xml"));
    Write(request, "<Tessavo/>");
    Write(dir.filePath(QStringLiteral("bozuk.checks")), "status == 200\nstatus is 200\n");
    Open(request);
    Send(Reply(kDoc));
    EXPECT_EQ(PaneBytes(*form->meGelen).substr(0, 5), "<?xml");
    EXPECT_TRUE(Facts().endsWith(QStringLiteral(" · denetim okunamadı: satır 2: bilinmeyen işleç \"is\"")))
        << Facts().toStdString();
    // The line that reads is run all the same, beside the one that does not.
    EXPECT_EQ(Rows(), (QStringList{QStringLiteral("✓ satır 1: status == 200"),
                                   QStringLiteral("✗ satır 2: bilinmeyen işleç \"is\"")}));

    // A request without checks beside it: no checks, nothing added.
    const QString other = dir.filePath(QStringLiteral("yalin.xml"));
    Write(other, "<Tessavo/>");
    Open(other);
    EXPECT_TRUE(form->ChecksPanel().Editor->toPlainText().isEmpty());
    Send(Reply(kDoc));
    EXPECT_FALSE(Facts().contains(QStringLiteral("denetim"))) << Facts().toStdString();
}

// The checks belong to the opened request through its edits; once the pane's
// whole text is replaced by another request they are that file's no more:
// not run after a Send, no count in the facts, until an undo brings the
// file's request back or a file is opened or saved.
TEST_F(ChecksPanelTest, ChecksStayWithTheirRequestUntilItsTextIsReplaced) {
    const QString request = dir.filePath(QStringLiteral("liste.xml"));
    Write(request, "<Tessavo><Islem>KullaniciListe</Islem></Tessavo>");
    Write(dir.filePath(QStringLiteral("liste.checks")), "status == 200\nbody contains \"Tamam\"\n");
    Open(request);
    Send(Reply(kDoc));
    EXPECT_TRUE(Facts().endsWith(QStringLiteral(" · denetim 2/2"))) << Facts().toStdString();

    // Edited: still its checks.
    form->meXML->setFocus();
    form->meXML->moveCursor(QTextCursor::End);
    QTest::keyClicks(form->meXML, " ");
    Send(Reply(kDoc));
    EXPECT_TRUE(Facts().endsWith(QStringLiteral(" · denetim 2/2"))) << Facts().toStdString();

    // Replaced by hand (all of it selected, another request typed over it).
    QTest::keyClick(form->meXML, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(form->meXML, "<Tessavo><Islem>Baska</Islem></Tessavo>");
    EXPECT_FALSE(form->ChecksPanel().ForRequest());
    EXPECT_FALSE(Facts().contains(QStringLiteral("denetim"))) << "no longer claimed: " << Facts().toStdString();
    EXPECT_TRUE(form->ChecksPanel().Where->text().contains(QStringLiteral("artık"))) << form->ChecksPanel().Where->text().toStdString();
    Send(Reply("<Tessavo><Hata>yok</Hata></Tessavo>"));
    EXPECT_FALSE(Facts().contains(QStringLiteral("denetim"))) << Facts().toStdString();
    ASSERT_EQ(Rows().size(), 1);
    EXPECT_TRUE(Rows()[0].contains(QStringLiteral("liste.checks"))) << Rows()[0].toStdString();
    EXPECT_TRUE(form->ChecksPanel().Editor->toPlainText().contains(QStringLiteral("Tamam"))) << "the checks are kept";
    // By hand they still run, over the last reply.
    form->ChecksPanel().RunNow->click();
    EXPECT_EQ(Rows().size(), 2);
    EXPECT_FALSE(Facts().contains(QStringLiteral("denetim"))) << Facts().toStdString();

    // Undone back to the file's request: its checks again.
    while (!form->ChecksPanel().ForRequest() && form->meXML->Document().CanUndo()) form->meXML->undo();
    EXPECT_TRUE(form->ChecksPanel().ForRequest());
    Send(Reply(kDoc));
    EXPECT_TRUE(Facts().endsWith(QStringLiteral(" · denetim 2/2"))) << Facts().toStdString();

    // A restore-like replacement without undo, then a save: the saved file's.
    SetPaneBytes(*form->meXML, "<Tessavo><Islem>Ucuncu</Islem></Tessavo>");
    EXPECT_FALSE(form->ChecksPanel().ForRequest());
    form->Tools->ChooseFileName = [&](bool, const QString&, const QString&) { return request; };
    form->Command("saveRequest")->trigger();
    EXPECT_TRUE(form->ChecksPanel().ForRequest());
    Send(Reply(kDoc));
    EXPECT_TRUE(Facts().endsWith(QStringLiteral(" · denetim 2/2"))) << Facts().toStdString();
}

// What the checks came to is told in the window's words, the reply's own
// values as they are.
TEST_F(ChecksPanelTest, ResultsAreToldInTurkish) {
    form->ChecksPanel().Editor->setPlainText(QStringLiteral(
        "xpath \"//Sonuc\" == \"Tamam\"\nheader X-Yok exists\nxpath \"//Yok\" == \"a\"\nxpath \"//Sonuc\" not exists"));
    Send(Reply("<Tessavo><Sonuc>Tamam</Sonuc>\n<Hata></Tessavo>"));
    EXPECT_TRUE(Facts().endsWith(QString::fromUtf8(" · denetim 0/4: xpath \"//Sonuc\" == \"Tamam\", gelen iyi biçimli "
                                                   "olmayan bir yanıt: satır 2, sütun 9: eşleşmeyen etiket")))
        << Facts().toStdString();
    Send(Reply(kDoc));
    EXPECT_EQ(Rows(), (QStringList{QString::fromUtf8("✓ satır 1: xpath \"//Sonuc\" == \"Tamam\""),
                                   QString::fromUtf8("✗ satır 2: header X-Yok exists (gelen böyle bir başlık yok)"),
                                   QString::fromUtf8("✗ satır 3: xpath \"//Yok\" == \"a\" (gelen düğüm yok)"),
                                   QString::fromUtf8("✗ satır 4: xpath \"//Sonuc\" not exists (gelen 1 düğüm)")}));
}

// Over a large reply the checks run off the window's thread; the facts say
// so meanwhile and end with the count once they are done.
TEST_F(ChecksPanelTest, ALargeReplysChecksRunOffTheWindowsThread) {
    std::string big = "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>\n<Liste>";
    size_t users = 0;
    for (; big.size() < 3u * 1024 * 1024; ++users) big += "<Kullanici><Ad>Ay\xFE" "e</Ad></Kullanici>\n";
    big += "</Liste>\n";
    form->ChecksPanel().Editor->setPlainText(
        QStringLiteral("xpath \"count(//Kullanici)\" == %1\nxpath \"//Kullanici[1]/Ad\" == \"Ayşe\"\n").arg(users));
    Send(Reply(big));
    EXPECT_TRUE(form->ChecksPanel().Running());
    EXPECT_TRUE(Facts().endsWith(QString::fromUtf8(" · denetim sürüyor…"))) << Facts().toStdString();
    QElapsedTimer t;
    t.start();
    while (form->ChecksPanel().Running() && t.elapsed() < 20000) QTest::qWait(5);
    EXPECT_FALSE(form->ChecksPanel().Running());
    EXPECT_TRUE(Facts().endsWith(QStringLiteral(" · denetim 2/2"))) << Facts().toStdString();
}

// Every line that reads has its result beside each line that does not, in
// line order: a passing one, a failing one and two bad ones.
TEST_F(ChecksPanelTest, EveryReadableLinesResultShowsBesideTheBadOnes) {
    form->ChecksPanel().Editor->setPlainText(QString::fromUtf8(
        "status == 200\nxpath \"//Ad\" == \"Ömer\"\nstatus is 200\n# yorum\nbody contains \"Tamam\"\nheader == \"x\"\n"));
    Send(Reply(kDoc));
    EXPECT_EQ(Rows(), (QStringList{QStringLiteral("✓ satır 1: status == 200"),
                                   QString::fromUtf8("✗ satır 2: xpath \"//Ad\" == \"Ömer\" (gelen \"Ayşe\")"),
                                   QStringLiteral("✗ satır 3: bilinmeyen işleç \"is\""),
                                   QStringLiteral("✓ satır 5: body contains \"Tamam\""),
                                   QStringLiteral("✗ satır 6: header işlecinden önce bir başlık adı ister (header AD == "
                                                  "\"DEĞER\")")}));
    EXPECT_TRUE(Facts().endsWith(QStringLiteral(" · denetim okunamadı: satır 3: bilinmeyen işleç \"is\"")))
        << Facts().toStdString();
    // Without a reply the readable ones wait beside the errors.
    ServeOrRefuse(Script());
    form->btnGonder->click();
    EXPECT_EQ(Rows().size(), 5);
    EXPECT_EQ(Rows().at(0), QStringLiteral("– satır 1: status == 200"));
    EXPECT_EQ(Rows().at(2), QStringLiteral("✗ satır 3: bilinmeyen işleç \"is\""));
}

// An ISO-8859-9 checks file with CR LF breaks reads as tessavo-post reads it,
// passes as it does there, and Kaydet writes it back byte for byte: in its
// encoding, with its line breaks.
TEST_F(ChecksPanelTest, AChecksFileKeepsItsEncodingAndLineBreaks) {
    const QString request = dir.filePath(QStringLiteral("latin5.xml"));
    const QString checks = dir.filePath(QStringLiteral("latin5.checks"));
    Write(request, "<Tessavo/>");
    const std::string latin5 =
        "# \xE7" "ok\r\nstatus == 200\r\nxpath \"//Kullanici[KulID='1001']/Ad\" == \"Ay\xFE" "e\"\r\n";
    Write(checks, latin5);
    Open(request);
    EXPECT_TRUE(form->ChecksPanel().Editor->toPlainText().contains(QString::fromUtf8("== \"Ayşe\"")))
        << form->ChecksPanel().Editor->toPlainText().toStdString();
    EXPECT_TRUE(form->ChecksPanel().FileForm().Latin5);
    EXPECT_TRUE(form->ChecksPanel().Where->text().endsWith(QStringLiteral("(ISO-8859-9, CR LF)")))
        << form->ChecksPanel().Where->text().toStdString();
    Send(Reply(kDoc));
    EXPECT_TRUE(Facts().endsWith(QStringLiteral(" · denetim 2/2"))) << Facts().toStdString();

    ASSERT_TRUE(form->ChecksPanel().SaveChecks());
    EXPECT_EQ(Read(checks), latin5);

    // An added line goes in the same form.
    QTextCursor end(form->ChecksPanel().Editor->document());
    end.movePosition(QTextCursor::End);
    end.insertText(QString::fromUtf8("body contains \"Çiğdem\"\n"));
    ASSERT_TRUE(form->ChecksPanel().SaveChecks());
    EXPECT_EQ(Read(checks), latin5 + "body contains \"\xC7i\xF0" "dem\"\r\n");

    // A character ISO-8859-9 lacks is not saved as anything else: the file
    // stays as it was and the box says which character and where.
    gShownBoxes.clear();
    end.movePosition(QTextCursor::End);
    end.insertText(QString::fromUtf8("body contains \"5 €\"\n"));
    EXPECT_FALSE(form->ChecksPanel().SaveChecks());
    EXPECT_EQ(Read(checks), latin5 + "body contains \"\xC7i\xF0" "dem\"\r\n");
    ASSERT_EQ(gShownBoxes.size(), 1u);
    EXPECT_TRUE(gShownBoxes[0].text.contains(QString::fromUtf8("Satır 5, sütun 18: \"€\" ISO-8859-9 ile yazılamaz")))
        << gShownBoxes[0].text.toStdString();
    gShownBoxes.clear();
}

// UTF-8 files keep a byte-order mark, CR LF or LF, and no-break spaces.
TEST_F(ChecksPanelTest, AUtf8ChecksFileIsSavedAsItCame) {
    const std::vector<std::string> files = {
        "\xEF\xBB\xBFstatus == 200\r\nbody contains \"Ay\xC5\x9F" "e\xC2\xA0\"\r\n",
        "status == 200\nbody contains \"\xE2\x82\xAC\"\n",
        "status == 200",
    };
    for (const std::string& bytes : files) {
        SCOPED_TRACE(bytes);
        const QString request = dir.filePath(QStringLiteral("utf8.xml"));
        const QString checks = dir.filePath(QStringLiteral("utf8.checks"));
        Write(request, "<Tessavo/>");
        Write(checks, bytes);
        Open(request);
        EXPECT_FALSE(form->ChecksPanel().FileForm().Latin5);
        ASSERT_TRUE(form->ChecksPanel().SaveChecks());
        EXPECT_EQ(Read(checks), bytes);
    }
}

// A checks file the panel cannot show whole is never saved over.
TEST_F(ChecksPanelTest, AChecksFileTooLargeToShowIsNotSavedOver) {
    const QString request = dir.filePath(QStringLiteral("buyuk.xml"));
    const QString checks = dir.filePath(QStringLiteral("buyuk.checks"));
    Write(request, "<Tessavo/>");
    std::string big;
    while (big.size() <= (1u << 20)) big += "status == 200\n";
    Write(checks, big);
    Open(request);
    EXPECT_FALSE(form->ChecksPanel().Save->isEnabled());
    EXPECT_FALSE(form->ChecksPanel().SaveChecks());
    EXPECT_EQ(Read(checks).size(), big.size());
    ASSERT_GE(Rows().size(), 1);
    EXPECT_TRUE(Rows().at(0).startsWith(QStringLiteral("Okunamadı: "))) << Rows().at(0).toStdString();
}

TEST_F(ChecksPanelTest, CtrlKAndAClickOnTheFactsOpenThePanel) {
    EXPECT_FALSE(form->ChecksPanel().isVisible());
    form->Command("checks")->trigger();
    EXPECT_TRUE(form->ChecksPanel().isVisible());
    EXPECT_EQ(form->Command("checks")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_K));
    form->ChecksPanel().hide();
    QTest::mouseClick(form->lblFacts, Qt::LeftButton);
    EXPECT_TRUE(form->ChecksPanel().isVisible());
    EXPECT_FALSE(form->ChecksPanel().Save->isEnabled()) << "no request file to save beside";
}

// Saving the request under a new name that has no checks file keeps the
// checks in the editor (unsaved, to go beside the new name); opening a
// request without one still starts with none.
TEST_F(ChecksPanelTest, SavingUnderANewNameKeepsTheChecksTyped) {
    const QString first = dir.filePath(QStringLiteral("ilk.xml"));
    Write(first, "<Tessavo/>");
    Write(dir.filePath(QStringLiteral("ilk.checks")), "status == 200\n");
    Open(first);
    TChecksPanel& panel = form->ChecksPanel();
    panel.Editor->setPlainText(QStringLiteral("status == 200\nbody contains \"Tamam\""));  // not saved

    const QString second = dir.filePath(QStringLiteral("yeni.xml"));
    form->Tools->ChooseFileName = [&](bool, const QString&, const QString&) { return second; };
    form->Command("saveRequest")->trigger();
    EXPECT_EQ(panel.ChecksPath(), dir.filePath(QStringLiteral("yeni.checks")));
    EXPECT_EQ(panel.Editor->toPlainText(), QStringLiteral("status == 200\nbody contains \"Tamam\""));
    EXPECT_TRUE(panel.ForRequest());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("yeni.checks")))) << "nothing written unasked";
    EXPECT_TRUE(panel.Where->text().contains(QStringLiteral("henüz kaydedilmedi"))) << panel.Where->text().toStdString();
    EXPECT_EQ(Read(dir.filePath(QStringLiteral("ilk.checks"))), "status == 200\n");
    ASSERT_TRUE(panel.SaveChecks());
    EXPECT_EQ(Read(dir.filePath(QStringLiteral("yeni.checks"))), "status == 200\nbody contains \"Tamam\"");
    EXPECT_FALSE(panel.Where->text().contains(QStringLiteral("henüz kaydedilmedi")));

    // Saved over a name that has checks: those are the file's.
    Write(dir.filePath(QStringLiteral("var.checks")), "status == 404\n");
    const QString third = dir.filePath(QStringLiteral("var.xml"));
    form->Tools->ChooseFileName = [&](bool, const QString&, const QString&) { return third; };
    form->Command("saveRequest")->trigger();
    EXPECT_EQ(panel.Editor->toPlainText(), QStringLiteral("status == 404\n"));

    // Opened: a request without a checks file has none.
    const QString bare = dir.filePath(QStringLiteral("yalin.xml"));
    Write(bare, "<Tessavo/>");
    Open(bare);
    EXPECT_TRUE(panel.Editor->toPlainText().isEmpty());
}

// The panel's editor takes none of the window's command keys: Ctrl+K there
// is the window's Ctrl+K (Qt's X11 binding would delete to the line's
// end), and the window's keys run its commands from the panel; Escape
// still closes the panel.
TEST_F(ChecksPanelTest, ThePanelsEditorLeavesTheWindowsKeysToTheWindow) {
    form->ShowChecks();
    TChecksPanel& panel = form->ChecksPanel();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    panel.Editor->setPlainText(QStringLiteral("status == 200"));
    panel.Editor->moveCursor(QTextCursor::Start);
    panel.Editor->setFocus();
    QSignalSpy checks(form->Command("checks"), &QAction::triggered);
    QTest::keyClick(panel.Editor, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(panel.Editor->toPlainText(), QStringLiteral("status == 200"));
    EXPECT_EQ(checks.count(), 1);
    for (QAction* a : form->actions()) {
        if (a->objectName() == QStringLiteral("escape")) continue;
        EXPECT_TRUE(panel.actions().contains(a)) << a->objectName().toStdString();
        for (const QKeySequence& k : a->shortcuts()) {
            QKeyEvent e(QEvent::ShortcutOverride, k[0].key(), k[0].keyboardModifiers());
            e.setAccepted(false);
            QApplication::sendEvent(panel.Editor, &e);
            EXPECT_FALSE(e.isAccepted()) << k.toString().toStdString();
            QKeyEvent press(QEvent::KeyPress, k[0].key(), k[0].keyboardModifiers());
            QApplication::sendEvent(panel.Editor, &press);
        }
    }
    EXPECT_EQ(panel.Editor->toPlainText(), QStringLiteral("status == 200")) << "no window key edits the checks";
    // Typing and the editor's own keys still work.
    QTest::keyClicks(panel.Editor, "x");
    EXPECT_EQ(panel.Editor->toPlainText(), QStringLiteral("xstatus == 200"));
    QTest::keyClick(panel.Editor, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(panel.Editor->toPlainText(), QStringLiteral("status == 200"));
    QTest::keyClick(panel.Editor, Qt::Key_Escape);
    EXPECT_FALSE(panel.isVisible());
}
