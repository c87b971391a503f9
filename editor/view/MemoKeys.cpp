// The panes' editor: the text and selection, caret movement, editing with
// undo, the clipboard, and its commands: the table of their keys, which the
// key handling, the context menu and the shortcut claims read.
#include "editor/view/Memo.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "editor/view/Charset.h"
#include "editor/view/MemoAccessible.h"
#include "editor/view/MemoInternal.h"

using namespace MemoInternal;

// --- text and selection

void TMemo::WillChange(bool own) {
    // AboutToChange is sent for any change; OwnTextAboutToChange only when the memo's own document
    // changes, and editing callers pass !FOther so edits to a shown other document do not raise
    // it.
    emit AboutToChange();
    if (own) emit OwnTextAboutToChange();
}

// Replaces the own document's text; the view is refreshed only if the own document is on screen,
// otherwise ShowOwn's TextReplaced does it later.
void TMemo::SetBytes(ByteString bytes) {
    WillChange(true);
    FOwn.SetText(std::move(bytes));
    if (!FOther) TextReplaced();
}

void TMemo::AdoptDocument(TMemoDocument&& document) {
    WillChange(true);
    FOwn = std::move(document);
    // The adopted document's selection is dropped, leaving the caret at 0.
    FOwn.Select(0, 0);
    if (!FOther) TextReplaced();
}

// Converts through PaneTextToBytes and inserts over the selection as a non-typing edit, through
// the same permission check as paste.
void TMemo::insertPlainText(const QString& text) { Insert(PaneTextToBytes(text), false); }

// Resets every piece of view state bound to the old text: layout checkpoints, scroll to top-left,
// the remembered column for Up and Down, and the longest line that sets the horizontal range.
// Screen readers get an update at offset 0 with empty old and new text, not a copy of the
// document.
void TMemo::TextReplaced() {
    FCheckpoints.clear();
    FCheckRevision = Shown().Revision();
    Shown().TakeEditLow();
    FLongestLine = Shown().Lines().LongestLine(Shown().Length());
    FWidestSeen = 0;
    FFirstLine = 0;
    FXOffset = 0;
    FDesiredX = -1;
    UpdateScrollBars();
    CaretChanged();
    viewport()->update();
    emit TextChanged();
    if (QAccessible::isActive()) {
        QAccessibleTextUpdateEvent u(this, 0, QString(), QString());
        QAccessible::updateAccessibility(&u);
    }
}

void TMemo::Edited() {
    const TMemoDocument& d = Shown();
    const size_t line = d.LineOf(d.Caret());
    // Only the caret's line is measured, so FLongestLine can only grow here; after deletions the
    // horizontal range may stay wider than the text until TextReplaced recounts it.
    FLongestLine = std::max(FLongestLine, d.LineEnd(line) - d.LineStart(line));
    UpdateScrollBars();
    EnsureCaretVisible();
    CaretChanged();
    viewport()->update();
    emit TextChanged();
}

TMemoCursor TMemo::textCursor() const noexcept { return {Shown().Anchor(), Shown().Caret()}; }

// Forgets FDesiredX, so the next Up or Down starts from the new caret's own x.
void TMemo::SetSelection(size_t anchor, size_t caret) {
    Shown().CloseTyping();
    Shown().Select(anchor, caret);
    FDesiredX = -1;
    EnsureCaretVisible();
    CaretChanged();
    UpdatePrimarySelection();
    viewport()->update();
}

// Maps Qt's cursor moves onto the memo's own; KeepAnchor extends the selection, and operations not
// listed are ignored.
void TMemo::moveCursor(QTextCursor::MoveOperation op, QTextCursor::MoveMode mode) {
    const bool extend = mode == QTextCursor::KeepAnchor;
    switch (op) {
    case QTextCursor::Start: MoveTo(0, extend); break;
    case QTextCursor::End: MoveTo(Shown().Length(), extend); break;
    case QTextCursor::StartOfLine: MoveTo(Shown().LineStart(CaretLine()), extend); break;
    case QTextCursor::EndOfLine: MoveTo(Shown().LineEnd(CaretLine()), extend); break;
    case QTextCursor::Left: MoveTo(PrevChar(Shown().Caret()), extend); break;
    case QTextCursor::Right: MoveTo(NextChar(Shown().Caret()), extend); break;
    case QTextCursor::Up: MoveLines(-1, extend); break;
    case QTextCursor::Down: MoveLines(1, extend); break;
    default: break;
    }
}

size_t TMemo::CaretLine() const noexcept { return Shown().LineOf(Shown().Caret()); }

// Without UTF-8 the column is the byte distance from the line start. With UTF-8 every byte that is
// not a continuation byte (10xxxxxx) counts once, so a caret after C3 A9 is column 1.
size_t TMemo::CaretColumn() const noexcept {
    const size_t caret = Shown().Caret();
    const size_t start = Shown().LineStart(CaretLine());
    if (!FUtf8) return caret - start;
    size_t col = 0;
    for (size_t i = start; i < caret; ++i)
        if ((static_cast<unsigned char>(Shown().Text().At(i)) & 0xC0) != 0x80) ++col;
    return col;
}

void TMemo::setReadOnly(bool readOnly) {
    FReadOnly = readOnly;
    // Input methods are switched off too, so no composition can start in a read-only pane.
    setAttribute(Qt::WA_InputMethodEnabled, !readOnly);
}

void TMemo::SetUtf8(bool utf8) {
    if (FUtf8 == utf8) return;
    FUtf8 = utf8;
    // The byte-to-x mapping depends on the encoding, so the cached checkpoints and widest line
    // seen are discarded.
    FCheckpoints.clear();
    FWidestSeen = 0;
    UpdateScrollBars();
    viewport()->update();
}

void TMemo::SetXmlColouring(bool on) {
    if (FXmlColouring == on) return;
    FXmlColouring = on;
    if (!on) {
        // What it kept goes: a large reply's checkpoints are made again.
        FXmlIdle.stop();
        FXmlOwn = TXmlCheckpoints();
        FXmlOther = TXmlCheckpoints();
        // Swapping with an empty vector releases the spans' capacity, which clear() would keep.
        std::vector<TXmlSpan>().swap(FXmlSpans);
    }
    viewport()->update();
}

void TMemo::SetTagMatching(bool on) {
    if (FTagMatching == on) return;
    FTagMatching = on;
    // kNone matches no caret, which forces CaretTagMatch to search again.
    FMatchCaret = kNone;
    viewport()->update();
}

const TXmlMatch& TMemo::CaretTagMatch() {
    TMemoDocument& d = Shown();
    // The cached match stays valid while caret, text identity and revision are all unchanged; any
    // of them moving triggers a new search.
    if (FMatchCaret == d.Caret() && FMatchTextId == d.TextId() && FMatchRevision == d.Revision()) return FMatch;
    TXmlCheckpoints& cp = XmlCheckpoints();
    // The XML checkpoints are brought up to date with the document before the search reads them.
    cp.Follow(d);
    // The search reads at most kXmlMatchBudget (512 KiB) bytes on the window's thread.
    FMatch = XmlMatchTag(TXmlText::Of(d.Text()), cp, d.Caret(), {kXmlMatchBudget, nullptr});
    FMatchCaret = d.Caret();
    FMatchTextId = d.TextId();
    FMatchRevision = d.Revision();
    return FMatch;
}

void TMemo::SetRuns(std::vector<TMemoRun> runs) {
    FRuns = std::move(runs);
    viewport()->update();
}

void TMemo::ShowOther(std::shared_ptr<TMemoDocument> other) {
    emit AboutToChange();
    // The own document's scroll position is saved only when leaving it, so showing a second other
    // document keeps the first saved position.
    if (!FOther) {
        FOwnFirstLine = FFirstLine;
        FOwnXOffset = FXOffset;
    }
    FOther = std::move(other);
    // Passing null is the same as returning to the own document.
    if (!FOther) {
        ShowOwn();
        return;
    }
    TextReplaced();
}

void TMemo::ShowOwn() {
    if (!FOther) return;
    emit AboutToChange();
    FOther.reset();
    // TextReplaced resets the scroll, so the saved position is copied first and restored after it.
    const size_t first = FOwnFirstLine;
    const int64_t x = FOwnXOffset;
    TextReplaced();
    // Clamped to the last line, since the own text may have shrunk while it was hidden.
    FFirstLine = std::min(first, FOwn.Lines().LineCount() - 1);
    FXOffset = x;
    UpdateScrollBars();
    viewport()->update();
}

// --- movement

size_t TMemo::NextChar(size_t pos) const {
    const TMemoBuffer& t = Shown().Text();
    const size_t len = t.Length();
    if (pos >= len) return len;
    // CRLF is one step; at or past the end the result is the length.
    if (t.At(pos) == '\r' && pos + 1 < len && t.At(pos + 1) == '\n') return pos + 2;
    if (FUtf8) {
        // In UTF-8 mode the step is the length DecodeUtf8At reports for the sequence at pos.
        size_t n = 1;
        DecodeUtf8At(t, pos, &n);
        return pos + n;
    }
    return pos + 1;
}

size_t TMemo::PrevChar(size_t pos) const {
    const TMemoBuffer& t = Shown().Text();
    if (pos == 0) return 0;
    // A CRLF is stepped back over as a whole.
    if (pos >= 2 && t.At(pos - 1) == '\n' && t.At(pos - 2) == '\r') return pos - 2;
    --pos;
    if (FUtf8) {
        // Backs over up to three continuation bytes to the lead byte: after E2 82 AC the step
        // lands on E2, three bytes back.
        for (int i = 0; i < 3 && pos > 0 && (static_cast<unsigned char>(t.At(pos)) & 0xC0) == 0x80; ++i) --pos;
        size_t n = 1;
        DecodeUtf8At(t, pos, &n);
        (void)n;
    }
    return pos;
}

// Skips the run of bytes of the caret's class, then any spaces after it: in "foo  bar" from 0 the
// caret goes to 5. A line-break byte is a single step, with CRLF kept together.
size_t TMemo::NextWord(size_t pos) const {
    const TMemoBuffer& t = Shown().Text();
    const size_t len = t.Length();
    if (pos >= len) return len;
    const TByteClass c = ByteClassOf(t.At(pos));
    if (c == TByteClass::Break) return NextChar(pos);
    while (pos < len && ByteClassOf(t.At(pos)) == c) ++pos;
    while (pos < len && ByteClassOf(t.At(pos)) == TByteClass::Space) ++pos;
    return pos;
}

// Skips spaces first, then the run before them: in "foo  bar" from 8 the caret goes to 5, and from
// 5 it goes to 0.
size_t TMemo::PrevWord(size_t pos) const {
    const TMemoBuffer& t = Shown().Text();
    if (pos == 0) return 0;
    while (pos > 0 && ByteClassOf(t.At(pos - 1)) == TByteClass::Space) --pos;
    if (pos == 0) return 0;
    const TByteClass c = ByteClassOf(t.At(pos - 1));
    if (c == TByteClass::Break) return PrevChar(pos);
    while (pos > 0 && ByteClassOf(t.At(pos - 1)) == c) --pos;
    return pos;
}

void TMemo::MoveTo(size_t pos, bool extend) {
    TMemoDocument& d = Shown();
    d.CloseTyping();
    // Extending keeps the anchor; otherwise the selection collapses onto pos.
    d.Select(extend ? d.Anchor() : pos, pos);
    EnsureCaretVisible();
    CaretChanged();
    // The primary selection is taken only when the move leaves a selection.
    if (extend) UpdatePrimarySelection();
    viewport()->update();
}

void TMemo::MoveLines(int64_t lines, bool extend) {
    TMemoDocument& d = Shown();
    // A remembered x is reused across repeated vertical moves, so passing a short line does not
    // lose the column.
    const int64_t x = FDesiredX >= 0 ? FDesiredX : XIn(d.LineStart(CaretLine()), d.LineEnd(CaretLine()), d.Caret());
    const int64_t last = static_cast<int64_t>(d.Lines().LineCount()) - 1;
    const int64_t from = static_cast<int64_t>(CaretLine());
    const int64_t to = std::clamp<int64_t>(from + lines, 0, last);
    size_t pos;
    // Moving up from the first line goes to the document's start, and moving down from the last
    // line goes to its end.
    if (to == from && lines < 0) pos = 0;
    else if (to == from && lines > 0) pos = d.Length();
    else pos = PosAtX(d.LineStart(static_cast<size_t>(to)), d.LineEnd(static_cast<size_t>(to)), x);
    d.CloseTyping();
    d.Select(extend ? d.Anchor() : pos, pos);
    EnsureCaretVisible();
    CaretChanged(true);
    // Stored after the move, so the next Up or Down reuses the x of the first line left.
    FDesiredX = x;
    if (extend) UpdatePrimarySelection();
}

// --- editing

void TMemo::Insert(const ByteString& bytes, bool typing) {
    if (!EditAllowed()) return;
    TMemoDocument& d = Shown();
    const size_t pos = d.SelectionStart();
    // The removed text is read before the edit and only while accessibility is active, since
    // building it costs a copy of the range.
    const QString removed = QAccessible::isActive() ? DisplayText(pos, d.SelectionEnd()) : QString();
    WillChange(!FOther);
    d.ReplaceSelection(bytes, typing);
    Edited();
    // Reports the change as offset, removed text and inserted text, the inserted range running
    // from pos for the byte count inserted.
    NotifyAccessible(pos, removed, QAccessible::isActive() ? DisplayText(pos, pos + bytes.size()) : QString());
}

void TMemo::DeleteRange(size_t from, size_t to) {
    // An empty or reversed range returns before the permission check, so it shows no read-only
    // note.
    if (to <= from || !EditAllowed()) return;
    TMemoDocument& d = Shown();
    const QString removed = QAccessible::isActive() ? DisplayText(from, to) : QString();
    WillChange(!FOther);
    d.Replace(from, to - from, ByteString());
    Edited();
    NotifyAccessible(from, removed, QString());
}

void TMemo::undo() {
    if (!EditAllowed() || !Shown().CanUndo()) return;
    WillChange(!FOther);
    Shown().Undo();
    Edited();
}

void TMemo::redo() {
    if (!EditAllowed() || !Shown().CanRedo()) return;
    WillChange(!FOther);
    Shown().Redo();
    Edited();
}

bool TMemo::EditAllowed() {
    // On refusal EditRefused is always emitted; the note is shown under the caret only when the
    // pane is read-only and a note is set.
    if (Editable()) return true;
    if (FReadOnly && !FReadOnlyNote.isEmpty()) {
        const QRect caret = inputMethodQuery(Qt::ImCursorRectangle).toRect();
        QToolTip::showText(mapToGlobal(caret.bottomLeft()), FReadOnlyNote, this);
    }
    emit EditRefused();
    return false;
}

void TMemo::copy() {
    const TMemoDocument& d = Shown();
    if (!d.HasSelection()) return;
    // Only the selected range is copied; an empty selection leaves the clipboard as it was.
    QApplication::clipboard()->setText(DisplayText(d.SelectionStart(), d.SelectionEnd()), QClipboard::Clipboard);
}

void TMemo::cut() {
    // The selection is checked before permission, so cut with nothing selected is silent even in a
    // read-only pane.
    if (!Shown().HasSelection() || !EditAllowed()) return;
    copy();
    deleteSelection();
}

void TMemo::paste() {
    if (!EditAllowed()) return;
    const QString text = QApplication::clipboard()->text(QClipboard::Clipboard);
    // An empty clipboard ends the paste after the permission check, so it makes no undo step.
    if (text.isEmpty()) return;
    Insert(PaneTextToBytes(text), false);
}

// Unlike SetSelection, this does not scroll to the caret.
void TMemo::selectAll() {
    TMemoDocument& d = Shown();
    d.CloseTyping();
    d.Select(0, d.Length());
    CaretChanged();
    UpdatePrimarySelection();
    viewport()->update();
}

void TMemo::deleteSelection() {
    const TMemoDocument& d = Shown();
    DeleteRange(d.SelectionStart(), d.SelectionEnd());
}

void TMemo::SelectWordAt(size_t pos) {
    const TMemoBuffer& t = Shown().Text();
    const size_t len = t.Length();
    // At the end or on a line-break byte, the run just before pos is taken if it is not a break;
    // otherwise the selection collapses at pos. In "ab\r\n", pos 2 selects 0 to 2.
    if (pos >= len || ByteClassOf(t.At(pos)) == TByteClass::Break) {
        if (pos > 0 && ByteClassOf(t.At(pos - 1)) != TByteClass::Break) --pos;
        else {
            Shown().Select(pos, pos);
            return;
        }
    }
    const TByteClass c = ByteClassOf(t.At(pos));
    size_t a = pos, b = pos;
    while (a > 0 && ByteClassOf(t.At(a - 1)) == c) --a;
    while (b < len && ByteClassOf(t.At(b)) == c) ++b;
    Shown().Select(a, b);
}

void TMemo::UpdatePrimarySelection() {
    QClipboard* cb = QApplication::clipboard();
    const TMemoDocument& d = Shown();
    if (!cb->supportsSelection() || !d.HasSelection()) return;
    // Capped: the primary selection is taken on every drag step.
    const size_t end = std::min(d.SelectionEnd(), d.SelectionStart() + (size_t(64) << 20));
    cb->setText(DisplayText(d.SelectionStart(), end), QClipboard::Selection);
}

QString TMemo::DisplayText(size_t from, size_t to) const {
    const ByteString b = Shown().Text().Range(from, to - from);
    // In UTF-8 mode CRLF becomes LF; otherwise BytesToPaneText converts the bytes.
    if (FUtf8) return QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return BytesToPaneText(b.data(), b.size());
}

// --- keys and commands

bool TMemoKey::Matches(int key, Qt::KeyboardModifiers modifiers) const noexcept {
    if (key != Key) return false;
    // Meta, Keypad and GroupSwitch never count. After removing the entry's Either modifiers, the
    // rest must equal Held exactly, so {Y, Ctrl, Shift} matches Ctrl+Y and Ctrl+Shift+Y but not
    // Ctrl+Alt+Y.
    const Qt::KeyboardModifiers counted =
        modifiers & ~(Qt::MetaModifier | Qt::KeypadModifier | Qt::GroupSwitchModifier);
    return (counted & ~Either) == Held;
}

// Each entry holds menu text (null for key-only commands), a menu group, its keys, the action and
// an enable test; the table is built once per process. Order settles overlaps. Ctrl+Shift+Z fails
// undo's {Z, Ctrl} because Shift is not in Either, and so reaches redo. Shift+Delete is cut, plain
// Delete is Sil, and Ctrl+Delete falls through both to the word delete near the end.
const std::vector<TMemoCommand>& TMemo::Commands() {
    constexpr Qt::KeyboardModifiers kNone = Qt::NoModifier, kShift = Qt::ShiftModifier, kCtrl = Qt::ControlModifier,
                                    kAlt = Qt::AltModifier, kCtrlShift = kCtrl | kShift;
    using M = const TMemo&;
    // Clipboard, undo and selection are bound alike on every platform; the
    // movements take Shift to extend the selection and Ctrl to go by word
    // or to the document's ends. Where a key's entries could both match,
    // the first wins.
    static const std::vector<TMemoCommand> kCommands = {
        {QT_TR_NOOP("Geri al"), 0, {{Qt::Key_Z, kCtrl}}, [](TMemo& m) { m.undo(); },
         [](M m) { return m.Editable() && m.Shown().CanUndo(); }},
        {QT_TR_NOOP("Yinele"), 0, {{Qt::Key_Y, kCtrl, kShift}, {Qt::Key_Z, kCtrlShift}}, [](TMemo& m) { m.redo(); },
         [](M m) { return m.Editable() && m.Shown().CanRedo(); }},
        {QT_TR_NOOP("Kes"), 1, {{Qt::Key_X, kCtrl, kShift}, {Qt::Key_Delete, kShift, kAlt}}, [](TMemo& m) { m.cut(); },
         [](M m) { return m.Editable() && m.Shown().HasSelection(); }},
        {QT_TR_NOOP("Kopyala"), 1, {{Qt::Key_C, kCtrl, kShift}, {Qt::Key_Insert, kCtrl, kShift}}, [](TMemo& m) { m.copy(); },
         [](M m) { return m.Shown().HasSelection(); }},
        {QT_TR_NOOP("Yapıştır"), 1, {{Qt::Key_V, kCtrl, kShift}, {Qt::Key_Insert, kShift, kAlt}},
         [](TMemo& m) { m.paste(); },
         [](M m) { return m.Editable() && !QApplication::clipboard()->text().isEmpty(); }},
        // The selection, else the character after the caret.
        {QT_TR_NOOP("Sil"), 1, {{Qt::Key_Delete, kNone, kAlt}}, [](TMemo& m) { m.DeleteForward(false); },
         [](M m) { return m.Editable() && m.Shown().HasSelection(); }},
        {QT_TR_NOOP("Tümünü seç"), 2, {{Qt::Key_A, kCtrl, kShift}}, [](TMemo& m) { m.selectAll(); },
         [](M m) { return m.Shown().Length() > 0; }},

        {nullptr, 0, {{Qt::Key_Plus, kCtrl, kShift}, {Qt::Key_Equal, kCtrl, kShift}}, [](TMemo& m) { m.Zoom(1); }, {}},
        {nullptr, 0, {{Qt::Key_Minus, kCtrl, kShift}}, [](TMemo& m) { m.Zoom(-1); }, {}},
        {nullptr, 0, {{Qt::Key_0, kCtrl, kShift}}, [](TMemo& m) { m.Zoom(0); }, {}},

        {nullptr, 0, {{Qt::Key_Left, kNone, kAlt}}, [](TMemo& m) { m.StepLeft(false, false); }, {}},
        {nullptr, 0, {{Qt::Key_Left, kShift, kAlt}}, [](TMemo& m) { m.StepLeft(false, true); }, {}},
        {nullptr, 0, {{Qt::Key_Left, kCtrl, kAlt}}, [](TMemo& m) { m.StepLeft(true, false); }, {}},
        {nullptr, 0, {{Qt::Key_Left, kCtrlShift, kAlt}}, [](TMemo& m) { m.StepLeft(true, true); }, {}},
        {nullptr, 0, {{Qt::Key_Right, kNone, kAlt}}, [](TMemo& m) { m.StepRight(false, false); }, {}},
        {nullptr, 0, {{Qt::Key_Right, kShift, kAlt}}, [](TMemo& m) { m.StepRight(false, true); }, {}},
        {nullptr, 0, {{Qt::Key_Right, kCtrl, kAlt}}, [](TMemo& m) { m.StepRight(true, false); }, {}},
        {nullptr, 0, {{Qt::Key_Right, kCtrlShift, kAlt}}, [](TMemo& m) { m.StepRight(true, true); }, {}},
        {nullptr, 0, {{Qt::Key_Up, kNone, kAlt}}, [](TMemo& m) { m.MoveLines(-1, false); }, {}},
        {nullptr, 0, {{Qt::Key_Up, kShift, kAlt}}, [](TMemo& m) { m.MoveLines(-1, true); }, {}},
        {nullptr, 0, {{Qt::Key_Down, kNone, kAlt}}, [](TMemo& m) { m.MoveLines(1, false); }, {}},
        {nullptr, 0, {{Qt::Key_Down, kShift, kAlt}}, [](TMemo& m) { m.MoveLines(1, true); }, {}},
        // Ctrl+Up and Ctrl+Down scroll the view; the caret stays.
        {nullptr, 0, {{Qt::Key_Up, kCtrl, kShift | kAlt}},
         [](TMemo& m) { m.verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub); }, {}},
        {nullptr, 0, {{Qt::Key_Down, kCtrl, kShift | kAlt}},
         [](TMemo& m) { m.verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd); }, {}},
        {nullptr, 0, {{Qt::Key_Home, kNone, kAlt}}, [](TMemo& m) { m.ToLineStart(false, false); }, {}},
        {nullptr, 0, {{Qt::Key_Home, kShift, kAlt}}, [](TMemo& m) { m.ToLineStart(false, true); }, {}},
        {nullptr, 0, {{Qt::Key_Home, kCtrl, kAlt}}, [](TMemo& m) { m.ToLineStart(true, false); }, {}},
        {nullptr, 0, {{Qt::Key_Home, kCtrlShift, kAlt}}, [](TMemo& m) { m.ToLineStart(true, true); }, {}},
        {nullptr, 0, {{Qt::Key_End, kNone, kAlt}}, [](TMemo& m) { m.ToLineEnd(false, false); }, {}},
        {nullptr, 0, {{Qt::Key_End, kShift, kAlt}}, [](TMemo& m) { m.ToLineEnd(false, true); }, {}},
        {nullptr, 0, {{Qt::Key_End, kCtrl, kAlt}}, [](TMemo& m) { m.ToLineEnd(true, false); }, {}},
        {nullptr, 0, {{Qt::Key_End, kCtrlShift, kAlt}}, [](TMemo& m) { m.ToLineEnd(true, true); }, {}},
        {nullptr, 0, {{Qt::Key_PageUp, kNone, kCtrl | kAlt}}, [](TMemo& m) { m.MovePage(-1, false); }, {}},
        {nullptr, 0, {{Qt::Key_PageUp, kShift, kCtrl | kAlt}}, [](TMemo& m) { m.MovePage(-1, true); }, {}},
        {nullptr, 0, {{Qt::Key_PageDown, kNone, kCtrl | kAlt}}, [](TMemo& m) { m.MovePage(1, false); }, {}},
        {nullptr, 0, {{Qt::Key_PageDown, kShift, kCtrl | kAlt}}, [](TMemo& m) { m.MovePage(1, true); }, {}},

        {nullptr, 0, {{Qt::Key_Backspace, kNone, kShift | kAlt}}, [](TMemo& m) { m.DeleteBack(false); }, {}},
        {nullptr, 0, {{Qt::Key_Backspace, kCtrl, kShift | kAlt}}, [](TMemo& m) { m.DeleteBack(true); }, {}},
        {nullptr, 0, {{Qt::Key_Delete, kCtrl, kShift | kAlt}}, [](TMemo& m) { m.DeleteForward(true); }, {}},
        // Ctrl+Enter is the window's (Send).
        {nullptr, 0, {{Qt::Key_Return, kNone, kShift}, {Qt::Key_Enter, kNone, kShift}},
         [](TMemo& m) { m.Insert("\r\n", false); }, {}},
    };
    return kCommands;
}

// Returns the first command in table order with a matching key, or null.
const TMemoCommand* TMemo::CommandFor(const QKeyEvent& key) {
    for (const TMemoCommand& c : Commands())
        for (const TMemoKey& k : c.Keys)
            if (k.Matches(key.key(), key.modifiers())) return &c;
    return nullptr;
}

void TMemo::StepLeft(bool word, bool extend) {
    const TMemoDocument& d = Shown();
    // Plain Left with a selection collapses it to its start rather than moving from the caret.
    if (!word && !extend && d.HasSelection()) return MoveTo(d.SelectionStart(), false);
    MoveTo(word ? PrevWord(d.Caret()) : PrevChar(d.Caret()), extend);
}

void TMemo::StepRight(bool word, bool extend) {
    const TMemoDocument& d = Shown();
    // Plain Right with a selection collapses it to its end.
    if (!word && !extend && d.HasSelection()) return MoveTo(d.SelectionEnd(), false);
    MoveTo(word ? NextWord(d.Caret()) : NextChar(d.Caret()), extend);
}

void TMemo::ToLineStart(bool document, bool extend) { MoveTo(document ? 0 : Shown().LineStart(CaretLine()), extend); }

void TMemo::ToLineEnd(bool document, bool extend) {
    MoveTo(document ? Shown().Length() : Shown().LineEnd(CaretLine()), extend);
}

void TMemo::MovePage(int direction, bool extend) {
    const TMemoDocument& d = Shown();
    const int64_t step = direction * static_cast<int64_t>(VisibleLines());
    const int64_t last = static_cast<int64_t>(d.Lines().LineCount()) - 1;
    const int64_t first = std::clamp<int64_t>(static_cast<int64_t>(FFirstLine) + step, 0, std::max<int64_t>(0, last));
    MoveLines(step, extend);
    FFirstLine = static_cast<size_t>(first);
    UpdateScrollBars();
    EnsureCaretVisible();
}

void TMemo::DeleteBack(bool word) {
    if (!EditAllowed()) return;
    const TMemoDocument& d = Shown();
    // A selection is deleted whole, whether or not the step is by word.
    if (d.HasSelection()) return deleteSelection();
    DeleteRange(word ? PrevWord(d.Caret()) : PrevChar(d.Caret()), d.Caret());
}

void TMemo::DeleteForward(bool word) {
    if (!EditAllowed()) return;
    const TMemoDocument& d = Shown();
    if (d.HasSelection()) return deleteSelection();
    DeleteRange(d.Caret(), word ? NextWord(d.Caret()) : NextChar(d.Caret()));
}

void TMemo::keyPressEvent(QKeyEvent* event) {
    event->accept();
    // The command table goes first, so its keys never type text.
    if (const TMemoCommand* command = CommandFor(*event)) return command->Run(*this);
    // Any other key that gives text types it.
    const Qt::KeyboardModifiers mods = event->modifiers();
    const QString text = event->text();
    if (!text.isEmpty() && !(mods & (Qt::ControlModifier | Qt::AltModifier))) {
        ByteString bytes;
        for (QChar c : text)
            if (c.unicode() >= 0x20 && c.unicode() != 0x7F && !c.isLowSurrogate()) bytes += PaneTextToBytes(QString(c));
        // Typed text is passed with typing set, unlike paste and Enter.
        if (!bytes.empty()) return Insert(bytes, true);
    }
    // Unhandled keys are ignored and passed on, so the parent widgets can see them.
    event->ignore();
    QAbstractScrollArea::keyPressEvent(event);
}

// --- context menu

QMenu* TMemo::MakeContextMenu() {
    auto* menu = new QMenu(this);
    int group = -1;
    for (const TMemoCommand& c : Commands()) {
        // Key-only commands have no menu text and are left out; a separator goes in wherever the
        // group number changes.
        if (c.MenuText == nullptr) continue;
        if (group >= 0 && c.MenuGroup != group) menu->addSeparator();
        group = c.MenuGroup;
        QAction* a = menu->addAction(tr(c.MenuText));
        // The shortcut shown is the first key's Held modifiers; Either modifiers do not appear.
        if (!c.Keys.empty()) a->setShortcut(QKeySequence(QKeyCombination(c.Keys.front().Held, c.Keys.front().Key)));
        // Enabled is tested once, when the menu is built.
        a->setEnabled(c.Enabled(*this));
        connect(a, &QAction::triggered, this, [this, run = c.Run] { run(*this); });
    }
    return menu;
}

QMenu* TMemo::ContextMenu() {
    QMenu* menu = MakeContextMenu();
    // ExtendContextMenu, when set, adds its own items after the memo's.
    if (ExtendContextMenu) ExtendContextMenu(menu);
    return menu;
}

void TMemo::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = ContextMenu();
    // The menu deletes itself once closed, since nothing else keeps it.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

bool TMemo::event(QEvent* event) {
    // Accepting ShortcutOverride for a key ClaimsKey takes keeps the window's shortcuts from using
    // it, so it arrives in keyPressEvent instead.
    if (event->type() == QEvent::ShortcutOverride && ClaimsKey(*static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QAbstractScrollArea::event(event);
}
