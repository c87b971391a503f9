/*
 * Ties the main window's tools to the send session: the facts label, the caret label, the
 * go-to-line and exchange dialogs, opening and saving files, and the endpoint choice kept in the
 * user settings. The constructor picks and checks the endpoint. It then wires the session's
 * Started and Finished signals to a 100 ms ticker that redraws the facts while a send runs. The
 * caret label follows whichever of the two panes last had focus. Dialogs are created on demand and
 * delete themselves on close; their pointers are cleared on destroyed, so asking again raises the
 * one already open.
 */
#include "app/workbench/ExchangeTools.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QSettings>
#include <QTimer>

#include <algorithm>

#include "app/main/ErrorBoxes.h"
#include "app/main/UserSettings.h"
#include "app/window/ShowReply.h"
#include "app/workbench/EndpointDialog.h"
#include "app/workbench/ExchangeDialog.h"
#include "app/workbench/Facts.h"
#include "app/workbench/GoToLineDialog.h"
#include "editor/view/Charset.h"
#include "editor/view/Memo.h"
#include "exchange/Endpoint.h"
#include "platform/http/IdHTTP.h"

namespace {

// Settings keys for the saved endpoint history and for the folder last used in a file dialog.
const char* const kEndpointsKey = "endpoints";
const char* const kFolderKey = "folder";

}  // namespace

// --- the tools

TExchangeTools::TExchangeTools(QWidget& window, TSendSession& session, TMemo& request, TMemo& reply, TFactsLabel& facts,
                       QLabel& caret)
    : QObject(&window),
      FWindow(window),
      FSession(session),
      FRequest(request),
      FReply(reply),
      FFacts(facts),
      FCaret(caret),
      FCaretPane(&request),
      FSettings(OpenUserSettings()) {
    // StartEndpoint does not check an environment endpoint, so a bad one makes the constructor
    // throw here.
    FEndpoint = StartEndpoint(EndpointHistory());
    // The endpoint must be a URL the client takes (http://host[:port]/path):
    // better to fail at start than at the first Send.
    CheckEndpoint(FEndpoint);
    FTicker = new QTimer(this);
    FTicker->setInterval(100);
    connect(FTicker, &QTimer::timeout, this, [this] { ShowFacts(); });
    // A new send clears the history note, and the ticker starts so the elapsed time keeps moving.
    connect(&FSession, &TSendSession::Started, this, [this] {
        FHistoryNote.clear();
        ShowFacts();
        FTicker->start();
    });
    connect(&FSession, &TSendSession::Finished, this, [this] {
        // When a send ends, the ticker stops and one last redraw shows the outcome. An exchange
        // dialog that is open and visible is refreshed with the new exchange.
        FTicker->stop();
        ShowFacts();
        if (ExchangeDialog && ExchangeDialog->isVisible()) ExchangeDialog->Refresh();
    });
    // The default chooser is the native file dialog. ChooseFileName can be replaced, and FileFor
    // treats an empty function like a cancel.
    ChooseFileName = [this](bool save, const QString& caption, const QString& folder) {
        return save ? QFileDialog::getSaveFileName(&FWindow, caption, folder)
                    : QFileDialog::getOpenFileName(&FWindow, caption, folder);
    };

    // The caret label follows the focused pane.
    for (TMemo* pane : {&FRequest, &FReply})
        connect(pane, &TMemo::CaretMoved, this, [this, pane](qint64, qint64) {
            // Caret moves in the pane that the label is not following are ignored.
            if (pane == FCaretPane) ShowCaret();
        });
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // When focus moves to any other widget, the label stays on the last pane.
        if (now != &FRequest && now != &FReply) return;
        FCaretPane = now == &FRequest ? &FRequest : &FReply;
        ShowCaret();
    });
    ShowCaret();
    ShowFacts();
}

// Disconnects the application's focusChanged connection, so a focus change during teardown cannot
// call into this object.
TExchangeTools::~TExchangeTools() {
    // Nothing application-wide may reach the workbench while it goes.
    disconnect(qApp, nullptr, this, nullptr);
}

ByteString TExchangeTools::Endpoint() const {
    // Once the user has chosen an endpoint, it wins. Until then, a set environment endpoint
    // overrides the start one on every call.
    if (FEndpointChosen) return FEndpoint;
    ByteString env = EnvironmentEndpoint();
    return env.empty() ? FEndpoint : env;
}

QStringList TExchangeTools::EndpointHistory() const { return FSettings->value(kEndpointsKey).toStringList(); }

void TExchangeTools::UseEndpoint(const ByteString& url) {
    FEndpoint = url;
    FEndpointChosen = true;
    // The chosen URL moves to the front of the saved history, and the settings are written out at
    // once.
    FSettings->setValue(kEndpointsKey, WithEndpoint(EndpointHistory(), BytesToPaneText(url)));
    FSettings->sync();
    // The facts of an earlier Send stay as they are: they name its own endpoint.
    if (FSession.Outcome().Kind == TSendOutcome::None) ShowFacts();
}

void TExchangeTools::ShowFacts() {
    // The outcome is a copy, so the running time can be put in while a send is running without
    // touching the session.
    TSendOutcome outcome = FSession.Outcome();
    if (FSession.Running()) outcome.TotalMs = FSession.ElapsedMs();
    const TIdExchangeRecord& record = FSession.LastExchange();
    QString text = FactsText(record, outcome), tip = FactsToolTip(record, Endpoint(), outcome);
    if (!FHistoryNote.isEmpty()) {
        // The note's own line breaks become separators in the one-line label, but they stay as
        // lines in the tooltip.
        text += (text.isEmpty() ? QString() : tr(" · ")) + QString(FHistoryNote).replace(QLatin1Char('\n'), tr(" · "));
        tip += QLatin1Char('\n') + FHistoryNote;
    }
    // The checks' result ends the facts.
    const QString tail = !FSession.Running() && FactsTail ? FactsTail() : QString();
    if (!tail.isEmpty() && !text.isEmpty()) {
        text += QStringLiteral(" · ") + tail;
        tip += QStringLiteral("\n") + tail;
    }
    FFacts.SetFacts(text, tip);
}

void TExchangeTools::SetHistoryNote(const QString& note) {
    FHistoryNote = note;
    ShowFacts();
}

// --- the caret and going to a line

void TExchangeTools::ShowCaret() {
    // Numbers are grouped in the Turkish way whatever the system locale is. The pane counts lines
    // and columns from zero, and the label shows them from one.
    const QLocale turkish(QLocale::Turkish);
    const QString text = tr("Satır %1, Sütun %2")
                             .arg(turkish.toString(static_cast<qulonglong>(FCaretPane->CaretLine() + 1)),
                                  turkish.toString(static_cast<qulonglong>(FCaretPane->CaretColumn() + 1)));
    FCaret.setText(text);
    FCaret.setAccessibleName(text);
}

void TExchangeTools::GoToLine() {
    if (GoToLineDialog) {
        GoToLineDialog->raise();
        return;
    }
    TMemo* pane = FCaretPane;
    // The dialog gets the line count of the pane focused now. The accepted handler moves the caret
    // in that same pane, even if focus has moved since.
    GoToLineDialog = new TGoToLineDialog(&FWindow, pane->Shown().Lines().LineCount());
    GoToLineDialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(GoToLineDialog, &QDialog::accepted, this, [this, pane] {
        const TMemoDocument& d = pane->Shown();
        const size_t last = d.Lines().LineCount() - 1;
        // Lines past the end go to the last line, and the column is clamped to the line's length.
        // For example, column 30 on a 12-byte line puts the caret at the line's end, and column 0
        // acts like column 1.
        const size_t line = std::min(GoToLineDialog->Line - 1, last);
        const size_t start = d.LineStart(line);
        const size_t end = d.LineEnd(line);
        const size_t column = GoToLineDialog->Column == 0 ? 0 : GoToLineDialog->Column - 1;
        const size_t pos = start + std::min(column, end - start);
        pane->SetSelection(pos, pos);
        pane->setFocus();
    });
    connect(GoToLineDialog, &QObject::destroyed, this, [this] { GoToLineDialog = nullptr; });
    GoToLineDialog->open();
}

// --- the exchange dialog

void TExchangeTools::ShowExchange() {
    if (!ExchangeDialog) ExchangeDialog = new TExchangeDialog(&FWindow, FSession);
    ExchangeDialog->Refresh();
    ExchangeDialog->show();
    ExchangeDialog->raise();
    ExchangeDialog->activateWindow();
}

// --- files

QString TExchangeTools::FileFor(bool save, const QString& caption) {
    // The last folder used is kept in the settings, with the home folder as the fallback. A
    // cancelled chooser leaves the stored folder unchanged.
    const QString folder = FSettings->value(kFolderKey, QDir::homePath()).toString();
    const QString path = ChooseFileName ? ChooseFileName(save, caption, folder) : QString();
    if (!path.isEmpty()) {
        FSettings->setValue(kFolderKey, QFileInfo(path).absolutePath());
        FSettings->sync();
    }
    return path;
}

bool TExchangeTools::WriteFile(const QString& path, const ByteString& bytes) {
    // QSaveFile replaces the target only on commit, so a failed write leaves the old file. An open
    // failure, a short write or a failed commit each show the same warning with the file's error.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) &&
        file.write(bytes.data(), static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size()) &&
        file.commit())
        return true;
    ShowMessageBox(ApplicationTitle(), tr("Dosya yazılamadı: %1\n%2").arg(QDir::toNativeSeparators(path), file.errorString()),
                   QMessageBox::Warning);
    return false;
}

void TExchangeTools::SaveReply() {
    if (!FSession.HasReply()) {
        ShowMessageBox(ApplicationTitle(), tr("Kaydedilecek bir yanıt yok."), QMessageBox::Information);
        return;
    }
    const QString path = FileFor(true, tr("Yanıtı kaydet"));
    if (path.isEmpty()) return;
    ByteString text;
    try {
        // The reply's bytes are fetched only after a path is chosen. A failure here goes to the
        // general exception handler, and nothing is written.
        text = FSession.Reply().Bytes();
    } catch (...) {
        HandleException(std::current_exception());
        return;
    }
    WriteFile(path, text);
}

void TExchangeTools::SaveRequest() {
    const QString path = FileFor(true, tr("İsteği kaydet"));
    if (path.isEmpty()) return;
    // RequestFileChanged receives the path with true for a save, and only when the write
    // succeeded.
    if (WriteFile(path, PaneBytes(FRequest)) && RequestFileChanged) RequestFileChanged(path, true);
}

void TExchangeTools::OpenRequest() {
    const QString path = FileFor(false, tr("İstek aç"));
    if (path.isEmpty()) return;
    QFile file(path);
    const QString shown = QDir::toNativeSeparators(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ShowMessageBox(ApplicationTitle(), tr("Dosya okunamadı: %1\n%2").arg(shown, file.errorString()),
                       QMessageBox::Warning);
        return;
    }
    // Files larger than kRequestFileLimit are refused before any memory is reserved.
    if (static_cast<uint64_t>(file.size()) > kRequestFileLimit) {
        ShowMessageBox(ApplicationTitle(),
                       tr("Dosya bölmeye sığmıyor: %1\n%2 bayt; en çok %3 bayt açılabilir.")
                           .arg(shown, GroupedCount(static_cast<uint64_t>(file.size())), GroupedCount(kRequestFileLimit)),
                       QMessageBox::Warning);
        return;
    }
    ByteString bytes;
    bytes.resize(static_cast<size_t>(file.size()));
    qint64 got = 0;
    // Reading loops because one read may return fewer bytes than asked. A zero or negative read
    // stops the loop, and a short total counts as a failure below.
    while (got < static_cast<qint64>(bytes.size())) {
        const qint64 n = file.read(&bytes[static_cast<size_t>(got)], static_cast<qint64>(bytes.size()) - got);
        if (n <= 0) break;
        got += n;
    }
    if (got != static_cast<qint64>(bytes.size()) || file.error() != QFileDevice::NoError) {
        ShowMessageBox(ApplicationTitle(), tr("Dosya okunamadı: %1\n%2").arg(shown, file.errorString()),
                       QMessageBox::Warning);
        return;
    }
    // The pane holds every line break as CR LF (the rule its typing, pasting
    // and replies follow), so a LF or CR file shows as lines; from here on the
    // pane's bytes are what is sent and saved.
    SetPaneBytes(FRequest, UniformLineBreaks(std::move(bytes)));
    // false marks the path as one that was opened rather than saved.
    if (RequestFileChanged) RequestFileChanged(path, false);
}

// --- the endpoint

void TExchangeTools::ChooseEndpoint() {
    if (EndpointDialog) {
        EndpointDialog->raise();
        return;
    }
    QStringList history = EndpointHistory();
    const QString current = BytesToPaneText(Endpoint());
    // The current endpoint, even an environment one that was never chosen, is put at the front of
    // the list when the history lacks it.
    if (!history.contains(current)) history.prepend(current);
    EndpointDialog = new TEndpointDialog(&FWindow, history, current);
    EndpointDialog->setAttribute(Qt::WA_DeleteOnClose);
    // Only an accept uses the chosen endpoint and saves it to the history.
    connect(EndpointDialog, &QDialog::accepted, this, [this] { UseEndpoint(EndpointDialog->Chosen); });
    connect(EndpointDialog, &QObject::destroyed, this, [this] { EndpointDialog = nullptr; });
    EndpointDialog->open();
}
