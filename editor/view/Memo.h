#pragma once
// The panes' text editor: a view over a TMemoDocument that paints only the
// visible lines, and within a long line only the visible columns.

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QColor>
#include <QPointer>
#include <QTextCursor>

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "editor/text/MemoText.h"
#include "editor/text/XmlLexer.h"
#include "editor/text/XmlTags.h"
#include "editor/view/MemoKeys.h"

class QMenu;

// A coloured stretch of bytes drawn over the text (found words, the tokens
// of a formatted view). An invalid colour leaves that part as it is.
struct TMemoRun {
    size_t Pos = 0;
    size_t Length = 0;
    QColor Foreground;
    QColor Background;
};

// The caret and anchor as QTextCursor names them.
struct TMemoCursor {
    size_t Anchor = 0, Position = 0;
    size_t anchor() const noexcept { return Anchor; }
    size_t position() const noexcept { return Position; }
    bool hasSelection() const noexcept { return Anchor != Position; }
};

class TMemo : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit TMemo(QWidget* parent = nullptr);
    ~TMemo() override;

    // The pane's own text.
    TMemoDocument& Document() noexcept { return FOwn; }
    const TMemoDocument& Document() const noexcept { return FOwn; }
    ByteString Bytes() const { return FOwn.Bytes(); }
    // Replaces the text (no undo); the caret goes to the start, the view to
    // the top.
    void SetBytes(ByteString bytes);
    // Takes a document made elsewhere (a reply written off the window's
    // thread) as the pane's own, with the caret at the start.
    void AdoptDocument(TMemoDocument&& document);
    // Replaces the selection by text, as typed or pasted (one undo step).
    void insertPlainText(const QString& text);

    // Selection and caret of the shown text.
    TMemoCursor textCursor() const noexcept;
    void SetSelection(size_t anchor, size_t caret);
    void moveCursor(QTextCursor::MoveOperation op, QTextCursor::MoveMode mode = QTextCursor::MoveAnchor);
    size_t CaretLine() const noexcept;
    size_t CaretColumn() const noexcept;

    // Read-only: the text cannot be changed from the keyboard, the mouse or
    // the clipboard; the caret still moves and text can be copied.
    void setReadOnly(bool readOnly);
    bool isReadOnly() const noexcept { return FReadOnly; }
    // Said (as a tooltip at the caret) when an edit is refused for being
    // read-only; empty: refused silently.
    void SetReadOnlyNote(const QString& note) { FReadOnlyNote = note; }
    const QString& ReadOnlyNote() const noexcept { return FReadOnlyNote; }

    // Bytes drawn as UTF-8 instead of ISO-8859-9.
    void SetUtf8(bool utf8);
    bool Utf8() const noexcept { return FUtf8; }

    // Colours the shown text as XML, in colours made from the palette for
    // its background. Painting only: bytes, caret, selection, find and the
    // screen reader's text are as without. Off at start.
    void SetXmlColouring(bool on);
    bool XmlColouring() const noexcept { return FXmlColouring; }
    // True while the colours on screen come from a guess, until the lexer's
    // checkpoints (made between events) reach what is shown.
    bool XmlColoursGuessed() const noexcept { return FXmlIdle.isActive(); }

    // Marks the tag the caret is in and its partner (painting only; off at
    // start). The search is bounded: past it, nothing is marked.
    void SetTagMatching(bool on);
    bool TagMatching() const noexcept { return FTagMatching; }
    // The tag at the caret and its partner, as marked.
    const TXmlMatch& CaretTagMatch();

    // Coloured runs over the shown text, sorted by position.
    void SetRuns(std::vector<TMemoRun> runs);
    const std::vector<TMemoRun>& Runs() const noexcept { return FRuns; }

    // Shows another document (a formatted copy, read-only) while the pane's
    // own text, caret and scroll position are kept; ShowOwn goes back.
    void ShowOther(std::shared_ptr<TMemoDocument> other);
    void ShowOwn();
    bool ShowingOther() const noexcept { return FOther != nullptr; }
    TMemoDocument& Shown() noexcept { return FOther ? *FOther : FOwn; }
    const TMemoDocument& Shown() const noexcept { return FOther ? *FOther : FOwn; }

    // Bars with their own room above the text (the find bar): the shown ones
    // stack in the order added, each as wide as the text, and the text moves
    // down by their height, so none covers a line. A bar calls LayoutTopBars
    // when it is shown or hidden.
    void AddTopBar(QWidget* bar);
    void RemoveTopBar(QWidget* bar);
    void LayoutTopBars();
    // The room the shown bars take above the text, in pixels.
    int TopRoom() const noexcept { return FTopRoom; }

    // Zoom in steps of one point from the widget's font.
    void Zoom(int steps);
    int ZoomSteps() const noexcept { return FZoom; }

    // First line shown and the horizontal offset in pixels.
    size_t FirstVisibleLine() const noexcept { return FFirstLine; }
    int64_t HorizontalOffset() const noexcept { return FXOffset; }
    // Scroll bar units per pixel step (above 1 for lines wider than an int).
    int64_t HorizontalScale() const noexcept { return FHScale; }
    // x in pixels of a position within its line.
    int64_t XOf(size_t pos);
    // The position at a point of the viewport.
    size_t PositionAt(const QPoint& point);

    // Adds entries of the window's own to the context menu before it shows.
    std::function<void(QMenu*)> ExtendContextMenu;
    // The context menu as it shows now: the editor's entries, then the
    // window's. The caller owns it.
    QMenu* ContextMenu();
    // The editor's commands with their keys, as the table in MemoKeys.cpp
    // lists them.
    static const std::vector<TMemoCommand>& Commands();
    // The command a key runs, or null.
    static const TMemoCommand* CommandFor(const QKeyEvent& key);
    // True for a key the editor handles itself (a key of its commands), so
    // no shortcut of the window takes it.
    static bool ClaimsKey(const QKeyEvent& key) { return CommandFor(key) != nullptr; }

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    QSize sizeHint() const override { return {256, 192}; }

public slots:
    void undo();
    void redo();
    void cut();
    void copy();
    void paste();
    void selectAll();
    void deleteSelection();

signals:
    void CaretMoved(qint64 line, qint64 column);
    // The shown text is about to change (an edit, a new text, the other
    // document): whoever reads its bytes on another thread stops now.
    void AboutToChange();
    // The pane's own text (not a document shown instead) is about to change.
    void OwnTextAboutToChange();
    // An edit was refused: the pane is read-only.
    void EditRefused();
    void TextChanged();
    void SelectionChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void changeEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool event(QEvent* event) override;

private:
    struct TCheckpoints {
        std::vector<int64_t> X;  // x (1/64 px) at every kStride bytes of the line
    };

    void WillChange(bool own);
    void FontChanged();
    void TextReplaced();
    void Edited();
    void UpdateScrollBars();
    void EnsureCaretVisible();
    void CaretChanged(bool keepColumn = false);
    void ResetBlink();
    int VisibleLines() const;
    int64_t ContentWidth() const;

    int64_t Advance(size_t pos) const;  // 1/64 px
    int64_t SumAdvance(size_t from, size_t to) const;
    int64_t XIn(size_t lineStart, size_t lineEnd, size_t pos);
    size_t PosAtX(size_t lineStart, size_t lineEnd, int64_t x64);
    TCheckpoints* CheckpointsFor(size_t lineStart, size_t lineEnd, size_t upTo);

    size_t NextChar(size_t pos) const;
    size_t PrevChar(size_t pos) const;
    size_t NextWord(size_t pos) const;
    size_t PrevWord(size_t pos) const;
    void MoveTo(size_t pos, bool extend);
    void MoveLines(int64_t lines, bool extend);
    // The movements and deletions the keys run.
    void StepLeft(bool word, bool extend);
    void StepRight(bool word, bool extend);
    void ToLineStart(bool document, bool extend);
    void ToLineEnd(bool document, bool extend);
    void MovePage(int direction, bool extend);
    void DeleteBack(bool word);
    void DeleteForward(bool word);
    void Insert(const ByteString& bytes, bool typing);
    void DeleteRange(size_t from, size_t to);
    bool Editable() const noexcept { return !FReadOnly && !FOther; }
    // Editable, else says why not and false.
    bool EditAllowed();
    void SelectWordAt(size_t pos);
    void UpdatePrimarySelection();
    QString DisplayText(size_t from, size_t to) const;
    QMenu* MakeContextMenu();
    void NotifyAccessible(size_t pos, const QString& removed, const QString& inserted);

    TXmlCheckpoints& XmlCheckpoints() noexcept { return FOther ? FXmlOther : FXmlOwn; }
    void UpdateXmlColours();
    void XmlIdleStep();

    TMemoDocument FOwn;
    std::shared_ptr<TMemoDocument> FOther;
    size_t FOwnFirstLine = 0;
    int64_t FOwnXOffset = 0;

    std::vector<QPointer<QWidget>> FTopBars;  // null once a bar is gone
    int FTopRoom = 0;
    bool FLayingOutBars = false;
    bool FReadOnly = false;
    QString FReadOnlyNote;
    bool FUtf8 = false;
    std::vector<TMemoRun> FRuns;
    int FZoom = 0;

    // XML colouring: the lexer's checkpoints of each document, the spans of
    // a line being painted, the colours for the palette they were made for,
    // and how far the checkpoints are still to be made between events.
    bool FXmlColouring = false;
    TXmlCheckpoints FXmlOwn, FXmlOther;
    std::vector<TXmlSpan> FXmlSpans;
    QColor FXmlColours[kXmlKinds];
    QRgb FXmlColoursBase = 0, FXmlColoursText = 0;
    bool FXmlColoursMade = false;
    size_t FXmlWanted = 0;
    QBasicTimer FXmlIdle;
    bool FTagMatching = false;
    TXmlMatch FMatch;
    uint64_t FMatchTextId = 0, FMatchRevision = 0;
    size_t FMatchCaret = static_cast<size_t>(-1);

    // Font measures: advance of every byte in 1/64 px.
    int64_t FAdvance[256] = {};
    int64_t FTabAdvance = 0;
    int FLineHeight = 13;
    int FAscent = 10;
    mutable std::unordered_map<uint32_t, int64_t> FUtf8Advance;

    size_t FFirstLine = 0;
    int64_t FXOffset = 0;
    int64_t FHScale = 1;
    size_t FLongestLine = 0;   // bytes, an upper estimate kept across edits
    int64_t FWidestSeen = 0;   // 1/64 px, of lines measured while painting
    bool FSettingBars = false;

    // Checkpoints of long lines, by line start.
    std::unordered_map<size_t, TCheckpoints> FCheckpoints;
    uint64_t FCheckRevision = 0;

    int64_t FDesiredX = -1;    // kept over Up/Down
    bool FCaretShown = true;
    QBasicTimer FBlink;
    QString FPreedit;
    bool FDragging = false;
    qint64 FLastLine = -1, FLastColumn = -1;
};
