// The panes' editor: layout and measuring: the font's advances, x of a
// position and the position at a point (long lines through checkpoints),
// scrolling, zoom and the bars that take room above the text.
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

// --- TMemo

TMemo::TMemo(QWidget* parent) : QAbstractScrollArea(parent) {
    InstallMemoAccessibleFactory();
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    // paintEvent fills the exposed rectangle with the Base colour itself, so Qt is told it need
    // not clear the viewport before each paint.
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // FontChanged runs before TextReplaced, so the advance table, line height and ascent hold
    // values before anything else in construction reads them.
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
    // Zoom adds whole points to the widget's font size, never going below 1 point. For example, a
    // 10 pt font with FZoom of -3 is drawn at 7 pt.
    if (FZoom != 0) f.setPointSizeF(std::max(1.0, f.pointSizeF() + FZoom));
    // Widths are summed byte by byte, so each glyph's advance must not depend on its neighbours.
    // With kerning on, drawn text would drift away from the computed x.
    f.setKerning(false);
    viewport()->setFont(f);
    const QFontMetricsF fm(f);
    // Builds the per-byte width table in 1/64 pixel units. Control bytes get the average width
    // because paintEvent draws them as boxes. An advance of 7.3 px is stored as llround(467.2) =
    // 467.
    for (int b = 0; b < 256; ++b) {
        const unsigned char byte = static_cast<unsigned char>(b);
        const qreal adv = IsControl(byte) ? fm.averageCharWidth() : fm.horizontalAdvance(Latin5ToChar(byte));
        FAdvance[b] = std::max<int64_t>(0, std::llround(adv * 64));
    }
    // A tab is a fixed eight spaces wide, not a tab stop. Its width therefore does not depend on
    // its column, which the plain per-byte sums rely on.
    FTabAdvance = 8 * FAdvance[' '];
    FAdvance['\t'] = FTabAdvance;
    // This is at least 1 because PositionAt and VisibleLines divide by it.
    FLineHeight = std::max(1, static_cast<int>(std::ceil(fm.height())));
    FAscent = static_cast<int>(std::ceil(fm.ascent()));
    // These caches hold widths measured in the old font, so they are emptied.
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

// Returns the width of the byte at pos in 1/64 px. In byte mode, and for ASCII in UTF-8 mode, the
// width comes from the table. A lead byte is decoded, and its code point's width is measured once
// and then cached.
int64_t TMemo::Advance(size_t pos) const {
    const TMemoBuffer& t = Shown().Text();
    const unsigned char b = static_cast<unsigned char>(t.At(pos));
    if (!FUtf8 || b < 0x80) return FAdvance[b];
    if (b < 0xC0) return 0;  // a continuation: the lead byte carries the width
    size_t n = 0;
    const uint32_t cp = DecodeUtf8At(t, pos, &n);
    auto it = FUtf8Advance.find(cp);
    if (it != FUtf8Advance.end()) return it->second;
    const QFontMetricsF fm(viewport()->font());
    const char32_t c32 = cp;
    const int64_t adv = std::llround(fm.horizontalAdvance(QString::fromUcs4(&c32, 1)) * 64);
    FUtf8Advance.emplace(cp, adv);
    return adv;
}

// Returns the width of [from, to) in 1/64 px. In byte mode it sums each chunk from Scan with two
// running totals, one over even bytes and one over odd bytes, joined at the end. A chunk of odd
// length adds its last byte to s0. UTF-8 mode goes through Advance position by position.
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

// Returns the cached x (1/64 px) at every kStride bytes of one long line, keyed by line start,
// extended far enough to cover upTo. X[i] is the width of the line's first i*kStride bytes.
TMemo::TCheckpoints* TMemo::CheckpointsFor(size_t lineStart, size_t lineEnd, size_t upTo) {
    if (Shown().Revision() != FCheckRevision) {
        // After an edit, lines starting at or after the lowest edited position are dropped.
        // Earlier lines keep only the checkpoints before that position. If low lies 2.5 strides
        // into a line, keep = 3, and X[0..2] survive. When low is kNone, all entries stay as they
        // are.
        const size_t low = Shown().TakeEditLow();
        for (auto it = FCheckpoints.begin(); it != FCheckpoints.end();) {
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
        // At most 64 lines are cached. When the cache is full, all of them are dropped rather than
        // choosing one to evict.
        if (FCheckpoints.size() >= 64) FCheckpoints.clear();
        it = FCheckpoints.emplace(lineStart, TCheckpoints{}).first;
    }
    std::vector<int64_t>& x = it->second.X;
    if (x.empty()) x.push_back(0);
    // k is the checkpoint at or before min(upTo, lineEnd). Each missing checkpoint is the previous
    // one plus one stride's sum, so none lies past lineEnd.
    const size_t k = (std::min(upTo, lineEnd) - lineStart) / kStride;
    while (x.size() <= k) {
        const size_t i = x.size();
        x.push_back(x[i - 1] + SumAdvance(lineStart + (i - 1) * kStride, lineStart + i * kStride));
    }
    return &it->second;
}

// Returns the x of pos from the line's start in 1/64 px, with pos clamped to the line end. A line
// of at most kStride bytes is summed directly. A longer line starts from checkpoint k, so fewer
// than kStride bytes are summed after it.
int64_t TMemo::XIn(size_t lineStart, size_t lineEnd, size_t pos) {
    if (pos > lineEnd) pos = lineEnd;
    if (lineEnd - lineStart <= kStride) return SumAdvance(lineStart, pos);
    TCheckpoints* c = CheckpointsFor(lineStart, lineEnd, pos);
    const size_t k = (pos - lineStart) / kStride;
    return c->X[k] + SumAdvance(lineStart + k * kStride, pos);
}

// The position whose x is nearest to x64 (a click), within the line.
size_t TMemo::PosAtX(size_t lineStart, size_t lineEnd, int64_t x64) {
    // A click at or left of the line's start gives the start.
    if (x64 <= 0) return lineStart;
    size_t pos = lineStart;
    int64_t x = 0;
    if (lineEnd - lineStart > kStride) {
        // Extend the checkpoints until one lies beyond x64.
        TCheckpoints* c = CheckpointsFor(lineStart, lineEnd, lineStart);
        while (c->X.back() <= x64 && lineStart + (c->X.size() - 1) * kStride + kStride <= lineEnd)
            c = CheckpointsFor(lineStart, lineEnd, lineStart + c->X.size() * kStride);
        const auto& xs = c->X;
        // The search finds the first checkpoint beyond x64, and one step back gives the last at or
        // before it. Because X[0] is 0 and x64 > 0 here, k is never negative.
        const size_t k = static_cast<size_t>(std::upper_bound(xs.begin(), xs.end(), x64) - xs.begin()) - 1;
        pos = lineStart + k * kStride;
        x = xs[k];
    }
    // Walks characters from the checkpoint. A click past half of a character's width lands after
    // it. With x = 100, a = 40 and x64 = 125, the click is 25 past the edge, which is more than
    // 20, so it lands after the character.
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

// Returns the caret's x in whole pixels. The division truncates the 1/64 units.
int64_t TMemo::XOf(size_t pos) {
    const TMemoDocument& d = Shown();
    const size_t line = d.LineOf(pos);
    return XIn(d.LineStart(line), d.LineEnd(line), pos) / 64;
}

size_t TMemo::PositionAt(const QPoint& point) {
    const TMemoDocument& d = Shown();
    int64_t row = (point.y() - kTopMargin) / FLineHeight;
    // Integer division truncates toward zero, so a point just above the margin would count as row
    // 0. Such a point is forced to the row above instead.
    if (point.y() < kTopMargin) row = -1;
    int64_t line = static_cast<int64_t>(FFirstLine) + row;
    // Rows above the first line or below the last are clamped, so a click below the text lands in
    // the last line.
    line = std::clamp<int64_t>(line, 0, static_cast<int64_t>(d.Lines().LineCount()) - 1);
    const size_t l = static_cast<size_t>(line);
    // Converts the viewport x to content x in 1/64 px by removing the left margin and adding the
    // horizontal scroll.
    const int64_t x64 = (static_cast<int64_t>(point.x()) - kLeftMargin + FXOffset) * 64;
    return PosAtX(d.LineStart(l), d.LineEnd(l), x64);
}

void TMemo::Zoom(int steps) {
    // A step of 0 resets the zoom. A resulting size outside 4–72 pt is refused and nothing
    // changes. For example, 10 pt with FZoom -6 and a step of -1 would give 3 pt, so that step is
    // ignored.
    const int next = steps == 0 ? 0 : FZoom + steps;
    const qreal size = font().pointSizeF() + next;
    if (size < 4 || size > 72) return;
    FZoom = next;
    FontChanged();
    EnsureCaretVisible();
}

// --- scrolling

int TMemo::VisibleLines() const {
    // Counts whole rows below the top margin, never fewer than 1.
    return std::max(1, (viewport()->height() - kTopMargin) / FLineHeight);
}

int64_t TMemo::ContentWidth() const {
    // The width is estimated as FLongestLine times the advance of 'x', using 6 px when 'x' has
    // none. Any line actually measured wider raises it through FWidestSeen.
    const int64_t avg = FAdvance['x'] > 0 ? FAdvance['x'] : 64 * 6;
    const int64_t estimate = static_cast<int64_t>(FLongestLine) * avg;
    return std::max(estimate, FWidestSeen) / 64 + 2 * kLeftMargin + 2;
}

void TMemo::UpdateScrollBars() {
    // The flag makes scrollContentsBy ignore the value changes this function makes to the bars.
    FSettingBars = true;
    const TMemoDocument& d = Shown();
    const int64_t lines = static_cast<int64_t>(d.Lines().LineCount());
    const int visible = VisibleLines();
    const int64_t vmax = std::max<int64_t>(0, lines - visible);
    // The first line is clamped so the last page is full, for example after lines are deleted or
    // the view grows.
    if (static_cast<int64_t>(FFirstLine) > vmax) FFirstLine = static_cast<size_t>(vmax);
    QScrollBar* v = verticalScrollBar();
    v->setRange(0, static_cast<int>(std::min<int64_t>(vmax, INT32_MAX)));
    v->setPageStep(visible);
    v->setSingleStep(1);
    v->setValue(static_cast<int>(FFirstLine));

    const int64_t vw = viewport()->width();
    const int64_t width = ContentWidth();
    const int64_t hmax = std::max<int64_t>(0, width - vw);
    // FHScale is the number of pixels per horizontal bar unit, chosen so the range stays within
    // kMaxBarRange. When hmax is below kMaxBarRange, the scale is 1 and the bar counts pixels.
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

void TMemo::scrollContentsBy(int, int) {
    if (FSettingBars) return;
    // Reads the scroll position back from the bars after the user moves them.
    FFirstLine = static_cast<size_t>(std::max(0, verticalScrollBar()->value()));
    const int64_t x = static_cast<int64_t>(horizontalScrollBar()->value()) * FHScale;
    // Keep the exact offset where the bar only rounded it.
    if (x / FHScale != FXOffset / FHScale) FXOffset = x;
    viewport()->update();
}

void TMemo::EnsureCaretVisible() {
    const TMemoDocument& d = Shown();
    const size_t line = d.LineOf(d.Caret());
    const size_t visible = static_cast<size_t>(VisibleLines());
    // Scrolls vertically only as far as needed to bring the caret's line into view.
    if (line < FFirstLine) FFirstLine = line;
    else if (line >= FFirstLine + visible) FFirstLine = line - visible + 1;
    const int64_t x = XOf(d.Caret());
    const int64_t vw = std::max(1, viewport()->width() - 2 * kLeftMargin);
    // Scrolls horizontally when the caret is outside the view, leaving it a quarter of the view
    // from the edge it came in at. With vw = 800, offset 0 and caret x = 1000, the offset becomes
    // 400 and the caret sits at 600.
    if (x < FXOffset) FXOffset = std::max<int64_t>(0, x - vw / 4);
    else if (x > FXOffset + vw) FXOffset = x - vw + vw / 4;
    // The caret's x counts as seen width, so the bar's range can reach it.
    FWidestSeen = std::max(FWidestSeen, (x + 1) * 64);
    UpdateScrollBars();
    viewport()->update();
}

void TMemo::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The bars are laid out first because their room changes the viewport height that
    // UpdateScrollBars reads.
    LayoutTopBars();
    UpdateScrollBars();
}

void TMemo::AddTopBar(QWidget* bar) {
    // A bar that is already present is not added twice.
    if (std::find(FTopBars.begin(), FTopBars.end(), bar) == FTopBars.end()) FTopBars.emplace_back(bar);
    LayoutTopBars();
}

void TMemo::RemoveTopBar(QWidget* bar) {
    // Also drops bars that have been destroyed, whose pointers have become null.
    FTopBars.erase(std::remove_if(FTopBars.begin(), FTopBars.end(),
                                  [bar](const QPointer<QWidget>& b) { return b.isNull() || b == bar; }),
                   FTopBars.end());
    LayoutTopBars();
}

void TMemo::LayoutTopBars() {
    // A call that arrives while the bars are being laid out returns at once.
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
    // The bars are stacked in list order in the margin directly above the viewport, each as wide
    // as the viewport.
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
    if (event->modifiers() & Qt::ControlModifier) {
        // With Ctrl held, each wheel event zooms one step, whatever the size of its delta.
        if (delta.y() != 0) Zoom(delta.y() > 0 ? 1 : -1);
        event->accept();
        return;
    }
    const int lines = QApplication::wheelScrollLines();
    int dy = delta.y(), dx = delta.x();
    // Shift turns a vertical wheel into horizontal scrolling.
    if (event->modifiers() & Qt::ShiftModifier) std::swap(dx, dy);
    if (dy != 0) {
        QScrollBar* v = verticalScrollBar();
        // A notch of the wheel is 120 eighths of a degree. With 3 lines per notch, one notch up
        // scrolls three lines.
        v->setValue(v->value() - dy * lines / 120);
    }
    if (dx != 0) {
        QScrollBar* h = horizontalScrollBar();
        // A horizontal notch scrolls that many single steps, each 20 px expressed in bar units.
        h->setValue(h->value() - dx * h->singleStep() * lines / 120);
    }
    event->accept();
}
