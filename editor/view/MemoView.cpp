// The panes' editor: the view: the caret and its blink, the focus, the
// mouse, input methods, accessibility notices and painting only what is
// visible.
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
#include "editor/text/XmlColours.h"

using namespace MemoInternal;

// --- caret

void TMemo::CaretChanged(bool keepColumn) {
    // FDesiredX is cleared unless the move keeps the remembered column.
    if (!keepColumn) FDesiredX = -1;
    // Every caret move shows the caret at once and restarts the blink.
    ResetBlink();
    const qint64 line = static_cast<qint64>(CaretLine());
    const qint64 column = static_cast<qint64>(CaretColumn());
    // CaretMoved and the accessibility cursor event fire only when the line or column actually
    // changed. SelectionChanged fires on every call.
    if (line != FLastLine || column != FLastColumn) {
        FLastLine = line;
        FLastColumn = column;
        emit CaretMoved(line, column);
        if (QAccessible::isActive()) {
            // The caret is clamped to int for the accessibility event.
            QAccessibleTextCursorEvent e(this, static_cast<int>(std::min<size_t>(Shown().Caret(), INT32_MAX)));
            QAccessible::updateAccessibility(&e);
        }
    }
    emit SelectionChanged();
    if (hasFocus()) QGuiApplication::inputMethod()->update(Qt::ImQueryInput);
}

void TMemo::ResetBlink() {
    FCaretShown = true;
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    // The caret toggles every half flash time, so one on-off cycle lasts the flash time. With no
    // focus or a flash time of 0, the caret does not blink.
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
    // This is the zero-interval timer started by paintEvent for XML checkpoints.
    if (event->timerId() == FXmlIdle.timerId()) {
        XmlIdleStep();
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
    FBlink.stop();
    // The caret is hidden while the widget does not have focus.
    FCaretShown = false;
    viewport()->update();
}

void TMemo::inputMethodEvent(QInputMethodEvent* event) {
    if (!EditAllowed()) {
        event->ignore();
        return;
    }
    TMemoDocument& d = Shown();
    // When nothing is selected, the text the input method wants replaced is selected first. Its
    // range is relative to the caret and clamped to the document. The committed text then goes
    // through Insert; an empty commit only deletes that range.
    if (event->replacementLength() > 0 && !d.HasSelection()) {
        const int64_t from = static_cast<int64_t>(d.Caret()) + event->replacementStart();
        const size_t a = static_cast<size_t>(std::max<int64_t>(0, from));
        d.Select(a, std::min(d.Length(), a + static_cast<size_t>(event->replacementLength())));
    }
    if (!event->commitString().isEmpty()) Insert(PaneTextToBytes(event->commitString()), true);
    else if (event->replacementLength() > 0) deleteSelection();
    // The composing text is not inserted into the document; paintEvent draws it at the caret.
    FPreedit = event->preeditString();
    viewport()->update();
    event->accept();
}

QVariant TMemo::inputMethodQuery(Qt::InputMethodQuery query) const {
    const TMemoDocument& d = Shown();
    // XOf is non-const because it fills the checkpoint cache.
    auto* self = const_cast<TMemo*>(this);
    const size_t line = CaretLine();
    const size_t start = d.LineStart(line), end = d.LineEnd(line);
    // Around the caret only: a line may be very long.
    const size_t from = d.Caret() - std::min<size_t>(d.Caret() - start, 512);
    // The window holds at most 512 bytes on each side of the caret within its line. The cursor and
    // anchor positions are given relative to its start.
    const size_t to = std::min(end, d.Caret() + 512);
    switch (query) {
    case Qt::ImEnabled: return Editable();
    case Qt::ImHints: return static_cast<int>(Qt::ImhMultiLine);
    case Qt::ImFont: return viewport()->font();
    case Qt::ImCursorRectangle: {
        const int64_t x = self->XOf(d.Caret()) - FXOffset + kLeftMargin;
        const int64_t y = (static_cast<int64_t>(line) - static_cast<int64_t>(FFirstLine)) * FLineHeight + kTopMargin;
        // The rectangle is moved by the viewport's offset within the widget, since the top bars
        // push the viewport down.
        return QRect(static_cast<int>(x), static_cast<int>(y), 1, FLineHeight).translated(viewport()->pos());
    }
    case Qt::ImSurroundingText: return DisplayText(from, to);
    case Qt::ImCursorPosition: return static_cast<int>(d.Caret() - from);
    case Qt::ImAnchorPosition:
        // An anchor outside the window is clamped to the window's edge.
        return static_cast<int>(std::clamp(d.Anchor(), from, to) - from);
    case Qt::ImCurrentSelection:
        // Only the first 4096 bytes of the selection are reported.
        return DisplayText(d.SelectionStart(), std::min(d.SelectionEnd(), d.SelectionStart() + 4096));
    case Qt::ImMaximumTextLength: return QVariant();
    default: return QAbstractScrollArea::inputMethodQuery(query);
    }
}

// --- mouse

void TMemo::mousePressEvent(QMouseEvent* event) {
    const size_t pos = PositionAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton) {
        FDragging = true;
        // A left press starts a drag selection, and Shift extends the current one.
        MoveTo(pos, event->modifiers() & Qt::ShiftModifier);
    } else if (event->button() == Qt::MiddleButton) {
        QClipboard* cb = QApplication::clipboard();
        // A middle press pastes the clipboard's selection mode at the click. This applies only
        // where the system has that mode and the text can be edited.
        if (cb->supportsSelection() && Editable()) {
            const QString text = cb->text(QClipboard::Selection);
            MoveTo(pos, false);
            if (!text.isEmpty()) Insert(PaneTextToBytes(text), false);
        }
    }
    event->accept();
}

void TMemo::mouseMoveEvent(QMouseEvent* event) {
    // Moves extend the selection only while a drag started by a left press is still held.
    if (!FDragging || !(event->buttons() & Qt::LeftButton)) return;
    MoveTo(PositionAt(event->position().toPoint()), true);
}

void TMemo::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) FDragging = false;
    // Every button release passes the current selection to UpdatePrimarySelection.
    UpdatePrimarySelection();
}

void TMemo::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    SelectWordAt(PositionAt(event->position().toPoint()));
    CaretChanged();
    UpdatePrimarySelection();
    viewport()->update();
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
    // left64 and right64 are the content x values (1/64 px) of the viewport's left and right
    // edges.
    const int64_t left64 = (FXOffset - kLeftMargin) * 64;     // content x at viewport x 0
    const int64_t right64 = left64 + int64_t(vw) * 64;
    const size_t selA = d.SelectionStart(), selB = d.SelectionEnd();
    const bool focused = hasFocus();
    const QColor text = pal.color(QPalette::Text);
    // The selection uses the inactive highlight colours while the widget does not have focus.
    const QColor selBg = pal.color(focused ? QPalette::Active : QPalette::Inactive, QPalette::Highlight);
    const QColor selFg = pal.color(focused ? QPalette::Active : QPalette::Inactive, QPalette::HighlightedText);

    auto toX = [&](int64_t x64) { return static_cast<qreal>(x64 - left64) / 64.0; };
    std::string bytes;

    // XML colouring: where the lexer stands as the lines go by, taken from
    // a checkpoint (or a guess) when the next line's first visible byte is
    // far from it. Lexing within a paint is bounded; the rest is made
    // between events (XmlIdleStep) and the guessed colours are painted again.
    TXmlCheckpoints* const xml = FXmlColouring ? &XmlCheckpoints() : nullptr;
    const TXmlText xmlText = TXmlText::Of(d.Text());
    size_t lexPos = kNone;
    TXmlLexState lexState;
    size_t lexBudget = kXmlPaintBudget;
    size_t guessedAt = kNone;
    if (xml) {
        // Lets the XML checkpoints follow the document before they are read, and refreshes the
        // kind colours if the palette changed.
        xml->Follow(d);
        UpdateXmlColours();
    }
    // The caret's tag and its partner, on a background between the base and
    // the selection's.
    size_t marks[4] = {kNone, kNone, kNone, kNone};
    if (FTagMatching) {
        const TXmlMatch& m = CaretTagMatch();
        if (m.Result == TXmlMatchResult::Found || m.Result == TXmlMatchResult::SelfClosing) {
            marks[0] = m.Tag.Start;
            marks[1] = m.Tag.End;
        }
        if (m.Result == TXmlMatchResult::Found) {
            marks[2] = m.Partner.Start;
            marks[3] = m.Partner.End;
        }
    }
    const QColor base = pal.color(QPalette::Base), hi = pal.color(QPalette::Active, QPalette::Highlight);
    // The tag marks' background is two parts Base and one part Highlight. For example, with Base
    // 255 and Highlight 0 in a channel, that channel is 170.
    const QColor markBg((base.red() * 2 + hi.red()) / 3, (base.green() * 2 + hi.green()) / 3,
                        (base.blue() * 2 + hi.blue()) / 3);
    auto marked = [&](size_t a, size_t b) {
        return (a >= marks[0] && b <= marks[1]) || (a >= marks[2] && b <= marks[3]);
    };
    for (size_t line = FFirstLine, row = 0; line < lines; ++line, ++row) {
        const int y = kTopMargin + static_cast<int>(row) * FLineHeight;
        // Painting stops at the first row that starts below the viewport.
        if (y >= vh) break;
        const size_t s = d.LineStart(line), e = d.LineEnd(line);
        // The first visible byte and its x.
        size_t vs = s;
        int64_t x = 0;
        if (left64 > 0) {
            // PosAtX picks the nearest position, which may lie right of the edge. Stepping back
            // until x is at or left of it draws a partly hidden first character too.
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
        // Bytes are taken until their x passes the right edge. In UTF-8 mode the step is a whole
        // character.
        while (ve < e && xe < right64) {
            xe += Advance(ve);
            ve = FUtf8 ? NextChar(ve) : ve + 1;
        }
        if (ve > e) ve = e;
        // A line drawn to its end has its full width measured, which widens the horizontal scroll
        // range.
        if (ve == e) FWidestSeen = std::max(FWidestSeen, xe);

        // The XML kinds of the visible bytes.
        FXmlSpans.clear();
        if (xml && ve > vs) {
            // The lex state carries from line to line. It is fetched again only when it is unset,
            // ahead of this line's first visible byte, or more than kXmlCarry bytes behind it.
            if (lexPos == kNone || lexPos > vs || vs - lexPos > kXmlCarry) {
                size_t at = 0;
                TXmlLexState st;
                const TXmlBudget budget{lexBudget, nullptr};
                const size_t exactBefore = xml->ExactEnd();
                const bool found = xml->CheckpointAt(xmlText, vs, budget, &at, &st);
                // One budget for the whole paint.
                lexBudget -= std::min(lexBudget, xml->ExactEnd() - std::min(exactBefore, xml->ExactEnd()));
                if (found) {
                    lexPos = at;
                    lexState = st;
                } else {
                    // With no checkpoint reached within budget, the state is guessed. The first
                    // guessed position is remembered, and the budget is set to zero for the rest
                    // of the paint.
                    lexPos = TXmlCheckpoints::Guess(xmlText, vs, &lexState);
                    if (guessedAt == kNone) guessedAt = vs;
                    lexBudget = 0;
                }
            }
            // Lexes from the carried position up to the first visible byte, then records the kinds
            // of the visible bytes.
            lexState = XmlAdvance(xmlText, lexPos, vs, lexState);
            lexState = XmlSpans(xmlText, vs, ve, lexState, FXmlSpans);
            lexPos = ve;
        }

        // Pieces with one look each: split at the selection, the runs and
        // the XML kinds.
        std::vector<size_t> cuts{vs, ve};
        for (size_t c : {selA, selB})
            if (c > vs && c < ve) cuts.push_back(c);
        for (const TXmlSpan& sp : FXmlSpans)
            if (sp.Pos > vs && sp.Pos < ve) cuts.push_back(sp.Pos);
        for (size_t c : marks)
            if (c != kNone && c > vs && c < ve) cuts.push_back(c);
        // Finds the first run that ends after vs. Every run starting before ve adds its edges as
        // cuts.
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
        size_t span = 0;
        for (size_t k = 0; k + 1 < cuts.size(); ++k) {
            const size_t a = cuts[k], b = cuts[k + 1];
            // Colours are decided in this order: the text colour, then the XML kind's colour, then
            // a run's foreground (which replaces the kind's), then a run's background. A tag
            // mark's background applies only where no run set one. The selection overrides all of
            // these.
            QColor fg = text, bg;
            bool kindColour = false;
            while (span < FXmlSpans.size() && FXmlSpans[span].Pos + FXmlSpans[span].Length <= a) ++span;
            if (span < FXmlSpans.size() && FXmlSpans[span].Pos <= a) {
                fg = FXmlColours[static_cast<int>(FXmlSpans[span].Kind)];
                kindColour = true;
            }
            for (auto r = firstRun; r != FRuns.end() && r->Pos < b; ++r)
                if (r->Pos <= a && r->Pos + r->Length >= b) {
                    if (r->Foreground.isValid()) {
                        fg = r->Foreground;
                        kindColour = false;
                    }
                    if (r->Background.isValid()) bg = r->Background;
                }
            if (!bg.isValid() && marked(a, b)) bg = markBg;
            if (kindColour && bg.isValid()) {
                // A mark's background under a kind's colour: a shade of it
                // that reads there.
                const TXmlRgb c = XmlReadableOn({uint8_t(bg.red()), uint8_t(bg.green()), uint8_t(bg.blue())},
                                                {uint8_t(fg.red()), uint8_t(fg.green()), uint8_t(fg.blue())});
                fg = QColor(c.R, c.G, c.B);
            }
            if (a >= selA && b <= selB && selA < selB) {
                fg = selFg;
                bg = selBg;
            }
            const int64_t w = SumAdvance(a, b);
            if (bg.isValid()) p.fillRect(QRectF(toX(px), y, w / 64.0, FLineHeight), bg);
            // Text in stretches of ordinary characters, each at its own x.
            p.setPen(fg);
            d.Text().Copy(a, b - a, bytes);
            int64_t cx = px;
            size_t i = 0;
            while (i < bytes.size()) {
                const unsigned char c = static_cast<unsigned char>(bytes[i]);
                // Tabs only move x. Control bytes are drawn as outlined boxes of their width; in
                // UTF-8 mode this applies only to those below 0x80.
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
                // Other bytes are drawn as one string from the stretch's own x. Their widths are
                // summed byte by byte, as the layout measures them.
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
        // The caret and composing text are drawn only while the widget has focus.
        if (caret >= s && caret <= e && focused) {
            const qreal cx = toX(XIn(s, e, caret));
            // Composing text covers the text under it with the Base colour and is underlined.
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
                // In read-only mode the caret is drawn in the Mid colour.
                p.fillRect(QRectF(std::floor(cx), y, 1, FLineHeight), pal.color(QPalette::Mid));
            }
        }
    }
    // A line whose colours were guessed starts the zero-interval timer, which runs XmlIdleStep
    // between events.
    if (xml && guessedAt != kNone) {
        FXmlWanted = guessedAt;
        if (!FXmlIdle.isActive()) FXmlIdle.start(0, this);
    }
}

void TMemo::UpdateXmlColours() {
    const QPalette& pal = palette();
    const QRgb base = pal.color(QPalette::Base).rgb(), text = pal.color(QPalette::Text).rgb();
    // The kind colours are rebuilt only when the palette's base or text colour has changed.
    if (FXmlColoursMade && base == FXmlColoursBase && text == FXmlColoursText) return;
    const auto colours = XmlKindColours({uint8_t(qRed(base)), uint8_t(qGreen(base)), uint8_t(qBlue(base))},
                                        {uint8_t(qRed(text)), uint8_t(qGreen(text)), uint8_t(qBlue(text))});
    for (int k = 0; k < kXmlKinds; ++k) FXmlColours[k] = QColor(colours[k].R, colours[k].G, colours[k].B);
    FXmlColoursBase = base;
    FXmlColoursText = text;
    FXmlColoursMade = true;
}

// One slice of making checkpoints towards what a paint had to guess; the
// exact colours are painted once they reach it.
void TMemo::XmlIdleStep() {
    // If colouring was turned off, the timer is stopped and no further steps run.
    if (!FXmlColouring) {
        FXmlIdle.stop();
        return;
    }
    TXmlCheckpoints& cp = XmlCheckpoints();
    cp.Follow(Shown());
    const TXmlText text = TXmlText::Of(Shown().Text());
    // Each step extends the checkpoints by one slice. When Extend reports that it reached the
    // wanted position, the timer stops and a repaint draws the exact colours.
    if (cp.Extend(text, FXmlWanted, {kXmlIdleSlice, nullptr})) {
        FXmlIdle.stop();
        viewport()->update();
    }
}
