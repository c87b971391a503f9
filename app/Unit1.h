#pragma once
// The main window: two panes side by side, a splitter between them and the
// Send button in a bottom bar.

#include <QPushButton>
#include <QWidget>

#include <functional>

#include "IdHTTP.h"
#include "Memo.h"
#include "QtAntiFreeze.h"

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
// bar and applies on release; Escape cancels it.
class TSplitter : public QWidget {
public:
    explicit TSplitter(QWidget* parent);

    std::function<int()> GetSize;          // width of the pane it resizes
    std::function<void(int)> SetSize;      // applies a new width
    std::function<int()> ContainerWidth;   // C
    std::function<int(int)> BarLeftFor;    // the bar's left edge for a width

    bool Dragging() const noexcept { return FDragging; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int RequestedAt(const QPointF& globalPos) const;
    void EndDrag();

    bool FDragging = false;
    qreal FStartX = 0;
    int FStartSize = 0;
    int FNewSize = 0;
    QWidget* FPreview = nullptr;
};

class TForm1 : public QWidget {
public:
    TForm1();
    ~TForm1() override;

    TIdHTTP webGP;
    TQtAntiFreeze IdAntiFreeze1;
    TPanel* Panel1;
    TButton* btnGonder;
    TPanel* Panel2;
    TSplitter* Splitter1;
    TPanel* Panel3;
    TMemo* meXML;
    TPanel* Panel4;
    TPanel* Panel5;
    TMemo* meGelen;
    TPanel* Panel6;

    void btnGonderClick(QObject* Sender);

    // Places the window centred on the desktop and shows it.
    void Show();

    // True while a Send command runs.
    bool Exchanging() const noexcept { return FExchanging; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void AlignControls();

    int FReplyWidth = 289;
    bool FExchanging = false;
    bool FFocusSet = false;
};

extern TForm1* Form1;
