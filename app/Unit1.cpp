#include "app/Unit1.h"

#include "app/history/HistoryPanel.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QScreen>

#include <algorithm>
#include <chrono>
#include <tuple>

#include "exchange/Endpoint.h"
#include "editor/view/Charset.h"
#include "app/main/ErrorBoxes.h"
#include "app/window/ShowReply.h"
#include "exchange/PostXmlRequest.h"
#include "app/workbench/ExchangeTools.h"
#include "app/workbench/Facts.h"
#include "app/checks/ChecksPanel.h"
#include "app/reading/XPathBar.h"
#include "exchange/RequestTemplate.h"

TForm1* Form1 = nullptr;

namespace {

constexpr int kBottomBarHeight = 41;
constexpr int kButtonWidth = 110;
constexpr int kButtonHeight = 25;
constexpr int kButtonTop = 8;
constexpr int kBarMargin = 8;  // between the bar's labels and its edges or the button
constexpr int kSplitterWidth = 3;
constexpr int kHeaderHeight = 27;
// The frame the window's outer size counts in, where the desktop does not
// report one before the window is shown.
constexpr int kFrameWidth = 8;
constexpr int kFrameHeight = 27;

void SetGeometry(QWidget* w, int left, int top, int width, int height) {
    w->setGeometry(left, top, std::max(0, width), std::max(0, height));
}

}  // namespace

// --- TForm1

TForm1::TForm1() : Session(webGP, IdAntiFreeze1) {
    // The caption, the button and the two headers are the system's own:
    // the same in every language, so not translated.
    setWindowTitle(QStringLiteral("Tessavo - XML Api Test"));
    const QFont font = WindowFont();
    setFont(font);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    setPalette(pal);
    setAutoFillBackground(true);

    webGP.AntiFreeze = &IdAntiFreeze1;
    IdAntiFreeze1.OnlyWhenIdle = false;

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

    // Before the workbench's, so the checks have run when it shows the facts.
    connect(&Session, &TSendSession::Finished, this, [this] {
        if (FChecks) FChecks->Run();
    });
    // Raises for an endpoint the client does not take.
    Tools = new TExchangeTools(*this, Session, *meXML, *meGelen, *lblFacts, *lblCaret);
    Tools->FactsTail = [this] { return FChecks ? FChecks->FactsTail() : QString(); };
    Tools->RequestFileChanged = [this](const QString& path, bool saved) {
        ChecksPanel().SetRequestFile(path, saved ? TChecksPanel::TRequestFile::Saved : TChecksPanel::TRequestFile::Opened);
        FChecksLineage = meXML->Document().Lineage();
    };
    // The checks stay the request's through edits; once the request pane's
    // whole text is replaced by another (by hand, or by a restore), they are
    // that file's no more, until an undo brings its text back.
    connect(meXML, &TMemo::TextChanged, this, [this] {
        if (FChecks) FChecks->SetForRequest(meXML->Document().Lineage() == FChecksLineage);
    });
    lblFacts->Clicked = [this] { ShowChecks(); };
    FReading = new TReadingTools(this, meXML, meGelen);
    // The reply pane cut at a zero byte: XPath reads the reply whole, as the
    // checks and Ctrl+S do, while the pane still shows that text.
    FReading->WholeReply = [this] {
        TReplyCut cut;
        const TKeptReply* reply = Session.CutReply(meGelen->Document().Revision(), &cut);
        if (!reply) return TWholeReply();
        return TWholeReply{static_cast<size_t>(cut.ReplyBytes),
                           [whole = *reply] { return UniformLineBreaks(whole.Bytes()); }};
    };
    FHistory = new THistory({this, &Session, meXML, meGelen, FReading, Tools, &IdAntiFreeze1});

    setTabOrder(btnGonder, meXML);
    setTabOrder(meXML, meGelen);
    btnGonder->setFocus();
    connect(btnGonder, &QPushButton::clicked, this, [this] { Send(); });

    // Escape ends the first of these that runs.
    FEscape.Add("splitter", [this] { return Splitter1->Dragging(); }, [this] { Splitter1->CancelDrag(); });
    FEscape.Add("find", [this] { return FReading->FindBar().IsOpen(); }, [this] { FReading->FindBar().Close(); });
    // A parse under way is cancelled first, then the bar closes.
    FEscape.Add("xpath", [this] { return FReading->XPathOpen(); },
                [this] {
                    TXPathBar& bar = FReading->XPathBar();
                    bar.Parsing() ? bar.CancelParse() : bar.Close();
                });
    FEscape.Add("formatting", [this] { return FReading->ReplyView().Formatting(); },
                [this] { FReading->ReplyView().SetOn(false); });
    FEscape.Add("send",
                [this] {
                    return Session.Running() && !Session.Cancelling() &&
                           Session.Phase() != TSendSession::TPhase::Writing;
                },
                [this] { Session.Cancel(); });
    MakeCommands();
    // A reply kept as the reply pane's own text is copied before the pane
    // first changes; one being replaced by the reply now written is not.
    connect(meGelen, &TMemo::OwnTextAboutToChange, this, [this] {
        if (Session.Reply().SharesDocument() && Session.Phase() != TSendSession::TPhase::Writing)
            Session.Reply().Detach();
    });

    resize(596, 389);
    AlignControls();
}

TForm1::~TForm1() {
    // In this order: the workers stop, then what watches the panes and the
    // application goes, before the panes themselves. The history writes
    // what it was given before it goes.
    delete FHistory;
    FHistory = nullptr;
    delete FReading;
    FReading = nullptr;
    delete Tools;
    Tools = nullptr;
    // Nothing left may reach the window's members while its children go.
    for (TMemo* pane : {meXML, meGelen}) {
        pane->ExtendContextMenu = nullptr;
        disconnect(pane, nullptr, this, nullptr);
    }
    disconnect(btnGonder, nullptr, this, nullptr);
    for (const auto& entry : FActions) disconnect(entry.second, nullptr, this, nullptr);
    if (Form1 == this) Form1 = nullptr;
}

QFont TForm1::WindowFont() {
    QFont font(QStringLiteral("Sans Serif"), 8);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

// The window's commands. The README's table of keys lists the same.
TChecksPanel& TForm1::ChecksPanel() {
    if (!FChecks) {
        FChecks = new TChecksPanel(this, Session);
        ReactivateOnClose(*FChecks, *this);
        // The window's keys work in the panel too; Escape closes it.
        QList<QAction*> commands;
        for (const TCommandRow& row : FCommands)
            if (std::string(row.Id) != "escape") commands << FActions.at(row.Id);
        FChecks->AddWindowCommands(commands);
        FChecks->FactsChanged = [this] { Tools->RefreshFacts(); };
    }
    return *FChecks;
}

void TForm1::ShowChecks() {
    TChecksPanel& panel = ChecksPanel();
    panel.show();
    panel.raise();
    panel.activateWindow();
}

void TForm1::MakeCommands() {
    TExchangeTools* w = Tools;
    TReadingTools* r = FReading;
    const auto key = [](QKeyCombination k) { return QKeySequence(k); };
    FCommands = {
        {"send", tr("Gönder"), {key(Qt::CTRL | Qt::Key_Return), key(Qt::CTRL | Qt::Key_Enter)}, kNoMenu,
         [this] { Send(); }, {}},
        {"find", tr("Bul…"), {key(Qt::CTRL | Qt::Key_F)}, kBothMenus, [r] { r->OpenFind(); }, {}},
        {"findNext", tr("Sonrakini bul"), {key(Qt::Key_F3)}, kNoMenu, [r] { r->Step(false); }, {}},
        {"findPrevious", tr("Öncekini bul"), {key(Qt::SHIFT | Qt::Key_F3)}, kNoMenu,
         [r] { r->Step(true); }, {}},
        {"xpath", tr("XPath…"), {key(Qt::CTRL | Qt::Key_J)}, kReplyMenu, [r] { r->OpenXPath(); }, {}},
        {"checks", tr("Denetimler…"), {key(Qt::CTRL | Qt::Key_K)}, kReplyMenu, [this] { ShowChecks(); }, {}},
        {"goToLine", tr("Satıra git…"), {key(Qt::CTRL | Qt::Key_G)}, kBothMenus, [w] { w->GoToLine(); }, {}},
        {"openRequest", tr("İstek aç…"), {key(Qt::CTRL | Qt::Key_O)}, kRequestMenu,
         [w] { w->OpenRequest(); }, {}},
        {"saveRequest", tr("İsteği kaydet…"), {key(Qt::CTRL | Qt::SHIFT | Qt::Key_S)}, kRequestMenu,
         [w] { w->SaveRequest(); }, {}},
        {"formatted", tr("Biçimli görünüm"), {key(Qt::CTRL | Qt::SHIFT | Qt::Key_F)}, kReplyMenu,
         [r] { r->ReplyView().Toggle(); }, [r] { return r->ReplyView().On(); }},
        {"history", tr("Geçmiş…"), {key(Qt::CTRL | Qt::Key_H)}, kBothMenus, [this] { FHistory->OpenPanel(); }, {}},
        {"exchange", tr("Alışverişi göster…"), {key(Qt::CTRL | Qt::Key_I)}, kReplyMenu,
         [w] { w->ShowExchange(); }, {}},
        {"saveReply", tr("Yanıtı kaydet…"), {key(Qt::CTRL | Qt::Key_S)}, kReplyMenu,
         [w] { w->SaveReply(); }, {}},
        {"endpoint", tr("Adres…"), {key(Qt::CTRL | Qt::Key_L)}, kNoMenu, [w] { w->ChooseEndpoint(); }, {}},
        {"escape", tr("Vazgeç"), {key(Qt::Key_Escape)}, kNoMenu, [this] { FEscape.Walk(); }, {}},
    };
    for (const TCommandRow& row : FCommands) {
        auto* a = new QAction(row.Text, this);
        a->setObjectName(QString::fromLatin1(row.Id));
        a->setShortcuts(row.Keys);
        a->setShortcutContext(Qt::WindowShortcut);
        a->setCheckable(static_cast<bool>(row.Checked));
        connect(a, &QAction::triggered, this, [a, run = row.Run, checked = row.Checked] {
            run();
            if (checked) a->setChecked(checked());
        });
        addAction(a);
        FActions[row.Id] = a;
    }
    meXML->ExtendContextMenu = [this](QMenu* menu) { FillMenu(menu, kRequestMenu); };
    meGelen->ExtendContextMenu = [this](QMenu* menu) { FillMenu(menu, kReplyMenu); };
}

void TForm1::FillMenu(QMenu* menu, unsigned place) {
    menu->addSeparator();
    for (const TCommandRow& row : FCommands) {
        if (!(row.Menu & place)) continue;
        QAction* a = FActions.at(row.Id);
        if (row.Checked) a->setChecked(row.Checked());
        menu->addAction(a);
    }
}

QAction* TForm1::Command(const std::string& id) const {
    auto it = FActions.find(id);
    return it == FActions.end() ? nullptr : it->second;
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
    IdAntiFreeze1.Reset();  // shown again after a close: its waits run again
    if (!FFocusSet) {
        FFocusSet = true;
        btnGonder->setFocus();
    }
}

void TForm1::closeEvent(QCloseEvent* event) {
    event->accept();
    // A close during an exchange ends it at once, with no message, and
    // every other wait with it: the window is going. A reply already being
    // written is shown first.
    if (Session.Cancel()) IdAntiFreeze1.Abandon();
}

void TForm1::Send() {
    try {
        btnGonderClick(btnGonder);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        ByteString body;
        bool empty = false;
        QString details;
        if (Session.FailureDetails(failure, body, empty))
            details = empty ? tr("(gövde boş)") : BytesToPaneText(body);
        HandleException(failure, details);
    }
}

namespace {
// The largest plain reply kept for Ctrl+S and the history as the pane's own text.
constexpr size_t kSharedReplyMost = 16u << 20;
}  // namespace

void TForm1::btnGonderClick(QObject* /*Sender*/) {
    // A press while an exchange runs must not start a second one on webGP,
    // nor one while a restored exchange is written into the panes.
    if ((FHistory && FHistory->Restoring()) || !Session.Begin()) return;
    TFormattedView& view = FReading->ReplyView();
    bool held = false;
    try {
        const ByteString request = PaneBytes(*meXML);
        ByteString received;
        ByteString reply = PostXmlRequest(webGP, Tools->Endpoint(), request, &received,
                                          [this](const std::function<void()>& work) { Session.RunInflating(work); });
        const bool inflated = webGP.Exchange.Inflated;
        const auto showing = std::chrono::steady_clock::now();
        // Ctrl+S saves the reply as received: a compressed body as it came;
        // a plain one as the pane's own text where that is the same bytes,
        // else as a fast compressed copy made on the worker.
        TKeptReply kept = inflated ? TKeptReply::Compressed(std::move(received)) : TKeptReply();
        bool keptByPane = false;
        TShowSteps steps;
        steps.Keep = [&](const ByteString& body, bool shownAsIs) {
            if (inflated) return;
            // The history copies a reply kept as the pane's text on the
            // window's thread: past a few MiB a compressed copy made here is
            // cheaper than that pause.
            if (shownAsIs && body.size() <= kSharedReplyMost) keptByPane = true;
            else kept = TKeptReply::Deflated(body);
        };
        // A reply cut at a zero byte is read whole (XPath) while the pane shows it.
        TReplyCut cut;
        steps.Showing = [&](const TReplyCut& c, const TMemoDocument& text) {
            cut = c;
            Session.ShowingReply(c, text.Revision(), kept);
        };
        steps.Run = [this](const std::function<void()>& work) { Session.RunOffThread(work); };
        steps.Counting = [this] { Session.Counting(); };
        // The formatted view reads the pane's text: not while it is replaced.
        steps.Writing = [this, &view, &held] {
            Session.Writing();
            view.Hold();
            held = true;
        };
        ShowReply(*meGelen, std::move(reply), steps);
        if (held) view.Release(true);
        const double showMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - showing).count();
        if (keptByPane) kept = TKeptReply::SharedWith(meGelen->Document());
        Session.Succeeded(std::move(kept), showMs, cut);
    } catch (...) {
        if (held) view.Release(true);
        Session.Failed(std::current_exception());
        throw;
    }
}
