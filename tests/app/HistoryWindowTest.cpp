// The history in the window, offscreen: every Send recorded, the panel's
// list, a restore into the panes and the session, the refusal while a Send
// runs, and the comparison of two replies.
#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include "CompareWindow.h"
#include "HistoryPanel.h"
#include "HistoryStore.h"
#include "Memo.h"
#include "PaneText.h"
#include "TestHelpers.h"
#include "WindowFixture.h"
#include "Workbench.h"

namespace {

using Script = LoopbackServer::Script;

std::string Reply(const std::string& body, const std::string& type = "text/xml") {
    return "HTTP/1.0 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

Script Answer(const std::string& reply) {
    Script s;
    s.Send(reply).Close();
    return s;
}

std::string OneLine(int records, int changedAt) {
    std::string x = "<?xml version=\"1.0\"?><Tessavo><Liste>";
    for (int i = 0; i < records; ++i)
        x += "<K id=\"" + std::to_string(i) + "\" aktif=\"" + (i == changedAt ? "H" : "E") + "\"/>";
    return x + "</Liste></Tessavo>";
}

}  // namespace

class HistoryWindowTest : public ServedWindowFixture {
protected:
    void SetUp() override {
        ServedWindowFixture::SetUp();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        THistoryStore store;
        store.Clear();
    }
    THistory& History() { return form->History(); }
    // A Send, and its entry written.
    void SendAndRecord() {
        int recorded = 0;
        auto c = QObject::connect(&History(), &THistory::Recorded, [&](qint64) { ++recorded; });
        form->Command("send")->trigger();
        ASSERT_TRUE(WaitFor([&] { return recorded == 1; }));
        QObject::disconnect(c);
    }
    QString Facts() const { return form->lblFacts->FullText(); }
};

TEST_F(HistoryWindowTest, ListsEverySendAndRestoresOneIntoThePanesAndTheSession) {
    const std::string first = "<Tessavo><Sonuc>bir</Sonuc>\n<Not>ilk</Not></Tessavo>";
    const std::string third = "<Tessavo><Sonuc>uc</Sonuc></Tessavo>";
    Serve({Answer(Reply(first)), Answer(Reply(Gzip("<Tessavo>iki</Tessavo>"), "application/x-gzip")),
           Answer("HTTP/1.0 500 Hata\r\nContent-Length: 4\r\n\r\nhata"), Answer(Reply(third))});
    // The password as the user typed it into the request.
    const ByteString request = RequestTemplate(TLoginSettings{"a@b.example", "ben", "Gizli&123", "7"});
    form->meXML->SetBytes(request);
    SendAndRecord();
    form->meXML->SetBytes(request + "<!-- ikinci -->");
    SendAndRecord();
    form->meXML->SetBytes(request);
    SendAndRecord();  // the status failure, recorded too
    gShownBoxes.clear();
    SendAndRecord();
    const ByteString shownThird = form->meGelen->Bytes();

    form->Command("history")->trigger();
    THistoryPanel* panel = History().Panel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    ASSERT_EQ(panel->Model().rowCount(), 4);
    EXPECT_EQ(panel->Model().RowAt(0)->Operation, "KullaniciListe");
    EXPECT_EQ(panel->Model().RowAt(1)->Outcome, THistoryOutcome::Failed);

    // The filter goes over the request text too.
    panel->Filter()->setText(QStringLiteral("İKİNCİ"));
    EXPECT_EQ(panel->Model().rowCount(), 1);
    panel->Filter()->clear();
    ASSERT_EQ(panel->Model().rowCount(), 4);

    // Enter on the oldest restores it, with the password setting of now.
    ::setenv("TESSAVO_PAROLA", "Gizli&123", 1);
    form->meXML->SetBytes("<bos/>");
    panel->List()->setFocus();
    panel->List()->selectRow(3);
    QTest::keyClick(panel->List(), Qt::Key_Return);
    EXPECT_EQ(form->meGelen->Bytes(), UniformLineBreaks(first));
    EXPECT_EQ(PaneBytes(*form->meXML), UniformLineBreaks(request)) << "the marker became the password again";
    ::unsetenv("TESSAVO_PAROLA");
    EXPECT_TRUE(Facts().contains(QStringLiteral("Geçmişten"))) << Facts().toStdString();
    EXPECT_TRUE(form->Session.Outcome().RestoredFromMs > 0);
    EXPECT_TRUE(form->Session.Outcome().PasswordFromSettings);
    EXPECT_EQ(form->Session.Reply().Bytes(), first);
    // The request can be had back with one undo.
    form->meXML->setFocus();
    QTest::keyClick(form->meXML, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(PaneBytes(*form->meXML), "<bos/>");
    // Not recorded again.
    QTest::qWait(100);
    EXPECT_TRUE(History().Writer().WaitIdle(5000));
    THistoryStore store;
    EXPECT_EQ(store.Count(), 4);

    // The oldest against the newest: the changed lines found.
    panel->List()->clearSelection();
    panel->List()->selectionModel()->select(panel->Model().index(0, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    panel->List()->selectionModel()->select(panel->Model().index(3, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTest::keyClick(panel->List(), Qt::Key_D, Qt::ControlModifier);
    TCompareWindow* compare = History().LastCompare();
    ASSERT_NE(compare, nullptr);
    ASSERT_TRUE(WaitFor([&] { return !compare->Comparing(); }));
    EXPECT_GE(compare->Differences(), 1u);
    EXPECT_FALSE(compare->Left()->Runs().empty());
    EXPECT_EQ(compare->Right()->Bytes(), UniformLineBreaks(shownThird) + "\r\n");
    compare->close();
}

// A reply that echoes the password is kept masked, and wherever it comes
// back it says so: the facts and their tooltip, and the compare window's
// title of that side.
TEST_F(HistoryWindowTest, AMaskedReplySaysSoWhereItIsRestoredOrCompared) {
    // The password setting with Turkish letters, as the shell gives it.
    ::setenv("TESSAVO_PAROLA", "G\xC3\xBCven\xC4\xB1r-42", 1);
    const ByteString password = LoginSettingsFromEnvironment().Parola;  // ISO-8859-9
    ASSERT_EQ(password, "G\xFCven\xFDr-42");
    const std::string echo = "<Tessavo><Sonuc>tamam</Sonuc><Parola>G&#252;ven&#x131;r-42</Parola></Tessavo>";
    Serve({Answer(Reply(echo)), Answer(Reply("<Tessavo><Sonuc>temiz</Sonuc></Tessavo>"))});
    form->meXML->SetBytes(RequestTemplate(TLoginSettings{"a@b.example", "ben", password, "7"}));
    SendAndRecord();
    EXPECT_EQ(form->meGelen->Bytes(), echo) << "the pane shows the reply as received";
    SendAndRecord();
    form->Command("history")->trigger();
    THistoryPanel* panel = History().Panel();
    ASSERT_EQ(panel->Model().rowCount(), 2);
    const int64_t maskedId = panel->Model().IdAt(1), cleanId = panel->Model().IdAt(0);

    ASSERT_TRUE(History().Restore(maskedId));
    EXPECT_EQ(form->meGelen->Bytes(), "<Tessavo><Sonuc>tamam</Sonuc><Parola>{{parola}}</Parola></Tessavo>");
    EXPECT_TRUE(form->Session.Outcome().ReplyMasked);
    EXPECT_TRUE(Facts().contains(QStringLiteral("yanıttaki parola gizlendi"))) << Facts().toStdString();
    EXPECT_TRUE(form->lblFacts->toolTip().contains(QStringLiteral("Yanıt alındığı gibi değil")))
        << form->lblFacts->toolTip().toStdString();
    ASSERT_TRUE(History().Restore(cleanId));
    EXPECT_FALSE(form->Session.Outcome().ReplyMasked);
    EXPECT_FALSE(Facts().contains(QStringLiteral("gizlendi"))) << Facts().toStdString();

    History().Compare({maskedId, cleanId});
    TCompareWindow* compare = History().LastCompare();
    ASSERT_TRUE(WaitFor([&] { return compare && !compare->Comparing(); }));
    QStringList titles;
    for (QLabel* l : compare->findChildren<QLabel*>()) titles << l->text();
    EXPECT_EQ(titles.filter(QStringLiteral("yanıttaki parola gizlendi")).size(), 1) << titles.join(" | ").toStdString();
    compare->close();
    // The requests compared: no word of the reply.
    History().Compare({maskedId, cleanId}, true);
    compare = History().LastCompare();
    ASSERT_TRUE(WaitFor([&] { return compare && !compare->Comparing(); }));
    titles.clear();
    for (QLabel* l : compare->findChildren<QLabel*>()) titles << l->text();
    EXPECT_TRUE(titles.filter(QStringLiteral("gizlendi")).isEmpty()) << titles.join(" | ").toStdString();
    compare->close();
    // A clean entry against the pane that holds the masked one, restored.
    ASSERT_TRUE(History().Restore(maskedId));
    History().Compare({cleanId});
    compare = History().LastCompare();
    ASSERT_TRUE(WaitFor([&] { return compare && !compare->Comparing(); }));
    titles.clear();
    for (QLabel* l : compare->findChildren<QLabel*>()) titles << l->text();
    EXPECT_EQ(titles.filter(QStringLiteral("Yanıt bölmesi · yanıttaki parola gizlendi")).size(), 1)
        << titles.join(" | ").toStdString();
    compare->close();
    ::unsetenv("TESSAVO_PAROLA");

    // Nothing of the password on disk, raw or in the ISO-8859-9 form.
    EXPECT_TRUE(History().Writer().WaitIdle(5000));
    const std::string path = std::getenv("TESSAVO_HISTORY");
    for (const char* tail : {"", "-wal"}) {
        std::FILE* f = std::fopen((path + tail).c_str(), "rb");
        if (!f) continue;
        std::string bytes;
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
        std::fclose(f);
        EXPECT_EQ(bytes.find("G\xFCven\xFDr-42"), std::string::npos) << tail;
        EXPECT_EQ(bytes.find("G\xC3\xBCven\xC4\xB1r-42"), std::string::npos) << tail;
        EXPECT_EQ(bytes.find("G&#252;ven&#x131;r-42"), std::string::npos) << tail;
    }
}

TEST_F(HistoryWindowTest, ARestoreIsRefusedWhileASendRuns) {
    Script slow;
    slow.Pause(3000).Send(Reply("<a/>")).Close();
    Serve({Answer(Reply("<ilk/>")), slow});
    SendAndRecord();
    form->Command("history")->trigger();
    const int64_t id = History().Panel()->Model().IdAt(0);
    bool restored = true;
    QTimer::singleShot(200, [&] {
        restored = History().Restore(id);
        form->Session.Cancel();
    });
    form->Command("send")->trigger();
    EXPECT_FALSE(restored);
    EXPECT_TRUE(History().Panel()->Status()->text().contains(QStringLiteral("sürerken")));
}

TEST_F(HistoryWindowTest, ComparesOneLineRepliesByTheirFormattedLines) {
    Serve({Answer(Reply(OneLine(3000, -1))), Answer(Reply(OneLine(3000, 1700)))});
    SendAndRecord();
    SendAndRecord();
    form->Command("history")->trigger();
    THistoryPanel* panel = History().Panel();
    ASSERT_EQ(panel->Model().rowCount(), 2);
    History().Compare({panel->Model().IdAt(1), panel->Model().IdAt(0)});
    TCompareWindow* compare = History().LastCompare();
    ASSERT_TRUE(WaitFor([&] { return compare && !compare->Comparing(); }));
    EXPECT_EQ(compare->Differences(), 1u);
    EXPECT_TRUE(compare->Summary()->text().contains(QStringLiteral("biçimli")));
    // F7 goes to the one difference: its line holds the changed attribute.
    QTest::keyClick(compare, Qt::Key_F7);
    EXPECT_EQ(compare->Current(), 0);
    const TMemoDocument& right = compare->Right()->Document();
    const size_t line = right.Lines().LineOf(right.Caret());
    const size_t start = right.Lines().LineStart(line);
    const size_t end = line + 1 < right.Lines().LineCount() ? right.Lines().LineStart(line + 1) : right.Length();
    EXPECT_NE(right.Text().Range(start, end - start).find("aktif=\"H\""), std::string::npos);
    // One entry against the reply pane, which holds the second reply: the same.
    History().Compare({panel->Model().IdAt(0)});
    compare = History().LastCompare();
    ASSERT_TRUE(WaitFor([&] { return compare && !compare->Comparing(); }));
    EXPECT_TRUE(compare->Summary()->text().contains(QStringLiteral("Aynı")));
}

TEST_F(HistoryWindowTest, DeletesClearsAndTellsAFaultOfTheFileInTheFacts) {
    Serve({Answer(Reply("<a/>")), Answer(Reply("<b/>")), Answer(Reply("<c/>")), Answer(Reply("<d/>"))});
    for (int i = 0; i < 3; ++i) SendAndRecord();
    form->Command("history")->trigger();
    THistoryPanel* panel = History().Panel();
    ASSERT_EQ(panel->Model().rowCount(), 3);
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
    panel->List()->setFocus();
    panel->List()->selectRow(1);
    QTest::keyClick(panel->List(), Qt::Key_Delete);
    ASSERT_EQ(panel->Model().rowCount(), 2);
    bool asked = false;
    panel->ConfirmClear = [&] {
        asked = true;
        return false;
    };
    QPushButton* clear = nullptr;
    for (QPushButton* b : panel->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Geçmişi temizle")) clear = b;
    ASSERT_NE(clear, nullptr);
    clear->click();
    EXPECT_TRUE(asked);
    EXPECT_EQ(panel->Model().rowCount(), 2) << "a no keeps everything";
    panel->ConfirmClear = [] { return true; };
    clear->click();
    EXPECT_EQ(panel->Model().rowCount(), 0);
    panel->close();

    // A history that cannot be written: the Send goes through, the facts say
    // why nothing was kept, once.
    const std::string saved = std::getenv("TESSAVO_HISTORY");
    const std::string blocked = saved + ".plain";
    {
        std::FILE* f = std::fopen(blocked.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    ::setenv("TESSAVO_HISTORY", (blocked + "/history.sqlite").c_str(), 1);
    form.reset();
    form = std::make_unique<TForm1>();
    form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    SendAndRecord();
    ::setenv("TESSAVO_HISTORY", saved.c_str(), 1);
    std::remove(blocked.c_str());
    EXPECT_EQ(form->meGelen->Bytes(), "<d/>");
    EXPECT_TRUE(Facts().contains(QStringLiteral("Geçmiş bu çalışmada kapalı"))) << Facts().toStdString();
    EXPECT_TRUE(gShownBoxes.empty());
}

TEST_F(HistoryWindowTest, EscapeStopsAComparisonAndClosesItsWindow) {
    int64_t ids[2];
    {
        THistoryStore store;
        for (int i = 0; i < 2; ++i) {
            THistoryEntry e;
            e.WhenMs = 1765980000000 + i;
            e.Received = OneLine(200000, i ? 100000 : -1);  // some MiB: compared for a while
            e.ReceivedSize = e.Received.size();
            ids[i] = store.Record(e, "tuvek");
        }
    }
    History().Compare({ids[0], ids[1]});
    QPointer<TCompareWindow> compare = History().LastCompare();
    ASSERT_TRUE(compare);
    ASSERT_TRUE(compare->Comparing());
    // The window's own Escape (the offscreen platform leaves the main window
    // active, whose Escape would take the key first).
    QAction* escape = nullptr;
    for (QAction* a : compare->actions())
        if (a->shortcut() == QKeySequence(Qt::Key_Escape)) escape = a;
    ASSERT_NE(escape, nullptr);
    escape->trigger();
    ASSERT_TRUE(WaitFor([&] { return compare.isNull(); }, 5000)) << "closed, its worker stopped";
    EXPECT_TRUE(gShownBoxes.empty());
}
