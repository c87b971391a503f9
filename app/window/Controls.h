#pragma once
// The window's own controls: the panels, the Send button and the splitter
// between the panes.

#include <QPushButton>
#include <QWidget>

#include <functional>

// A panel: an optional 1 px raised bevel, an inner border and an optional
// centred caption.
class TPanel : public QWidget {
public:
    explicit TPanel(QWidget* parent, bool raised = true, int borderWidth = 0, const QString& caption = {});
    int Inset() const noexcept { return (FRaised ? 1 : 0) + FBorderWidth; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool FRaised;
    int FBorderWidth;
    QString FCaption;
};

// A push button that Enter clicks as well as Space, yet is never the
// window's default button.
class TButton : public QPushButton {
public:
    TButton(const QString& caption, QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// The reply pane's width for a requested width, C being the full width of
// the panel that holds both panes: at most C - 33, and 0 (collapsed) for a
// request of 30 or less.
int SplitterSize(int requested, int containerWidth) noexcept;

// A 3 px bar that resizes the pane on its right. A drag shows a checkered
// bar and applies on release; CancelDrag (Escape) ends it with no change.
class TSplitter : public QWidget {
public:
    explicit TSplitter(QWidget* parent);

    std::function<int()> GetSize;          // width of the pane it resizes
    std::function<void(int)> SetSize;      // applies a new width
    std::function<int()> ContainerWidth;   // C
    std::function<int(int)> BarLeftFor;    // the bar's left edge for a width

    bool Dragging() const noexcept { return FDragging; }
    void CancelDrag() { EndDrag(); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int RequestedAt(const QPointF& globalPos) const;
    void EndDrag();

    bool FDragging = false;
    qreal FStartX = 0;
    int FStartSize = 0;
    int FNewSize = 0;
    QWidget* FPreview = nullptr;
};
