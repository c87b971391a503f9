#include "Unit1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <chrono>
#include <tuple>

#include "Endpoint.h"
#include "Forms.h"
#include "OffThread.h"
#include "PaneText.h"
#include "PostXmlRequest.h"
#include "Workbench.h"

TForm1* Form1 = nullptr;

namespace {

constexpr int kBottomBarHeight = 41;
constexpr int kButtonWidth = 110;
constexpr int kButtonHeight = 25;
constexpr int kButtonTop = 8;
constexpr int kBarMargin = 8;  // between the bar's labels and its edges or the button
constexpr int kSplitterWidth = 3;
constexpr int kHeaderHeight = 27;
constexpr int kMinPaneWidth = 30;
constexpr int kMaxPaneMargin = 33;
// The frame the window's outer size counts in, where the desktop does not
// report one before the window is shown.
constexpr int kFrameWidth = 8;
constexpr int kFrameHeight = 27;

void SetGeometry(QWidget* w, int left, int top, int width, int height) {
    w->setGeometry(left, top, std::max(0, width), std::max(0, height));
}

class TSplitPreview : public QWidget {
public:
    explicit TSplitPreview(QWidget* parent) : QWidget(parent) {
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
        p.drawText(rect().adjusted(Inset(), Inset(), -Inset(), -Inset()), Qt::AlignCenter, FCaption);
    }
}

// --- TButton

TButton::TButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {
    setAutoDefault(false);
    setDefault(false);
}

void TButton::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
        event->accept();
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

// --- TSplitter

int SplitterSize(int requested, int containerWidth) noexcept {
    const int widest = containerWidth - kMaxPaneMargin;
    const int size = std::min(requested, widest);
    return size <= kMinPaneWidth ? 0 : size;
}

TSplitter::TSplitter(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::SplitHCursor);
    setFocusPolicy(Qt::NoFocus);
}

int TSplitter::RequestedAt(const QPointF& globalPos) const {
    return FStartSize + qRound(FStartX - globalPos.x());
}

void TSplitter::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || FDragging) return;
    FDragging = true;
    FStartX = event->globalPosition().x();
    FStartSize = GetSize();
    FNewSize = FStartSize;
    if (!FPreview) FPreview = new TSplitPreview(parentWidget());
    FPreview->setGeometry(BarLeftFor(FNewSize), y(), width(), height());
    FPreview->show();
    FPreview->raise();
    qApp->installEventFilter(this);
}

void TSplitter::mouseMoveEvent(QMouseEvent* event) {
    if (!FDragging) return;
    FNewSize = SplitterSize(RequestedAt(event->globalPosition()), ContainerWidth());
    FPreview->move(BarLeftFor(FNewSize), y());
}

void TSplitter::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !FDragging) return;
    FNewSize = SplitterSize(RequestedAt(event->globalPosition()), ContainerWidth());
    const int size = FNewSize;
    EndDrag();
    SetSize(size);
}

bool TSplitter::eventFilter(QObject* watched, QEvent* event) {
    if (FDragging && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        EndDrag();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TSplitter::EndDrag() {
    FDragging = false;
    if (FPreview) FPreview->hide();
    qApp->removeEventFilter(this);
}

// --- TForm1

TForm1::TForm1() {
    Workbench = new TWorkbench(*this);  // raises for an endpoint the client does not take

    setWindowTitle(QStringLiteral("Tessavo - XML Api Test"));
    QFont font(QStringLiteral("Sans Serif"), 8);
    font.setStyleHint(QFont::SansSerif);
    setFont(font);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    setPalette(pal);
    setAutoFillBackground(true);

    webGP.AntiFreeze = &IdAntiFreeze1;
    IdAntiFreeze1.OnlyWhenIdle = false;
    // Inflating and showing a reply run off the window's thread, so the
    // window keeps handling its events through every step of a Send.
    SetReplyWorkRunner([this](const std::function<void()>& work) { RunOffWindowThread(IdAntiFreeze1, work); });

    Panel1 = new TPanel(this);
    btnGonder = new TButton(QStringLiteral("XML Gönder"), Panel1);
    lblFacts = new TFactsLabel(Panel1);
    lblCaret = new QLabel(Panel1);
    lblCaret->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Panel2 = new TPanel(this, true, 6);
    Splitter1 = new TSplitter(Panel2);
    Panel3 = new TPanel(Panel2);
    meXML = new TMemo(Panel3);
    QFont bold = font;
    bold.setBold(true);
    Panel4 = new TPanel(Panel3, false, 0, QStringLiteral("XML Data"));
    Panel4->setFont(bold);
    Panel5 = new TPanel(Panel2);
    meGelen = new TMemo(Panel5);
    Panel6 = new TPanel(Panel5, false, 0, QStringLiteral("Gelen Data"));
    Panel6->setFont(bold);

    // Screen readers name each pane after its header.
    meXML->setAccessibleName(QStringLiteral("XML Data"));
    meGelen->setAccessibleName(QStringLiteral("Gelen Data"));
    SetPaneBytes(*meXML, RequestTemplate(LoginSettingsFromEnvironment()));
    SetPaneBytes(*meGelen, "\r\n");

    Splitter1->GetSize = [this] { return FReplyWidth; };
    Splitter1->SetSize = [this](int size) {
        FReplyWidth = size;
        AlignControls();
    };
    Splitter1->ContainerWidth = [this] { return Panel2->width(); };
    Splitter1->BarLeftFor = [this](int size) { return Panel2->width() - Panel2->Inset() - size - kSplitterWidth; };

    FReading = new TReadingTools(this, meXML, meGelen);

    setTabOrder(btnGonder, meXML);
    setTabOrder(meXML, meGelen);
    btnGonder->setFocus();
    connect(btnGonder, &QPushButton::clicked, this, [this] { Workbench->Send(); });

    resize(596, 389);
    AlignControls();
    Workbench->SetUp();
    // Last, so a window that failed to be made leaves nothing registered.
    RegisterExchangeClient(webGP);
}

TForm1::~TForm1() {
    FReading->Shutdown();
    UnregisterExchangeClient(webGP);
    SetReplyWorkRunner({});
    if (Form1 == this) Form1 = nullptr;
}

void TForm1::Show() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect desk = screen ? screen->availableGeometry() : QRect(0, 0, 0, 0);
    const int left = std::max(0, (desk.width() - (width() + kFrameWidth)) / 2);
    const int top = std::max(0, (desk.height() - (height() + kFrameHeight)) / 2);
    move(desk.x() + left, desk.y() + top);
    show();
}

void TForm1::AlignControls() {
    const int w = width();
    const int h = height();
    SetGeometry(Panel1, 0, h - kBottomBarHeight, w, kBottomBarHeight);
    const int buttonLeft = (w + 1) / 2 - kButtonWidth / 2;
    SetGeometry(btnGonder, buttonLeft, kButtonTop, kButtonWidth, kButtonHeight);
    SetGeometry(lblFacts, kBarMargin, 2, buttonLeft - 2 * kBarMargin, kBottomBarHeight - 4);
    const int caretLeft = buttonLeft + kButtonWidth + kBarMargin;
    SetGeometry(lblCaret, caretLeft, 2, w - caretLeft - kBarMargin, kBottomBarHeight - 4);
    SetGeometry(Panel2, 0, 0, w, h - kBottomBarHeight);

    const int in = Panel2->Inset();
    const int innerW = Panel2->width() - 2 * in;
    const int innerH = Panel2->height() - 2 * in;
    const int right = Panel2->width() - in;
    SetGeometry(Panel5, right - FReplyWidth, in, FReplyWidth, innerH);
    SetGeometry(Splitter1, right - FReplyWidth - kSplitterWidth, in, kSplitterWidth, innerH);
    SetGeometry(Panel3, in, in, innerW - FReplyWidth - kSplitterWidth, innerH);

    for (auto [pane, header, editor] : {std::tuple{Panel3, Panel4, meXML}, std::tuple{Panel5, Panel6, meGelen}}) {
        const int b = pane->Inset();
        SetGeometry(header, b, b, pane->width() - 2 * b, kHeaderHeight);
        SetGeometry(editor, b, b + kHeaderHeight, pane->width() - 2 * b, pane->height() - 2 * b - kHeaderHeight);
    }
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    AlignControls();
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!FFocusSet) {
        FFocusSet = true;
        btnGonder->setFocus();
    }
}

void TForm1::closeEvent(QCloseEvent* event) {
    event->accept();
    // A close during an exchange ends it at once, with no message.
    if (FExchanging) IdAntiFreeze1.Abandon();
}

void TForm1::btnGonderClick(QObject* /*Sender*/) {
    // A press while an exchange runs must not start a second one on webGP.
    if (FExchanging) return;
    FExchanging = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{FExchanging};
    IdAntiFreeze1.Reset();  // a window shown again after a close may send again

    Workbench->SendStarted();
    // The formatted view reads the pane's text: not while it is replaced.
    TFormattedView& view = FReading->ReplyView();
    try {
        const ByteString request = PaneBytes(*meXML);
        ByteString received;
        ByteString reply = PostXmlRequest(Workbench->Endpoint(), request, &received);
        const auto showing = std::chrono::steady_clock::now();
        view.Hold();
        bool replaced = true;
        try {
            replaced = ShowReply(*meGelen, std::move(reply),
                                 [this](const std::function<void()>& work) { RunOffWindowThread(IdAntiFreeze1, work); });
        } catch (...) {
            view.Release(true);
            throw;
        }
        view.Release(replaced);
        const double showMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - showing).count();
        Workbench->SendSucceeded(std::move(received), webGP.Exchange.Inflated, showMs);
    } catch (...) {
        Workbench->SendFailed(std::current_exception());
        throw;
    }
}
