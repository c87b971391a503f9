#pragma once
// The checks of the request: a small editor of the checks file beside the
// request file (NAME.checks for NAME.xml), saved there, and the list of each
// check's result. The checks run after every Send over what the exchange
// recorded; the facts end with the count ("denetim 5/5") or the first
// failure. A checks file that cannot be read never stops a Send: the panel
// shows its error. The grammar and the runner are in query/.

#include <QDialog>

#include "Checks.h"

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class TSendSession;

class TChecksPanel : public QDialog {
public:
    TChecksPanel(QWidget* parent, TSendSession& session);

    // The request file now in the pane: its checks file is read when there
    // is one (else the editor is emptied), and saving goes beside it.
    void SetRequestFile(const QString& requestPath);
    const QString& ChecksPath() const noexcept { return FPath; }

    // Runs the editor's checks over the last exchange (the window calls it
    // when a Send has finished, before the facts are shown).
    void Run();
    // Writes the editor's text to the checks file; false after telling why.
    bool SaveChecks();

    // What the facts end with: empty without checks.
    const QString& FactsTail() const noexcept { return FTail; }
    int Passed() const noexcept { return FPassed; }
    int Total() const noexcept { return FTotal; }

    QPlainTextEdit* Editor;
    QListWidget* Results;
    QLabel* Where;
    QPushButton* RunNow;
    QPushButton* Save;

    // The name of the checks file beside a request file.
    static QString ChecksPathFor(const QString& requestPath);

private:
    void ShowWhere();

    TSendSession& FSession;
    QString FPath;
    QString FTail;
    int FPassed = 0, FTotal = 0;
};
