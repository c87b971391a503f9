/*
 * Gives a reading pane three aids: a formatted, coloured view of its XML, a find bar, and the
 * painting of both onto what the pane shows. TFormattedView swaps the pane to a formatted copy.
 * Texts up to kAtOnceBytes are formatted at once and larger ones on a TBackgroundJob, and Hold and
 * Release bracket any replacement of the pane's own text. TFindBar searches the bytes the pane
 * shows, selects the first match at once, and counts matches either at once or on a worker that
 * AboutToChange stops. TReadingTools owns both and routes their ShownChanged and MatchesChanged
 * callbacks, plus scrolls and resizes, into Decorate, which rebuilds the pane's runs for the
 * visible range only.
 */
#include "app/reading/ReadingTools.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QToolButton>

#include <algorithm>
#include <exception>

#include "editor/view/Charset.h"
#include "app/main/ErrorBoxes.h"
#include "editor/view/Memo.h"
#include "reply/format/ViewRuns.h"
#include "app/reading/XPathBar.h"
#include "app/main/WindowWords.h"

namespace {

// Colours of the formatted view's markup.
QColor KindColour(TXmlRunKind kind) {
    // Each run kind gets a fixed foreground colour; Decorate applies it only to runs marked
    // Coloured.
    switch (kind) {
    case TXmlRunKind::Tag: return QColor(0x80, 0x00, 0x00);
    case TXmlRunKind::AttrName: return QColor(0xC8, 0x00, 0x00);
    case TXmlRunKind::AttrValue: return QColor(0x00, 0x00, 0xE0);
    case TXmlRunKind::Comment: return QColor(0x00, 0x80, 0x00);
    case TXmlRunKind::CData: return QColor(0x60, 0x60, 0x60);
    case TXmlRunKind::PI: return QColor(0x80, 0x00, 0x80);
    case TXmlRunKind::Doctype: return QColor(0x60, 0x60, 0x60);
    }
    // A value outside the listed kinds yields a default-constructed QColor.
    return {};
}

// The frame paints its own background so the pane's text does not show through, and it stays
// hidden until ShowStatus shows it.
QFrame* OverlayFrame(QWidget* parent) {
    auto* f = new QFrame(parent);
    f->setFrameShape(QFrame::StyledPanel);
    f->setAutoFillBackground(true);
    f->hide();
    return f;
}

// Tab focus only, so clicking a button does not take the focus from the text field or the pane.
QToolButton* ToolButton(QWidget* parent, const QString& text, const QString& tip) {
    auto* b = new QToolButton(parent);
    b->setText(text);
    b->setToolTip(tip);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

}  // namespace

// --- TFormattedView

struct TFormattedView::TJob {
    // Result.Text is moved into Doc and Result.Runs into FRuns by Show, so after showing, only
    // Stop, the stop position and the message stay meaningful.
    TFormattedXml Result;
    // Stays null when the formatting was cancelled or threw; Release checks it before keeping a
    // finished view.
    std::shared_ptr<TMemoDocument> Doc;
    std::exception_ptr Failure;  // the formatting could not be made (out of memory)
    // Which text was formatted, to know a reply that left the pane as it was.
    const char* Source = nullptr;
    size_t SourceLength = 0;
};

// The status strip is an overlay child of the pane. The event filter keeps it at the viewport's
// bottom on resize, and Cancel turns the whole view off, which also stops the worker.
TFormattedView::TFormattedView(TMemo* pane) : QObject(pane), FPane(pane) {
    FStatus = OverlayFrame(pane);
    auto* row = new QHBoxLayout(FStatus);
    row->setContentsMargins(4, 1, 1, 1);
    FStatusText = new QLabel(FStatus);
    FStatusText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    FProgress = new QProgressBar(FStatus);
    FProgress->setRange(0, 100);
    FProgress->setMaximumHeight(14);
    FCancel = ToolButton(FStatus, tr("İptal"), tr("Biçimlendirmeyi durdur"));
    row->addWidget(FStatusText, 1);
    row->addWidget(FProgress, 1);
    row->addWidget(FCancel);
    connect(FCancel, &QToolButton::clicked, this, [this] { SetOn(false); });
    pane->installEventFilter(this);
}

// The worker reads a raw pointer into the pane's own document, so it is stopped and waited for
// before anything else goes.
TFormattedView::~TFormattedView() {
    Shutdown();
    FPane->removeEventFilter(this);
}

void TFormattedView::Shutdown() { FFormatting.Stop(); }

// Setting the current state again does nothing. Show overwrites the pane's UTF-8 flag with the
// formatted result's encoding, so turning on saves it and turning off restores it after the job,
// runs and status are dropped.
void TFormattedView::SetOn(bool on) {
    if (on == FOn) return;
    FOn = on;
    if (on) {
        FUtf8Before = FPane->Utf8();
        Start();
        return;
    }
    Shutdown();
    FJob.reset();
    FRuns.clear();
    FStatus->hide();
    FPane->ShowOwn();
    FPane->SetUtf8(FUtf8Before);
    if (ShownChanged) ShownChanged();
}

// While FHeld is set, Start only shows a placeholder and Finished ignores every job, so nothing
// reads the text being replaced.
void TFormattedView::Hold() {
    FHeld = true;
    Shutdown();
}

void TFormattedView::Release(bool replaced) {
    FHeld = false;
    // An off view has nothing to redo; the checks below keep a finished view only for an unchanged
    // text, and every other case formats again.
    if (!FOn) return;
    // A reply equal to the pane's text left it as it was: a finished view stays.
    if (!replaced && FJob && FJob->Doc && !FFormatting.Running() && FJob->Result.Stop != TFormatStop::Cancelled) return;
    // A new text starts at its top when the view is turned off.
    if (FPane->ShowingOther()) {
        // Back on the own text first, so the caret moves in the text that Start is about to
        // format.
        FPane->ShowOwn();
        FPane->moveCursor(QTextCursor::Start);
    }
    Start();
}

// Every call makes a new job and stores it in FJob. A completion from an older job then fails the
// identity check in Finished and is dropped.
void TFormattedView::Start() {
    Shutdown();
    FRuns.clear();
    auto job = std::make_shared<TJob>();
    FJob = job;
    if (FHeld) {
        // The pane's text is being replaced; Release formats the new one.
        FPane->ShowOther(std::make_shared<TMemoDocument>());
        ShowStatus(tr("Biçimlendirilecek"), false);
        return;
    }
    TMemoDocument& own = FPane->Document();
    const char* data = own.Contiguous();
    const size_t size = own.Length();
    job->Source = data;
    job->SourceLength = size;
    // With kAtOnceBytes = 1u << 20, a 1,048,576-byte text is formatted here on the calling thread,
    // while 1,048,577 bytes go to the worker.
    if (size <= kAtOnceBytes) {
        try {
            job->Result = FormatXml(data, size);
            job->Doc = std::make_shared<TMemoDocument>();
            job->Doc->SetText(std::move(job->Result.Text));
        } catch (...) {
            // A throw here takes the same path as a worker failure: Finished turns the view off
            // and reports it.
            job->Failure = std::current_exception();
            Finished(job);
            return;
        }
        Show(*job);
        return;
    }
    // Shown meanwhile: an empty, read-only copy, so the pane's own text
    // stays as the worker reads it.
    FPane->ShowOther(std::make_shared<TMemoDocument>());
    FProgress->setValue(0);
    FFormatting.Start(
        [job, data, size](TJobControl& control) {
            TFormatOptions options;
            options.Cancel = control.CancelFlag();
            // Example: done 512 of total 2048 gives 25 percent; the max with 1 keeps a total of 0
            // from dividing by zero.
            options.Progress = [&control](uint64_t done, uint64_t total) {
                control.Progress(static_cast<int>(done * 100 / std::max<uint64_t>(total, 1)));
            };
            job->Result = FormatXml(data, size, options);
            // A cancelled result gets no Doc; Finished then turns the view off.
            if (job->Result.Stop != TFormatStop::Cancelled) {
                job->Doc = std::make_shared<TMemoDocument>();
                job->Doc->SetText(std::move(job->Result.Text));  // the line index too, off the window's thread
            }
        },
        [this, job] { Finished(job); },
        // The formatting could not be made (out of memory): told below.
        [this, job](std::exception_ptr failure) {
            // Only the failure is stored; Finished decides whether it still matters.
            job->Failure = failure;
            Finished(job);
        },
        [this](int percent) { FProgress->setValue(percent); });
    // Shown after the worker starts, so Running() is true and the progress bar and Cancel button
    // appear.
    ShowStatus(tr("Biçimlendiriliyor"), false);
    // The pane now shows the empty copy, so the colouring and search are redone.
    if (ShownChanged) ShownChanged();
}

void TFormattedView::Finished(std::shared_ptr<TJob> job) {
    // A job cancelled by Hold is followed up by Release, not turned off.
    if (job != FJob || FHeld) return;
    if (job->Failure) {
        // The view goes off and the pane's own text stays; the failure is told.
        SetOn(false);
        HandleException(job->Failure);
        return;
    }
    if (job->Result.Stop == TFormatStop::Cancelled) {
        SetOn(false);
        return;
    }
    // Only a successful, current job reaches Show.
    Show(*job);
}

// Runs are in place before ShownChanged fires, because Decorate reads Runs() from it.
void TFormattedView::Show(TJob& job) {
    FRuns = std::move(job.Result.Runs);
    FPane->SetUtf8(job.Result.Encoding == TTextEncoding::Utf8);
    FPane->ShowOther(job.Doc);
    const TFormattedXml& r = job.Result;
    // For these two stops the formatted copy is still shown, with a red-tinted strip at the place
    // where formatting stopped.
    if (r.Stop == TFormatStop::NotWellFormed || r.Stop == TFormatStop::TooLarge)
        ShowStatus(tr("Satır %1, sütun %2: %3")
                       .arg(r.StopLine)
                       .arg(r.StopColumn)
                       .arg(WindowText(r.Message)),
                   true);
    else
        FStatus->hide();
    if (ShownChanged) ShownChanged();
}

// The progress bar and Cancel button show only for a non-error status while the worker runs. The
// error tint is fixed, and any other status uses the palette's tooltip background.
void TFormattedView::ShowStatus(const QString& text, bool error) {
    FStatusText->setText(text);
    FProgress->setVisible(!error && FFormatting.Running());
    FCancel->setVisible(!error && FFormatting.Running());
    QPalette pal = FStatus->palette();
    pal.setColor(QPalette::Window, error ? QColor(0xFF, 0xE0, 0xE0) : pal.color(QPalette::ToolTipBase));
    FStatus->setPalette(pal);
    // Placed before showing, so the strip never appears at an old geometry.
    Place();
    FStatus->show();
    FStatus->raise();
}

int TFormattedView::Progress() const { return FProgress->value(); }

// A hidden strip reports no text, even though its label may still hold the last message.
QString TFormattedView::StatusText() const { return FStatus->isVisible() ? FStatusText->text() : QString(); }

// Example: a viewport at (0,0) sized 400x300 with a hint height of 20 puts the strip at (0,280)
// sized 400x20.
void TFormattedView::Place() {
    const QRect vp = FPane->viewport()->geometry();
    const int h = FStatus->sizeHint().height();
    FStatus->setGeometry(vp.x(), vp.y() + vp.height() - h, vp.width(), h);
}

bool TFormattedView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FPane && event->type() == QEvent::Resize && FStatus->isVisible()) Place();
    // Returns false so the pane still handles its own resize.
    return false;
}

// --- TFindBar

TFindBar::TFindBar(QWidget* parent) : QFrame(parent) {
    // The bar starts hidden. Editing the text or toggling Aa searches again from the selection
    // start, and the text field alone stretches.
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 1, 1, 1);
    row->setSpacing(1);
    FEdit = new QLineEdit(this);
    FEdit->setPlaceholderText(tr("Bul"));
    FEdit->setMinimumWidth(40);
    FExact = ToolButton(this, QStringLiteral("Aa"), tr("Büyük/küçük harf duyarlı"));
    FExact->setCheckable(true);
    FCountLabel = new QLabel(this);
    // The whole count always shows; the text field gives way instead.
    FCountLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    FPrev = ToolButton(this, QStringLiteral("↑"), tr("Önceki (Shift+F3)"));
    FNext = ToolButton(this, QStringLiteral("↓"), tr("Sonraki (F3)"));
    FClose = ToolButton(this, QStringLiteral("×"), tr("Kapat (Esc)"));
    row->addWidget(FEdit, 1);
    for (QWidget* w : std::initializer_list<QWidget*>{FExact, FCountLabel, FPrev, FNext, FClose}) row->addWidget(w);
    connect(FEdit, &QLineEdit::textChanged, this, [this] { Search(true); });
    connect(FExact, &QToolButton::toggled, this, [this] { Search(true); });
    connect(FPrev, &QToolButton::clicked, this, [this] { Step(true); });
    connect(FNext, &QToolButton::clicked, this, [this] { Step(false); });
    connect(FClose, &QToolButton::clicked, this, [this] { Close(); });
    hide();
}

TFindBar::~TFindBar() { StopCount(); }

// FHost is kept apart from FPane because Close clears FPane while the bar stays a child of its
// host; reopening on the same host does not add the top bar twice.
void TFindBar::OpenOn(TMemo* pane) {
    if (FPane != pane) {
        if (FPane) {
            // The old pane's count is stopped and its signals dropped before the new pane is
            // watched.
            StopCount();
            disconnect(FPane, nullptr, this, nullptr);
        }
        FPane = pane;
        if (FHost != pane) {
            if (FHost) FHost->RemoveTopBar(this);
            FHost = pane;
            setParent(pane);
            pane->AddTopBar(this);
        }
        // Nothing may read the pane's bytes on the worker while they change.
        connect(pane, &TMemo::AboutToChange, this, [this] { StopCount(); });
        // The finder stays; only the count is redone over the changed bytes.
        connect(pane, &TMemo::TextChanged, this, [this] {
            Recount();
            if (MatchesChanged) MatchesChanged();
        });
    }
    show();
    FHost->LayoutTopBars();
    // Tab goes from the pane through the bar, then on in the window's order.
    QWidget* previous = pane;
    for (QWidget* w : std::initializer_list<QWidget*>{FEdit, FExact, FPrev, FNext, FClose}) {
        setTabOrder(previous, w);
        previous = w;
    }
    // Selecting all lets typing replace the last search, and Search(true) finds the match at or
    // after the selection again.
    FEdit->setFocus(Qt::ShortcutFocusReason);
    FEdit->selectAll();
    Search(true);
}

void TFindBar::Close() {
    if (!FPane) return;
    TMemo* pane = FPane;
    // The focus goes back to the pane only from the bar itself.
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    StopCount();
    hide();
    pane->LayoutTopBars();
    disconnect(pane, nullptr, this, nullptr);
    FPane = nullptr;
    FFinder.reset();
    FCount = 0;
    // With no pane or finder, VisibleMatches returns nothing, so the MatchesChanged call below
    // clears the marks.
    FCurrent = {kNoMatch, 0};
    if (hadFocus) pane->setFocus(Qt::OtherFocusReason);
    if (MatchesChanged) MatchesChanged();
}

// Reads Shown(): when the formatted view is on, this is the formatted copy, so matches follow what
// is visible.
const char* TFindBar::Bytes(size_t& size) const {
    TMemoDocument& d = FPane->Shown();
    size = d.Length();
    return d.Contiguous();
}

void TFindBar::Search(bool fromSelectionStart) {
    if (!FPane) return;
    const QString text = FEdit->text();
    const bool utf8 = FPane->Utf8();
    // The needle is in the pane's byte encoding: UTF-8, or PaneTextToBytes otherwise.
    const std::string needle = utf8 ? text.toUtf8().toStdString() : PaneTextToBytes(text);
    StopCount();
    FFinder = std::make_shared<TTextFinder>(needle, utf8, FExact->isChecked());
    FCurrent = {kNoMatch, 0};
    // The first match at once; the count may follow from the worker.
    if (!FFinder->Empty()) {
        size_t size = 0;
        const char* data = Bytes(size);
        const TMemoDocument& d = FPane->Shown();
        // From the selection start, a match already selected is found again rather than skipped.
        const uint64_t from = fromSelectionStart ? d.SelectionStart() : d.Caret();
        FCurrent = FFinder->Next(data, size, from);
        // Wraps around: a caret past the last match finds the first one from offset 0.
        if (!FCurrent.Found()) FCurrent = FFinder->Next(data, size, 0);
        if (FCurrent.Found()) FPane->SetSelection(FCurrent.Offset, FCurrent.Offset + FCurrent.Length);
    }
    Recount();
    if (MatchesChanged) MatchesChanged();
}

void TFindBar::Step(bool backwards) {
    if (!FPane) return;
    // Search always sets FFinder, so the lines below never see it null.
    if (!FFinder) Search(true);
    if (FFinder->Empty()) return;
    size_t size = 0;
    const char* data = Bytes(size);
    const TMemoDocument& d = FPane->Shown();
    TFindMatch m;
    if (backwards) {
        // Backwards from the selection start and forwards from its end, so the current match
        // itself is skipped.
        m = FFinder->Previous(data, size, d.SelectionStart());
        if (!m.Found()) m = FFinder->Previous(data, size, size);  // round from the end
    } else {
        m = FFinder->Next(data, size, d.SelectionEnd());
        if (!m.Found()) m = FFinder->Next(data, size, 0);  // round from the start
    }
    if (m.Found()) {
        FCurrent = m;
        FPane->SetSelection(m.Offset, m.Offset + m.Length);
    }
    if (MatchesChanged) MatchesChanged();
}

void TFindBar::StopCount() { FCounting.Stop(); }

void TFindBar::Recount() {
    StopCount();
    FCount = 0;
    size_t size = 0;
    // No pane, no finder or an empty needle gives no data and shows a count of 0 (or a blank label
    // when the field is empty).
    const char* data = FPane && FFinder && !FFinder->Empty() ? Bytes(size) : nullptr;
    if (data == nullptr) {
        ShowCount();
        return;
    }
    // With kCountAtOnceBytes = 256 KiB, up to 262,144 bytes are counted here; more go to the
    // worker.
    if (size <= kCountAtOnceBytes) {
        FCount = FFinder->Count(data, size);
        ShowCount();
        return;
    }
    // Off the window's thread, over the pane's bytes, which stay as they are
    // until AboutToChange stops the count.
    FCountLabel->setText(tr("Sayılıyor…"));
    FCounting.Start(
        [finder = FFinder, data, size](TJobControl& control) {
            return finder->Count(data, size, control.CancelFlag());
        },
        [this](uint64_t count) {
            FCount = count;
            ShowCount();
            if (MatchesChanged) MatchesChanged();
        },
        [this](std::exception_ptr failure) {
            // A failed count shows as no matches, and the failure is reported.
            FCount = 0;
            ShowCount();
            HandleException(failure);
            if (MatchesChanged) MatchesChanged();
        });
}

// Three states: blank for an empty field, "not found" for zero, and otherwise the count.
void TFindBar::ShowCount() {
    if (FEdit->text().isEmpty())
        FCountLabel->clear();
    else if (FCount == 0)
        FCountLabel->setText(tr("Bulunamadı"));
    else
        FCountLabel->setText(tr("%1 eşleşme").arg(FCount));
}

QString TFindBar::CountText() const { return FCountLabel->text(); }

// Scans forward from a little before `from`, skips matches ending at or before it, stops at the
// first match starting at or past `to`, and caps the output at 20000 spans.
void TFindBar::VisibleMatches(uint64_t from, uint64_t to, std::vector<TSpan>& out, size_t& current) const {
    out.clear();
    current = static_cast<size_t>(-1);
    if (!FPane || !FFinder || FFinder->Empty()) return;
    size_t size = 0;
    const char* data = Bytes(size);
    // A match may begin before `from` and reach into the range.
    const uint64_t reach = 2 * static_cast<uint64_t>(FEdit->text().size()) * 4;
    uint64_t at = from > reach ? from - reach : 0;
    constexpr size_t kMost = 20000;
    while (out.size() < kMost) {
        const TFindMatch m = FFinder->Next(data, size, at);
        if (!m.Found() || m.Offset >= to) break;
        if (m.Offset + m.Length > from) {
            // current is the index of the selected match in out, or -1 when it is not visible.
            if (m.Offset == FCurrent.Offset && m.Length == FCurrent.Length) current = out.size();
            out.push_back({m.Offset, m.Length});
        }
        at = m.Offset + m.Length;
    }
}

void TFindBar::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    // Shift turns Enter into a backwards step; other keys go to QFrame.
    case Qt::Key_Enter: Step(event->modifiers() & Qt::ShiftModifier); return;
    default: QFrame::keyPressEvent(event);
    }
}

// --- TReadingTools

TReadingTools::TReadingTools(QWidget* window, TMemo* request, TMemo* reply)
    : QObject(window), FWindow(window), FRequest(request), FReply(reply), FLastFocused(reply) {
    // Both tools start parented to the reply pane; OpenOn reparents the find bar to whichever pane
    // it opens on.
    FView = new TFormattedView(reply);
    FFind = new TFindBar(reply);
    FView->ShownChanged = [this] {
        // The shown bytes changed, so a find bar on the reply searches again before the pane is
        // repainted.
        if (FFind->Pane() == FReply) FFind->Rescan();
        if (FXPath) FXPath->ShownChanged();
        Decorate(FReply);
    };
    // Both panes are redone because the bar may just have moved from one to the other.
    FFind->MatchesChanged = [this] {
        Decorate(FRequest);
        Decorate(FReply);
    };

    // Decorate covers only the visible range, so every scroll in either direction redoes it.
    for (TMemo* pane : {request, reply}) {
        pane->installEventFilter(this);
        for (QScrollBar* bar : {pane->verticalScrollBar(), pane->horizontalScrollBar()})
            connect(bar, &QScrollBar::valueChanged, this, [this, pane] { Decorate(pane); });
    }
}

TReadingTools::~TReadingTools() {
    // The tools go before the panes they watch and live on.
    for (TMemo* pane : {FRequest, FReply}) pane->removeEventFilter(this);
    // Callbacks are cleared before the deletes, so tearing the tools down cannot call back into
    // this object.
    FFind->MatchesChanged = nullptr;
    FView->ShownChanged = nullptr;
    if (FXPath) {
        FXPath->MarksChanged = nullptr;
        FXPath->Used = nullptr;
        delete FXPath;
    }
    delete FFind;
    delete FView;
}

void TReadingTools::Shutdown() { FView->Shutdown(); }

void TReadingTools::FindStep(bool backwards) {
    FXPathLast = false;
    // Opens the bar instead when it is closed, so the first F3 does not step in a hidden bar.
    FFind->IsOpen() ? FFind->Step(backwards) : OpenFind();
}

void TReadingTools::Step(bool backwards) {
    QWidget* focus = FWindow->focusWidget();
    const bool inXPath = focus && FXPath && FXPath->isAncestorOf(focus);
    const bool inFind = focus && FFind->isAncestorOf(focus);
    // Example: with the XPath bar open, the focus in a pane and the XPath bar used last, the XPath
    // bar takes the step.
    if (XPathOpen() && (inXPath || (!inFind && FXPathLast))) {
        FXPath->Step(backwards);
        return;
    }
    FindStep(backwards);
}

TXPathBar& TReadingTools::XPathBar() {
    if (!FXPath) {
        FXPath = new TXPathBar(FReply);
        FXPath->MarksChanged = [this] { Decorate(FReply); };
        FXPath->Used = [this] { FXPathLast = true; };
        // Forwards to this object's WholeReply at call time, so setting it after the bar is made
        // still takes effect; unset gives a default TWholeReply.
        FXPath->WholeReply = [this] { return WholeReply ? WholeReply() : TWholeReply(); };
    }
    return *FXPath;
}

bool TReadingTools::XPathOpen() const { return FXPath && FXPath->IsOpen(); }

void TReadingTools::OpenXPath() { XPathBar().Open(); }

TMemo* TReadingTools::FocusedPane() const {
    QWidget* focus = FWindow->focusWidget();
    if (focus == FRequest || FRequest->isAncestorOf(focus)) return FRequest;
    if (focus == FReply || FReply->isAncestorOf(focus)) return FReply;
    return nullptr;
}

// Falls back to the pane focused last, which is the reply pane until a FocusIn says otherwise.
void TReadingTools::OpenFind() {
    FXPathLast = false;
    TMemo* pane = FocusedPane();
    FFind->OpenOn(pane ? pane : FLastFocused);
}

void TReadingTools::Decorate(TMemo* pane) {
    static const std::vector<TXmlColourRun> kNone;
    const std::vector<TXmlColourRun>& colours =
        pane == FReply && FView->On() && pane->ShowingOther() ? FView->Runs() : kNone;
    const QRect vp = pane->viewport()->rect();
    const uint64_t from = pane->PositionAt(vp.topLeft());
    // The +1 includes the bottom-right character; example: from 100 and a bottom-right position of
    // 399 gives to = 400. The max keeps to at least from.
    const uint64_t to = std::max<uint64_t>(from, pane->PositionAt(vp.bottomRight()) + 1);
    std::vector<TSpan> matches;
    size_t current = static_cast<size_t>(-1);
    // Find matches take precedence over XPath marks on the reply pane.
    if (FFind->Pane() == pane)
        FFind->VisibleMatches(from, to, matches, current);
    else if (pane == FReply && FXPath)
        FXPath->VisibleMarks(from, to, matches, current);
    std::vector<TMemoRun> runs;
    if (!colours.empty() || !matches.empty()) {
        const std::vector<TViewRun> view = ViewRunsIn(colours, matches, current, from, to);
        runs.reserve(view.size());
        for (const TViewRun& v : view) {
            TMemoRun r;
            r.Pos = static_cast<size_t>(v.Pos);
            r.Length = static_cast<size_t>(v.Length);
            if (v.Coloured) r.Foreground = KindColour(v.Kind);
            if (v.Mark == TMatchMark::Match) r.Background = QColor(0xFF, 0xF0, 0x60);
            if (v.Mark == TMatchMark::Current) r.Background = QColor(0xFF, 0xA0, 0x40);
            runs.push_back(r);
        }
    }
    // Nothing to add and nothing to clear, so the pane's runs stay untouched.
    if (runs.empty() && pane->Runs().empty()) return;
    pane->SetRuns(std::move(runs));
}

bool TReadingTools::eventFilter(QObject* watched, QEvent* event) {
    // FocusIn records the pane used last for OpenFind, and Resize redoes the colouring for the new
    // visible range. Returning false lets the panes still handle both events.
    TMemo* const pane = watched == FRequest ? FRequest : watched == FReply ? FReply : nullptr;
    if (!pane) return false;
    switch (event->type()) {
    case QEvent::FocusIn: FLastFocused = pane; break;
    case QEvent::Resize: Decorate(pane); break;
    default: break;
    }
    return false;
}
