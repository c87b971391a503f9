// The checks in the window, offscreen: a request opened with its checks
// beside it, the checks after every Send ending the facts, a status
// failure's reply checked, a checks file with a bad line, the panel's list,
// saving beside the request, and Ctrl+K and a click on the facts.
#include <QApplication>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <fstream>
#include <sstream>

#include "ChecksPanel.h"
#include "PaneText.h"
#include "WindowFixture.h"
#include "Workbench.h"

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
        form->Workbench->ChooseFileName = [path](bool, const QString&, const QString&) { return path; };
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
    EXPECT_TRUE(Facts().endsWith(QStringLiteral(" · denetim okunamadı: satır 2: unknown operator \"is\"")))
        << Facts().toStdString();
    EXPECT_EQ(Rows(), QStringList{QStringLiteral("✗ satır 2: unknown operator \"is\"")});

    // A request without checks beside it: no checks, nothing added.
    const QString other = dir.filePath(QStringLiteral("yalin.xml"));
    Write(other, "<Tessavo/>");
    Open(other);
    EXPECT_TRUE(form->ChecksPanel().Editor->toPlainText().isEmpty());
    Send(Reply(kDoc));
    EXPECT_FALSE(Facts().contains(QStringLiteral("denetim"))) << Facts().toStdString();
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
