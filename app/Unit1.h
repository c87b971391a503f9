#pragma once
// The main window: two panes side by side, a splitter between them and the
// Send button in a bottom bar.

#include <QCoreApplication>
#include <QWidget>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/window/Controls.h"
#include "app/window/EscapeChain.h"
#include "platform/http/IdHTTP.h"
#include "editor/view/Memo.h"
#include "app/window/QtAntiFreeze.h"
#include "app/reading/ReadingTools.h"
#include "app/window/SendSession.h"

class QAction;
class QLabel;
class TFactsLabel;
class TExchangeTools;
class TChecksPanel;

// Where a command shows in the panes' context menus.
enum TMenuPlace : unsigned { kNoMenu = 0, kRequestMenu = 1, kReplyMenu = 2, kBothMenus = 3 };

// One command of the window: a QAction with its keys (window context), its
// Turkish text and its place in the panes' menus.
struct TCommandRow {
    const char* Id;
    QString Text;
    QList<QKeySequence> Keys;
    unsigned Menu;                  // TMenuPlace
    std::function<void()> Run;
    std::function<bool()> Checked;  // set for a command that is on or off
};

class THistory;

class TForm1 : public QWidget {
    Q_DECLARE_TR_FUNCTIONS(TForm1)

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
    TFactsLabel* lblFacts;   // what the last Send came to, left of the button
    QLabel* lblCaret;        // the focused pane's caret line and column, right of it
    TSendSession Session;    // the Send that runs, and the last one
    TExchangeTools* Tools;   // endpoint, files, the facts and the caret, the dialogs

    void btnGonderClick(QObject* Sender);

    // The window's font: "MS Sans Serif" 8 pt as the desktop's sans serif.
    static QFont WindowFont();

    // Places the window centred on the desktop and shows it.
    void Show();

    // True while a Send command runs.
    bool Exchanging() const noexcept { return Session.Running(); }

    // The formatted view of the reply pane and the find bar.
    TReadingTools& Reading() noexcept { return *FReading; }
    // Past exchanges: recorded after each Send, listed with Ctrl+H.
    THistory& History() noexcept { return *FHistory; }
    // The checks panel (Ctrl+K, or a click on the facts), made when first
    // needed.
    void ShowChecks();
    TChecksPanel& ChecksPanel();

    // The commands, as the table in Unit1.cpp lists them, by id.
    QAction* Command(const std::string& id) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void AlignControls();
    // The Send command as the button and its keys run it: a failure goes to
    // the error box.
    void Send();
    void MakeCommands();
    void FillMenu(QMenu* menu, unsigned place);

    TReadingTools* FReading = nullptr;
    THistory* FHistory = nullptr;
    TChecksPanel* FChecks = nullptr;  // the request's checks, run after every Send
    uint64_t FChecksLineage = 0;      // the request pane's text they were opened or saved with
    std::vector<TCommandRow> FCommands;
    std::map<std::string, QAction*> FActions;
    TEscapeChain FEscape;
    int FReplyWidth = 289;
    bool FFocusSet = false;
};

extern TForm1* Form1;
