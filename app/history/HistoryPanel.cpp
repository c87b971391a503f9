/*
 * Records each finished send in the exchange history and lets the user browse, filter, restore,
 * compare and delete entries. THistory listens to the session: SendStarted keeps the request pane
 * and start time, and SendFinished builds an entry and posts it to FWriter, whose answer comes on
 * the writer's thread and is passed to the window's thread to reload the panel. THistoryPanel
 * shows a THistoryModel over the lazily opened reading store, loaded kPage rows at a time.
 * Restoring loads an entry off the window's thread, writes both panes and hands the session a
 * rebuilt exchange with FRestoring set, so SendFinished skips it; comparing loads one or two
 * entries and opens a TCompareWindow.
 */
#include "app/history/HistoryPanel.h"

#include <QAction>
#include <QCheckBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <atomic>
#include <chrono>
#include <cstring>

#include "editor/view/Charset.h"
#include "app/history/CompareWindow.h"
#include "history/ExchangeEntry.h"
#include "app/main/ErrorBoxes.h"
#include "app/main/WindowWords.h"
#include "editor/view/Memo.h"
#include "app/window/OffThread.h"
#include "app/window/ShowReply.h"
#include "app/reading/ReadingTools.h"
#include "history/Scrub.h"
#include "platform/streams/Failure.h"
#include "app/window/SendSession.h"
#include "app/workbench/ExchangeTools.h"
#include "exchange/RequestTemplate.h"

namespace {

QString Text(const ByteString& bytes) { return BytesToPaneText(bytes); }

// Turkish digit grouping: 12345 shows as 12.345.
QString Number(uint64_t n) { return QLocale(QLocale::Turkish).toString(static_cast<qulonglong>(n)); }

QString When(int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

// A failure shows its message with runs of whitespace and line breaks collapsed into single
// spaces; a success shows the stored status line.
QString StatusOf(THistoryOutcome outcome, const ByteString& status, const ByteString& failure) {
    switch (outcome) {
    case THistoryOutcome::Cancelled: return THistory::tr("İptal edildi");
    case THistoryOutcome::Failed: return THistory::tr("Başarısız: %1").arg(Text(failure).simplified());
    case THistoryOutcome::Succeeded: break;
    }
    return Text(status);
}

// As a pane shows a text: uniform line breaks, up to the first zero byte.
ByteString AsShown(ByteString text) {
    text = UniformLineBreaks(std::move(text));
    // Cutting at the first zero byte makes both compared texts end where a pane would stop showing
    // them.
    const size_t nul = text.find('\0');
    if (nul != ByteString::npos) text.resize(nul);
    return text;
}

ByteString Password() { return LoginSettingsFromEnvironment().Parola; }

// kColumns is the count of columns, used by columnCount and the widths array.
enum TColumn { kWhen, kOperation, kEndpoint, kStatus, kTime, kSize, kColumns };

// A question before entries go: the action on one button, "Vazgeç" on the
// other and the default, so an Enter pressed out of habit keeps them.
bool Confirm(QWidget* parent, const QString& title, const QString& text, const QString& action) {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    QPushButton* yes = box.addButton(action, QMessageBox::DestructiveRole);
    QPushButton* no = box.addButton(THistory::tr("Vazgeç"), QMessageBox::RejectRole);
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    // Escape counts as "Vazgeç", so only a click on the action button returns true.
    return box.clickedButton() == yes;
}

}  // namespace

// --- the list

THistoryModel::THistoryModel(THistoryStore& store, QObject* parent) : QAbstractTableModel(parent), FStore(store) {
    Reload();
}

void THistoryModel::SetFilter(const ByteString& filter) {
    FFilter = filter;
    Reload();
}

// Loads the first kPage rows matching the filter and the total count; FMore tells canFetchMore
// whether the view may ask for more pages.
void THistoryModel::Reload() {
    beginResetModel();
    FRows = FStore.Page(FFilter, 0, kPage);
    FTotal = FStore.Count(FFilter);
    FMore = static_cast<int64_t>(FRows.size()) < FTotal;
    endResetModel();
}

// Gives 0 for a row out of range, which RestoreCurrent takes as no entry.
int64_t THistoryModel::IdAt(int row) const {
    return row >= 0 && row < static_cast<int>(FRows.size()) ? FRows[static_cast<size_t>(row)].Id : 0;
}

const THistorySummary* THistoryModel::RowAt(int row) const {
    return row >= 0 && row < static_cast<int>(FRows.size()) ? &FRows[static_cast<size_t>(row)] : nullptr;
}

int THistoryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int THistoryModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant THistoryModel::data(const QModelIndex& index, int role) const {
    const THistorySummary* r = RowAt(index.row());
    if (!r) return {};
    if (role == Qt::TextAlignmentRole && (index.column() == kTime || index.column() == kSize))
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    switch (index.column()) {
    case kWhen: return When(r->WhenMs);
    case kOperation: return Text(r->Operation);
    case kEndpoint: return Text(r->Endpoint);
    case kStatus: return StatusOf(r->Outcome, r->StatusLine, r->Failure);
    case kTime:
        // A negative TotalMs stands for no time and leaves the cell empty.
        return r->TotalMs < 0 ? QString()
                              : THistory::tr("%1 ms").arg(QLocale(QLocale::Turkish).toString(r->TotalMs, 'f', 0));
    case kSize:
        return r->BodyOmitted ? THistory::tr("%1 bayt (yanıt saklanmadı: sınırın üstünde)").arg(Number(r->ReceivedSize))
                              : THistory::tr("%1 bayt").arg(Number(r->ReceivedSize));
    default: return {};
    }
}

QVariant THistoryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case kWhen: return THistory::tr("Zaman");
    case kOperation: return THistory::tr("İşlem");
    case kEndpoint: return THistory::tr("Adres");
    case kStatus: return THistory::tr("Durum");
    case kTime: return THistory::tr("Süre");
    case kSize: return THistory::tr("Boyut");
    default: return {};
    }
}

bool THistoryModel::canFetchMore(const QModelIndex& parent) const { return !parent.isValid() && FMore; }

void THistoryModel::fetchMore(const QModelIndex& parent) {
    if (parent.isValid() || FRows.empty()) return;
    // The next page starts after the last loaded row's Id, as Reload starts from 0.
    std::vector<THistorySummary> more = FStore.Page(FFilter, FRows.back().Id, kPage);
    // An empty page ends fetching even if FTotal says more, as when entries went meanwhile.
    if (more.empty()) {
        FMore = false;
        return;
    }
    const int first = static_cast<int>(FRows.size());
    beginInsertRows({}, first, first + static_cast<int>(more.size()) - 1);
    for (auto& r : more) FRows.push_back(std::move(r));
    endInsertRows();
    FMore = static_cast<int64_t>(FRows.size()) < FTotal;
}

// --- the panel

THistoryPanel::THistoryPanel(QWidget* parent, THistoryStore& store) : QDialog(parent), FStore(store) {
    setWindowTitle(THistory::tr("Geçmiş"));
    auto* layout = new QVBoxLayout(this);
    FFilter = new QLineEdit(this);
    FFilter->setPlaceholderText(THistory::tr("Süz: işlem, adres, durum ya da istek metni"));
    FFilter->setClearButtonEnabled(true);
    FFilter->setAccessibleName(THistory::tr("Süz"));
    layout->addWidget(FFilter);
    FModel = new THistoryModel(store, this);
    FList = new QTableView(this);
    FList->setModel(FModel);
    FList->setSelectionBehavior(QAbstractItemView::SelectRows);
    FList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FList->verticalHeader()->hide();
    FList->verticalHeader()->setDefaultSectionSize(FList->fontMetrics().height() + 6);
    FList->horizontalHeader()->setStretchLastSection(true);
    FList->setWordWrap(false);
    FList->setAccessibleName(THistory::tr("Geçmiş listesi"));
    const QFontMetrics metrics = FList->fontMetrics();
    const int pad = 16;
    // The date and duration columns fit sample texts in the list's font plus padding; the others
    // have fixed widths.
    const int widths[kColumns] = {metrics.horizontalAdvance(QStringLiteral("00.00.0000 00:00:00")) + pad, 120, 220, 160,
                                  metrics.horizontalAdvance(QStringLiteral("00.000 ms")) + pad, 120};
    for (int c = 0; c < kColumns; ++c) FList->setColumnWidth(c, widths[c]);
    layout->addWidget(FList, 1);

    auto* buttons = new QHBoxLayout;
    auto button = [&](const QString& text, auto slot) {
        auto* b = new QPushButton(text, this);
        // With autoDefault off, no button takes Enter; keyPressEvent and the list's actions decide
        // what it does.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, slot);
        buttons->addWidget(b);
        return b;
    };
    button(THistory::tr("Geri yükle"), [this] { RestoreCurrent(); });
    button(THistory::tr("Karşılaştır"), [this] {
        if (Compare) Compare(SelectedIds(), false);
    });
    button(THistory::tr("Sil"), [this] { RemoveSelected(); });
    button(THistory::tr("Geçmişi temizle"), [this] { ClearAll(); });
    auto* keep = new QCheckBox(THistory::tr("Geçmişi kaydet"), this);
    // The box shows the store's setting and is disabled when the store did not open.
    keep->setChecked(store.Limits().Enabled);
    keep->setEnabled(store.IsOpen());
    connect(keep, &QCheckBox::toggled, this, [this](bool on) {
        THistoryLimits limits = FStore.Limits();
        limits.Enabled = on;
        TMessage error;
        if (!FStore.SetLimits(limits, &error)) Say(THistory::tr("Ayar yazılamadı: %1").arg(WindowText(error)));
    });
    buttons->addWidget(keep);
    buttons->addStretch(1);
    FStatus = new QLabel(this);
    buttons->addWidget(FStatus);
    layout->addLayout(buttons);

    auto action = [&](const QString& text, QKeySequence key, QWidget* on, auto slot) {
        auto* a = new QAction(text, on);
        a->setShortcut(key);
        // WidgetWithChildrenShortcut keeps each action to its widget, so Enter restores only while
        // the list has focus.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(a, &QAction::triggered, this, slot);
        on->addAction(a);
        return a;
    };
    action(THistory::tr("Geri yükle"), QKeySequence(Qt::Key_Return), FList, [this] { RestoreCurrent(); });
    action(THistory::tr("Geri yükle"), QKeySequence(Qt::Key_Enter), FList, [this] { RestoreCurrent(); });
    // Delete reaches the list as a plain key (the view takes no shortcut for it).
    FList->installEventFilter(this);
    action(THistory::tr("Karşılaştır"), QKeySequence(Qt::CTRL | Qt::Key_D), this, [this] {
        if (Compare) Compare(SelectedIds(), false);
    });
    action(THistory::tr("İstekleri karşılaştır"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D), this, [this] {
        if (Compare) Compare(SelectedIds(), true);
    });
    connect(FList, &QTableView::doubleClicked, this, [this](const QModelIndex&) { RestoreCurrent(); });
    connect(FFilter, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Each keystroke refilters: the text goes to the store as bytes and the model reloads from
        // its first page.
        FModel->SetFilter(PaneTextToBytes(text));
        Refresh();
    });
    resize(900, 420);
    Refresh();
}

void THistoryPanel::Refresh() {
    QString text = FStore.IsOpen() ? THistory::tr("%1 kayıt").arg(Number(static_cast<uint64_t>(FModel->Total())))
                                   : THistory::tr("Geçmiş bu çalışmada kapalı");
    FStatus->setText(text);
    // Selects the first row when none is current, so Enter and Delete have a target after a
    // reload.
    if (!FList->currentIndex().isValid() && FModel->rowCount() > 0) FList->selectRow(0);
}

void THistoryPanel::Say(const QString& text) { FStatus->setText(text); }

std::vector<int64_t> THistoryPanel::SelectedIds() const {
    std::vector<int64_t> ids;
    for (const QModelIndex& i : FList->selectionModel()->selectedRows()) ids.push_back(FModel->IdAt(i.row()));
    // Older first: the first is compared against the later one.
    std::sort(ids.begin(), ids.end());
    return ids;
}

void THistoryPanel::RestoreCurrent() {
    // Uses the current row, not the whole selection; the 0 of an empty list does nothing.
    const int64_t id = FModel->IdAt(FList->currentIndex().row());
    if (id > 0 && Restore) Restore(id);
}

void THistoryPanel::RemoveSelected() {
    const std::vector<int64_t> ids = SelectedIds();
    if (ids.empty()) return;
    // One entry goes at once; several (Ctrl+A, Delete) only when the user says so.
    if (ids.size() > 1) {
        const int count = static_cast<int>(ids.size());
        // ConfirmRemove, when set, takes the place of the question box.
        const bool go = ConfirmRemove ? ConfirmRemove(count)
                                      : Confirm(this, THistory::tr("Kayıtları sil"),
                                                THistory::tr("Seçili %1 kayıt silinsin mi?").arg(Number(ids.size())),
                                                THistory::tr("Sil"));
        if (!go) return;
    }
    // The current row is taken before removal so the selection lands at the same place, or on the
    // last row if the list got shorter.
    const int row = FList->currentIndex().row();
    TMessage error;
    if (!FStore.Remove(ids, &error)) {
        Say(THistory::tr("Silinemedi: %1").arg(WindowText(error)));
        return;
    }
    FModel->Reload();
    Refresh();
    if (FModel->rowCount() > 0) FList->selectRow(std::min(row, FModel->rowCount() - 1));
}

void THistoryPanel::ClearAll() {
    const bool go = ConfirmClear ? ConfirmClear()
                                 : Confirm(this, THistory::tr("Geçmişi temizle"), THistory::tr("Geçmişteki bütün kayıtlar silinsin mi?"),
                                           THistory::tr("Temizle"));
    if (!go) return;
    TMessage error;
    if (!FStore.Clear(&error)) Say(THistory::tr("Temizlenemedi: %1").arg(WindowText(error)));
    // The list reloads even when clearing failed, so it shows what remains.
    FModel->Reload();
    Refresh();
}

bool THistoryPanel::eventFilter(QObject* watched, QEvent* event) {
    // Only Delete without modifiers is taken; any other key goes on to the list.
    if (watched == FList && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete &&
        static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
        RemoveSelected();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void THistoryPanel::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Down) && FFilter->hasFocus()) {
        FList->setFocus();
        return;
    }
    // Enter restores in the list; elsewhere it must not close the panel.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Not passing Enter on to QDialog::keyPressEvent keeps it from pressing a default button
        // and closing the panel.
        if (FFilter->hasFocus()) FList->setFocus();
        return;
    }
    QDialog::keyPressEvent(event);
}

// --- the window's side

THistory::THistory(const THistoryParts& parts, THistoryOptions options)
    : QObject(parts.Window), FParts(parts), FOptions(options), FWriter(options) {
    // Both signals are needed: Started keeps the request as it was when sent, Finished records the
    // result.
    connect(FParts.Session, &TSendSession::Started, this, &THistory::SendStarted);
    connect(FParts.Session, &TSendSession::Finished, this, &THistory::SendFinished);
}

THistory::~THistory() {
    // What is queued is still written (the writer ends after it); the
    // answers go nowhere. The windows over the reader go before it.
    *FClosing = true;
    delete FCompare.data();
    delete FPanel.data();
}

THistoryStore& THistory::Reader() {
    // Opened on first use only, by the panel, a restore or a comparison.
    if (!FReader) FReader = std::make_unique<THistoryStore>(FOptions);
    return *FReader;
}

void THistory::SendStarted() {
    // Taken at the start, as the user may edit the pane while the send runs.
    FRequestAtStart = PaneBytes(*FParts.Request);
    FStartedMs = HistoryNowMs();
}

void THistory::SendFinished() {
    // A restore sets the session's exchange itself; FRestoring keeps that from being recorded as a
    // new send.
    if (FRestoring) return;
    const TSendOutcome& o = FParts.Session->Outcome();
    THistoryOutcome outcome;
    switch (o.Kind) {
    case TSendOutcome::Succeeded: outcome = THistoryOutcome::Succeeded; break;
    case TSendOutcome::Failed: outcome = THistoryOutcome::Failed; break;
    case TSendOutcome::Cancelled: outcome = THistoryOutcome::Cancelled; break;
    // Any other outcome kind records nothing.
    default: return;
    }
    const TIdExchangeRecord& record = FParts.Session->LastExchange();
    THistoryEntry entry = EntryFromExchange(record, FRequestAtStart, outcome, o.Message, ByteString(), o.TotalMs,
                                            FStartedMs);
    std::shared_ptr<const ByteString> body;
    uint64_t zlibCopyOf = 0;
    if (outcome == THistoryOutcome::Succeeded) {
        const TKeptReply& kept = FParts.Session->Reply();
        if (kept.SharesDocument()) {
            // The pane's own text, which the next edit changes: copied now.
            body = std::make_shared<const ByteString>(kept.Bytes());
        } else {
            // As the session holds it: a plain reply compressed on the
            // worker is stored in that form, never inflated whole again.
            body = kept.Shared();
            if (!record.Inflated) zlibCopyOf = kept.DeflatedFrom();
        }
        // The reply body travels separately in body, not inside the entry.
        entry.Received.clear();
    }
    // The answer comes on the writer's thread; this object outlives every
    // answer that finds the flag unset, as the writer ends before it does.
    std::shared_ptr<std::atomic<bool>> closing = FClosing;
    FWriter.Post(std::move(entry), std::move(body), Password(),
                 [this, closing](int64_t id, const TMessage& error, const std::vector<TMessage>& notices) {
                     // Runs on the writer's thread, so it touches nothing of this object before
                     // checking the flag.
                     if (*closing) return;
                     QString note;
                     for (const TMessage& n : notices) note += (note.isEmpty() ? "" : "\n") + WindowText(n);
                     if (!error.Empty()) note += (note.isEmpty() ? "" : "\n") + WindowText(error);
                     // Queued with this as context, the rest runs on the window's thread, and Qt
                     // drops it if this object is gone by then.
                     QMetaObject::invokeMethod(
                         this,
                         [this, id, note] {
                             if (!note.isEmpty()) Note(note);
                             if (FPanel) {
                                 FPanel->Model().Reload();
                                 FPanel->Refresh();
                             }
                             emit Recorded(id);
                         },
                         Qt::QueuedConnection);
                 },
                 zlibCopyOf);
}

// The note goes to the tools' line and, while open, to the panel's status.
void THistory::Note(const QString& text) {
    FParts.Tools->SetHistoryNote(text);
    if (FPanel) FPanel->Say(text);
}

void THistory::OpenPanel() {
    if (!FPanel) {
        THistoryStore& store = Reader();
        // The store's notices are taken once, when it is first opened.
        for (const TMessage& n : store.TakeNotices()) Note(WindowText(n));
        FPanel = new THistoryPanel(FParts.Window, store);
        // Deleted on close; a later OpenPanel builds a new panel and sets its callbacks again.
        FPanel->setAttribute(Qt::WA_DeleteOnClose);
        ReactivateOnClose(*FPanel, *FParts.Window);
        FPanel->Restore = [this](int64_t id) { Restore(id); };
        FPanel->Compare = [this](const std::vector<int64_t>& ids, bool requests) { Compare(ids, requests); };
    } else {
        FPanel->Model().Reload();
        FPanel->Refresh();
    }
    FPanel->show();
    FPanel->raise();
    FPanel->activateWindow();
    // Typing goes into the filter, never onto the entries.
    FPanel->Filter()->setFocus();
}

bool THistory::Restore(int64_t id) {
    // What a worker or a wait raised goes to the error box (a close of the
    // window, silently), never out through the event loop.
    try {
        return RestoreEntry(id);
    } catch (...) {
        HandleException(std::current_exception());
        return false;
    }
}

bool THistory::RestoreEntry(int64_t id) {
    auto refuse = [this](const QString& why) {
        Note(why);
        return false;
    };
    if (FParts.Session->Running()) return refuse(THistory::tr("Gönderim sürerken geri yüklenemez"));
    THistoryEntry e;
    TMessage error;
    bool loaded = false;
    ByteString text;
    // Reading and inflating a large reply runs off the window's thread.
    RunOffWindowThread(*FParts.Hook, [&] {
        loaded = Reader().Load(id, e, true, &error);
        // A failed or cancelled entry has no reply text to prepare; loading it is enough.
        if (!loaded || e.Outcome != THistoryOutcome::Succeeded) return;
        try {
            text = ReplyTextOf(e);
        } catch (const std::exception&) {
            loaded = false;
            error = FailureOf(std::current_exception()).Words;
        }
    });
    if (!loaded) return refuse(THistory::tr("Geri yüklenemedi: %1").arg(WindowText(error)));
    // Checked again, as a send may have started while the load ran with the window's events
    // handled.
    if (FParts.Session->Running()) return refuse(THistory::tr("Gönderim sürerken geri yüklenemez"));
    // The panes are written with the window's events handled meanwhile.
    struct TWriting {
        bool& flag;
        ~TWriting() { flag = false; }
    } writing{FWriting = true};
    const auto showing = std::chrono::steady_clock::now();
    // The request as one step the user can undo.
    FParts.Request->selectAll();
    FParts.Request->insertPlainText(Text(RestorePassword(e.Request, Password())));
    TKeptReply kept;
    // An omitted body leaves kept empty, and only the entry's facts are restored.
    if (e.Outcome == THistoryOutcome::Succeeded && !e.BodyOmitted)
        kept = e.Inflated ? TKeptReply::Compressed(std::move(e.Received)) : TKeptReply::Plain(std::move(e.Received));
    TReplyCut cut;
    if (e.Outcome == THistoryOutcome::Succeeded && !e.BodyOmitted) {
        TFormattedView& view = FParts.Reading->ReplyView();
        bool held = false;
        TShowSteps steps;
        // Records the cut and tells the session which reply and document revision the pane shows.
        steps.Showing = [&](const TReplyCut& c, const TMemoDocument& shown) {
            cut = c;
            FParts.Session->ShowingReply(c, shown.Revision(), kept);
        };
        steps.Run = [this](const std::function<void()>& work) { RunOffWindowThread(*FParts.Hook, work); };
        // The view is held once writing starts; every path below releases it, whether it returns,
        // refuses or rethrows.
        steps.Writing = [&] {
            view.Hold();
            held = true;
        };
        try {
            ShowReply(*FParts.Reply, std::move(text), steps);
        } catch (const EAbort&) {
            if (held) view.Release(true);
            throw;
        } catch (const std::exception&) {
            if (held) view.Release(true);
            const TFailure f = FailureOf(std::current_exception());
            return refuse(THistory::tr("Geri yüklenemedi: %1").arg(WindowText(f.Words)));
        } catch (...) {
            if (held) view.Release(true);
            throw;
        }
        if (held) view.Release(true);
    }
    TSendOutcome outcome;
    outcome.Kind = e.Outcome == THistoryOutcome::Succeeded ? TSendOutcome::Succeeded
                   : e.Outcome == THistoryOutcome::Failed  ? TSendOutcome::Failed
                                                           : TSendOutcome::Cancelled;
    outcome.Message = e.Failure;
    outcome.TotalMs = e.TotalMs;
    // ShowMs covers the time from before the request pane was written to here, the reply pane
    // included.
    outcome.ShowMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - showing).count();
    outcome.RestoredFromMs = e.WhenMs;
    outcome.PasswordFromSettings = HasPasswordMarker(e.Request);
    outcome.Shown = cut;
    outcome.ReplyMasked = e.ReplyMasked;
    // FRestoring covers the SetLastExchange call, during which SendFinished returns at once.
    FRestoring = true;
    FParts.Session->SetLastExchange(RecordFromEntry(e), std::move(kept), std::move(outcome));
    FRestoring = false;
    if (e.BodyOmitted)
        Note(THistory::tr("Bu kaydın yanıtı saklanmadı (sınırın üstündeydi); yalnızca bilgileri geri yüklendi"));
    return true;
}

void THistory::Compare(const std::vector<int64_t>& ids, bool requests) {
    // Catching everything keeps load and window errors out of the panel's slots.
    try {
        CompareEntries(ids, requests);
    } catch (...) {
        HandleException(std::current_exception());
    }
}

void THistory::CompareEntries(const std::vector<int64_t>& ids, bool requests) {
    // One id compares that entry with the current pane; two compare the entries, the smaller Id on
    // the left as SelectedIds sorts them.
    if (ids.empty() || ids.size() > 2) {
        Note(THistory::tr("Karşılaştırmak için bir ya da iki kayıt seçin"));
        return;
    }
    THistoryEntry e[2];
    TMessage error;
    bool ok = true;
    ByteString texts[2];
    RunOffWindowThread(*FParts.Hook, [&] {
        for (size_t i = 0; i < ids.size() && ok; ++i) {
            ok = Reader().Load(ids[i], e[i], !requests, &error);
            if (!ok) break;
            try {
                texts[i] = requests ? e[i].Request : ReplyTextOf(e[i]);
            } catch (const std::exception&) {
                ok = false;
                error = FailureOf(std::current_exception()).Words;
            }
        }
    });
    if (!ok) {
        Note(THistory::tr("Karşılaştırılamadı: %1").arg(WindowText(error)));
        return;
    }
    auto title = [requests](const THistoryEntry& x) {
        QString t = THistory::tr("#%1 · %2 · %3 · %4")
                        .arg(QString::number(x.Id), When(x.WhenMs), Text(x.Operation),
                             StatusOf(x.Outcome, x.StatusLine, x.Failure));
        // What is compared is not the bytes received.
        if (!requests && x.ReplyMasked) t += THistory::tr(" · yanıttaki parola gizlendi");
        return t;
    };
    QString left = title(e[0]), right;
    if (ids.size() == 2) {
        right = title(e[1]);
    } else {
        // With one entry, the right side is the pane as it now stands.
        texts[1] = requests ? PaneBytes(*FParts.Request) : PaneBytes(*FParts.Reply);
        right = requests ? THistory::tr("İstek bölmesi") : THistory::tr("Yanıt bölmesi");
        // The pane holds a restored reply that was stored masked.
        if (!requests && FParts.Session->Outcome().ReplyMasked) right += THistory::tr(" · yanıttaki parola gizlendi");
    }
    auto* window = new TCompareWindow(FParts.Window, left, right);
    window->setAttribute(Qt::WA_DeleteOnClose);
    ReactivateOnClose(*window, *FParts.Window);
    FCompare = window;
    window->show();
    window->raise();
    window->activateWindow();
    try {
        // Both texts get the panes' uniform line breaks and zero-byte cut, so the window compares
        // what the panes would show.
        window->Start(AsShown(std::move(texts[0])), AsShown(std::move(texts[1])));
    } catch (...) {
        window->close();  // it would wait for a comparison that never runs
        throw;
    }
}
