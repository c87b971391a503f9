/*
 * Draws the window's panels and buttons and runs the pane splitter's drag. TPanel paints a light
 * top and left edge and a dark bottom and right edge, then its caption inside the inset. TButton
 * clicks itself on Enter while never acting as the window's default. A TSplitter press records the
 * start X and width, each move works out a clamped width through SplitterSize and moves an
 * XOR-painted preview bar, and the release applies it through SetSize. GetSize, SetSize,
 * ContainerWidth and BarLeftFor are called during a drag, so all four must be set before the first
 * press.
 */
#include "app/window/Controls.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {

constexpr int kMinPaneWidth = 30;
constexpr int kMaxPaneMargin = 33;

class TSplitPreview : public QWidget {
public:
    explicit TSplitPreview(QWidget* parent) : QWidget(parent) {
        // Clicks over the preview pass through to the widgets beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    // Inverts every other pixel of what lies beneath, so the bar shows on
    // any background.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        p.fillRect(rect(), QBrush(Qt::white, Qt::Dense4Pattern));
    }
};

}  // namespace

// --- TPanel

TPanel::TPanel(QWidget* parent, bool raised, int borderWidth, const QString& caption)
    : QWidget(parent), FRaised(raised), FBorderWidth(borderWidth), FCaption(caption) {}

void TPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Skipped for an empty widget, whose rect() has no edges to draw.
    if (FRaised && width() > 0 && height() > 0) {
        const QRect r = rect();
        p.setPen(palette().color(QPalette::Light));
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(palette().color(QPalette::Dark));
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
    }
    if (!FCaption.isEmpty()) {
        p.setPen(palette().color(QPalette::WindowText));
        // The caption is kept inside the bevel and the border, so it never overlaps them.
        p.drawText(rect().adjusted(Inset(), Inset(), -Inset(), -Inset()), Qt::AlignCenter, FCaption);
    }
}

// --- TButton

TButton::TButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {
    // With neither flag set, Enter pressed elsewhere in the window is never routed to this button.
    setAutoDefault(false);
    setDefault(false);
}

void TButton::keyPressEvent(QKeyEvent* event) {
    // Auto-repeat is ignored, so holding Enter clicks only once.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
        event->accept();
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

// --- TSplitter

int SplitterSize(int requested, int containerWidth) noexcept {
    // Example with C = 500: a request of 480 gives 467; a request of 25 gives 0.
    const int widest = containerWidth - kMaxPaneMargin;
    const int size = std::min(requested, widest);
    return size <= kMinPaneWidth ? 0 : size;
}

TSplitter::TSplitter(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::SplitHCursor);
    setFocusPolicy(Qt::NoFocus);
}

int TSplitter::RequestedAt(const QPointF& globalPos) const {
    // The pane lies to the right, so dragging left widens it: start width 200 at x 500, pointer at
    // 450 gives 250.
    return FStartSize + qRound(FStartX - globalPos.x());
}

void TSplitter::mousePressEvent(QMouseEvent* event) {
    // A second press during a drag is ignored, so the start point stays the same.
    if (event->button() != Qt::LeftButton || FDragging) return;
    FDragging = true;
    FStartX = event->globalPosition().x();
    FStartSize = GetSize();
    FNewSize = FStartSize;
    // Created once and reused. Its parent is the splitter's parent, so it can be placed anywhere
    // along the panes.
    if (!FPreview) FPreview = new TSplitPreview(parentWidget());
    FPreview->setGeometry(BarLeftFor(FNewSize), y(), width(), height());
    FPreview->show();
    FPreview->raise();
}

void TSplitter::mouseMoveEvent(QMouseEvent* event) {
    if (!FDragging) return;
    // The preview shows the clamped width, including a collapse to 0, so the bar sits where the
    // release will put it.
    FNewSize = SplitterSize(RequestedAt(event->globalPosition()), ContainerWidth());
    FPreview->move(BarLeftFor(FNewSize), y());
}

void TSplitter::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !FDragging) return;
    FNewSize = SplitterSize(RequestedAt(event->globalPosition()), ContainerWidth());
    const int size = FNewSize;
    // The drag ends before SetSize runs, so Dragging() is false inside it.
    EndDrag();
    SetSize(size);
}

void TSplitter::EndDrag() {
    // After CancelDrag, the release is ignored because FDragging is false, and the width stays as
    // it was.
    FDragging = false;
    if (FPreview) FPreview->hide();
}
