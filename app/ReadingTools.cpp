/*
 * Adds reading aids to the request and reply panes. TFormattedView swaps the reply pane's shown
 * document for a formatted copy of its XML, built at once for small texts or on a worker thread
 * for large ones, with a progress and cancel overlay. Hold and Release bracket a change of the
 * pane's text. TFindBar overlays one pane, searching its shown bytes, counting matches and
 * stepping through them with wraparound. TReadingTools wires both to window shortcuts and the
 * reply's context menu, and redraws colour and match runs over each pane's visible range.
 */
#include "ReadingTools.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QScrollBar>
#include <QShortcut>
#include <QToolButton>

#include <algorithm>
#include <exception>

#include "Forms.h"
#include "Memo.h"
#include "ViewRuns.h"

namespace {

// Shared by the window shortcuts, the context menu action and the ShortcutOverride check, so all
// three react to the same keys.
const QKeySequence kFormatKeys(Qt::CTRL | Qt::SHIFT | Qt::Key_F);
const QKeySequence kFindKeys(Qt::CTRL | Qt::Key_F);

// Colours of the formatted view's markup.
QColor KindColour(TXmlRunKind kind) {
    switch (kind) {
    case TXmlRunKind::Tag: return QColor(0x80, 0x00, 0x00);
    case TXmlRunKind::AttrName: return QColor(0xC8, 0x00, 0x00);
    case TXmlRunKind::AttrValue: return QColor(0x00, 0x00, 0xE0);
    case TXmlRunKind::Comment: return QColor(0x00, 0x80, 0x00);
    case TXmlRunKind::CData: return QColor(0x60, 0x60, 0x60);
    case TXmlRunKind::PI: return QColor(0x80, 0x00, 0x80);
    case TXmlRunKind::Doctype: return QColor(0x60, 0x60, 0x60);
    }
    return {};
}

QFrame* OverlayFrame(QWidget* parent) {
    auto* f = new QFrame(parent);
    f->setFrameShape(QFrame::StyledPanel);
    // The filled background hides the pane text beneath the overlay; it stays hidden until placed
    // and shown.
    f->setAutoFillBackground(true);
    f->hide();
    return f;
}

QToolButton* ToolButton(QWidget* parent, const QString& text, const QString& tip) {
    auto* b = new QToolButton(parent);
    b->setText(text);
    b->setToolTip(tip);
    b->setAutoRaise(true);
    // Tab focus only, so clicking a button leaves keyboard focus where it was.
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

bool IsKeys(QKeyEvent* e, const QKeySequence& keys) {
    // The whole key-and-modifier combination must match: Ctrl+Shift+F is not Ctrl+F.
    return QKeySequence(e->keyCombination()) == keys;
}

}  // namespace

// --- TFormattedView

struct TFormattedView::TJob {
    // Polled by FormatXml through TFormatOptions::Cancel; set by Shutdown.
    std::atomic<bool> Cancel{false};
    // The last percentage posted. It starts at -1 so the first report always posts.
    std::atomic<int> Percent{-1};
    TFormattedXml Result;
    std::shared_ptr<TMemoDocument> Doc;
    std::exception_ptr Failure;  // the formatting could not be made (out of memory)
    // Which text was formatted, to know a reply that left the pane as it was.
    const char* Source = nullptr;
    size_t SourceLength = 0;
};

TFormattedView::TFormattedView(TMemo* pane) : QObject(pane), FPane(pane) {
    FStatus = OverlayFrame(pane);
    auto* row = new QHBoxLayout(FStatus);
    row->setContentsMargins(4, 1, 1, 1);
    FStatusText = new QLabel(FStatus);
    FStatusText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    FProgress = new QProgressBar(FStatus);
    FProgress->setRange(0, 100);
    FProgress->setMaximumHeight(14);
    FCancel = ToolButton(FStatus, QString::fromUtf8("\xC4\xB0ptal"), QString::fromUtf8("Bi\xC3\xA7imlendirmeyi durdur"));
    row->addWidget(FStatusText, 1);
    row->addWidget(FProgress, 1);
    row->addWidget(FCancel);
    // The cancel button turns the whole view off, not just the running job.
    connect(FCancel, &QToolButton::clicked, this, [this] { SetOn(false); });
    // Watches the pane's resizes to keep the overlay along its bottom edge.
    pane->installEventFilter(this);
}

TFormattedView::~TFormattedView() { Shutdown(); }

void TFormattedView::Shutdown() {
    // The flag only asks the worker to stop; join then waits for the thread to end. Its queued
    // Finished may still arrive later, and is dropped there when the job is no longer FJob or the
    // view is held.
    if (FJob) FJob->Cancel = true;
    if (FWorker.joinable()) FWorker.join();
}

void TFormattedView::SetOn(bool on) {
    if (on == FOn) return;
    FOn = on;
    if (on) {
        // Show switches the pane's UTF-8 flag to the formatted text's encoding. The flag is
        // remembered here and restored when the view goes off.
        FUtf8Before = FPane->Utf8();
        Start();
        return;
    }
    // The worker is joined before the job and runs are dropped and the pane shows its own document
    // again.
    Shutdown();
    FJob.reset();
    FRuns.clear();
    FStatus->hide();
    FPane->ShowOwn();
    FPane->SetUtf8(FUtf8Before);
    if (ShownChanged) ShownChanged();
}

void TFormattedView::Hold() {
    FHeld = true;
    // Cancels a running worker while the pane's text is replaced; Release then starts formatting
    // again.
    Shutdown();
}

void TFormattedView::Release(bool replaced) {
    FHeld = false;
    if (!FOn) return;
    // A reply equal to the pane's text left it as it was: a finished view stays.
    if (!replaced && FJob && FJob->Doc && !FWorker.joinable() && FJob->Result.Stop != TFormatStop::Cancelled) return;
    // A new text starts at its top when the view is turned off.
    if (FPane->ShowingOther()) {
        FPane->ShowOwn();
        FPane->moveCursor(QTextCursor::Start);
    }
    Start();
}

void TFormattedView::Start() {
    // Any earlier job is cancelled and joined first. This keeps at most one worker running and
    // FJob naming the newest job.
    Shutdown();
    FRuns.clear();
    auto job = std::make_shared<TJob>();
    FJob = job;
    if (FHeld) {
        // The pane's text is being replaced; Release formats the new one.
        FPane->ShowOther(std::make_shared<TMemoDocument>());
        ShowStatus(QString::fromUtf8("Bi\xC3\xA7imlendirilecek"), false);
        return;
    }
    TMemoDocument& own = FPane->Document();
    const char* data = own.Contiguous();
    const size_t size = own.Length();
    job->Source = data;
    job->SourceLength = size;
    // Texts up to kAtOnceBytes are formatted on the window's thread and shown at once, with no
    // overlay.
    if (size <= kAtOnceBytes) {
        try {
            job->Result = FormatXml(data, size);
            job->Doc = std::make_shared<TMemoDocument>();
            job->Doc->SetText(std::move(job->Result.Text));
        } catch (...) {
            // A failure goes through Finished, which turns the view off and reports the failure.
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
    FWorker = std::thread([this, job, data, size] {
        TFormatOptions options;
        options.Cancel = &job->Cancel;
        options.Progress = [this, job](uint64_t done, uint64_t total) {
            // Example: done 250 of total 1000 gives 25. A total of 0 counts as 1.
            const int percent = static_cast<int>(done * 100 / std::max<uint64_t>(total, 1));
            // Posts only when the percentage changes, so the window's queue gets one update per
            // new value.
            if (job->Percent.exchange(percent) == percent) return;
            QMetaObject::invokeMethod(
                this, [this, job, percent] {
                    // A replaced job's progress is dropped on the window's thread.
                    if (job == FJob) FProgress->setValue(percent);
                },
                Qt::QueuedConnection);
        };
        try {
            job->Result = FormatXml(data, size, options);
            if (job->Result.Stop != TFormatStop::Cancelled) {
                job->Doc = std::make_shared<TMemoDocument>();
                job->Doc->SetText(std::move(job->Result.Text));  // the line index too, off the window's thread
            }
        } catch (...) {
            job->Failure = std::current_exception();  // shown on the window's thread
        }
        // Posted last, after Result, Doc or Failure are written, so Finished reads them on the
        // window's thread.
        QMetaObject::invokeMethod(this, [this, job] { Finished(job); }, Qt::QueuedConnection);
    });
    ShowStatus(QString::fromUtf8("Bi\xC3\xA7imlendiriliyor"), false);
    if (ShownChanged) ShownChanged();
}

void TFormattedView::Finished(std::shared_ptr<TJob> job) {
    // A job cancelled by Hold is followed up by Release, not turned off.
    if (job != FJob || FHeld) return;
    // The worker's body ends with the post, so this join only waits for the thread to exit.
    if (FWorker.joinable()) FWorker.join();
    if (job->Failure) {
        // The view goes off and the pane's own text stays; the failure is told.
        SetOn(false);
        HandleException(job->Failure);
        return;
    }
    // A cancelled result shows nothing and turns the view off.
    if (job->Result.Stop == TFormatStop::Cancelled) {
        SetOn(false);
        return;
    }
    Show(*job);
}

void TFormattedView::Show(TJob& job) {
    // The runs move to FRuns for Decorate. The job keeps its Doc so Release can recognise a
    // finished view.
    FRuns = std::move(job.Result.Runs);
    FPane->SetUtf8(job.Result.Encoding == TXmlEncoding::Utf8);
    FPane->ShowOther(job.Doc);
    const TFormattedXml& r = job.Result;
    // Not-well-formed or too-large input shows the stop line, column and message as an error. Any
    // other end hides the overlay.
    if (r.Stop == TFormatStop::NotWellFormed || r.Stop == TFormatStop::TooLarge)
        ShowStatus(QString::fromUtf8("Sat\xC4\xB1r %1, s\xC3\xBCtun %2: %3")
                       .arg(r.StopLine)
                       .arg(r.StopColumn)
                       .arg(QString::fromStdString(r.Message)),
                   true);
    else
        FStatus->hide();
    if (ShownChanged) ShownChanged();
}

void TFormattedView::ShowStatus(const QString& text, bool error) {
    FStatusText->setText(text);
    // Progress and cancel appear only while a worker runs and the status is not an error.
    FProgress->setVisible(!error && FWorker.joinable());
    FCancel->setVisible(!error && FWorker.joinable());
    QPalette pal = FStatus->palette();
    // An error gets a light red background; any other status the palette's tooltip colour.
    pal.setColor(QPalette::Window, error ? QColor(0xFF, 0xE0, 0xE0) : pal.color(QPalette::ToolTipBase));
    FStatus->setPalette(pal);
    Place();
    FStatus->show();
    FStatus->raise();
}

int TFormattedView::Progress() const { return FProgress->value(); }

QString TFormattedView::StatusText() const { return FStatus->isVisible() ? FStatusText->text() : QString(); }

void TFormattedView::Place() {
    const QRect vp = FPane->viewport()->geometry();
    const int h = FStatus->sizeHint().height();
    // Spans the viewport's full width along its bottom edge, as high as the overlay's size hint.
    FStatus->setGeometry(vp.x(), vp.y() + vp.height() - h, vp.width(), h);
}

bool TFormattedView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FPane && event->type() == QEvent::Resize && FStatus->isVisible()) Place();
    // Returns false so the pane still handles every event itself.
    return false;
}

// --- TFindBar

TFindBar::TFindBar(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 1, 1, 1);
    row->setSpacing(1);
    FEdit = new QLineEdit(this);
    FEdit->setPlaceholderText(QStringLiteral("Bul"));
    FEdit->setMinimumWidth(90);
    FExact = ToolButton(this, QStringLiteral("Aa"), QString::fromUtf8("B\xC3\xBCy\xC3\xBCk/k\xC3\xBC\xC3\xA7\xC3\xBCk harf duyarl\xC4\xB1"));
    FExact->setCheckable(true);
    FCountLabel = new QLabel(this);
    FPrev = ToolButton(this, QString::fromUtf8("\xE2\x86\x91"), QString::fromUtf8("\xC3\x96nceki (Shift+F3)"));
    FNext = ToolButton(this, QString::fromUtf8("\xE2\x86\x93"), QStringLiteral("Sonraki (F3)"));
    FClose = ToolButton(this, QString::fromUtf8("\xC3\x97"), QStringLiteral("Kapat (Esc)"));
    for (QWidget* w : std::initializer_list<QWidget*>{FEdit, FExact, FCountLabel, FPrev, FNext, FClose})
        row->addWidget(w);
    // Editing the text or toggling case sensitivity searches again from the selection start; the
    // arrows step backward and forward.
    connect(FEdit, &QLineEdit::textChanged, this, [this] { Search(true); });
    connect(FExact, &QToolButton::toggled, this, [this] { Search(true); });
    connect(FPrev, &QToolButton::clicked, this, [this] { Step(true); });
    connect(FNext, &QToolButton::clicked, this, [this] { Step(false); });
    connect(FClose, &QToolButton::clicked, this, [this] { Close(); });
    hide();
}

void TFindBar::OpenOn(TMemo* pane) {
    // Moving to another pane takes the event filter and the TextChanged connection with it, so
    // only one pane feeds the bar.
    if (FPane != pane) {
        if (FPane) {
            FPane->removeEventFilter(this);
            disconnect(FPane, nullptr, this, nullptr);
        }
        FPane = pane;
        // Reparented onto the pane so the bar overlays it.
        setParent(pane);
        pane->installEventFilter(this);
        connect(pane, &TMemo::TextChanged, this, [this] {
            Recount();
            if (MatchesChanged) MatchesChanged();
        });
    }
    Place();
    show();
    raise();
    FEdit->setFocus(Qt::ShortcutFocusReason);
    FEdit->selectAll();
    // Searching from the selection start keeps a selected match current when the bar reopens.
    Search(true);
}

void TFindBar::Close() {
    if (!FPane) return;
    TMemo* pane = FPane;
    hide();
    pane->removeEventFilter(this);
    disconnect(pane, nullptr, this, nullptr);
    FPane = nullptr;
    // With no pane or finder, VisibleMatches returns nothing, so MatchesChanged clears the
    // highlights.
    FFinder.reset();
    FCount = 0;
    FCurrent = {kNoMatch, 0};
    pane->setFocus(Qt::OtherFocusReason);
    if (MatchesChanged) MatchesChanged();
}

const char* TFindBar::Bytes(size_t& size) const {
    // Searches the document the pane shows, which is the formatted copy while that view is on.
    TMemoDocument& d = FPane->Shown();
    size = d.Length();
    return d.Contiguous();
}

void TFindBar::Search(bool fromSelectionStart) {
    if (!FPane) return;
    const QString text = FEdit->text();
    const bool utf8 = FPane->Utf8();
    // The needle is encoded like the shown bytes: UTF-8 when the pane is in UTF-8 mode, else
    // through MemoBytesFromText.
    const std::string needle = utf8 ? text.toUtf8().toStdString() : MemoBytesFromText(text);
    FFinder = std::make_unique<TTextFinder>(needle, utf8, FExact->isChecked());
    Recount();
    FCurrent = {kNoMatch, 0};
    if (!FFinder->Empty()) {
        size_t size = 0;
        const char* data = Bytes(size);
        const TMemoDocument& d = FPane->Shown();
        const uint64_t from = fromSelectionStart ? d.SelectionStart() : d.Caret();
        FCurrent = FFinder->Next(data, size, from);
        // With nothing after the start point, the search wraps round to the first match in the
        // text.
        if (!FCurrent.Found()) FCurrent = FFinder->Next(data, size, 0);
        if (FCurrent.Found()) FPane->SetSelection(FCurrent.Offset, FCurrent.Offset + FCurrent.Length);
    }
    if (MatchesChanged) MatchesChanged();
}

void TFindBar::Step(bool backwards) {
    if (!FPane) return;
    if (!FFinder) Search(true);
    if (FFinder->Empty()) return;
    size_t size = 0;
    const char* data = Bytes(size);
    const TMemoDocument& d = FPane->Shown();
    TFindMatch m;
    if (backwards) {
        // The backward search ends before the selection start and the forward one begins at its
        // end, so the current match is not found again.
        m = FFinder->Previous(data, size, d.SelectionStart());
        if (!m.Found()) m = FFinder->Previous(data, size, size);  // round from the end
    } else {
        m = FFinder->Next(data, size, d.SelectionEnd());
        if (!m.Found()) m = FFinder->Next(data, size, 0);  // round from the start
    }
    // With no match at all, the selection and FCurrent stay as they were.
    if (m.Found()) {
        FCurrent = m;
        FPane->SetSelection(m.Offset, m.Offset + m.Length);
    }
    if (MatchesChanged) MatchesChanged();
}

void TFindBar::Recount() {
    size_t size = 0;
    const char* data = FPane && FFinder ? Bytes(size) : nullptr;
    // data stays null while the bar is closed or has no finder yet, which gives a count of zero.
    FCount = data != nullptr && !FFinder->Empty() ? FFinder->Count(data, size) : 0;
    // An empty field clears the label. Otherwise it shows one text for zero matches and the count
    // for any other number.
    if (FEdit->text().isEmpty())
        FCountLabel->clear();
    else if (FCount == 0)
        FCountLabel->setText(QString::fromUtf8("Bulunamad\xC4\xB1"));
    else
        FCountLabel->setText(QString::fromUtf8("%1 e\xC5\x9Fle\xC5\x9Fme").arg(FCount));
}

QString TFindBar::CountText() const { return FCountLabel->text(); }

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
    // kMost caps the spans at 20000. Each search resumes at the previous match's end, so matches
    // never overlap.
    while (out.size() < kMost) {
        const TFindMatch m = FFinder->Next(data, size, at);
        if (!m.Found() || m.Offset >= to) break;
        if (m.Offset + m.Length > from) {
            // The match with FCurrent's offset and length is the one marked current.
            if (m.Offset == FCurrent.Offset && m.Length == FCurrent.Length) current = out.size();
            out.push_back({m.Offset, m.Length});
        }
        at = m.Offset + m.Length;
    }
}

bool TFindBar::focusNextPrevChild(bool next) {
    // Tab stays in the bar while it is open.
    const QWidget* order[] = {FEdit, FExact, FPrev, FNext, FClose};
    const int n = 5;
    int i = 0;
    while (i < n && order[i] != focusWidget()) ++i;
    // Unknown focus goes to the edit field. Otherwise the index moves round the five controls:
    // forward from the close button (4) gives 0, and backward from the edit field (0) gives 4.
    i = i == n ? 0 : (i + (next ? 1 : n - 1)) % n;
    const_cast<QWidget*>(order[i])->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void TFindBar::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape: Close(); return;
    case Qt::Key_Return:
    // Enter steps forward, Shift+Enter backward.
    case Qt::Key_Enter: Step(event->modifiers() & Qt::ShiftModifier); return;
    default: QFrame::keyPressEvent(event);
    }
}

bool TFindBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FPane && event->type() == QEvent::Resize) Place();
    return false;
}

void TFindBar::Place() {
    if (!FPane) return;
    const QRect vp = FPane->viewport()->geometry();
    // Takes the size hint or 260 pixels, whichever is wider, but never more than the viewport's
    // width, pinned to its top-right corner.
    const int w = std::min(vp.width(), std::max(sizeHint().width(), 260));
    setGeometry(vp.x() + vp.width() - w, vp.y(), w, sizeHint().height());
}

// --- TReadingTools

TReadingTools::TReadingTools(QWidget* window, TMemo* request, TMemo* reply)
    : QObject(window), FWindow(window), FRequest(request), FReply(reply), FLastFocused(reply) {
    FView = new TFormattedView(reply);
    FFind = new TFindBar(reply);
    // A change of the shown document moves the reply's match offsets, so the bar rescans before
    // the reply is decorated.
    FView->ShownChanged = [this] {
        if (FFind->Pane() == FReply) FFind->Rescan();
        Decorate(FReply);
    };
    // The bar may have just moved from one pane to the other, so both are decorated.
    FFind->MatchesChanged = [this] {
        Decorate(FRequest);
        Decorate(FReply);
    };

    auto shortcut = [this](const QKeySequence& keys, auto&& f) {
        auto* s = new QShortcut(keys, FWindow);
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, f);
    };
    shortcut(kFormatKeys, [this] { FView->Toggle(); });
    shortcut(kFindKeys, [this] { OpenFind(); });
    // F3 and Shift+F3 step through matches while the bar is open, and open it otherwise.
    shortcut(QKeySequence(Qt::Key_F3), [this] { FFind->IsOpen() ? FFind->Step(false) : OpenFind(); });
    shortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), [this] { FFind->IsOpen() ? FFind->Step(true) : OpenFind(); });

    reply->ExtendContextMenu = [this](QMenu* menu) {
        menu->addSeparator();
        QAction* a = menu->addAction(QString::fromUtf8("Bi\xC3\xA7imli g\xC3\xB6r\xC3\xBCn\xC3\xBCm"));
        a->setShortcut(kFormatKeys);
        a->setCheckable(true);
        // Set each time the menu is extended, so the check mark follows the view's current state.
        a->setChecked(FView->On());
        connect(a, &QAction::triggered, this, [this] { FView->Toggle(); });
    };

    for (TMemo* pane : {request, reply}) {
        pane->installEventFilter(this);
        // Only the visible range is decorated, so any scroll redraws it.
        for (QScrollBar* bar : {pane->verticalScrollBar(), pane->horizontalScrollBar()})
            connect(bar, &QScrollBar::valueChanged, this, [this, pane] { Decorate(pane); });
    }
}

void TReadingTools::Shutdown() { FView->Shutdown(); }

void TReadingTools::OpenFind() {
    QWidget* focus = FWindow->focusWidget();
    TMemo* pane = FLastFocused;
    // A focused request or reply pane, or a widget inside it such as the find bar, wins. Otherwise
    // the last focused pane is used, the reply at first.
    if (focus == FRequest || FRequest->isAncestorOf(focus)) pane = FRequest;
    if (focus == FReply || FReply->isAncestorOf(focus)) pane = FReply;
    FFind->OpenOn(pane);
}

void TReadingTools::Decorate(TMemo* pane) {
    static const std::vector<TXmlColourRun> kNone;
    // Colour runs apply only to the reply while it shows the formatted copy.
    const std::vector<TXmlColourRun>& colours =
        pane == FReply && FView->On() && pane->ShowingOther() ? FView->Runs() : kNone;
    const QRect vp = pane->viewport()->rect();
    const uint64_t from = pane->PositionAt(vp.topLeft());
    // The viewport's corner positions bound the visible text. The +1 takes in the last character,
    // and max keeps the range from ending before from.
    const uint64_t to = std::max<uint64_t>(from, pane->PositionAt(vp.bottomRight()) + 1);
    std::vector<TSpan> matches;
    size_t current = static_cast<size_t>(-1);
    if (FFind->Pane() == pane) FFind->VisibleMatches(from, to, matches, current);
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
    // With nothing to draw and nothing drawn before, the pane is left alone.
    if (runs.empty() && pane->Runs().empty()) return;
    pane->SetRuns(std::move(runs));
}

bool TReadingTools::eventFilter(QObject* watched, QEvent* event) {
    // The filter is installed only on the two panes, so watched is always a TMemo.
    auto* pane = static_cast<TMemo*>(watched);
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        // The editor keeps Ctrl keys for itself; these belong to the window.
        auto* k = static_cast<QKeyEvent*>(event);
        if (IsKeys(k, kFormatKeys) || IsKeys(k, kFindKeys)) {
            // Ignored and consumed, the override never reaches the pane, so the window's shortcut
            // fires instead.
            event->ignore();
            return true;
        }
        break;
    }
    case QEvent::FocusIn: FLastFocused = pane; break;
    // A resize changes the visible range, so the pane is decorated again.
    case QEvent::Resize: Decorate(pane); break;
    default: break;
    }
    return false;
}
