// The XPath bar in the window, offscreen: Ctrl+J on the reply, the result
// at once, Enter and F3 stepping through the nodes marked at their exact
// bytes, values, the errors' places, the last expressions, a large reply
// parsed off the window's thread with a cancel, and Escape's order.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>

#include "app/window/ShowReply.h"
#include "tests/support/WindowFixture.h"
#include "app/reading/XPathBar.h"

namespace {

// CR LF breaks, as the pane holds a reply.
const ByteString kList =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>\r\n"
    "<Tessavo xmlns=\"urn:tessavo\">\r\n"
    "  <Sonuc kod=\"0\">Tamam</Sonuc>\r\n"
    "  <Kullanici><KulID>1001</KulID><Ad>Ay\xFE" "e</Ad></Kullanici>\r\n"
    "  <Kullanici><KulID>1002</KulID><Ad>\xDDsmail</Ad></Kullanici>\r\n"
    "  <Kullanici><KulID>1003</KulID><Ad>\xD6mer</Ad></Kullanici>\r\n"
    "</Tessavo>\r\n";

}  // namespace

class XPathBarTest : public WindowFixture {
protected:
    TXPathBar& Bar() { return form->Reading().XPathBar(); }
    // Types the expression into the open bar and presses Enter there; the
    // key goes to the field's box, as the window system hands it over.
    void Enter(const char* utf8, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        if (utf8) Bar().Expression()->setEditText(QString::fromUtf8(utf8));
        QTest::keyClick(Bar().Expression(), Qt::Key_Return, mods);
    }
    // The selected bytes of what the pane shows (its own or the formatted text).
    ByteString Selected() {
        const TMemoDocument& d = form->meGelen->Shown();
        return d.Bytes().substr(d.SelectionStart(), d.SelectionEnd() - d.SelectionStart());
    }
    QString Row(int i) { return Bar().Results()->item(i)->text(); }
    // A key where the focus is, as a user presses it.
    void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget* to = QApplication::focusWidget();
        QTest::keyClick(to ? to : form.get(), key, mods);
    }
};

TEST_F(XPathBarTest, CtrlJListsTheNodesAndStepsThroughThemAtTheirBytes) {
    SetPaneBytes(*form->meGelen, kList);
    form->meGelen->setFocus();
    Key(Qt::Key_J, Qt::ControlModifier);
    ASSERT_TRUE(Bar().IsOpen());
    EXPECT_TRUE(Bar().isVisible());
    EXPECT_TRUE(Bar().Expression()->lineEdit()->hasFocus());
    EXPECT_GE(form->meGelen->TopRoom(), Bar().height()) << "the text moves down, no line is covered";

    Enter("//Kullanici/Ad");
    EXPECT_EQ(Bar().ResultText(), QString::fromUtf8("3 düğüm"));
    ASSERT_EQ(Bar().Results()->count(), 3);
    EXPECT_EQ(Row(0), QString::fromUtf8("4:33  <Ad>  Ayşe"));
    EXPECT_EQ(Row(1), QString::fromUtf8("5:33  <Ad>  İsmail"));
    EXPECT_EQ(Selected(), "<Ad>Ay\xFE" "e</Ad>");
    EXPECT_EQ(PaneBytes(*form->meGelen), kList) << "Enter in the bar is no line break in the pane";
    EXPECT_FALSE(form->meGelen->Runs().empty()) << "marked";

    Enter(nullptr);  // the same expression again: the next node
    EXPECT_EQ(Selected(), "<Ad>\xDDsmail</Ad>");
    Key(Qt::Key_F3);
    EXPECT_EQ(Selected(), "<Ad>\xD6mer</Ad>");
    Key(Qt::Key_F3);
    EXPECT_EQ(Selected(), "<Ad>Ay\xFE" "e</Ad>") << "round from the start";
    Key(Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(Selected(), "<Ad>\xD6mer</Ad>");
    Enter(nullptr, Qt::ShiftModifier);
    EXPECT_EQ(Selected(), "<Ad>\xDDsmail</Ad>");
    Bar().Results()->setCurrentRow(0);
    EXPECT_EQ(Selected(), "<Ad>Ay\xFE" "e</Ad>");

    // A Turkish literal, an attribute and text nodes at their bytes.
    Enter("//Kullanici[Ad='İsmail']/KulID/text()");
    EXPECT_EQ(Selected(), "1002");
    Enter("//Sonuc/@kod");
    EXPECT_EQ(Bar().ResultText(), QString::fromUtf8("1 düğüm"));
    EXPECT_EQ(Selected(), "kod=\"0\"");

    // A new reply runs the expression again.
    Enter("//Kullanici/Ad");
    SetPaneBytes(*form->meGelen, "<Tessavo><Kullanici><Ad>Zeynep</Ad></Kullanici></Tessavo>");
    EXPECT_EQ(Bar().ResultText(), QString::fromUtf8("1 düğüm"));
    EXPECT_EQ(Selected(), "<Ad>Zeynep</Ad>");

    Key(Qt::Key_Escape);
    EXPECT_FALSE(Bar().IsOpen());
    EXPECT_TRUE(form->meGelen->Runs().empty());
    EXPECT_TRUE(form->meGelen->hasFocus());
}

// In the formatted view the nodes are marked where the formatted text holds
// them; the list keeps the reply's own lines and columns.
TEST_F(XPathBarTest, TheFormattedViewIsMarkedAtItsOwnBytes) {
    SetPaneBytes(*form->meGelen, kList);
    form->Reading().ReplyView().SetOn(true);
    ASSERT_TRUE(form->meGelen->ShowingOther());
    form->Command("xpath")->trigger();
    Enter("//Kullanici/Ad");
    EXPECT_EQ(Row(0), QString::fromUtf8("4:33  <Ad>  Ayşe"));
    EXPECT_EQ(Selected(), "<Ad>Ay\xFE" "e</Ad>");
    const uint64_t formattedAt = form->meGelen->Shown().SelectionStart();
    EXPECT_NE(formattedAt, kList.find("<Ad>Ay")) << "the formatted text's place, not the reply's";
    Key(Qt::Key_F3);
    EXPECT_EQ(Selected(), "<Ad>\xDDsmail</Ad>");
    form->Reading().ReplyView().SetOn(false);
    Key(Qt::Key_F3);
    EXPECT_EQ(Selected(), "<Ad>\xD6mer</Ad>");
    EXPECT_EQ(form->meGelen->Shown().SelectionStart(), kList.find("<Ad>\xD6mer"));
    form->Reading().ReplyView().SetOn(true);
    EXPECT_EQ(Selected(), "<Ad>\xD6mer</Ad>") << "the current node stays current";
}

TEST_F(XPathBarTest, ValuesAndErrorsSayWhatAndWhere) {
    SetPaneBytes(*form->meGelen, kList);
    form->Command("xpath")->trigger();
    struct Case {
        const char* expr;
        const char* shown;
    };
    for (const Case& c : std::vector<Case>{
             {"string(/Tessavo/Sonuc)", "Dizge: \"Tamam\""},
             {"count(//Kullanici)", "Sayı: 3"},
             {"boolean(//Hata)", "Mantıksal: yanlış"},
             {"//Hata", "Düğüm yok"},
             {"//Kullanici[", "Geçersiz ifade, 13. karakter: "},
             // The library's message in the window's words.
             {"count(//Kullanici", "Geçersiz ifade, 18. karakter: işlevin bağımsız değişkenlerini kapatacak ')' bekleniyor"},
             {"foo()", "Geçersiz ifade, 1. karakter: bilinmeyen işlev 'foo'"},
         }) {
        SCOPED_TRACE(c.expr);
        Enter(c.expr);
        EXPECT_TRUE(Bar().ResultText().startsWith(QString::fromUtf8(c.shown))) << Bar().ResultText().toStdString();
        EXPECT_EQ(Bar().Results()->count(), 0);
    }
    SetPaneBytes(*form->meGelen, "<r><a>1</a>\r\n<b>2</c></r>");
    Enter("//a");
    EXPECT_TRUE(Bar().ResultText().startsWith(QString::fromUtf8("Satır 2, sütun "))) << Bar().ResultText().toStdString();
    EXPECT_TRUE(Bar().ResultText().endsWith(QString::fromUtf8(": eşleşmeyen etiket")))
        << Bar().ResultText().toStdString();
}

// The list holds the first nodes with their text; F3 goes on past it.
TEST_F(XPathBarTest, ManyNodesAreListedUpToTheLimitAndSteppedPastIt) {
    ByteString doc = "<r>";
    for (size_t i = 0; i < kQueryTextNodes + 5; ++i) doc += "<k>" + std::to_string(i) + "</k>";
    doc += "</r>";
    SetPaneBytes(*form->meGelen, doc);
    form->Command("xpath")->trigger();
    Enter("//k");
    ASSERT_EQ(Bar().Results()->count(), static_cast<int>(kQueryTextNodes) + 1);
    EXPECT_EQ(Row(static_cast<int>(kQueryTextNodes)), QString::fromUtf8("… ve 5 düğüm daha (F3 ile)"));
    Bar().Results()->setCurrentRow(static_cast<int>(kQueryTextNodes) - 1);
    EXPECT_EQ(Selected(), "<k>" + std::to_string(kQueryTextNodes - 1) + "</k>");
    Key(Qt::Key_F3);
    EXPECT_EQ(Selected(), "<k>" + std::to_string(kQueryTextNodes) + "</k>");
    EXPECT_TRUE(Bar().ResultText().startsWith(QString::fromUtf8("1005 düğüm · 1001. düğüm 1:"))) << Bar().ResultText().toStdString();
    Key(Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(Bar().ResultText(), QString::fromUtf8("1005 düğüm"));
}

TEST_F(XPathBarTest, TheFieldKeepsTheLastExpressions) {
    SetPaneBytes(*form->meGelen, kList);
    form->Command("xpath")->trigger();
    for (int i = 0; i < TXPathBar::kHistory + 3; ++i) Enter(("count(//x" + std::to_string(i) + ")").c_str());
    Enter("count(//x5)");
    QComboBox* field = Bar().Expression();
    EXPECT_EQ(field->count(), TXPathBar::kHistory);
    EXPECT_EQ(field->itemText(0), QStringLiteral("count(//x5)"));
    EXPECT_EQ(field->itemText(1), QStringLiteral("count(//x22)"));
    EXPECT_EQ(field->findText(QStringLiteral("count(//x5)"), Qt::MatchExactly), 0) << "once";
}

// The field runs exactly what was typed. Earlier expressions are offered in
// a list below it, never written into it unasked; one runs only when it is
// picked there.
TEST_F(XPathBarTest, TheFieldRunsWhatWasTypedAndOffersEarlierOnesInAList) {
    SetPaneBytes(*form->meGelen, "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>"
                                 "<Liste><Kullanici id=\"7\"><Ad>Ay\xFE" "e</Ad></Kullanici>"
                                 "<Kullanici id=\"8\"><Ad>Can</Ad></Kullanici></Liste>");
    form->Command("xpath")->trigger();
    QLineEdit* edit = Bar().Expression()->lineEdit();
    ASSERT_NE(Bar().Expression()->completer(), nullptr);
    EXPECT_EQ(Bar().Expression()->completer()->completionMode(), QCompleter::PopupCompletion);
    // Keys go where the window system sends them: to the list while it is open.
    const auto press = [&](Qt::Key key) {
        QWidget* popup = QApplication::activePopupWidget();
        QTest::keyClick(popup ? popup : edit, key);
    };
    const auto type = [&](const char* text) {
        if (QWidget* popup = QApplication::activePopupWidget()) popup->hide();
        edit->clear();
        QTest::keyClicks(edit, QString::fromUtf8(text));
    };
    for (const char* earlier : {"//Kullanici[@id=7]/Ad", "count(//Kullanici[@id=7])"}) {
        type(earlier);
        press(Qt::Key_Return);
    }
    EXPECT_EQ(Bar().ResultText(), QString::fromUtf8("Sayı: 1"));

    struct Case {
        const char* typed;
        const char* shown;
    };
    for (const Case& c : std::vector<Case>{
             {"//Kullanici", "2 düğüm"},
             {"count(//Kullanici", "Geçersiz ifade, "},
             {"//kullanici", "Düğüm yok"},  // another letter case is another expression
         }) {
        SCOPED_TRACE(c.typed);
        type(c.typed);
        EXPECT_EQ(edit->text().toStdString(), c.typed) << "nothing is filled in";
        press(Qt::Key_Return);
        EXPECT_TRUE(Bar().ResultText().startsWith(QString::fromUtf8(c.shown))) << Bar().ResultText().toStdString();
        EXPECT_EQ(edit->text().toStdString(), c.typed);
    }

    // The list offers the earlier ones that begin so; Down picks, Enter runs it.
    type("//Kul");
    QAbstractItemView* list = Bar().Expression()->completer()->popup();
    ASSERT_TRUE(list->isVisible());
    QStringList offered;
    for (int i = 0; i < list->model()->rowCount(); ++i) offered << list->model()->index(i, 0).data().toString();
    EXPECT_EQ(offered, (QStringList{QStringLiteral("//Kullanici"), QStringLiteral("//Kullanici[@id=7]/Ad")}));
    EXPECT_EQ(edit->text().toStdString(), "//Kul");
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(edit->text().toStdString(), "//Kullanici[@id=7]/Ad");
    EXPECT_EQ(Bar().ResultText().toStdString(), "1 düğüm");
    EXPECT_EQ(Selected(), "<Ad>Ay\xFE" "e</Ad>");
}

// Emptying the field takes the old result away: no summary, no list, no
// marks, and a new reply does not run the old expression again.
TEST_F(XPathBarTest, AnEmptiedFieldTakesItsResultAway) {
    SetPaneBytes(*form->meGelen, kList);
    form->Command("xpath")->trigger();
    Enter("//Kullanici/Ad");
    ASSERT_EQ(Bar().Results()->count(), 3);
    ASSERT_FALSE(form->meGelen->Runs().empty());
    QLineEdit* edit = Bar().Expression()->lineEdit();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    EXPECT_EQ(edit->text(), QString());
    EXPECT_EQ(Bar().ResultText(), QString());
    EXPECT_EQ(Bar().Results()->count(), 0);
    EXPECT_FALSE(Bar().Results()->isVisible());
    EXPECT_TRUE(form->meGelen->Runs().empty()) << "nothing marked";
    SetPaneBytes(*form->meGelen, "<Tessavo><Kullanici><Ad>Zeynep</Ad></Kullanici></Tessavo>");
    EXPECT_EQ(Bar().ResultText(), QString());
    Enter(nullptr);
    EXPECT_EQ(Bar().ResultText(), QString());
    EXPECT_TRUE(Bar().IsOpen());
}

// The window may go while its reading tools work off its thread: the parse,
// the count and the formatting are told to stop, none of their results is
// handed to what has gone, and the parse (which cannot stop midway) ends
// on its own afterwards.
TEST_F(XPathBarTest, TheWindowGoesWhileItsToolsWorkOffItsThread) {
    ByteString big = "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>\r\n<Liste>\r\n";
    while (big.size() < 8u * 1024 * 1024) big += "<Kullanici id=\"1\"><Ad>Ay\xFE" "e</Ad></Kullanici>\r\n";
    big += "</Liste>\r\n";
    SetPaneBytes(*form->meGelen, big);
    form->Command("xpath")->trigger();
    Bar().Expression()->setEditText(QStringLiteral("count(//Kullanici)"));
    Bar().Run();
    ASSERT_TRUE(Bar().Parsing());
    form->meGelen->setFocus();
    form->Command("find")->trigger();
    form->Reading().FindBar().Edit()->setText(QStringLiteral("Kullanici"));
    EXPECT_TRUE(form->Reading().FindBar().Counting());
    form->Reading().ReplyView().SetOn(true);
    EXPECT_TRUE(form->Reading().ReplyView().Formatting());
    form.reset();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 300) QApplication::processEvents();
    EXPECT_TRUE(gShownBoxes.empty());
}

TEST_F(XPathBarTest, ALargeReplyIsParsedOffTheWindowThreadAndEscapeCancelsThenCloses) {
    ByteString big = "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>\r\n<Liste>\r\n";
    size_t users = 0;
    for (; big.size() < 8u * 1024 * 1024; ++users) big += "<Kullanici id=\"1\"><Ad>Ay\xFE" "e</Ad></Kullanici>\r\n";
    big += "</Liste>\r\n";
    SetPaneBytes(*form->meGelen, big);
    form->Command("xpath")->trigger();
    // The find bar comes first in Escape's chain.
    form->meGelen->setFocus();
    form->Command("find")->trigger();
    ASSERT_TRUE(form->Reading().FindBar().IsOpen());
    Bar().Expression()->setEditText(QStringLiteral("count(//Kullanici)"));
    Bar().Run();
    ASSERT_TRUE(Bar().Parsing());
    Key(Qt::Key_Escape);
    EXPECT_FALSE(form->Reading().FindBar().IsOpen());
    EXPECT_TRUE(Bar().Parsing());
    Key(Qt::Key_Escape);
    EXPECT_FALSE(Bar().Parsing()) << "cancelled";
    EXPECT_TRUE(Bar().IsOpen());

    Bar().Run();
    ASSERT_TRUE(Bar().Parsing());
    ASSERT_TRUE(WaitFor([&] { return !Bar().Parsing(); }));
    EXPECT_TRUE(Bar().ResultText().startsWith(QStringLiteral("Sayı: "))) << Bar().ResultText().toStdString();
    EXPECT_EQ(Bar().Result().Number, static_cast<double>(users));
    Key(Qt::Key_Escape);
    EXPECT_FALSE(Bar().IsOpen());
}

class XPathAfterSendTest : public ServedWindowFixture {};

// After a real Send: the reply as the pane shows it, in its own encoding.
TEST_F(XPathAfterSendTest, TheShownReplyIsQueriedInItsOwnEncoding) {
    const std::string body =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>\n<Tessavo>\n  <Kullanici>\n    <Ad>Ay\xFE" "e</Ad>\n  </Kullanici>\n</Tessavo>\n";
    Serve({LoopbackServer::Script().Send("HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
                                         std::to_string(body.size()) + "\r\n\r\n" + body).Close()});
    form->btnGonder->click();
    const ByteString shown = PaneBytes(*form->meGelen);
    ASSERT_EQ(shown.substr(0, 5), "<?xml") << shown.substr(0, 40);
    form->Command("xpath")->trigger();
    TXPathBar& bar = form->Reading().XPathBar();
    bar.Expression()->setEditText(QStringLiteral("//Ad"));
    QTest::keyClick(bar.Expression(), Qt::Key_Return);
    ASSERT_EQ(bar.Results()->count(), 1);
    EXPECT_EQ(bar.Results()->item(0)->text(), QString::fromUtf8("4:5  <Ad>  Ayşe"));
}
