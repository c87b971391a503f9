/*
 * Drives TMemo through key events, mouse, input-method, clipboard, wheel, accessibility and
 * context-menu events, then checks its bytes, anchor and caret, all counted as byte offsets. The
 * fixture shows a focused 300×200 memo before each test, Press delivers one key press straight to
 * it, and PointOf turns a byte offset into a viewport point for the mouse tests. By default the
 * pane holds ISO-8859-9 bytes, as these cases show: Unicode text that is typed, pasted or
 * committed is turned into bytes, a character with no byte becomes '?', and any line break becomes
 * CR LF. Later tests cover showing a reply in the pane, showing another document read-only, UTF-8
 * drawing, lines wider than an int of pixels, and the one command table that the menu, the key
 * handling and the shortcut claims all read.
 */
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "editor/view/Memo.h"
#include "app/window/ShowReply.h"

namespace {

// One key press to send. A key of 0 with some text delivers only that text, which is how the cases
// type characters that have no key of their own.
struct Key {
    int key;
    Qt::KeyboardModifiers mods = Qt::NoModifier;
    QString text = {};
};

// A shown editor wide enough for short lines.
class MemoTest : public ::testing::Test {
protected:
    void SetUp() override {
        memo.resize(300, 200);
        memo.show();
        memo.setFocus();
        // The window must be exposed before mouse points and painted positions mean anything.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&memo));
    }
    // sendEvent handles the press synchronously, so the memo's bytes and cursor can be checked on
    // the very next line.
    void Press(const Key& k) {
        QKeyEvent press(QEvent::KeyPress, k.key, k.mods, k.text);
        QApplication::sendEvent(&memo, &press);
    }
    // The y value adds 5 to land inside the line rather than on its top edge. Neither coordinate
    // allows for scrolling, so the result is only right while both scroll positions are zero.
    QPoint PointOf(size_t pos) {
        const size_t line = memo.Document().LineOf(pos);
        return QPoint(3 + static_cast<int>(memo.XOf(pos)),
                      1 + static_cast<int>(line) * QFontMetrics(memo.viewport()->font()).height() + 5);
    }
    TMemo memo;
};

const Qt::KeyboardModifiers kCtrl = Qt::ControlModifier, kShift = Qt::ShiftModifier;

}  // namespace

TEST_F(MemoTest, KeySequencesGiveBytesCaretAndSelection) {
    // Each case starts from text with a selection and presses keys in order. Offsets count bytes,
    // and a caret steps over CR LF as a whole. For example, in "up down keep the column" the caret
    // at 3 moves Down onto "ab" and stops at its end (8); the second Down restores column 3 on the
    // last line, at 10 + 3 = 13.
    const struct {
        const char* name;
        ByteString text;
        size_t anchor, caret;
        std::vector<Key> keys;
        ByteString bytes;
        size_t anchorAfter, caretAfter;
    } cases[] = {
        {"right", "ab cd\r\nef", 0, 0, {{Qt::Key_Right}}, "ab cd\r\nef", 1, 1},
        {"right over a line break", "ab cd\r\nef", 5, 5, {{Qt::Key_Right}}, "ab cd\r\nef", 7, 7},
        {"left over a line break", "ab cd\r\nef", 7, 7, {{Qt::Key_Left}}, "ab cd\r\nef", 5, 5},
        {"home end", "ab cd\r\nef", 3, 3, {{Qt::Key_End}, {Qt::Key_Down}, {Qt::Key_Home}}, "ab cd\r\nef", 7, 7},
        {"ctrl home end", "ab\r\ncd", 3, 3, {{Qt::Key_End, kCtrl}}, "ab\r\ncd", 6, 6},
        {"ctrl right by word", "ab cd\r\nef", 0, 0, {{Qt::Key_Right, kCtrl}}, "ab cd\r\nef", 3, 3},
        {"ctrl left by word", "ab cd\r\nef", 5, 5, {{Qt::Key_Left, kCtrl}}, "ab cd\r\nef", 3, 3},
        {"up down keep the column", "abcd\r\nab\r\nabcd", 3, 3, {{Qt::Key_Down}, {Qt::Key_Down}}, "abcd\r\nab\r\nabcd", 13, 13},
        {"shift end selects", "ab cd\r\nef", 1, 1, {{Qt::Key_End, kShift}}, "ab cd\r\nef", 1, 5},
        {"ctrl shift end", "ab\r\ncd", 0, 0, {{Qt::Key_End, kCtrl | kShift}}, "ab\r\ncd", 0, 6},
        {"shift ctrl left", "ab cd", 5, 5, {{Qt::Key_Left, kCtrl | kShift}}, "ab cd", 5, 3},
        {"left ends a selection at its start", "abcd", 1, 3, {{Qt::Key_Left}}, "abcd", 1, 1},
        {"ctrl a", "ab\r\ncd", 2, 2, {{Qt::Key_A, kCtrl}}, "ab\r\ncd", 0, 6},
        {"page down", "a\r\nb\r\nc", 0, 0, {{Qt::Key_PageDown}}, "a\r\nb\r\nc", 6, 6},
        {"backspace takes the whole break", "ab\r\ncd", 4, 4, {{Qt::Key_Backspace}}, "abcd", 2, 2},
        {"delete takes the whole break", "ab\r\ncd", 2, 2, {{Qt::Key_Delete}}, "abcd", 2, 2},
        {"ctrl backspace by word", "ab cd\r\nef", 5, 5, {{Qt::Key_Backspace, kCtrl}}, "ab \r\nef", 3, 3},
        {"ctrl delete by word", "ab cd", 0, 0, {{Qt::Key_Delete, kCtrl}}, "cd", 0, 0},
        {"delete a selection", "abcd", 1, 3, {{Qt::Key_Delete}}, "ad", 1, 1},
        {"enter is cr lf", "abcd", 2, 2, {{Qt::Key_Return}}, "ab\r\ncd", 4, 4},
        {"keypad enter too", "ab", 2, 2, {{Qt::Key_Enter, Qt::KeypadModifier}}, "ab\r\n", 4, 4},
        {"typing replaces the selection", "abcd", 1, 3, {{Qt::Key_X, {}, "x"}}, "axd", 2, 2},
        {"turkish letters and one iso-8859-9 lacks", "", 0, 0,
         {{0, {}, QString::fromUtf8("\xC5\x9F\xC4\xB1\xC4\x9E")}, {0, {}, QString::fromUtf8("\xE2\x82\xAC")}},
         "\xFE\xFD\xD0?", 4, 4},
        {"an emoji is one ?", "", 0, 0, {{0, {}, QString::fromUtf8("\xF0\x9F\x98\x80")}}, "?", 1, 1},
        {"shift delete cuts", "abcd", 0, 2, {{Qt::Key_Delete, kShift}, {Qt::Key_End}, {Qt::Key_Insert, kShift}}, "cdab", 4, 4},
        {"ctrl insert copies", "abcd", 0, 2, {{Qt::Key_Insert, kCtrl}, {Qt::Key_End}, {Qt::Key_V, kCtrl}}, "abcdab", 6, 6},
    };
    // SetBytes and SetSelection reset the memo for every case, so no state is carried over from
    // the previous case.
    for (const auto& c : cases) {
        memo.SetBytes(c.text);
        memo.SetSelection(c.anchor, c.caret);
        for (const Key& k : c.keys) Press(k);
        EXPECT_EQ(memo.Bytes(), c.bytes) << c.name;
        EXPECT_EQ(memo.textCursor().anchor(), c.anchorAfter) << c.name;
        EXPECT_EQ(memo.textCursor().position(), c.caretAfter) << c.name;
    }
}

// Typing, Enter, Backspace and Ctrl+V are all ignored while read-only, but Shift+End still selects
// and Ctrl+C still copies the whole line.
TEST_F(MemoTest, ReadOnlyMovesAndCopiesButKeepsTheText) {
    memo.SetBytes("abcd");
    memo.setReadOnly(true);
    for (const Key& k : std::vector<Key>{{Qt::Key_X, {}, "x"}, {Qt::Key_Return}, {Qt::Key_Backspace}, {Qt::Key_V, kCtrl}})
        Press(k);
    Press({Qt::Key_End, kShift});
    Press({Qt::Key_C, kCtrl});
    EXPECT_EQ(memo.Bytes(), "abcd");
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("abcd"));
}

TEST_F(MemoTest, TheClipboardCarriesUnicodeBothWays) {
    // These high bytes leave the pane as Unicode characters and CR LF leaves as a lone LF. On the
    // way back, CR LF, a lone CR, a lone LF and the character between c and d each become CR LF,
    // and a character with no byte becomes '?'.
    memo.SetBytes("\xF0\xFC\xFE\xDD\xFD\r\nx");
    Press({Qt::Key_A, kCtrl});
    Press({Qt::Key_C, kCtrl});
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromUtf8("\xC4\x9F\xC3\xBC\xC5\x9F\xC4\xB0\xC4\xB1\nx"));
    QApplication::clipboard()->setText(QString::fromUtf8("\xC4\x9E\xE2\x82\xAC\r\na\rb\nc\xE2\x80\xA8" "d"));
    Press({Qt::Key_V, kCtrl});
    EXPECT_EQ(memo.Bytes(), "\xD0?\r\na\r\nb\r\nc\r\nd");
}

// The typed "abc" forms one undo step, and the Left key ends that run, so "d" forms a second step;
// Ctrl+Y and Ctrl+Shift+Z both redo.
TEST_F(MemoTest, ATypingRunIsOneUndoStepAndBothRedoKeysWork) {
    memo.SetBytes("");
    QTest::keyClicks(&memo, "abc");
    Press({Qt::Key_Left});
    QTest::keyClicks(&memo, "d");
    EXPECT_EQ(memo.Bytes(), "abdc");
    Press({Qt::Key_Z, kCtrl});
    EXPECT_EQ(memo.Bytes(), "abc");
    Press({Qt::Key_Z, kCtrl});
    EXPECT_EQ(memo.Bytes(), "");
    Press({Qt::Key_Y, kCtrl});
    EXPECT_EQ(memo.Bytes(), "abc");
    Press({Qt::Key_Z, kCtrl | kShift});
    EXPECT_EQ(memo.Bytes(), "abdc");
}

TEST_F(MemoTest, AnInputMethodComposesThenCommits) {
    memo.SetBytes("ab");
    memo.SetSelection(1, 1);
    // Preedit text is only shown while composing and stays out of the bytes until it is committed.
    QInputMethodEvent preedit(QStringLiteral("s"), {});
    QApplication::sendEvent(&memo, &preedit);
    EXPECT_EQ(memo.Bytes(), "ab") << "composing text is not yet in the pane";
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf8("\xC5\x9F"));
    QApplication::sendEvent(&memo, &commit);
    EXPECT_EQ(memo.Bytes(), "a\xFE" "b");
    // Queries answer in Unicode characters: after the commit the caret sits after two characters,
    // which is also byte 2 here.
    EXPECT_EQ(memo.inputMethodQuery(Qt::ImSurroundingText).toString(), QString::fromUtf8("a\xC5\x9F" "b"));
    EXPECT_EQ(memo.inputMethodQuery(Qt::ImCursorPosition).toInt(), 2);
}

TEST_F(MemoTest, MouseClickDragDoubleClickAndShiftClick) {
    memo.SetBytes("alpha beta\r\ngamma");
    // The clicks build on each other. A click at 2 leaves no selection, a Shift-click extends it
    // to 14 across the break, a drag from 1 to 8 replaces it, and a double-click at 7 selects the
    // word "beta", bytes 6 to 10.
    QTest::mouseClick(memo.viewport(), Qt::LeftButton, {}, PointOf(2));
    EXPECT_EQ(memo.textCursor().position(), 2u);
    EXPECT_FALSE(memo.textCursor().hasSelection());
    QTest::mouseClick(memo.viewport(), Qt::LeftButton, kShift, PointOf(14));
    EXPECT_EQ(memo.textCursor().anchor(), 2u);
    EXPECT_EQ(memo.textCursor().position(), 14u);
    QTest::mousePress(memo.viewport(), Qt::LeftButton, {}, PointOf(1));
    QTest::mouseMove(memo.viewport(), PointOf(8));
    QTest::mouseRelease(memo.viewport(), Qt::LeftButton, {}, PointOf(8));
    EXPECT_EQ(memo.textCursor().anchor(), 1u);
    EXPECT_EQ(memo.textCursor().position(), 8u);
    QTest::mouseDClick(memo.viewport(), Qt::LeftButton, {}, PointOf(7));
    EXPECT_EQ(memo.textCursor().anchor(), 6u);
    EXPECT_EQ(memo.textCursor().position(), 10u);
}

TEST_F(MemoTest, TheCaretLineAndColumnAreSignalled) {
    memo.SetBytes("ab\r\ncde");
    QSignalSpy spy(&memo, &TMemo::CaretMoved);
    memo.SetSelection(6, 6);
    ASSERT_FALSE(spy.isEmpty());
    EXPECT_EQ(spy.last().at(0).toLongLong(), 1);
    EXPECT_EQ(spy.last().at(1).toLongLong(), 2);
}

TEST_F(MemoTest, TheContextMenuSpeaksTurkish) {
    memo.SetBytes("ab");
    QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(5, 5), memo.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(memo.viewport(), &e);
    // The menu is found as a child QMenu of the memo and is closed afterwards, so it does not stay
    // open past the test.
    QMenu* menu = memo.findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    for (QAction* a : menu->actions())
        if (!a->isSeparator()) texts << a->text();
    EXPECT_EQ(texts, QStringList({QStringLiteral("Geri al"), QStringLiteral("Yinele"), QStringLiteral("Kes"),
                                  QStringLiteral("Kopyala"), QString::fromUtf8("Yap\xC4\xB1\xC5\x9Ft\xC4\xB1r"),
                                  QStringLiteral("Sil"), QString::fromUtf8("T\xC3\xBCm\xC3\xBCn\xC3\xBC se\xC3\xA7")}));
    menu->close();
}

TEST_F(MemoTest, ScreenReadersSeeNameTextCaretAndSelection) {
    memo.setAccessibleName(QStringLiteral("Gelen Data"));
    memo.SetBytes("ab\r\n\xFE" "c");
    memo.SetSelection(1, 5);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&memo);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Gelen Data"));
    QAccessibleTextInterface* t = a->textInterface();
    ASSERT_NE(t, nullptr);
    // The accessible text has one character per byte here, CR and LF each counting as one, so 6
    // bytes give 6 characters; the line at offset 5 starts at 4.
    EXPECT_EQ(t->characterCount(), 6);
    EXPECT_EQ(t->text(0, 6), QString::fromUtf8("ab\r\n\xC5\x9F" "c"));
    EXPECT_EQ(t->cursorPosition(), 5);
    int s = 0, e = 0;
    t->selection(0, &s, &e);
    EXPECT_EQ(s, 1);
    EXPECT_EQ(e, 5);
    EXPECT_EQ(t->textAtOffset(5, QAccessible::LineBoundary, &s, &e), QString::fromUtf8("\xC5\x9F" "c"));
    EXPECT_EQ(s, 4);
}

TEST_F(MemoTest, ZoomKeysAndWheel) {
    memo.SetBytes("abc");
    Press({Qt::Key_Plus, kCtrl});
    Press({Qt::Key_Plus, kCtrl});
    // Each Ctrl+Plus adds one step, Ctrl+Minus takes one away and Ctrl+0 returns to zero. One
    // Ctrl+wheel notch up (delta 120) then adds a step again.
    EXPECT_EQ(memo.ZoomSteps(), 2);
    Press({Qt::Key_Minus, kCtrl});
    EXPECT_EQ(memo.ZoomSteps(), 1);
    Press({Qt::Key_0, kCtrl});
    EXPECT_EQ(memo.ZoomSteps(), 0);
    QWheelEvent wheel(QPointF(5, 5), memo.mapToGlobal(QPointF(5, 5)), {}, QPoint(0, 120), Qt::NoButton, kCtrl,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(memo.viewport(), &wheel);
    EXPECT_EQ(memo.ZoomSteps(), 1);
}

TEST_F(MemoTest, WheelScrollsDownAndShiftWheelSideways) {
    ByteString text;
    // 100 lines of 300 'w' are far wider than the 300-pixel pane, so both scroll bars have room to
    // move.
    for (int i = 0; i < 100; ++i) text += std::string(300, 'w') + "\r\n";
    memo.SetBytes(text);
    QWheelEvent down(QPointF(5, 5), memo.mapToGlobal(QPointF(5, 5)), {}, QPoint(0, -120), Qt::NoButton, {},
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(memo.viewport(), &down);
    // One notch down scrolls by the system's wheelScrollLines lines, and the same notch with Shift
    // held scrolls sideways instead.
    EXPECT_EQ(memo.FirstVisibleLine(), static_cast<size_t>(QApplication::wheelScrollLines()));
    QWheelEvent side(QPointF(5, 5), memo.mapToGlobal(QPointF(5, 5)), {}, QPoint(0, -120), Qt::NoButton, kShift,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(memo.viewport(), &side);
    EXPECT_GT(memo.HorizontalOffset(), 0);
}

// Showing a reply in the pane itself.
TEST_F(MemoTest, AnEqualReplyWithAZeroKeepsTheSelection) {
    // The reply equals the pane's bytes once its lone LF becomes CR LF, even past the zero, so the
    // pane, its selection and its caret stay as they are. The second reply differs, so the pane
    // takes the reply up to its first zero, "one\r\ntwo", and the caret goes to 0.
    const ByteString text("one\r\ntwo\0three", 14);
    memo.SetBytes(text);
    memo.SetSelection(2, 6);
    ShowReply(memo, ByteString("one\ntwo\0three", 13));
    EXPECT_EQ(memo.Bytes(), text);
    EXPECT_EQ(memo.textCursor().anchor(), 2u);
    EXPECT_EQ(memo.textCursor().position(), 6u);
    ShowReply(memo, ByteString("one\ntwo\0four", 12));
    EXPECT_EQ(memo.Bytes(), "one\r\ntwo");
    EXPECT_EQ(memo.textCursor().position(), 0u);
}

// The hooks the formatted view and find build on.
TEST_F(MemoTest, AnotherDocumentIsShownReadOnlyAndThePaneComesBackAsItWas) {
    memo.SetBytes("own\r\ntext");
    memo.SetSelection(1, 3);
    auto formatted = std::make_shared<TMemoDocument>();
    formatted->SetText("<a>\r\n  <b/>\r\n</a>");
    // The shared document is shown read-only with its caret at 0. Typed text is dropped but Down
    // still moves, and ShowOwn brings back the pane's own bytes and selection.
    memo.ShowOther(formatted);
    EXPECT_TRUE(memo.ShowingOther());
    EXPECT_EQ(memo.textCursor().position(), 0u);
    Press({Qt::Key_X, {}, "x"});
    Press({Qt::Key_Down});
    EXPECT_EQ(formatted->Bytes(), "<a>\r\n  <b/>\r\n</a>") << "the shown copy takes no edits";
    EXPECT_EQ(memo.CaretLine(), 1u);
    memo.ShowOwn();
    EXPECT_FALSE(memo.ShowingOther());
    EXPECT_EQ(memo.Bytes(), "own\r\ntext");
    EXPECT_EQ(memo.textCursor().anchor(), 1u);
    EXPECT_EQ(memo.textCursor().position(), 3u);
    memo.SetRuns({{0, 3, Qt::red, QColor()}, {5, 4, QColor(), Qt::yellow}});
    EXPECT_EQ(memo.Runs().size(), 2u);
    // repaint paints synchronously, so the runs are drawn over the text and the selection inside
    // the test.
    memo.viewport()->repaint();  // runs over the text and the selection paint without fault
}

TEST_F(MemoTest, Utf8DrawingMovesByCharacter) {
    memo.SetBytes("a\xC5\x9F" "b");  // a, s cedilla in UTF-8, b
    memo.SetUtf8(true);
    memo.SetSelection(1, 1);
    // In UTF-8 the two-byte character is one step: Right goes from 1 to 3, the column counts
    // characters (2), and Backspace removes both bytes. Without UTF-8, each byte is one character.
    Press({Qt::Key_Right});
    EXPECT_EQ(memo.textCursor().position(), 3u);
    EXPECT_EQ(memo.CaretColumn(), 2u);
    Press({Qt::Key_Backspace});
    EXPECT_EQ(memo.Bytes(), "ab");
    memo.SetUtf8(false);
    memo.SetBytes("a\xC5\x9F" "b");
    memo.SetSelection(1, 1);
    Press({Qt::Key_Right});
    EXPECT_EQ(memo.textCursor().position(), 2u) << "ISO-8859-9: one byte, one character";
}

// A line wider than an int of pixels: the bar counts in larger steps and the
// offset itself stays exact.
TEST_F(MemoTest, ALineWiderThanAnIntOfPixelsScrollsToItsEnd) {
    // A 40-step zoom widens each glyph, so fewer bytes reach the limit. The byte count is chosen
    // so the line is about 1.25 × INT32_MAX pixels wide; for example, an advance of 50 pixels
    // gives about 53.7 million bytes.
    memo.Zoom(40);
    const double advance = QFontMetricsF(memo.viewport()->font()).horizontalAdvance(QLatin1Char('x'));
    const size_t bytes = static_cast<size_t>(double(INT32_MAX) / advance * 1.25);
    memo.SetBytes(ByteString(bytes, 'x'));
    Press({Qt::Key_End, kCtrl});
    // The scroll bar's int range cannot hold the offset, so it counts in steps of HorizontalScale
    // while HorizontalOffset holds the exact 64-bit pixel offset.
    EXPECT_GT(memo.HorizontalScale(), 1);
    EXPECT_GT(memo.HorizontalOffset(), int64_t(INT32_MAX));
    EXPECT_EQ(memo.textCursor().position(), bytes);
    QScrollBar* bar = memo.horizontalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_LE(memo.XOf(bytes) - memo.HorizontalOffset(), memo.viewport()->width()) << "the caret is in view";
    Press({Qt::Key_Home, kCtrl});
    EXPECT_EQ(memo.HorizontalOffset(), 0);
}

// The context menu, the key handling and the shortcut claims read one
// table: each entry's shown key runs it, and the menu's layout is the
// table's.
TEST_F(MemoTest, TheContextMenuShowsEachEntrysKeyAndItsSeparators) {
    memo.SetBytes("ab");
    memo.SetSelection(0, 2);
    // ContextMenu hands over a menu that the test owns. Its layout, with separators shown as "|",
    // must match the order of the command table.
    std::unique_ptr<QMenu> menu(memo.ContextMenu());
    QStringList shown;
    for (QAction* a : menu->actions()) shown << (a->isSeparator() ? QStringLiteral("|") : a->shortcut().toString());
    EXPECT_EQ(shown, QStringList({"Ctrl+Z", "Ctrl+Y", "|", "Ctrl+X", "Ctrl+C", "Ctrl+V", "Del", "|", "Ctrl+A"}));
    // The menu's Sil deletes the selection, as its key does.
    for (QAction* a : menu->actions())
        if (a->text() == QStringLiteral("Sil")) a->trigger();
    EXPECT_EQ(memo.Bytes(), "");
}

TEST_F(MemoTest, TheEditorClaimsTheKeysOfItsTableAndNoOthers) {
    // Each key of each command is tried three ways: on its own, with its Either modifiers, and
    // with Meta added. Every form must be claimed and must map back to this same entry, so extra
    // modifiers never change which command a key runs.
    for (const TMemoCommand& c : TMemo::Commands())
        for (const TMemoKey& k : c.Keys) {
            for (Qt::KeyboardModifiers extra : {Qt::KeyboardModifiers(), k.Either, Qt::KeyboardModifiers(Qt::MetaModifier)}) {
                QKeyEvent e(QEvent::ShortcutOverride, k.Key, k.Held | extra);
                EXPECT_TRUE(TMemo::ClaimsKey(e)) << QKeySequence(QKeyCombination(k.Held | extra, k.Key)).toString().toStdString();
                EXPECT_EQ(TMemo::CommandFor(e), &c) << "keys of two entries overlap";
            }
        }
    // The window's commands keep their keys in the panes: Send, find,
    // XPath, checks, files, the formatted view, history, Escape.
    const QKeyCombination windows[] = {
        kCtrl | Qt::Key_Return, kCtrl | Qt::Key_Enter, kCtrl | Qt::Key_F,          QKeyCombination(Qt::Key_F3),
        kShift | Qt::Key_F3,    kCtrl | Qt::Key_J,      kCtrl | Qt::Key_K,          kCtrl | Qt::Key_G,
        kCtrl | Qt::Key_O,      kCtrl | kShift | Qt::Key_S, kCtrl | kShift | Qt::Key_F, kCtrl | Qt::Key_H,
        kCtrl | Qt::Key_I,      kCtrl | Qt::Key_S,      kCtrl | Qt::Key_L,          QKeyCombination(Qt::Key_Escape),
        QKeyCombination(Qt::Key_Tab),
    };
    // These keys belong to the window's commands, and Tab moves the focus, so the editor must
    // leave each of them unclaimed.
    for (QKeyCombination w : windows) {
        QKeyEvent e(QEvent::ShortcutOverride, w.key(), w.keyboardModifiers());
        EXPECT_FALSE(TMemo::ClaimsKey(e)) << QKeySequence(w).toString().toStdString();
    }
}

TEST_F(MemoTest, ModifiersAKeyIgnoresOrNeeds) {
    // Shift does not change a Ctrl clipboard key; Alt keeps it from running.
    memo.SetBytes("abc");
    Press({Qt::Key_A, kCtrl | kShift});
    EXPECT_EQ(memo.textCursor().anchor(), 0u);
    EXPECT_EQ(memo.textCursor().position(), 3u);
    memo.SetSelection(3, 3);
    // Alt added to Ctrl+A keeps it from running, so the empty selection set just before stays
    // empty.
    Press({Qt::Key_A, kCtrl | Qt::AltModifier});
    EXPECT_FALSE(memo.textCursor().hasSelection());
    // Shift+Enter breaks the line as Enter does; Ctrl+Enter is left alone.
    Press({Qt::Key_Return, kShift});
    // Ctrl+Enter is left to the window and adds no break; only the Shift+Enter break is in the
    // bytes.
    Press({Qt::Key_Return, kCtrl});
    EXPECT_EQ(memo.Bytes(), "abc\r\n");
    // Ctrl+Shift+Z redoes, Ctrl+Z undoes.
    Press({Qt::Key_Z, kCtrl});
    EXPECT_EQ(memo.Bytes(), "abc");
    Press({Qt::Key_Z, kCtrl | kShift});
    EXPECT_EQ(memo.Bytes(), "abc\r\n");
}
