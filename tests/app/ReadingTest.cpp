// The reading tools in the window, offscreen: the formatted view toggled by
// its keys and its menu entry, across a new reply, with a broken reply's
// place, formatting a large reply off the window's thread; the find bar with
// the Turkish pairs, its keys and exact case.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

#include "tests/support/LoopbackServer.h"
#include "app/window/ShowReply.h"
#include "tests/support/ShownBoxes.h"
#include "tests/support/WindowFixture.h"
#include "reply/format/XmlFormat.h"

namespace {

// Wraps a body in an HTTP/1.0 200 reply typed text/xml. Content-Length is the body's byte count,
// so the reply ends exactly where the body does.
ByteString Reply(const ByteString& body) {
    return "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

// The one-line reply that several tests format, toggle and search. It declares ISO-8859-9, so the
// byte above 0x7F in the name is read in that charset.
const ByteString kOneLine =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?><Tessavo><Sonuc><Kod>0</Kod></Sonuc>"
    "<Kullanici id=\"7\"><Ad>\xDDsmail</Ad></Kullanici></Tessavo>";

// Reads what the pane displays. While the formatted view is on, the tests compare this with
// FormatXml's text; once it is off, they read the pane's own bytes with PaneBytes.
ByteString Shown(TMemo& pane) { return pane.Shown().Bytes(); }

}  // namespace

// Gives each test short access to the served window's reading tools: the reply pane's formatted
// view and the find bar that the panes share.
class ReadingTest : public ServedWindowFixture {
protected:
    TFormattedView& View() { return form->Reading().ReplyView(); }
    TFindBar& Bar() { return form->Reading().FindBar(); }
};

// The selection 10..14 is set before the view turns on and must come back exactly once it is off.
// This shows that the caret and anchor are kept across the toggle, not rebuilt.
TEST_F(ReadingTest, ToggleShowsTheFormattedReplyReadOnlyAndRestoresTextAndCaret) {
    SetPaneBytes(*form->meGelen, kOneLine);
    form->meGelen->setFocus();
    form->meGelen->SetSelection(10, 14);
    QTest::keyClick(form->meGelen, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(View().On());
    EXPECT_EQ(Shown(*form->meGelen), FormatXml(kOneLine).Text);
    EXPECT_FALSE(form->meGelen->Runs().empty()) << "markup coloured";
    // Typing and Delete must leave the formatted text as it was. This is how the test sees that
    // the pane is read-only while the view is on.
    QTest::keyClicks(form->meGelen, "typed");
    QTest::keyClick(form->meGelen, Qt::Key_Delete);
    EXPECT_EQ(Shown(*form->meGelen), FormatXml(kOneLine).Text) << "read-only while on";

    // The same Ctrl+Shift+F turns the view off again. The pane then holds the original bytes, with
    // no colour runs left.
    QTest::keyClick(form->meGelen, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(View().On());
    EXPECT_FALSE(form->meGelen->ShowingOther());
    EXPECT_EQ(PaneBytes(*form->meGelen), kOneLine);
    EXPECT_EQ(form->meGelen->textCursor().anchor(), 10u);
    EXPECT_EQ(form->meGelen->textCursor().position(), 14u);
    EXPECT_TRUE(form->meGelen->Runs().empty());
}

// The entry is found by its Ctrl+Shift+F shortcut rather than by its label. It must start
// unchecked, because the view is off when the menu is built.
TEST_F(ReadingTest, TheContextMenuTogglesTheView) {
    SetPaneBytes(*form->meGelen, kOneLine);
    QMenu menu;
    ASSERT_TRUE(form->meGelen->ExtendContextMenu);
    form->meGelen->ExtendContextMenu(&menu);
    QAction* entry = nullptr;
    for (QAction* a : menu.actions())
        if (a->shortcut() == QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F)) entry = a;
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->isChecked());
    entry->trigger();
    EXPECT_TRUE(View().On());
    EXPECT_EQ(Shown(*form->meGelen), FormatXml(kOneLine).Text);
}

// Two scripted connections are served, one for each click. Each click returns with its reply
// shown, and the view stays on between them, so the second reply is formatted too. Turning the
// view off then shows that reply raw, with the caret at 0.
TEST_F(ReadingTest, EachNewReplyIsFormattedWhileTheViewIsOn) {
    const ByteString second = "<r><a>2</a></r>";
    Serve({LoopbackServer::Script().Send(Reply(kOneLine)).Close(), LoopbackServer::Script().Send(Reply(second)).Close()});
    View().SetOn(true);
    form->btnGonder->click();
    EXPECT_TRUE(gShownBoxes.empty());
    EXPECT_EQ(Shown(*form->meGelen), FormatXml(kOneLine).Text);
    form->btnGonder->click();
    EXPECT_TRUE(gShownBoxes.empty());
    // The formatter puts each child on its own line, indented two spaces per level, with CR LF
    // breaks.
    EXPECT_EQ(Shown(*form->meGelen), "<r>\r\n  <a>2</a>\r\n</r>");
    View().SetOn(false);
    EXPECT_EQ(PaneBytes(*form->meGelen), second);
    EXPECT_EQ(form->meGelen->textCursor().position(), 0u);
}

TEST_F(ReadingTest, ABrokenReplyIsFormattedToTheErrorAndThePaneSaysWhere) {
    SetPaneBytes(*form->meGelen, "<r><a>1</a>\r\n<b>2</c></r>");
    View().SetOn(true);
    EXPECT_EQ(Shown(*form->meGelen), "<r>\r\n  <a>1</a>\r\n  <b>2</c></r>");
    EXPECT_EQ(View().StatusText(), QString::fromUtf8("Satır 2, sütun 7: eşleşmeyen etiket"));
    View().SetOn(false);
    EXPECT_TRUE(View().StatusText().isEmpty());
}

TEST_F(ReadingTest, ALargeReplyIsFormattedOffTheWindowThreadAndCanBeCancelled) {
    // The record is appended until the text reaches 24 MiB, large enough that formatting has to
    // run on the worker for a while.
    ByteString big = "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?><Liste>";
    while (big.size() < 24u * 1024 * 1024) big += "<Kullanici id=\"1\"><Ad>Ay\xFE" "e</Ad><Rol/></Kullanici>";
    big += "</Liste>";
    SetPaneBytes(*form->meGelen, big);

    // Events keep coming while it runs.
    int ticks = 0;
    // The 1 ms timer ticks only if the window's thread keeps handling events. More than five ticks
    // before formatting ends shows that the work ran elsewhere.
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(1);
    View().SetOn(true);
    EXPECT_TRUE(View().Formatting());
    ASSERT_TRUE(WaitFor([&] { return !View().Formatting(); }));
    EXPECT_GT(ticks, 5);
    // The finished view has the same length as FormatXml run directly on the same bytes.
    EXPECT_EQ(form->meGelen->Shown().Length(), FormatXml(big).Text.size());

    // Turning the view off and on again starts a fresh formatting. That run is then cancelled from
    // the pane's own button while it is still going.
    View().SetOn(false);
    View().SetOn(true);
    ASSERT_TRUE(View().Formatting());
    QTest::qWait(20);
    QToolButton* cancel = nullptr;
    // The cancel button is picked from the pane's child tool buttons by being visible and by its
    // label.
    for (QToolButton* b : form->meGelen->findChildren<QToolButton*>())
        if (b->isVisible() && b->text() == QString::fromUtf8("\xC4\xB0ptal")) cancel = b;
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    EXPECT_FALSE(View().On());
    EXPECT_FALSE(View().Formatting());
    // After the cancel, the view is off and the pane shows the original reply again, at its full
    // size.
    EXPECT_EQ(form->meGelen->Shown().Length(), big.size());
    EXPECT_FALSE(form->meGelen->ShowingOther());
}

// Offsets in this text: the opening tag takes 0..6, the words start at 7, 13 and 19, and the
// closing tag's name starts at 26. The first query matches at 13 and 19. Return and Shift+Return
// step between those two.
TEST_F(ReadingTest, FindWithTheTurkishPairsItsKeysAndExactCase) {
    // "<Islem>", "islem", "İŞLEM", "ışlem" in ISO-8859-9.
    SetPaneBytes(*form->meGelen, "<Islem>islem \xDD\xDELEM \xFD\xFElem</Islem>");
    form->meGelen->setFocus();
    QTest::keyClick(form->meGelen, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(Bar().IsOpen());
    EXPECT_EQ(Bar().Pane(), form->meGelen);
    EXPECT_TRUE(Bar().Edit()->hasFocus());
    const QRect paneBefore = form->meGelen->geometry();

    // The query is inserted as typed, so the bar searches as the field changes, without Return.
    Bar().Edit()->insert(QString::fromUtf8("\xC4\xB1\xC5\x9Flem"));  // "ışlem", as typed
    EXPECT_EQ(Bar().MatchCount(), 2u);
    EXPECT_EQ(form->meGelen->textCursor().anchor(), 13u);
    // The count label starts with the number of matches.
    EXPECT_EQ(Bar().CountText(), QString::fromUtf8("2 e\xC5\x9Fle\xC5\x9Fme"));
    EXPECT_FALSE(form->meGelen->Runs().empty()) << "matches highlighted";
    QTest::keyClick(Bar().Edit(), Qt::Key_Return);
    EXPECT_EQ(form->meGelen->textCursor().anchor(), 19u);
    QTest::keyClick(Bar().Edit(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(form->meGelen->textCursor().anchor(), 13u);

    // Replacing the query keeps searching from the current match at 13. The matches are now at 1,
    // 7 and 26, so the first one selected is 26.
    Bar().Edit()->setText("islem");  // not "İŞLEM": ş is no s
    EXPECT_EQ(Bar().MatchCount(), 3u);
    EXPECT_EQ(form->meGelen->textCursor().anchor(), 26u);
    // F3 past the last match wraps to the first, and Shift+F3 from the first wraps back to the
    // last.
    QTest::keyClick(Bar().Edit(), Qt::Key_F3);
    EXPECT_EQ(form->meGelen->textCursor().anchor(), 1u) << "round from the start";
    QTest::keyClick(Bar().Edit(), Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(form->meGelen->textCursor().anchor(), 26u) << "round from the end";
    // With exact case on, only the match at 7 is left.
    Bar().ExactCase()->click();
    EXPECT_EQ(Bar().MatchCount(), 1u);
    EXPECT_EQ(form->meGelen->textCursor().anchor(), 7u);

    // The bar does not change the pane widget's size; the next test shows it takes room inside the
    // pane.
    EXPECT_EQ(form->meGelen->geometry(), paneBefore) << "the pane keeps its size";

    // Escape goes to whatever has focus. It closes the bar, gives focus back to the pane and
    // clears the match highlights.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(Bar().IsOpen());
    EXPECT_TRUE(form->meGelen->hasFocus());
    EXPECT_TRUE(form->meGelen->Runs().empty());
}

TEST_F(ReadingTest, TheFindBarTakesItsOwnRoomAndTabGoesThroughItInTheWindowsOrder) {
    // The window has to be active, or the focus and Tab checks below would not reach its widgets.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    // A one-line reply: its only line must stay visible under the open bar.
    SetPaneBytes(*form->meGelen, kOneLine);
    const QRect textBefore = form->meGelen->viewport()->geometry();
    form->meGelen->setFocus();
    QTest::keyClick(form->meGelen, Qt::Key_F, Qt::ControlModifier);
    Bar().Edit()->setText("Kullanici");
    QApplication::processEvents();  // the bar's layout follows its count
    const QRect text = form->meGelen->viewport()->geometry();
    const QRect bar = Bar().geometry();
    EXPECT_EQ(text.top(), bar.bottom() + 1) << "the text starts below the bar";
    EXPECT_EQ(text.bottom(), textBefore.bottom());
    EXPECT_EQ(form->meGelen->FirstVisibleLine(), 0u);
    EXPECT_EQ(Bar().CountText(), QString::fromUtf8("2 e\xC5\x9Fle\xC5\x9Fme"));
    // The first QLabel under the bar is taken as the count label. It must be at least as wide as
    // its size hint, so that no digit is clipped.
    const QLabel* count = Bar().findChildren<QLabel*>().value(0);
    ASSERT_NE(count, nullptr);
    EXPECT_GE(count->width(), count->sizeHint().width()) << "the count is shown whole";

    auto* exact = Bar().ExactCase();
    const auto buttons = Bar().findChildren<QToolButton*>();
    ASSERT_EQ(buttons.size(), 4);  // Aa, previous, next, close
    QWidget* const edit = Bar().Edit();
    struct Case {
        const char* name;
        TMemo* barOn;  // null: closed
        std::vector<QWidget*> order;  // Tab from btnGonder on
    };
    const std::vector<Case> cases = {
        {"on the reply pane", form->meGelen,
         {form->meXML, form->meGelen, edit, exact, buttons[1], buttons[2], buttons[3], form->btnGonder}},
        {"on the request pane", form->meXML,
         {form->meXML, edit, exact, buttons[1], buttons[2], buttons[3], form->meGelen, form->btnGonder}},
        {"closed", nullptr, {form->meXML, form->meGelen, form->btnGonder}},
    };
    // For each case, the bar is opened on that pane with Ctrl+F, or closed. Tab is then pressed
    // starting from the send button, and each press must focus the next widget in the list. When
    // the bar is open, its widgets come right after the pane it is on.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.barOn) {
            c.barOn->setFocus();
            QTest::keyClick(c.barOn, Qt::Key_F, Qt::ControlModifier);
            ASSERT_EQ(Bar().Pane(), c.barOn);
        } else {
            Bar().Close();
        }
        form->btnGonder->setFocus();
        for (QWidget* expected : c.order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            EXPECT_EQ(QApplication::focusWidget(), expected);
        }
    }
}

// The request pane is searched first; its default text holds the five matches listed. After that,
// a UTF-8 reply is searched through its formatted view.
TEST_F(ReadingTest, FindOpensOnTheFocusedPaneAndSearchesTheFormattedView) {
    form->meXML->setFocus();
    QTest::keyClick(form->meXML, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(Bar().Pane(), form->meXML);
    Bar().Edit()->setText("kullanici");
    EXPECT_EQ(Bar().MatchCount(), 5u);  // kullanici@, <Kullanici>, kullaniciadi, </Kullanici>, KullaniciListe
    QTest::keyClick(Bar().Edit(), Qt::Key_Escape);

    SetPaneBytes(*form->meGelen, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r>\xC4\xB0" "slem</r>");
    View().SetOn(true);
    EXPECT_TRUE(form->meGelen->Utf8());
    form->meGelen->setFocus();
    QTest::keyClick(form->meGelen, Qt::Key_F, Qt::ControlModifier);
    Bar().Edit()->setText("islem");
    EXPECT_EQ(Bar().MatchCount(), 1u);
    // The five-letter match covers six positions, because its first letter takes two bytes in
    // UTF-8.
    EXPECT_EQ(form->meGelen->textCursor().position() - form->meGelen->textCursor().anchor(), 6u);
}
