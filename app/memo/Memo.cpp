/*
 * Shows and edits a byte buffer as a scrolling text pane, reading each byte as ISO-8859-9 or, in
 * UTF-8 mode, reading UTF-8 sequences. Widths are kept in 1/64 pixel units, from three sources: a
 * table with one entry per byte value, a cache per code point, and, for lines longer than kStride
 * bytes, checkpoints of x every kStride bytes. Finding the x of a position, or the position at an
 * x, therefore never sums more than one stride. Every move and edit acts on the shown document
 * (Shown) and then calls CaretChanged, updates the scroll bars and repaints. Edits emit
 * AboutToChange first and end in Edited. Keys, mouse, input-method and accessibility requests all
 * come down to these same moves.
 */
#include "Memo.h"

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

#include "Charset.h"
#include "MemoAccessible.h"

namespace {

// A line longer than this gets checkpoints: its x at bytes 0, 4096, 8192 and so on. Finding an x
// then sums at most 4096 bytes past the nearest checkpoint.
constexpr size_t kStride = 4096;      // bytes between checkpoints of a long line
constexpr int kLeftMargin = 3;
constexpr int kTopMargin = 1;
// Scroll bars take int values, so the horizontal range is divided by FHScale to stay at or under
// this many steps.
constexpr int64_t kMaxBarRange = int64_t(1) << 30;
// What TakeEditLow's result is compared with, to mean there is no edited position.
constexpr size_t kNone = static_cast<size_t>(-1);

// The C0 controls, DEL and the C1 range 0x80 to 0x9F. They are measured at the font's average
// width and painted as an empty box.
bool IsControl(unsigned char b) noexcept { return b < 0x20 || b == 0x7F || (b >= 0x80 && b < 0xA0); }

// Word characters: letters and digits of ISO-8859-9, and '_'.
struct TWordTable {
    // One flag per byte value, set from that byte's ISO-8859-9 character through Latin5ToChar;
    // WordTable builds the table once.
    bool v[256];
    TWordTable() {
        for (int b = 0; b < 256; ++b) {
            const QChar c = Latin5ToChar(static_cast<unsigned char>(b));
            v[b] = c.isLetterOrNumber() || c == u'_';
        }
    }
};
const TWordTable& WordTable() {
    static const TWordTable t;
    return t;
}

// Word moves and double-click selection take runs of bytes of one class. A line break is a class
// of its own, so a run never crosses lines.
enum TClass { kWord, kSpace, kBreak, kOther };

TClass ClassOf(char c) noexcept {
    const unsigned char b = static_cast<unsigned char>(c);
    // CR and LF are breaks, and blank and tab are spaces; every other byte goes by the word table.
    if (c == '\r' || c == '\n') return kBreak;
    if (c == ' ' || c == '\t') return kSpace;
    return WordTable().v[b] ? kWord : kOther;
}

// The code point of a UTF-8 sequence at pos and its length; U+FFFD, 1 for
// a broken one.
uint32_t DecodeUtf8(const TMemoBuffer& t, size_t pos, size_t* length) {
    // Lead bytes 0xC2 to 0xDF take one continuation byte, 0xE0 to 0xEF take two and 0xF0 to 0xF4
    // take three; bytes 0x80 to 0xC1 and 0xF5 and up are broken at once. Example: D0 B0 gives
    // (0x10 << 6) | 0x30 = 0x430, with length 2.
    const size_t len = t.Length();
    const unsigned char b = static_cast<unsigned char>(t.At(pos));
    int need = 0;
    uint32_t cp = 0;
    if (b < 0x80) {
        *length = 1;
        return b;
    } else if (b >= 0xC2 && b < 0xE0) {
        need = 1;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b < 0xF0) {
        need = 2;
        cp = b & 0x0F;
    } else if (b >= 0xF0 && b < 0xF5) {
        need = 3;
        cp = b & 0x07;
    } else {
        *length = 1;
        return 0xFFFD;
    }
    for (int i = 1; i <= need; ++i) {
        // A sequence cut off by the end of the buffer, or with a byte that is not of the form
        // 10xxxxxx, counts as broken with length 1, so the caller steps on by one byte.
        if (pos + i >= len) {
            *length = 1;
            return 0xFFFD;
        }
        const unsigned char c = static_cast<unsigned char>(t.At(pos + i));
        if ((c & 0xC0) != 0x80) {
            *length = 1;
            return 0xFFFD;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    *length = static_cast<size_t>(need + 1);
    return cp;
}

}  // namespace

// --- TMemo

TMemo::TMemo(QWidget* parent) : QAbstractScrollArea(parent) {
    // The accessibility factory goes in before anything can query the pane.
    InstallMemoAccessibleFactory();
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    // Both bars are always shown, so one appearing never changes the viewport's size or the number
    // of lines that fit.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    // The paint event fills the whole exposed rectangle itself, so Qt does not need to clear it
    // first.
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // FontChanged sets the line height and the advance tables that TextReplaced's scroll-bar
    // update divides by and reads, so it must come first.
    FontChanged();
    TextReplaced();
}

TMemo::~TMemo() {
    // The bars go with the pane's children; nothing lays them out meanwhile.
    FLayingOutBars = true;
    FTopBars.clear();
}

void TMemo::FontChanged() {
    QFont f = font();
    // The zoom adds whole points to the pane's font, never going below 1 point.
    if (FZoom != 0) f.setPointSizeF(std::max(1.0, f.pointSizeF() + FZoom));
    // Without kerning, the width of a stretch is the sum of its bytes' advances, which drawing
    // each stretch at its summed x relies on.
    f.setKerning(false);
    viewport()->setFont(f);
    const QFontMetricsF fm(f);
    for (int b = 0; b < 256; ++b) {
        const unsigned char byte = static_cast<unsigned char>(b);
        // Advances are kept in 1/64 pixel units, so 7.25 px becomes 464. Control bytes take the
        // average width so that their box has room.
        const qreal adv = IsControl(byte) ? fm.averageCharWidth() : fm.horizontalAdvance(Latin5ToChar(byte));
        FAdvance[b] = std::max<int64_t>(0, std::llround(adv * 64));
    }
    // A tab is always eight spaces wide wherever it stands; it does not line up to columns.
    FTabAdvance = 8 * FAdvance[' '];
    FAdvance['\t'] = FTabAdvance;
    // At least 1 pixel, because VisibleLines and PositionAt divide by it.
    FLineHeight = std::max(1, static_cast<int>(std::ceil(fm.height())));
    FAscent = static_cast<int>(std::ceil(fm.ascent()));
    // Every cached width belonged to the old font, so the code-point cache, the checkpoints and
    // the widest x all start over.
    FUtf8Advance.clear();
    FCheckpoints.clear();
    FWidestSeen = 0;
    UpdateScrollBars();
    viewport()->update();
}

void TMemo::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) FontChanged();
}

// Width of the byte at pos in 1/64 pixel units. In UTF-8 mode the lead byte carries the whole code
// point's width and each continuation byte 0, so a sum over bytes still gives the right total.
int64_t TMemo::Advance(size_t pos) const {
    const TMemoBuffer& t = Shown().Text();
    const unsigned char b = static_cast<unsigned char>(t.At(pos));
    if (!FUtf8 || b < 0x80) return FAdvance[b];
    if (b < 0xC0) return 0;  // a continuation: the lead byte carries the width
    size_t n = 0;
    const uint32_t cp = DecodeUtf8(t, pos, &n);
    // A code point's width is measured with Qt once and cached until FontChanged clears the cache.
    auto it = FUtf8Advance.find(cp);
    if (it != FUtf8Advance.end()) return it->second;
    const QFontMetricsF fm(viewport()->font());
    const char32_t c32 = cp;
    const int64_t adv = std::llround(fm.horizontalAdvance(QString::fromUcs4(&c32, 1)) * 64);
    FUtf8Advance.emplace(cp, adv);
    return adv;
}

// Sum of advances over [from, to). Without UTF-8 each byte is one character, so the table is
// summed over the buffer's pieces as Scan hands them out, with two running sums over alternate
// bytes. With UTF-8 the sum goes byte by byte through Advance.
int64_t TMemo::SumAdvance(size_t from, size_t to) const {
    if (to <= from) return 0;
    int64_t sum = 0;
    if (!FUtf8) {
        Shown().Text().Scan(from, to - from, [&](const char* p, size_t n, size_t) {
            const unsigned char* q = reinterpret_cast<const unsigned char*>(p);
            int64_t s0 = 0, s1 = 0;
            size_t i = 0;
            for (; i + 1 < n; i += 2) {
                s0 += FAdvance[q[i]];
                s1 += FAdvance[q[i + 1]];
            }
            if (i < n) s0 += FAdvance[q[i]];
            sum += s0 + s1;
        });
        return sum;
    }
    for (size_t i = from; i < to; ++i) sum += Advance(i);
    return sum;
}

// First brings the checkpoints up to date with any edits. When the document's revision has moved
// on, TakeEditLow gives the lowest position touched since it was last taken.
TMemo::TCheckpoints* TMemo::CheckpointsFor(size_t lineStart, size_t lineEnd, size_t upTo) {
    if (Shown().Revision() != FCheckRevision) {
        const size_t low = Shown().TakeEditLow();
        for (auto it = FCheckpoints.begin(); it != FCheckpoints.end();) {
            // A line starting at or after the edit may have moved or changed, so its list is
            // dropped. A line starting before the edit keeps only the checkpoints at or before it.
            // Example: start 0 and low 10000 keep (10000 - 0) / 4096 + 1 = 3 entries, for 0, 4096
            // and 8192.
            if (low != kNone && it->first >= low) {
                it = FCheckpoints.erase(it);
            } else {
                if (low != kNone) {
                    const size_t keep = (low - it->first) / kStride + 1;
                    if (it->second.X.size() > keep) it->second.X.resize(keep);
                }
                ++it;
            }
        }
        FCheckRevision = Shown().Revision();
    }
    auto it = FCheckpoints.find(lineStart);
    if (it == FCheckpoints.end()) {
        // At most 64 lines are cached; a 65th clears them all instead of choosing one to drop.
        if (FCheckpoints.size() >= 64) FCheckpoints.clear();
        it = FCheckpoints.emplace(lineStart, TCheckpoints{}).first;
    }
    std::vector<int64_t>& x = it->second.X;
    // X[0] is always 0, the line's own start.
    if (x.empty()) x.push_back(0);
    // Extends the list only as far as the checkpoint at or before upTo, each new entry being the
    // one before plus one stride's sum. Example: upTo 9000 on a long line starting at 0 gives k =
    // 2, so X grows to three entries.
    const size_t k = (std::min(upTo, lineEnd) - lineStart) / kStride;
    while (x.size() <= k) {
        const size_t i = x.size();
        x.push_back(x[i - 1] + SumAdvance(lineStart + (i - 1) * kStride, lineStart + i * kStride));
    }
    return &it->second;
}

// The x of pos within its line, in 1/64 pixel units, with pos clamped to the line's end. A line of
// at most one stride is summed outright; a longer one starts from the checkpoint at or before pos.
int64_t TMemo::XIn(size_t lineStart, size_t lineEnd, size_t pos) {
    if (pos > lineEnd) pos = lineEnd;
    if (lineEnd - lineStart <= kStride) return SumAdvance(lineStart, pos);
    TCheckpoints* c = CheckpointsFor(lineStart, lineEnd, pos);
    const size_t k = (pos - lineStart) / kStride;
    // Example: pos 10000 in a line starting at 0 gives X[2], the x at 8192, plus the sum over
    // bytes 8192 to 9999.
    return c->X[k] + SumAdvance(lineStart + k * kStride, pos);
}

// The position whose x is nearest to x64 (a click), within the line.
size_t TMemo::PosAtX(size_t lineStart, size_t lineEnd, int64_t x64) {
    // A click at or left of 0 gives the line's start.
    if (x64 <= 0) return lineStart;
    size_t pos = lineStart;
    int64_t x = 0;
    if (lineEnd - lineStart > kStride) {
        // Extend the checkpoints until one lies beyond x64.
        TCheckpoints* c = CheckpointsFor(lineStart, lineEnd, lineStart);
        // Each pass adds checkpoints up to the next stride, until one lies past x64 or no whole
        // stride is left in the line.
        while (c->X.back() <= x64 && lineStart + (c->X.size() - 1) * kStride + kStride <= lineEnd)
            c = CheckpointsFor(lineStart, lineEnd, lineStart + c->X.size() * kStride);
        const auto& xs = c->X;
        // upper_bound finds the first checkpoint past x64, and the one before it is the last at or
        // left of x64. Since X[0] is 0 and x64 is positive here, k never drops below 0.
        const size_t k = static_cast<size_t>(std::upper_bound(xs.begin(), xs.end(), x64) - xs.begin()) - 1;
        pos = lineStart + k * kStride;
        x = xs[k];
    }
    // Walks on by characters from there, and a click past the middle of a character lands after
    // it. Example: at x 0 with an advance of 640 (10 px) and x64 of 400, 400 > 320, so pos moves
    // past that character.
    while (pos < lineEnd) {
        const int64_t a = Advance(pos);
        if (x + a > x64) {
            if (x64 - x > a / 2) pos = NextChar(pos);
            break;
        }
        x += a;
        pos = NextChar(pos);
    }
    return std::min(pos, lineEnd);
}

// The pixel x of pos in its line, in content coordinates before scrolling, cut down from 1/64
// pixel units.
int64_t TMemo::XOf(size_t pos) {
    const TMemoDocument& d = Shown();
    const size_t line = d.LineOf(pos);
    return XIn(d.LineStart(line), d.LineEnd(line), pos) / 64;
}

size_t TMemo::PositionAt(const QPoint& point) {
    const TMemoDocument& d = Shown();
    // Integer division truncates toward zero, so a point just above the top margin would count as
    // row 0. It is set to -1 instead, the line above the first one shown.
    int64_t row = (point.y() - kTopMargin) / FLineHeight;
    if (point.y() < kTopMargin) row = -1;
    int64_t line = static_cast<int64_t>(FFirstLine) + row;
    // Rows beyond either end clamp to the document's lines, so a drag past the top or bottom still
    // picks a position.
    line = std::clamp<int64_t>(line, 0, static_cast<int64_t>(d.Lines().LineCount()) - 1);
    const size_t l = static_cast<size_t>(line);
    // Turns viewport x into content x: take away the left margin, add the horizontal scroll, then
    // multiply by 64.
    const int64_t x64 = (static_cast<int64_t>(point.x()) - kLeftMargin + FXOffset) * 64;
    return PosAtX(d.LineStart(l), d.LineEnd(l), x64);
}

// --- text and selection

void TMemo::SetBytes(ByteString bytes) {
    // AboutToChange goes out before the text is replaced.
    emit AboutToChange();
    FOwn.SetText(std::move(bytes));
    // While another document is shown, the pane's own document changes unseen; ShowOwn refreshes
    // the view when the own document comes back.
    if (!FOther) TextReplaced();
}

void TMemo::AdoptDocument(TMemoDocument&& document) {
    emit AboutToChange();
    FOwn = std::move(document);
    // An adopted document starts with an empty selection at its start.
    FOwn.Select(0, 0);
    if (!FOther) TextReplaced();
}

void TMemo::insertPlainText(const QString& text) { Insert(PaneTextToBytes(text), false); }

// A whole new text, so every width cache and scroll position starts over. The edit low is taken
// and thrown away, because the checkpoints are already gone.
void TMemo::TextReplaced() {
    FCheckpoints.clear();
    FCheckRevision = Shown().Revision();
    Shown().TakeEditLow();
    // The longest line, in bytes, feeds the width estimate for the horizontal bar.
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
        // Accessibility is told that the text changed, without a range or any text.
        QAccessibleTextUpdateEvent u(this, 0, QString(), QString());
        QAccessible::updateAccessibility(&u);
    }
}

// After an edit only the caret's line is measured for the longest line, and that value only ever
// grows. So after lines shrink, the bar may stay wider than the text.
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
    // Setting a selection forgets the x kept for moving Up and Down.
    FDesiredX = -1;
    EnsureCaretVisible();
    CaretChanged();
    UpdatePrimarySelection();
    viewport()->update();
}

// Only these move operations are handled; any other is ignored.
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

// The caret's column: bytes from the line's start, or in UTF-8 mode the number of bytes that are
// not continuations (10xxxxxx), which is the number of characters.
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
    // A read-only pane takes no text from input methods.
    setAttribute(Qt::WA_InputMethodEnabled, !readOnly);
}

// Changing how bytes are read changes every width, so the checkpoints and the widest x are
// dropped.
void TMemo::SetUtf8(bool utf8) {
    if (FUtf8 == utf8) return;
    FUtf8 = utf8;
    FCheckpoints.clear();
    FWidestSeen = 0;
    UpdateScrollBars();
    viewport()->update();
}

// Runs colour the text at paint time. paintEvent finds them with lower_bound on their end
// position, so they must be in position order.
void TMemo::SetRuns(std::vector<TMemoRun> runs) {
    FRuns = std::move(runs);
    viewport()->update();
}

// The own document's scroll is saved only when leaving it, so going from one other document to
// another keeps the saved place.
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
    // TextReplaced resets the view onto the new document.
    TextReplaced();
}

// Back to the own document: TextReplaced zeroes the scroll, then the saved first line, clamped to
// the lines there now, and the saved x offset are put back. UpdateScrollBars then clamps the x
// offset.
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

// steps 0 resets the zoom. The resulting size must lie between 4 and 72 points, or the step is
// ignored. Example: a base of 10 with zoom 62 gives 72, and the next step, to 73, is refused.
void TMemo::Zoom(int steps) {
    const int next = steps == 0 ? 0 : FZoom + steps;
    const qreal size = font().pointSizeF() + next;
    if (size < 4 || size > 72) return;
    FZoom = next;
    FontChanged();
    EnsureCaretVisible();
}

// --- scrolling

int TMemo::VisibleLines() const {
    // The number of whole lines that fit below the top margin, never less than 1.
    return std::max(1, (viewport()->height() - kTopMargin) / FLineHeight);
}

// An estimated width in pixels: the longest line's bytes times the width of 'x' (6 px if that is
// zero), or the widest line actually measured if that is larger, plus margins. Example: 1000 bytes
// at 7 px give 7000 + 8 = 7008.
int64_t TMemo::ContentWidth() const {
    const int64_t avg = FAdvance['x'] > 0 ? FAdvance['x'] : 64 * 6;
    const int64_t estimate = static_cast<int64_t>(FLongestLine) * avg;
    return std::max(estimate, FWidestSeen) / 64 + 2 * kLeftMargin + 2;
}

void TMemo::UpdateScrollBars() {
    // Setting the bars' range and value can set off scrollContentsBy; FSettingBars keeps it from
    // reading the bars back halfway through.
    FSettingBars = true;
    const TMemoDocument& d = Shown();
    const int64_t lines = static_cast<int64_t>(d.Lines().LineCount());
    const int visible = VisibleLines();
    const int64_t vmax = std::max<int64_t>(0, lines - visible);
    // A first line past the last full page is pulled back, as after the text shrinks.
    if (static_cast<int64_t>(FFirstLine) > vmax) FFirstLine = static_cast<size_t>(vmax);
    QScrollBar* v = verticalScrollBar();
    v->setRange(0, static_cast<int>(std::min<int64_t>(vmax, INT32_MAX)));
    v->setPageStep(visible);
    v->setSingleStep(1);
    v->setValue(static_cast<int>(FFirstLine));

    const int64_t vw = viewport()->width();
    const int64_t width = ContentWidth();
    const int64_t hmax = std::max<int64_t>(0, width - vw);
    // Each bar step is FHScale pixels. Example: hmax 3,000,000,000 divided by 1,073,741,824 gives
    // 2, plus 1 makes a scale of 3, so the bar's range is 1,000,000,000.
    FHScale = hmax / kMaxBarRange + 1;
    if (FXOffset > hmax) FXOffset = hmax;
    if (FXOffset < 0) FXOffset = 0;
    QScrollBar* h = horizontalScrollBar();
    h->setRange(0, static_cast<int>(hmax / FHScale));
    h->setPageStep(static_cast<int>(std::max<int64_t>(1, vw / FHScale)));
    h->setSingleStep(static_cast<int>(std::max<int64_t>(1, 20 / FHScale)));
    h->setValue(static_cast<int>(FXOffset / FHScale));
    FSettingBars = false;
}

// Takes the view's place from the bars when the user moves them.
void TMemo::scrollContentsBy(int, int) {
    if (FSettingBars) return;
    FFirstLine = static_cast<size_t>(std::max(0, verticalScrollBar()->value()));
    const int64_t x = static_cast<int64_t>(horizontalScrollBar()->value()) * FHScale;
    // Keep the exact offset where the bar only rounded it.
    if (x / FHScale != FXOffset / FHScale) FXOffset = x;
    viewport()->update();
}

// Scrolls as little as needed to bring the caret's line into view. Across, it jumps so that the
// caret sits a quarter of the width in from the edge it went past.
void TMemo::EnsureCaretVisible() {
    const TMemoDocument& d = Shown();
    const size_t line = d.LineOf(d.Caret());
    const size_t visible = static_cast<size_t>(VisibleLines());
    if (line < FFirstLine) FFirstLine = line;
    else if (line >= FFirstLine + visible) FFirstLine = line - visible + 1;
    const int64_t x = XOf(d.Caret());
    const int64_t vw = std::max(1, viewport()->width() - 2 * kLeftMargin);
    if (x < FXOffset) FXOffset = std::max<int64_t>(0, x - vw / 4);
    else if (x > FXOffset + vw) FXOffset = x - vw + vw / 4;
    // The caret's x also counts toward the widest content seen, so the horizontal bar can reach
    // it.
    FWidestSeen = std::max(FWidestSeen, (x + 1) * 64);
    UpdateScrollBars();
    viewport()->update();
}

void TMemo::resizeEvent(QResizeEvent* event) {
    // Bars are laid out before the scroll bars are set, because the room they take changes the
    // viewport's height.
    QAbstractScrollArea::resizeEvent(event);
    LayoutTopBars();
    UpdateScrollBars();
}

// A bar added twice is kept only once.
void TMemo::AddTopBar(QWidget* bar) {
    if (std::find(FTopBars.begin(), FTopBars.end(), bar) == FTopBars.end()) FTopBars.emplace_back(bar);
    LayoutTopBars();
}

// Also drops pointers to bars that have already been deleted.
void TMemo::RemoveTopBar(QWidget* bar) {
    FTopBars.erase(std::remove_if(FTopBars.begin(), FTopBars.end(),
                                  [bar](const QPointer<QWidget>& b) { return b.isNull() || b == bar; }),
                   FTopBars.end());
    LayoutTopBars();
}

void TMemo::LayoutTopBars() {
    // A guard against re-entry: setViewportMargins and setGeometry can send resize events, which
    // call back here.
    if (FLayingOutBars) return;
    FLayingOutBars = true;
    int room = 0;
    for (QWidget* bar : FTopBars)
        if (bar && bar->parentWidget() == this && !bar->isHidden()) room += bar->sizeHint().height();
    const bool changed = room != FTopRoom;
    if (changed) {
        FTopRoom = room;
        setViewportMargins(0, room, 0, 0);  // moves the viewport down at once
    }
    const QRect vp = viewport()->geometry();
    // Bars sit in the margin above the viewport, the first one at the top.
    int y = vp.y() - room;
    for (QWidget* bar : FTopBars) {
        if (!bar || bar->parentWidget() != this || bar->isHidden()) continue;
        const int h = bar->sizeHint().height();
        bar->setGeometry(vp.x(), y, vp.width(), h);
        y += h;
    }
    FLayingOutBars = false;
    // The caret's line stays in sight when a bar takes its room.
    if (changed) EnsureCaretVisible();
}

void TMemo::wheelEvent(QWheelEvent* event) {
    const QPoint delta = event->angleDelta();
    // Ctrl with the wheel zooms one step per event, whatever the size of the delta.
    if (event->modifiers() & Qt::ControlModifier) {
        if (delta.y() != 0) Zoom(delta.y() > 0 ? 1 : -1);
        event->accept();
        return;
    }
    // angleDelta is 120 per notch. One notch scrolls wheelScrollLines lines down, or that many
    // single steps (20 px, scaled) across. Shift turns vertical turning into horizontal scrolling.
    const int lines = QApplication::wheelScrollLines();
    int dy = delta.y(), dx = delta.x();
    if (event->modifiers() & Qt::ShiftModifier) std::swap(dx, dy);
    if (dy != 0) {
        QScrollBar* v = verticalScrollBar();
        v->setValue(v->value() - dy * lines / 120);
    }
    if (dx != 0) {
        QScrollBar* h = horizontalScrollBar();
        h->setValue(h->value() - dx * h->singleStep() * lines / 120);
    }
    event->accept();
}

// --- caret

void TMemo::CaretChanged(bool keepColumn) {
    // keepColumn is true only for Up and Down moves, which then keep FDesiredX.
    if (!keepColumn) FDesiredX = -1;
    ResetBlink();
    const qint64 line = static_cast<qint64>(CaretLine());
    const qint64 column = static_cast<qint64>(CaretColumn());
    // CaretMoved is sent only when the line or column has changed; SelectionChanged is sent on
    // every call.
    if (line != FLastLine || column != FLastColumn) {
        FLastLine = line;
        FLastColumn = column;
        emit CaretMoved(line, column);
        if (QAccessible::isActive()) {
            QAccessibleTextCursorEvent e(this, static_cast<int>(std::min<size_t>(Shown().Caret(), INT32_MAX)));
            QAccessible::updateAccessibility(&e);
        }
    }
    emit SelectionChanged();
    // The input method hears of the caret's new place only while the pane has focus.
    if (hasFocus()) QGuiApplication::inputMethod()->update(Qt::ImQueryInput);
}

// Every move shows the caret solid and restarts the blink. The timer toggles at half the flash
// time; a flash time of zero, or no focus, stops it.
void TMemo::ResetBlink() {
    FCaretShown = true;
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (hasFocus() && flash > 0) FBlink.start(flash / 2, this);
    else FBlink.stop();
    viewport()->update();
}

void TMemo::timerEvent(QTimerEvent* event) {
    if (event->timerId() == FBlink.timerId()) {
        FCaretShown = !FCaretShown;
        viewport()->update();
        return;
    }
    QAbstractScrollArea::timerEvent(event);
}

void TMemo::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    ResetBlink();
}

void TMemo::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    // Without focus no caret is drawn.
    FBlink.stop();
    FCaretShown = false;
    viewport()->update();
}

// --- movement

size_t TMemo::NextChar(size_t pos) const {
    // One character forward: CR LF counts as one character. In UTF-8 mode a whole sequence is one
    // character, and a broken sequence moves just one byte.
    const TMemoBuffer& t = Shown().Text();
    const size_t len = t.Length();
    if (pos >= len) return len;
    if (t.At(pos) == '\r' && pos + 1 < len && t.At(pos + 1) == '\n') return pos + 2;
    if (FUtf8) {
        size_t n = 1;
        DecodeUtf8(t, pos, &n);
        return pos + n;
    }
    return pos + 1;
}

size_t TMemo::PrevChar(size_t pos) const {
    const TMemoBuffer& t = Shown().Text();
    // One character back: CR LF counts as one, and in UTF-8 mode the move goes back over up to
    // three continuation bytes to their lead byte.
    if (pos == 0) return 0;
    if (pos >= 2 && t.At(pos - 1) == '\n' && t.At(pos - 2) == '\r') return pos - 2;
    --pos;
    if (FUtf8) {
        for (int i = 0; i < 3 && pos > 0 && (static_cast<unsigned char>(t.At(pos)) & 0xC0) == 0x80; ++i) --pos;
        size_t n = 1;
        DecodeUtf8(t, pos, &n);
        (void)n;
    }
    return pos;
}

// Skips the run of same-class bytes at pos, then any blanks after it; a line break is a single
// step.
size_t TMemo::NextWord(size_t pos) const {
    const TMemoBuffer& t = Shown().Text();
    const size_t len = t.Length();
    if (pos >= len) return len;
    const TClass c = ClassOf(t.At(pos));
    if (c == kBreak) return NextChar(pos);
    while (pos < len && ClassOf(t.At(pos)) == c) ++pos;
    while (pos < len && ClassOf(t.At(pos)) == kSpace) ++pos;
    return pos;
}

// The mirror of NextWord: blanks before pos go first, then the run of one class before them; a
// break just before pos is a single step back.
size_t TMemo::PrevWord(size_t pos) const {
    const TMemoBuffer& t = Shown().Text();
    if (pos == 0) return 0;
    while (pos > 0 && ClassOf(t.At(pos - 1)) == kSpace) --pos;
    if (pos == 0) return 0;
    const TClass c = ClassOf(t.At(pos - 1));
    if (c == kBreak) return PrevChar(pos);
    while (pos > 0 && ClassOf(t.At(pos - 1)) == c) --pos;
    return pos;
}

// extend keeps the anchor where it is; otherwise the selection collapses onto pos. Only an
// extended move sets the primary selection.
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
    // The desired x, in 1/64 pixel units, is taken from the caret on the first vertical move and
    // reused after that, so passing through a short line returns to the old column.
    const int64_t x = FDesiredX >= 0 ? FDesiredX : XIn(d.LineStart(CaretLine()), d.LineEnd(CaretLine()), d.Caret());
    const int64_t last = static_cast<int64_t>(d.Lines().LineCount()) - 1;
    const int64_t from = static_cast<int64_t>(CaretLine());
    const int64_t to = std::clamp<int64_t>(from + lines, 0, last);
    size_t pos;
    // Up on the first line goes to the document's start, and Down on the last line goes to its
    // end.
    if (to == from && lines < 0) pos = 0;
    else if (to == from && lines > 0) pos = d.Length();
    else pos = PosAtX(d.LineStart(static_cast<size_t>(to)), d.LineEnd(static_cast<size_t>(to)), x);
    d.CloseTyping();
    d.Select(extend ? d.Anchor() : pos, pos);
    EnsureCaretVisible();
    CaretChanged(true);
    // Set after CaretChanged, which with true leaves it as it is. It is the original x, not the x
    // where the caret landed.
    FDesiredX = x;
    if (extend) UpdatePrimarySelection();
}

// --- editing

void TMemo::Insert(const ByteString& bytes, bool typing) {
    if (!EditAllowed()) return;
    TMemoDocument& d = Shown();
    const size_t pos = d.SelectionStart();
    // Only when accessibility is active, the removed text is read before the replacement and the
    // inserted text after it.
    const QString removed = QAccessible::isActive() ? DisplayText(pos, d.SelectionEnd()) : QString();
    emit AboutToChange();
    d.ReplaceSelection(bytes, typing);
    Edited();
    NotifyAccessible(pos, removed, QAccessible::isActive() ? DisplayText(pos, pos + bytes.size()) : QString());
}

void TMemo::DeleteRange(size_t from, size_t to) {
    if (to <= from || !EditAllowed()) return;
    TMemoDocument& d = Shown();
    const QString removed = QAccessible::isActive() ? DisplayText(from, to) : QString();
    emit AboutToChange();
    d.Replace(from, to - from, ByteString());
    Edited();
    NotifyAccessible(from, removed, QString());
}

void TMemo::undo() {
    if (!EditAllowed() || !Shown().CanUndo()) return;
    emit AboutToChange();
    Shown().Undo();
    Edited();
}

void TMemo::redo() {
    if (!EditAllowed() || !Shown().CanRedo()) return;
    emit AboutToChange();
    Shown().Redo();
    Edited();
}

// A refused edit shows the read-only note, when one is set, as a tooltip under the caret, and
// emits EditRefused in every case.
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

// Copies first, so the clipboard holds the text before it is deleted.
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
    // Leaves the caret at the end without scrolling the view there.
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
    // At the end of the text or on a line break, the word before it is used. Between two breaks,
    // or in an empty text, only the caret is placed.
    if (pos >= len || ClassOf(t.At(pos)) == kBreak) {
        if (pos > 0 && ClassOf(t.At(pos - 1)) != kBreak) --pos;
        else {
            Shown().Select(pos, pos);
            return;
        }
    }
    const TClass c = ClassOf(t.At(pos));
    size_t a = pos, b = pos;
    while (a > 0 && ClassOf(t.At(a - 1)) == c) --a;
    while (b < len && ClassOf(t.At(b)) == c) ++b;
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
    // UTF-8 text has CR LF turned into LF for the clipboard and accessibility; otherwise the text
    // goes through BytesToPaneText.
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
    // Accepted at the start. Only a key that nothing here handles is ignored at the end and passed
    // on to the base class.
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
    // Shift+Insert pastes and Shift+Delete cuts.
    if (shift && !ctrl && key == Qt::Key_Insert) return paste();
    if (shift && !ctrl && key == Qt::Key_Delete) return cut();

    const size_t caret = d.Caret();
    switch (key) {
    case Qt::Key_Left:
        // Left or Right with a selection and no Shift or Ctrl collapses the selection to its start
        // or end instead of moving.
        if (!shift && d.HasSelection() && !ctrl) return MoveTo(d.SelectionStart(), false);
        return MoveTo(ctrl ? PrevWord(caret) : PrevChar(caret), shift);
    case Qt::Key_Right:
        if (!shift && d.HasSelection() && !ctrl) return MoveTo(d.SelectionEnd(), false);
        return MoveTo(ctrl ? NextWord(caret) : NextChar(caret), shift);
    case Qt::Key_Up:
        // Ctrl+Up and Ctrl+Down scroll by one line without moving the caret.
        if (ctrl) return verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
        return MoveLines(-1, shift);
    case Qt::Key_Down:
        if (ctrl) return verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        return MoveLines(1, shift);
    case Qt::Key_Home: return MoveTo(ctrl ? 0 : d.LineStart(CaretLine()), shift);
    case Qt::Key_End: return MoveTo(ctrl ? d.Length() : d.LineEnd(CaretLine()), shift);
    case Qt::Key_PageUp:
    // A page is the number of whole visible lines. The caret moves that many lines, then the first
    // line shown moves by the same step, so the caret keeps its row on screen where the text
    // allows.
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
    // Backspace and Delete remove the selection if there is one. Otherwise they remove one
    // character, or with Ctrl everything up to the word boundary.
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
        // Enter inserts CR LF; with Ctrl or Alt it is left to other handlers.
        return Insert("\r\n", false);
    default: break;
    }

    const QString text = event->text();
    if (!text.isEmpty() && !ctrl && !alt) {
        ByteString bytes;
        // Characters below 0x20 and DEL are dropped, and each one that is left is converted on its
        // own through PaneTextToBytes and inserted as typing.
        for (QChar c : text)
            if (c.unicode() >= 0x20 && c.unicode() != 0x7F && !c.isLowSurrogate()) bytes += PaneTextToBytes(QString(c));
        if (!bytes.empty()) return Insert(bytes, true);
    }
    event->ignore();
    QAbstractScrollArea::keyPressEvent(event);
}

void TMemo::inputMethodEvent(QInputMethodEvent* event) {
    if (!EditAllowed()) {
        event->ignore();
        return;
    }
    TMemoDocument& d = Shown();
    // replacementStart is counted from the caret. The range is clamped to the text and selected,
    // so that the commit string replaces it; with no commit string, the range is just deleted.
    if (event->replacementLength() > 0 && !d.HasSelection()) {
        const int64_t from = static_cast<int64_t>(d.Caret()) + event->replacementStart();
        const size_t a = static_cast<size_t>(std::max<int64_t>(0, from));
        d.Select(a, std::min(d.Length(), a + static_cast<size_t>(event->replacementLength())));
    }
    if (!event->commitString().isEmpty()) Insert(PaneTextToBytes(event->commitString()), true);
    else if (event->replacementLength() > 0) deleteSelection();
    // The preedit string is not part of the text; paintEvent draws it at the caret.
    FPreedit = event->preeditString();
    viewport()->update();
    event->accept();
}

QVariant TMemo::inputMethodQuery(Qt::InputMethodQuery query) const {
    const TMemoDocument& d = Shown();
    // XOf fills the width caches, so a const query has to cast away const.
    auto* self = const_cast<TMemo*>(this);
    const size_t line = CaretLine();
    const size_t start = d.LineStart(line), end = d.LineEnd(line);
    // Around the caret only: a line may be very long.
    const size_t from = d.Caret() - std::min<size_t>(d.Caret() - start, 512);
    const size_t to = std::min(end, d.Caret() + 512);
    switch (query) {
    case Qt::ImEnabled: return Editable();
    case Qt::ImHints: return static_cast<int>(Qt::ImhMultiLine);
    case Qt::ImFont: return viewport()->font();
    case Qt::ImCursorRectangle: {
        const int64_t x = self->XOf(d.Caret()) - FXOffset + kLeftMargin;
        const int64_t y = (static_cast<int64_t>(line) - static_cast<int64_t>(FFirstLine)) * FLineHeight + kTopMargin;
        // The caret in widget coordinates: content x minus the scroll plus the margin, moved by
        // the viewport's own offset, which the top bars push down.
        return QRect(static_cast<int>(x), static_cast<int>(y), 1, FLineHeight).translated(viewport()->pos());
    }
    case Qt::ImSurroundingText: return DisplayText(from, to);
    case Qt::ImCursorPosition: return static_cast<int>(d.Caret() - from);
    case Qt::ImAnchorPosition:
        return static_cast<int>(std::clamp(d.Anchor(), from, to) - from);
    case Qt::ImCurrentSelection:
        return DisplayText(d.SelectionStart(), std::min(d.SelectionEnd(), d.SelectionStart() + 4096));
    case Qt::ImMaximumTextLength: return QVariant();
    default: return QAbstractScrollArea::inputMethodQuery(query);
    }
}

// --- mouse

void TMemo::mousePressEvent(QMouseEvent* event) {
    // A middle click pastes the primary selection at the click, but only where the platform has a
    // primary selection and the pane is editable.
    const size_t pos = PositionAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton) {
        FDragging = true;
        MoveTo(pos, event->modifiers() & Qt::ShiftModifier);
    } else if (event->button() == Qt::MiddleButton) {
        QClipboard* cb = QApplication::clipboard();
        if (cb->supportsSelection() && Editable()) {
            const QString text = cb->text(QClipboard::Selection);
            MoveTo(pos, false);
            if (!text.isEmpty()) Insert(PaneTextToBytes(text), false);
        }
    }
    event->accept();
}

void TMemo::mouseMoveEvent(QMouseEvent* event) {
    // A drag extends the selection only while the left button is held and the press was in the
    // pane.
    if (!FDragging || !(event->buttons() & Qt::LeftButton)) return;
    MoveTo(PositionAt(event->position().toPoint()), true);
}

void TMemo::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) FDragging = false;
    UpdatePrimarySelection();
}

// Selects the run of one class under the pointer: a word, blanks or other bytes.
void TMemo::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    SelectWordAt(PositionAt(event->position().toPoint()));
    CaretChanged();
    UpdatePrimarySelection();
    viewport()->update();
}

// --- context menu

QMenu* TMemo::MakeContextMenu() {
    // The menu is a child of the pane, and each entry is enabled or not by the current state.
    auto* menu = new QMenu(this);
    const TMemoDocument& d = Shown();
    const bool editable = Editable();
    auto add = [&](const QString& text, const QKeySequence& keys, bool enabled, void (TMemo::*slot)()) {
        QAction* a = menu->addAction(text, this, slot);
        a->setShortcut(keys);
        a->setEnabled(enabled);
    };
    add(QStringLiteral("Geri al"), QKeySequence(Qt::CTRL | Qt::Key_Z), editable && d.CanUndo(), &TMemo::undo);
    add(QStringLiteral("Yinele"), QKeySequence(Qt::CTRL | Qt::Key_Y), editable && d.CanRedo(), &TMemo::redo);
    menu->addSeparator();
    add(QStringLiteral("Kes"), QKeySequence(Qt::CTRL | Qt::Key_X), editable && d.HasSelection(), &TMemo::cut);
    add(QStringLiteral("Kopyala"), QKeySequence(Qt::CTRL | Qt::Key_C), d.HasSelection(), &TMemo::copy);
    add(QString::fromUtf8("Yap\xC4\xB1\xC5\x9Ft\xC4\xB1r"), QKeySequence(Qt::CTRL | Qt::Key_V),
        editable && !QApplication::clipboard()->text().isEmpty(), &TMemo::paste);
    add(QStringLiteral("Sil"), QKeySequence(Qt::Key_Delete), editable && d.HasSelection(), &TMemo::deleteSelection);
    menu->addSeparator();
    add(QString::fromUtf8("T\xC3\xBCm\xC3\xBCn\xC3\xBC se\xC3\xA7"), QKeySequence(Qt::CTRL | Qt::Key_A), d.Length() > 0,
        &TMemo::selectAll);
    return menu;
}

QMenu* TMemo::ContextMenu() {
    QMenu* menu = MakeContextMenu();
    // ExtendContextMenu, when set, can add entries of its own.
    if (ExtendContextMenu) ExtendContextMenu(menu);
    return menu;
}

void TMemo::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = ContextMenu();
    // The menu deletes itself when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// Claims the platform's standard editing shortcuts, then the Ctrl and Ctrl+Shift keys that
// keyPressEvent binds, Shift+Insert and Shift+Delete, and plain Insert and Delete.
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
    // Accepting ShortcutOverride makes Qt send the key to keyPressEvent instead of firing a window
    // shortcut bound to the same key.
    if (event->type() == QEvent::ShortcutOverride && ClaimsKey(*static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QAbstractScrollArea::event(event);
}

void TMemo::NotifyAccessible(size_t pos, const QString& removed, const QString& inserted) {
    if (!QAccessible::isActive()) return;
    QAccessibleTextUpdateEvent e(this, static_cast<int>(std::min<size_t>(pos, INT32_MAX)), removed, inserted);
    QAccessible::updateAccessibility(&e);
}

// --- painting

void TMemo::paintEvent(QPaintEvent* event) {
    QPainter p(viewport());
    const QPalette& pal = palette();
    p.fillRect(event->rect(), pal.color(QPalette::Base));
    p.setFont(viewport()->font());

    TMemoDocument& d = Shown();
    const size_t lines = d.Lines().LineCount();
    const int vw = viewport()->width(), vh = viewport()->height();
    // left64 is the content x, in 1/64 pixel units, that falls at viewport x 0. At FXOffset 0 it
    // is -192, so content x 0 lands 3 px in.
    const int64_t left64 = (FXOffset - kLeftMargin) * 64;     // content x at viewport x 0
    const int64_t right64 = left64 + int64_t(vw) * 64;
    const size_t selA = d.SelectionStart(), selB = d.SelectionEnd();
    const bool focused = hasFocus();
    const QColor text = pal.color(QPalette::Text);
    const QColor selBg = pal.color(focused ? QPalette::Active : QPalette::Inactive, QPalette::Highlight);
    const QColor selFg = pal.color(focused ? QPalette::Active : QPalette::Inactive, QPalette::HighlightedText);

    auto toX = [&](int64_t x64) { return static_cast<qreal>(x64 - left64) / 64.0; };
    std::string bytes;
    for (size_t line = FFirstLine, row = 0; line < lines; ++line, ++row) {
        const int y = kTopMargin + static_cast<int>(row) * FLineHeight;
        if (y >= vh) break;
        const size_t s = d.LineStart(line), e = d.LineEnd(line);
        // The first visible byte and its x.
        size_t vs = s;
        int64_t x = 0;
        // PosAtX rounds to the nearest boundary, so it can land after a character that starts left
        // of the edge. The loop steps back until the start is at or left of the edge, so that a
        // partly visible character is still drawn.
        if (left64 > 0) {
            vs = PosAtX(s, e, left64);
            x = XIn(s, e, vs);
            while (vs > s && x > left64) {
                vs = PrevChar(vs);
                x = XIn(s, e, vs);
            }
        }
        // Bytes until the right edge.
        size_t ve = vs;
        int64_t xe = x;
        // Walks to the right edge; when the walk reaches the line's end, the width it measured
        // updates FWidestSeen.
        while (ve < e && xe < right64) {
            xe += Advance(ve);
            ve = FUtf8 ? NextChar(ve) : ve + 1;
        }
        if (ve > e) ve = e;
        if (ve == e) FWidestSeen = std::max(FWidestSeen, xe);

        // Pieces with one look each: split at the selection and the runs.
        std::vector<size_t> cuts{vs, ve};
        // Cuts at the selection's ends and at run starts and ends inside the visible range. Once
        // sorted and deduplicated, they bound pieces that each have one look.
        for (size_t c : {selA, selB})
            if (c > vs && c < ve) cuts.push_back(c);
        // Finds the first run that ends after vs, which relies on the runs being in position
        // order.
        auto run = std::lower_bound(FRuns.begin(), FRuns.end(), vs,
                                    [](const TMemoRun& r, size_t pos) { return r.Pos + r.Length <= pos; });
        auto firstRun = run;
        for (; run != FRuns.end() && run->Pos < ve; ++run) {
            if (run->Pos > vs) cuts.push_back(run->Pos);
            if (run->Pos + run->Length < ve) cuts.push_back(run->Pos + run->Length);
        }
        std::sort(cuts.begin(), cuts.end());
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

        int64_t px = x;
        for (size_t k = 0; k + 1 < cuts.size(); ++k) {
            const size_t a = cuts[k], b = cuts[k + 1];
            QColor fg = text, bg;
            // A run colours a piece only when it covers the whole piece, and a later covering run
            // overrides an earlier one; the selection overrides both.
            for (auto r = firstRun; r != FRuns.end() && r->Pos < b; ++r)
                if (r->Pos <= a && r->Pos + r->Length >= b) {
                    if (r->Foreground.isValid()) fg = r->Foreground;
                    if (r->Background.isValid()) bg = r->Background;
                }
            if (a >= selA && b <= selB && selA < selB) {
                fg = selFg;
                bg = selBg;
            }
            // The background's width comes from the same advance sums as the positions do.
            const int64_t w = SumAdvance(a, b);
            if (bg.isValid()) p.fillRect(QRectF(toX(px), y, w / 64.0, FLineHeight), bg);
            // Text in stretches of ordinary characters, each at its own x.
            p.setPen(fg);
            d.Text().Copy(a, b - a, bytes);
            int64_t cx = px;
            size_t i = 0;
            while (i < bytes.size()) {
                const unsigned char c = static_cast<unsigned char>(bytes[i]);
                // A tab leaves blank space and a control byte draws an outlined box. In UTF-8
                // mode, bytes 0x80 to 0x9F belong to sequences and are drawn as text.
                if (c == '\t' || (IsControl(c) && !(FUtf8 && c >= 0x80))) {
                    const int64_t adv = Advance(a + i);
                    if (c != '\t') {
                        const QRectF box(toX(cx) + 1, y + 2, adv / 64.0 - 2, FLineHeight - 4);
                        p.drawRect(box);
                    }
                    cx += adv;
                    ++i;
                    continue;
                }
                size_t j = i;
                int64_t adv = 0;
                // Each stretch of ordinary bytes is drawn with one drawText at its summed x, so
                // drawn glyphs match the computed positions.
                while (j < bytes.size()) {
                    const unsigned char cj = static_cast<unsigned char>(bytes[j]);
                    if (cj == '\t' || (IsControl(cj) && !(FUtf8 && cj >= 0x80))) break;
                    adv += Advance(a + j);
                    ++j;
                }
                const QString str = FUtf8 ? QString::fromUtf8(bytes.data() + i, static_cast<qsizetype>(j - i))
                                          : BytesToPaneText(bytes.data() + i, j - i);
                p.drawText(QPointF(toX(cx), y + FAscent), str);
                cx += adv;
                i = j;
            }
            px += w;
        }
        // A selected line break shows as a little space after the line.
        if (ve == e && line + 1 < lines && selA <= e && selB > e)
            p.fillRect(QRectF(toX(xe), y, FAdvance[' '] / 64.0 + 2, FLineHeight), selBg);

        // The caret, and text being composed by an input method.
        const size_t caret = d.Caret();
        // The caret is drawn only on its own line and with focus. While text is being composed,
        // the preedit text covers the caret, drawn on the base colour with an underline.
        if (caret >= s && caret <= e && focused) {
            const qreal cx = toX(XIn(s, e, caret));
            if (!FPreedit.isEmpty()) {
                const QFontMetricsF fm(p.font());
                const qreal w = fm.horizontalAdvance(FPreedit);
                p.fillRect(QRectF(cx, y, w, FLineHeight), pal.color(QPalette::Base));
                p.setPen(text);
                p.drawText(QPointF(cx, y + FAscent), FPreedit);
                p.drawLine(QPointF(cx, y + FLineHeight - 1), QPointF(cx + w, y + FLineHeight - 1));
            } else if (FCaretShown && !FReadOnly) {
                p.fillRect(QRectF(std::floor(cx), y, 1, FLineHeight), text);
            } else if (FCaretShown) {
                p.fillRect(QRectF(std::floor(cx), y, 1, FLineHeight), pal.color(QPalette::Mid));
            }
        }
    }
}
