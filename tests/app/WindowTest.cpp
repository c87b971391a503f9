/*
 * Tests the main window that WindowFixture builds as form: its starting caption, size, panes and
 * focus, the Tab order, where each control docks at several window sizes, dragging the splitter
 * bar, and which key on which widget sends. SplitterDrag keeps the reply pane's width between
 * drags so each drag can check that nothing moved before release. A send is counted by the boxes
 * recorded in gShownBoxes.
 */
#include <QApplication>
#include <QTest>

#include "tests/support/WindowFixture.h"
#include "app/window/ShowReply.h"
#include "exchange/RequestTemplate.h"

class MainWindow : public WindowFixture {};

TEST_F(MainWindow, StartsWithItsCaptionTemplateAndEmptyLine) {
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Tessavo - XML Api Test"));
    EXPECT_EQ(form->size(), QSize(596, 389));
    EXPECT_EQ(form->btnGonder->text(), QString::fromUtf8("XML G\xC3\xB6nder"));
    EXPECT_EQ(PaneBytes(*form->meXML), RequestTemplate(TLoginSettings{}));
    EXPECT_EQ(PaneBytes(*form->meGelen), "\r\n");
    EXPECT_EQ(form->focusWidget(), form->btnGonder);
    // Neither default nor auto-default, so Enter in an editor never presses the button;
    // OnlyTheButtonSendsOnEnter relies on this.
    EXPECT_FALSE(form->btnGonder->isDefault());
    EXPECT_FALSE(form->btnGonder->autoDefault());
    for (TMemo* e : {form->meXML, form->meGelen}) {
        EXPECT_EQ(e->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        EXPECT_EQ(e->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        EXPECT_EQ(e->frameShadow(), QFrame::Sunken);
        EXPECT_FALSE(e->isReadOnly());
    }
}

TEST_F(MainWindow, TabGoesButtonRequestReplyAndBack) {
    form->activateWindow();
    // Focus and key clicks only reach the widgets once the window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    EXPECT_EQ(QApplication::focusWidget(), form->btnGonder);
    const QWidget* forward[] = {form->meXML, form->meGelen, form->btnGonder};
    for (const QWidget* next : forward) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next);
    }
    // Backtab from the button goes back one step, to the reply pane.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), form->meGelen);
}

// Expected results for a window of w by h: the button's left edge, the request pane's width and
// both panes' height.
struct GeometryCase {
    int w, h;
    int buttonLeft, requestWidth, paneHeight;
};

class WindowGeometry : public WindowFixture, public ::testing::WithParamInterface<GeometryCase> {};

TEST_P(WindowGeometry, DocksEveryControl) {
    const GeometryCase& c = GetParam();
    form->resize(c.w, c.h);
    // Lets the resize and the docking it triggers finish before the geometries are read.
    QApplication::processEvents();
    ASSERT_EQ(form->size(), QSize(c.w, c.h));
    EXPECT_EQ(form->Panel1->geometry(), QRect(0, c.h - 41, c.w, 41));
    EXPECT_EQ(form->btnGonder->geometry(), QRect(c.buttonLeft, 8, 110, 25));
    EXPECT_EQ(form->Panel2->geometry(), QRect(0, 0, c.w, c.h - 41));
    EXPECT_EQ(form->Panel3->geometry(), QRect(7, 7, c.requestWidth, c.paneHeight));
    EXPECT_EQ(form->Splitter1->geometry(), QRect(7 + c.requestWidth, 7, 3, c.paneHeight));
    EXPECT_EQ(form->Panel5->geometry(), QRect(c.w - 7 - 289, 7, 289, c.paneHeight));
    EXPECT_EQ(form->Panel4->geometry(), QRect(1, 1, c.requestWidth - 2, 27));
    EXPECT_EQ(form->meXML->geometry(), QRect(1, 28, c.requestWidth - 2, c.paneHeight - 29));
    EXPECT_EQ(form->Panel6->geometry(), QRect(1, 1, 287, 27));
    EXPECT_EQ(form->meGelen->geometry(), QRect(1, 28, 287, c.paneHeight - 29));
}

// For 596x389: the bottom panel takes 41, leaving 348; the panes get 348 - 14 = 334; the request
// pane gets 596 - 14 - 289 - 3 = 290; the button sits at (596 - 110) / 2 = 243, and odd remainders
// round up (597 gives 244).
INSTANTIATE_TEST_SUITE_P(Sizes, WindowGeometry,
                         ::testing::Values(GeometryCase{596, 389, 243, 290, 334},
                                           GeometryCase{597, 389, 244, 291, 334},
                                           GeometryCase{598, 390, 244, 292, 335},
                                           GeometryCase{800, 600, 345, 494, 545},
                                           GeometryCase{400, 300, 145, 94, 245},
                                           GeometryCase{1001, 200, 446, 695, 145}));

class SplitterDrag : public WindowFixture {
protected:
    // Presses on the bar, moves it by dx (negative: to the left) and then
    // releases it, or cancels first with Escape.
    void Drag(int dx, bool cancel = false) {
        QWidget* bar = form->Splitter1;
        const QPoint at(1, 100);
        QTest::mousePress(bar, Qt::LeftButton, {}, at);
        QTest::mouseMove(bar, at + QPoint(dx, 0));
        EXPECT_TRUE(form->Splitter1->Dragging());
        EXPECT_EQ(form->Panel5->width(), widthBefore) << "the panes change on release only";
        if (cancel) QTest::keyClick(form->meXML, Qt::Key_Escape);
        QTest::mouseRelease(bar, Qt::LeftButton, {}, at + QPoint(dx, 0));
        QApplication::processEvents();
        // Becomes the width the next Drag checks against while the bar is still held.
        widthBefore = form->Panel5->width();
    }
    int widthBefore = 289;
};

TEST_F(SplitterDrag, MovesCollapsesAndComesBack) {
    EXPECT_EQ(form->Splitter1->cursor().shape(), Qt::SplitHCursor);
    Drag(-100);
    // Moving left by 100 widens the reply pane from 289 to 389, and the request pane gets what
    // remains, 190.
    EXPECT_EQ(form->Panel5->width(), 389);
    EXPECT_EQ(form->Panel3->width(), 596 - 14 - 389 - 3);
    // A drag far past the left edge stops the reply pane at 563.
    Drag(-1000);
    EXPECT_EQ(form->Panel5->width(), 563);
    // Dragging back until only 30 would remain collapses the pane to 0, with the bar against the
    // right margin.
    Drag(563 - 30);
    EXPECT_EQ(form->Panel5->width(), 0);
    EXPECT_EQ(form->Splitter1->geometry().right(), 596 - 7 - 1);
    // A collapsed pane comes back at the width the drag gives it.
    Drag(-120);
    EXPECT_EQ(form->Panel5->width(), 120);
}

TEST_F(SplitterDrag, EscapeCancelsTheDrag) {
    Drag(-100, true);
    EXPECT_FALSE(form->Splitter1->Dragging());
    EXPECT_EQ(form->Panel5->width(), 289);
}

// The pane is 339 after this drag; a wider window keeps that width and gives all the growth to the
// request pane, 900 - 14 - 339 - 3 = 544.
TEST_F(SplitterDrag, TheReplyPaneKeepsItsWidthOnResize) {
    Drag(-50);
    form->resize(900, 389);
    QApplication::processEvents();
    EXPECT_EQ(form->Panel5->width(), 339);
    EXPECT_EQ(form->Panel3->width(), 900 - 14 - 339 - 3);
}

// Enter or Space on the button sends; Enter in an editor is a line break.
// Sending fails here (nothing listens), which shows a box.
TEST_F(MainWindow, OnlyTheButtonSendsOnEnter) {
    // widget 0 is the button, 1 the request pane, 2 the reply pane.
    const struct { int widget; Qt::Key key; bool sends; } cases[] = {
        {0, Qt::Key_Return, true}, {0, Qt::Key_Enter, true}, {0, Qt::Key_Space, true},
        {1, Qt::Key_Return, false}, {2, Qt::Key_Return, false},
    };
    for (const auto& c : cases) {
        QWidget* target = c.widget == 0 ? static_cast<QWidget*>(form->btnGonder)
                          : c.widget == 1 ? static_cast<QWidget*>(form->meXML)
                                          : static_cast<QWidget*>(form->meGelen);
        // Cleared so each case counts only the boxes its own key shows.
        gShownBoxes.clear();
        const ByteString xml = PaneBytes(*form->meXML), gelen = PaneBytes(*form->meGelen);
        QTest::keyClick(target, c.key);
        EXPECT_EQ(gShownBoxes.size(), c.sends ? 1u : 0u) << c.widget << " key " << c.key;
        if (!c.sends) {
            auto* editor = static_cast<TMemo*>(target);
            // A key that does not send adds a line break, two bytes, to the editor it was typed
            // in.
            EXPECT_EQ(PaneBytes(*editor).size(), (editor == form->meXML ? xml : gelen).size() + 2);
        }
    }
}
