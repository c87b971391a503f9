// The panes' editor: keys and commands: the text and selection, caret
// movement, editing with undo, the clipboard, the keys it claims and its
// context menu.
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
    emit AboutToChange();
    if (own) emit OwnTextAboutToChange();
}

void TMemo::SetBytes(ByteString bytes) {
    WillChange(true);
    FOwn.SetText(std::move(bytes));
    if (!FOther) TextReplaced();
}

void TMemo::AdoptDocument(TMemoDocument&& document) {
    WillChange(true);
    FOwn = std::move(document);
    FOwn.Select(0, 0);
    if (!FOther) TextReplaced();
}

void TMemo::insertPlainText(const QString& text) { Insert(PaneTextToBytes(text), false); }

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
    FLongestLine = std::max(FLongestLine, d.LineEnd(line) - d.LineStart(line));
    UpdateScrollBars();
    EnsureCaretVisible();
    CaretChanged();
    viewport()->update();
    emit TextChanged();
}

TMemoCursor TMemo::textCursor() const noexcept { return {Shown().Anchor(), Shown().Caret()}; }

void TMemo::SetSelection(size_t anchor, size_t caret) {
    Shown().CloseTyping();
    Shown().Select(anchor, caret);
    FDesiredX = -1;
    EnsureCaretVisible();
    CaretChanged();
    UpdatePrimarySelection();
    viewport()->update();
}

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
    setAttribute(Qt::WA_InputMethodEnabled, !readOnly);
}

void TMemo::SetUtf8(bool utf8) {
    if (FUtf8 == utf8) return;
    FUtf8 = utf8;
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
        std::vector<TXmlSpan>().swap(FXmlSpans);
    }
    viewport()->update();
}

void TMemo::SetTagMatching(bool on) {
    if (FTagMatching == on) return;
    FTagMatching = on;
    FMatchCaret = kNone;
    viewport()->update();
}

const TXmlMatch& TMemo::CaretTagMatch() {
    TMemoDocument& d = Shown();
    if (FMatchCaret == d.Caret() && FMatchTextId == d.TextId() && FMatchRevision == d.Revision()) return FMatch;
    TXmlCheckpoints& cp = XmlCheckpoints();
    cp.Follow(d);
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
    if (!FOther) {
        FOwnFirstLine = FFirstLine;
        FOwnXOffset = FXOffset;
    }
    FOther = std::move(other);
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
    const size_t first = FOwnFirstLine;
    const int64_t x = FOwnXOffset;
    TextReplaced();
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
    if (t.At(pos) == '\r' && pos + 1 < len && t.At(pos + 1) == '\n') return pos + 2;
    if (FUtf8) {
        size_t n = 1;
        DecodeUtf8At(t, pos, &n);
        return pos + n;
    }
    return pos + 1;
}

size_t TMemo::PrevChar(size_t pos) const {
    const TMemoBuffer& t = Shown().Text();
    if (pos == 0) return 0;
    if (pos >= 2 && t.At(pos - 1) == '\n' && t.At(pos - 2) == '\r') return pos - 2;
    --pos;
    if (FUtf8) {
        for (int i = 0; i < 3 && pos > 0 && (static_cast<unsigned char>(t.At(pos)) & 0xC0) == 0x80; ++i) --pos;
        size_t n = 1;
        DecodeUtf8At(t, pos, &n);
        (void)n;
    }
    return pos;
}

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
    d.Select(extend ? d.Anchor() : pos, pos);
    EnsureCaretVisible();
    CaretChanged();
    if (extend) UpdatePrimarySelection();
    viewport()->update();
}

void TMemo::MoveLines(int64_t lines, bool extend) {
    TMemoDocument& d = Shown();
    const int64_t x = FDesiredX >= 0 ? FDesiredX : XIn(d.LineStart(CaretLine()), d.LineEnd(CaretLine()), d.Caret());
    const int64_t last = static_cast<int64_t>(d.Lines().LineCount()) - 1;
    const int64_t from = static_cast<int64_t>(CaretLine());
    const int64_t to = std::clamp<int64_t>(from + lines, 0, last);
    size_t pos;
    if (to == from && lines < 0) pos = 0;
    else if (to == from && lines > 0) pos = d.Length();
    else pos = PosAtX(d.LineStart(static_cast<size_t>(to)), d.LineEnd(static_cast<size_t>(to)), x);
    d.CloseTyping();
    d.Select(extend ? d.Anchor() : pos, pos);
    EnsureCaretVisible();
    CaretChanged(true);
    FDesiredX = x;
    if (extend) UpdatePrimarySelection();
}

// --- editing

void TMemo::Insert(const ByteString& bytes, bool typing) {
    if (!EditAllowed()) return;
    TMemoDocument& d = Shown();
    const size_t pos = d.SelectionStart();
    const QString removed = QAccessible::isActive() ? DisplayText(pos, d.SelectionEnd()) : QString();
    WillChange(!FOther);
    d.ReplaceSelection(bytes, typing);
    Edited();
    NotifyAccessible(pos, removed, QAccessible::isActive() ? DisplayText(pos, pos + bytes.size()) : QString());
}

void TMemo::DeleteRange(size_t from, size_t to) {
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
    QApplication::clipboard()->setText(DisplayText(d.SelectionStart(), d.SelectionEnd()), QClipboard::Clipboard);
}

void TMemo::cut() {
    if (!Shown().HasSelection() || !EditAllowed()) return;
    copy();
    deleteSelection();
}

void TMemo::paste() {
    if (!EditAllowed()) return;
    const QString text = QApplication::clipboard()->text(QClipboard::Clipboard);
    if (text.isEmpty()) return;
    Insert(PaneTextToBytes(text), false);
}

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
    if (FUtf8) return QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return BytesToPaneText(b.data(), b.size());
}

void TMemo::keyPressEvent(QKeyEvent* event) {
    TMemoDocument& d = Shown();
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool ctrl = mods & Qt::ControlModifier;
    const bool shift = mods & Qt::ShiftModifier;
    const bool alt = mods & Qt::AltModifier;
    const int key = event->key();
    event->accept();

    // Clipboard, undo and selection, bound alike on every platform.
    if (ctrl && !alt) {
        switch (key) {
        case Qt::Key_Z: shift ? redo() : undo(); return;
        case Qt::Key_Y: redo(); return;
        case Qt::Key_C: copy(); return;
        case Qt::Key_X: cut(); return;
        case Qt::Key_V: paste(); return;
        case Qt::Key_A: selectAll(); return;
        case Qt::Key_Insert: copy(); return;
        case Qt::Key_Plus:
        case Qt::Key_Equal: Zoom(1); return;
        case Qt::Key_Minus: Zoom(-1); return;
        case Qt::Key_0: Zoom(0); return;
        default: break;
        }
    }
    if (shift && !ctrl && key == Qt::Key_Insert) return paste();
    if (shift && !ctrl && key == Qt::Key_Delete) return cut();

    const size_t caret = d.Caret();
    switch (key) {
    case Qt::Key_Left:
        if (!shift && d.HasSelection() && !ctrl) return MoveTo(d.SelectionStart(), false);
        return MoveTo(ctrl ? PrevWord(caret) : PrevChar(caret), shift);
    case Qt::Key_Right:
        if (!shift && d.HasSelection() && !ctrl) return MoveTo(d.SelectionEnd(), false);
        return MoveTo(ctrl ? NextWord(caret) : NextChar(caret), shift);
    case Qt::Key_Up:
        if (ctrl) return verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
        return MoveLines(-1, shift);
    case Qt::Key_Down:
        if (ctrl) return verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        return MoveLines(1, shift);
    case Qt::Key_Home: return MoveTo(ctrl ? 0 : d.LineStart(CaretLine()), shift);
    case Qt::Key_End: return MoveTo(ctrl ? d.Length() : d.LineEnd(CaretLine()), shift);
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        const int64_t page = VisibleLines();
        const int64_t step = key == Qt::Key_PageUp ? -page : page;
        const int64_t last = static_cast<int64_t>(d.Lines().LineCount()) - 1;
        const int64_t first = std::clamp<int64_t>(static_cast<int64_t>(FFirstLine) + step, 0, std::max<int64_t>(0, last));
        MoveLines(step, shift);
        FFirstLine = static_cast<size_t>(first);
        UpdateScrollBars();
        EnsureCaretVisible();
        return;
    }
    case Qt::Key_Backspace:
        if (!EditAllowed()) return;
        if (d.HasSelection()) return deleteSelection();
        return DeleteRange(ctrl ? PrevWord(caret) : PrevChar(caret), caret);
    case Qt::Key_Delete:
        if (!EditAllowed()) return;
        if (d.HasSelection()) return deleteSelection();
        return DeleteRange(caret, ctrl ? NextWord(caret) : NextChar(caret));
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (ctrl || alt) break;
        return Insert("\r\n", false);
    default: break;
    }

    const QString text = event->text();
    if (!text.isEmpty() && !ctrl && !alt) {
        ByteString bytes;
        for (QChar c : text)
            if (c.unicode() >= 0x20 && c.unicode() != 0x7F && !c.isLowSurrogate()) bytes += PaneTextToBytes(QString(c));
        if (!bytes.empty()) return Insert(bytes, true);
    }
    event->ignore();
    QAbstractScrollArea::keyPressEvent(event);
}

// --- context menu

QMenu* TMemo::MakeContextMenu() {
    auto* menu = new QMenu(this);
    const TMemoDocument& d = Shown();
    const bool editable = Editable();
    auto add = [&](const QString& text, const QKeySequence& keys, bool enabled, void (TMemo::*slot)()) {
        QAction* a = menu->addAction(text, this, slot);
        a->setShortcut(keys);
        a->setEnabled(enabled);
    };
    add(tr("Geri al"), QKeySequence(Qt::CTRL | Qt::Key_Z), editable && d.CanUndo(), &TMemo::undo);
    add(tr("Yinele"), QKeySequence(Qt::CTRL | Qt::Key_Y), editable && d.CanRedo(), &TMemo::redo);
    menu->addSeparator();
    add(tr("Kes"), QKeySequence(Qt::CTRL | Qt::Key_X), editable && d.HasSelection(), &TMemo::cut);
    add(tr("Kopyala"), QKeySequence(Qt::CTRL | Qt::Key_C), d.HasSelection(), &TMemo::copy);
    add(tr("Yapıştır"), QKeySequence(Qt::CTRL | Qt::Key_V),
        editable && !QApplication::clipboard()->text().isEmpty(), &TMemo::paste);
    add(tr("Sil"), QKeySequence(Qt::Key_Delete), editable && d.HasSelection(), &TMemo::deleteSelection);
    menu->addSeparator();
    add(tr("Tümünü seç"), QKeySequence(Qt::CTRL | Qt::Key_A), d.Length() > 0,
        &TMemo::selectAll);
    return menu;
}

QMenu* TMemo::ContextMenu() {
    QMenu* menu = MakeContextMenu();
    if (ExtendContextMenu) ExtendContextMenu(menu);
    return menu;
}

void TMemo::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = ContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

bool TMemo::ClaimsKey(const QKeyEvent& key) {
    // As Qt's own text widgets do: the standard editing keys, and the keys
    // keyPressEvent handles; every other key is left to the window's commands.
    static const QKeySequence::StandardKey kStandard[] = {
        QKeySequence::Undo, QKeySequence::Redo, QKeySequence::Copy, QKeySequence::Cut, QKeySequence::Paste,
        QKeySequence::SelectAll, QKeySequence::Delete, QKeySequence::ZoomIn, QKeySequence::ZoomOut,
        QKeySequence::MoveToNextWord, QKeySequence::MoveToPreviousWord, QKeySequence::MoveToStartOfDocument,
        QKeySequence::MoveToEndOfDocument, QKeySequence::SelectNextWord, QKeySequence::SelectPreviousWord,
        QKeySequence::SelectStartOfDocument, QKeySequence::SelectEndOfDocument, QKeySequence::DeleteStartOfWord,
        QKeySequence::DeleteEndOfWord,
    };
    for (QKeySequence::StandardKey k : kStandard)
        if (key.matches(k)) return true;
    const Qt::KeyboardModifiers mods = key.modifiers() & ~Qt::KeypadModifier;
    const int k = key.key();
    if (mods == Qt::ControlModifier || mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
        switch (k) {
        case Qt::Key_Z: case Qt::Key_Y: case Qt::Key_C: case Qt::Key_X: case Qt::Key_V: case Qt::Key_A:
        case Qt::Key_Insert: case Qt::Key_Plus: case Qt::Key_Equal: case Qt::Key_Minus: case Qt::Key_0:
        case Qt::Key_Left: case Qt::Key_Right: case Qt::Key_Up: case Qt::Key_Down: case Qt::Key_Home:
        case Qt::Key_End: case Qt::Key_Backspace: case Qt::Key_Delete:
            return true;
        default: return false;
        }
    }
    if (mods == Qt::ShiftModifier && (k == Qt::Key_Insert || k == Qt::Key_Delete)) return true;
    if (mods == Qt::NoModifier && (k == Qt::Key_Insert || k == Qt::Key_Delete)) return true;
    return false;
}

bool TMemo::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride && ClaimsKey(*static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QAbstractScrollArea::event(event);
}
