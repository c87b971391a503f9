#pragma once
// The checks of the request: a small editor of the checks file beside the
// request file (NAME.checks for NAME.xml), saved there, and the list of each
// check's result. The checks run after every Send over what the exchange
// recorded; the facts end with the count ("denetim 5/5") or the first
// failure. A checks file that cannot be read never stops a Send: the panel
// shows each bad line's error beside the other lines' results. The file is
// read as tessavo-post reads it and saved in the encoding, byte-order mark
// and line breaks it came in. The grammar and the runner are in query/.

#include <QCoreApplication>
#include <QDialog>

#include <functional>
#include <memory>
#include <vector>

#include "app/window/BackgroundJob.h"
#include "reply/query/Checks.h"

class QAction;
class QKeyEvent;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class TSendSession;

class TChecksPanel : public QDialog {
    Q_DECLARE_TR_FUNCTIONS(TChecksPanel)

public:
    TChecksPanel(QWidget* parent, TSendSession& session);
    ~TChecksPanel() override;

    // The request file now in the pane: its checks file is read when there
    // is one, and saving goes beside it. Where there is none, a request
    // opened has no checks (the editor is emptied); one saved under a new
    // name keeps the editor's checks, to be saved beside it (nothing typed
    // is lost).
    enum class TRequestFile { Opened, Saved };
    void SetRequestFile(const QString& requestPath, TRequestFile how = TRequestFile::Opened);
    const QString& ChecksPath() const noexcept { return FPath; }
    // Whether the request pane still holds the request of that file (or one
    // grown from it by edits). While it does not, the checks are not the
    // request's: they are not run after a Send and the facts carry no count;
    // "Denetle" still runs them, and "Kaydet" still saves them beside the file.
    void SetForRequest(bool forRequest);
    bool ForRequest() const noexcept { return FForRequest || FPath.isEmpty(); }

    // Runs the editor's checks over the last exchange (the window calls it
    // when a Send has finished, before the facts are shown). Over a reply
    // above kAtOnceBytes they run off the window's thread, and FactsChanged
    // is called when they are done.
    void Run(bool byHand = false);
    bool Running() const noexcept { return FRunning.Running(); }
    std::function<void()> FactsChanged;
    static constexpr size_t kAtOnceBytes = 1u << 20;
    // Writes the editor's text to the checks file in the file's own form;
    // false after telling why (a character its encoding lacks included:
    // nothing is replaced behind the user's back).
    bool SaveChecks();
    // How the checks file is written, and so how it is saved.
    const TChecksFileForm& FileForm() const noexcept { return FForm; }

    // What the facts end with: empty without checks, or with checks that are
    // not the request's.
    QString FactsTail() const { return ForRequest() ? FTail : QString(); }
    int Passed() const noexcept { return FPassed; }
    int Total() const noexcept { return FTotal; }

    QPlainTextEdit* Editor;
    QListWidget* Results;
    QLabel* Where;
    QPushButton* RunNow;
    QPushButton* Save;

    // The name of the checks file beside a request file.
    static QString ChecksPathFor(const QString& requestPath);

    // The window's commands: their keys run them from the panel as from the
    // window, and the editor takes none of those keys for itself (Qt's own
    // X11 binding would make Ctrl+K delete to the line's end).
    void AddWindowCommands(const QList<QAction*>& commands);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // One of the window's command keys.
    bool WindowKey(const QKeyEvent& key) const;
    struct TJob;

    void ShowWhere();
    void Show(const std::vector<TCheck>& checks, const std::vector<TCheckOutcome>& outcomes);
    // The rows of the checks, each beside the errors of the lines that
    // could not be read, in line order.
    void ShowRows(const std::vector<std::pair<int, QString>>& checkRows);
    // The editor's text exactly (no-break spaces kept), UTF-8, '\n' breaks.
    std::string EditorText() const;

    TSendSession& FSession;
    QString FPath;
    TChecksFileForm FForm;
    bool FUnread = false;  // the file is there but could not be read: not saved over
    std::vector<TCheckError> FErrors;  // of the checks last run
    bool FForRequest = true;
    QString FTail;
    int FPassed = 0, FTotal = 0;
    // The checks over a large reply, on a copy of it; those of an earlier
    // reply end on their own, unheeded.
    TBackgroundJob<std::shared_ptr<TJob>> FRunning;
};
