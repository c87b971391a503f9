// The history in the window, offscreen: every Send recorded, the panel's
// list, a restore into the panes and the session, the refusal while a Send
// runs, and the comparison of two replies.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/history/CompareWindow.h"
#include "app/history/HistoryPanel.h"
#include "history/HistoryStore.h"
#include "history/Scrub.h"
#include "tests/support/HistoryWriters.h"
#include "editor/view/Memo.h"
#include "app/window/ShowReply.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/WindowFixture.h"
#include "app/workbench/ExchangeTools.h"
#include "app/workbench/Facts.h"
#include "app/reading/XPathBar.h"
#include "exchange/RequestTemplate.h"

namespace {

using namespace std::string_literals;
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

// Selects one row of the panel's list whatever modifiers Qt believes held
// (selectRow would toggle under a Ctrl left from an earlier key click).
void SelectOnly(THistoryPanel* panel, int row) {
    const QModelIndex index = panel->Model().index(row, 0);
    panel->List()->selectionModel()->setCurrentIndex(index,
                                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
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

// A restored reply that holds a zero byte is said to be cut, as after its
// Send, and XPath reads it whole; the next restore of a whole one is not.
TEST_F(HistoryWindowTest, ARestoredReplyCutAtAZeroByteIsSaidToBe) {
    const std::string cut = "<Tessavo>\n<Ad>bir</Ad>\0<Ad>iki</Ad></Tessavo>"s;
    Serve({Answer(Reply(Gzip(cut), "application/x-gzip")), Answer(Reply("<Tessavo/>"))});
    SendAndRecord();
    SendAndRecord();
    form->Command("history")->trigger();
    THistoryPanel* panel = History().Panel();
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->Model().rowCount(), 2);
    ASSERT_TRUE(History().Restore(panel->Model().IdAt(1)));
    EXPECT_EQ(form->meGelen->Bytes(), "<Tessavo>\r\n<Ad>bir</Ad>");
    EXPECT_TRUE(Facts().contains(QString::fromUtf8("NUL: %1 baytın 22'si gösteriliyor").arg(cut.size())))
        << Facts().toStdString();
    form->Command("xpath")->trigger();
    form->Reading().XPathBar().Expression()->setEditText(QStringLiteral("//Ad"));
    form->Reading().XPathBar().Run();
    EXPECT_TRUE(form->Reading().XPathBar().ReadsWholeReply());
    ASSERT_TRUE(History().Restore(panel->Model().IdAt(0)));
    EXPECT_FALSE(Facts().contains(QStringLiteral("NUL"))) << Facts().toStdString();
    EXPECT_FALSE(form->Reading().XPathBar().ReadsWholeReply());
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

// A reply the pane does not show byte for byte (LF breaks) is kept as a
// zlib copy made on the worker; the history stores that copy, masked where
// it echoes the password, and a restore gives the reply back.
TEST_F(HistoryWindowTest, AReplyKeptCompressedIsStoredInThatFormAndMasked) {
    std::string clean = "<?xml version=\"1.0\"?>\n<Tessavo>\n";
    while (clean.size() < 200000) clean += "<K id=\"" + std::to_string(clean.size()) + "\">Ay\xFE" "e</K>\n";
    clean += "</Tessavo>\n";
    std::string echo = clean;
    echo.insert(echo.size() / 2, "<Istek><Parola>Gizli&amp;123</Parola></Istek>\n<Not>Gizli&amp;123</Not>\n");
    Serve({Answer(Reply(clean)), Answer(Reply(echo))});
    form->meXML->SetBytes(RequestTemplate(TLoginSettings{"a@b.example", "ben", "Gizli&123", "7"}));
    SendAndRecord();
    EXPECT_EQ(form->Session.Reply().DeflatedFrom(), clean.size());
    SendAndRecord();
    EXPECT_EQ(form->Session.Reply().DeflatedFrom(), echo.size());

    THistoryStore store;
    const std::vector<THistorySummary> rows = store.Page("", 0, 10);
    ASSERT_EQ(rows.size(), 2u);
    THistoryEntry back;
    ASSERT_TRUE(store.Load(rows[1].Id, back));
    EXPECT_TRUE(back.Received == clean);
    EXPECT_FALSE(back.ReplyMasked);
    ASSERT_TRUE(store.Load(rows[0].Id, back));
    EXPECT_TRUE(back.ReplyMasked);
    EXPECT_EQ(back.Received.find("Gizli"), std::string::npos);
    EXPECT_NE(back.Received.find("<Parola>" + std::string(kPasswordMarker) + "</Parola>"), std::string::npos);

    ASSERT_TRUE(History().Restore(rows[1].Id));
    EXPECT_TRUE(form->meGelen->Bytes() == UniformLineBreaks(clean));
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

// A Send cancelled by Escape, whether before any byte or during the body,
// leaves nothing armed: the restore and the comparison that follow wait as
// any other, and neither a box nor an end of the program comes of it.
TEST_F(HistoryWindowTest, ACancelledSendLeavesNothingThatAbortsALaterRestoreOrComparison) {
    const std::string first = "<Tessavo><Sonuc>bir</Sonuc></Tessavo>";
    const std::string body = "<Tessavo>" + std::string(4000, 'x') + "</Tessavo>";
    const struct {
        const char* name;
        Script stall;
    } cases[] = {
        {"before any byte", Script().HoldOpen(20000)},
        {"during the body", Script().Send(Reply(body).substr(0, 1500)).HoldOpen(20000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        THistoryStore().Clear();
        Serve({Answer(Reply(first)), c.stall});
        SendAndRecord();
        // The stalled Send, cancelled as a user does: Escape on the window.
        form->meGelen->SetBytes("<notlarim/>");
        const QMetaObject::Connection escape =
            QObject::connect(&form->Session, &TSendSession::Started, form.get(), [&] {
                QTimer::singleShot(100, form.get(), [&] { QTest::keyClick(form.get(), Qt::Key_Escape); });
            });
        SendAndRecord();
        QObject::disconnect(escape);
        ASSERT_TRUE(Facts().startsWith(QString::fromUtf8("İptal edildi"))) << Facts().toStdString();
        EXPECT_EQ(form->meGelen->Bytes(), "<notlarim/>");

        form->Command("history")->trigger();
        THistoryPanel* panel = History().Panel();
        ASSERT_NE(panel, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
        ASSERT_EQ(panel->Model().rowCount(), 2);
        panel->List()->setFocus();
        panel->List()->selectRow(1);  // the Send that succeeded
        QTest::keyClick(panel->List(), Qt::Key_Return);
        EXPECT_EQ(form->meGelen->Bytes(), first) << "restored";
        EXPECT_TRUE(Facts().contains(QStringLiteral("Geçmişten"))) << Facts().toStdString();

        form->meGelen->SetBytes("<baska/>");
        QTest::keyClick(panel->List(), Qt::Key_D, Qt::ControlModifier);
        QPointer<TCompareWindow> compare = History().LastCompare();
        ASSERT_TRUE(compare);
        ASSERT_TRUE(WaitFor([&] { return !compare->Comparing(); }));
        EXPECT_GE(compare->Differences(), 1u);
        EXPECT_TRUE(gShownBoxes.empty()) << gShownBoxes[0].text.toStdString();
        compare->close();
        panel->close();
        ASSERT_TRUE(WaitFor([&] { return History().Panel() == nullptr; }));
    }
}

// The window with its panel open beside two tessavo-post writers: every
// entry of all three is kept, the window's own Delete included, and no file
// of the store is ever unlinked under the window.
TEST_F(HistoryWindowTest, ThePanelOpenBesideTwoOtherWritersLosesNoEntry) {
    constexpr int kEach = 12;
    const std::string store = std::getenv("TESSAVO_HISTORY");
    LoopbackServer service([](LoopbackPeer& p) {
        p.ReadRequest();
        p.Send(Reply("<Tessavo><Sonuc>tamam</Sonuc></Tessavo>"));
        p.Close();
    });
    ASSERT_TRUE(service.Ok());
    SetEndpoint(service.Url());
    QTemporaryDir dir;
    const std::string a = dir.filePath(QStringLiteral("a.xml")).toStdString();
    const std::string b = dir.filePath(QStringLiteral("b.xml")).toStdString();
    for (const auto& [path, operation] : {std::pair{a, "YaziciA"}, std::pair{b, "YaziciB"}}) {
        std::string document = RequestTemplate(TLoginSettings{});
        document.replace(document.find("KullaniciListe"), std::strlen("KullaniciListe"), operation);
        QFile f(QString::fromStdString(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(document.data(), static_cast<qint64>(document.size()));
    }

    SendAndRecord();  // the window's writer has the store open
    form->Command("history")->trigger();
    THistoryPanel* panel = History().Panel();
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->Model().Total(), 1);
    std::vector<std::string> unlinked;
    auto look = [&] {
        for (const std::string& f : historywriters::UnlinkedStoreFiles(store)) unlinked.push_back(f);
    };
    look();
    const std::string err = dir.filePath(QStringLiteral("post.err")).toStdString();
    historywriters::PostLoop writerA(TESSAVO_POST, service.Url(), a, kEach, store, err);
    historywriters::PostLoop writerB(TESSAVO_POST, service.Url(), b, kEach, store, err);
    ASSERT_TRUE(writerA.Started() && writerB.Started());
    int deleted = 0;
    QElapsedTimer t;
    t.start();
    for (int i = 1; (i <= kEach || !writerA.Done() || !writerB.Done()) && t.elapsed() < 30000; ++i) {
        if (i <= kEach) SendAndRecord();
        panel->Filter()->setText(i % 2 ? QStringLiteral("Yazici") : QString());
        if (i == kEach / 2) {
            // One of the window's own entries deleted from the panel.
            panel->Filter()->setText(QStringLiteral("KullaniciListe"));
            panel->List()->setFocus();
            SelectOnly(panel, 0);
            QTest::keyClick(panel->List(), Qt::Key_Delete);
            ++deleted;
            panel->Filter()->clear();
        }
        look();
        QTest::qWait(5);
    }
    EXPECT_EQ(writerA.Finish(20000), 0);
    EXPECT_EQ(writerB.Finish(20000), 0);
    look();
    EXPECT_TRUE(unlinked.empty()) << unlinked.size() << " times, first " << unlinked.front();
    panel->Filter()->clear();
    panel->Refresh();
    EXPECT_EQ(panel->Model().Total(), 1 + kEach - deleted + 2 * kEach) << "as the panel lists them";
    EXPECT_TRUE(gShownBoxes.empty());
    form.reset();  // the window's connections closed, as at its end
    THistoryStore after;
    EXPECT_EQ(after.Count("KullaniciListe"), 1 + kEach - deleted);
    EXPECT_EQ(after.Count("YaziciA"), kEach);
    EXPECT_EQ(after.Count("YaziciB"), kEach);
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

// Ctrl+A, Delete in the list asks before several entries go ("Geçmişi
// temizle" asks too); one entry goes at once. The panel opens, and opens
// again, with the focus in the filter, so typing filters and never acts on
// entries.
TEST_F(HistoryWindowTest, DeletingSeveralEntriesAsksAndThePanelOpensInTheFilter) {
    Serve({Answer(Reply("<a/>")), Answer(Reply("<b/>")), Answer(Reply("<c/>")), Answer(Reply("<d/>"))});
    for (int i = 0; i < 4; ++i) SendAndRecord();
    form->Command("history")->trigger();
    THistoryPanel* panel = History().Panel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
    // The panel's own focus (the offscreen platform may keep the main
    // window active meanwhile).
    ASSERT_EQ(panel->focusWidget(), panel->Filter());
    // What is typed goes into the filter, Ctrl+A and Delete included.
    QTest::keyClicks(panel->focusWidget(), "zzz");
    EXPECT_EQ(panel->Model().rowCount(), 0);
    QTest::keyClick(panel->focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(panel->focusWidget(), Qt::Key_Delete);
    EXPECT_EQ(panel->Filter()->text(), QString());
    ASSERT_EQ(panel->Model().rowCount(), 4);

    const int64_t ids[4] = {panel->Model().IdAt(0), panel->Model().IdAt(1), panel->Model().IdAt(2),
                            panel->Model().IdAt(3)};
    std::vector<int> asked;
    bool answer = false;
    panel->ConfirmRemove = [&](int count) {
        asked.push_back(count);
        return answer;
    };
    panel->List()->setFocus();
    QTest::keyClick(panel->List(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(panel->List(), Qt::Key_Delete);
    EXPECT_EQ(asked, std::vector<int>{4});
    EXPECT_EQ(panel->Model().rowCount(), 4) << "a no keeps everything";
    // The Sil button asks alike.
    panel->List()->clearSelection();
    panel->List()->selectionModel()->select(panel->Model().index(0, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    panel->List()->selectionModel()->select(panel->Model().index(2, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QPushButton* remove = nullptr;
    for (QPushButton* b : panel->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Sil")) remove = b;
    ASSERT_NE(remove, nullptr);
    answer = true;
    remove->click();
    EXPECT_EQ(asked, (std::vector<int>{4, 2}));
    ASSERT_EQ(panel->Model().rowCount(), 2);
    EXPECT_EQ(panel->Model().IdAt(0), ids[1]);
    EXPECT_EQ(panel->Model().IdAt(1), ids[3]);
    // One entry goes without a question.
    panel->List()->setFocus();
    SelectOnly(panel, 0);
    QTest::keyClick(panel->List(), Qt::Key_Delete);
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(panel->Model().rowCount(), 1);

    // Opened again, with the focus left in the list: back in the filter.
    panel->List()->setFocus();
    form->activateWindow();
    form->Command("history")->trigger();
    ASSERT_EQ(History().Panel(), panel);
    EXPECT_EQ(panel->focusWidget(), panel->Filter());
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

namespace {

// A break at the end added or taken away is a difference, as diff has it;
// the rows show the same bytes, so the summary says which text lacks it.
TEST(CompareWindow, SaysWhichTextDoesNotEndInALineBreak) {
    struct Case {
        std::string a, b;
        const char* note;  // nullptr: no note
        size_t differences;
    } cases[] = {
        {"a\nb\nc", "a\nb\nc\n", "soldaki metin satır sonuyla bitmiyor", 1},
        {"a\nb\nc\n", "a\nb\nc", "sağdaki metin satır sonuyla bitmiyor", 1},
        {"a\nb", "a\nc", nullptr, 1},
        {"a\r\nb\r\n", "a\nb\n", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a);
        TCompareWindow w(nullptr, QStringLiteral("A"), QStringLiteral("B"));
        w.Start(c.a, c.b);
        ASSERT_TRUE(WaitFor([&] { return !w.Comparing(); }));
        EXPECT_EQ(w.Differences(), c.differences);
        const QString summary = w.Summary()->text();
        EXPECT_EQ(summary.contains(QStringLiteral("satır sonuyla bitmiyor")), c.note != nullptr) << summary.toStdString();
        if (c.note) {
            EXPECT_TRUE(summary.contains(QString::fromUtf8(c.note))) << summary.toStdString();
        }
        if (c.differences == 0) {
            EXPECT_TRUE(summary.contains(QStringLiteral("satır sonları"))) << summary.toStdString();
        }
    }
}

}  // namespace
