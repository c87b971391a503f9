#pragma once
// The tester's tools around the window: what the last exchange came to (the
// facts in the bottom bar), the exchange as it went over the wire, files in
// and out of the panes, the endpoint, and the keys for them.

#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QStringList>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>

#include "SysUtils.h"

class QAction;
class QLineEdit;
class QMenu;
class TMemo;
class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QSettings;
class QTimer;
class TForm1;
struct TIdExchangeRecord;

// The most a file may hold to be opened into the request pane.
constexpr size_t kRequestFileLimit = 256u * 1024u * 1024u;
// How much of a failed reply's body the error box shows.
constexpr size_t kFailureDetailsBytes = 64u * 1024u;
constexpr int kEndpointHistory = 10;

// How a Send ended, for the facts.
struct TSendOutcome {
    enum TKind { None, Running, Succeeded, Failed, Cancelled } Kind = None;
    ByteString Message;    // of a failure
    double TotalMs = 0;    // from the click to shown (or to the end)
    double ShowMs = -1;    // putting the reply into the pane
};

// The facts' line for the bar and the tooltip's longer text.
QString FactsText(const TIdExchangeRecord& record, const TSendOutcome& outcome);
QString FactsToolTip(const TIdExchangeRecord& record, const ByteString& endpoint, const TSendOutcome& outcome);

// text laid out in width on at most `lines` lines, the last one elided.
QString ElideToLines(const QString& text, const QFont& font, int width, int lines);

// The facts: two lines at most, elided; the whole text in the tooltip and
// the accessible description.
class TFactsLabel : public QLabel {
public:
    explicit TFactsLabel(QWidget* parent);
    void SetFacts(const QString& text, const QString& toolTip);
    const QString& FullText() const noexcept { return FText; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Relayout();
    QString FText;
};

// The last exchange as it went: the request as sent, every reply head as
// received, and the cookie store with a button that empties it. Read-only.
class TExchangeDialog : public QDialog {
    Q_DECLARE_TR_FUNCTIONS(TExchangeDialog)
public:
    explicit TExchangeDialog(TForm1& form);
    void Refresh();

    QPlainTextEdit* Request;
    QPlainTextEdit* Replies;
    QPlainTextEdit* Cookies;
    QPushButton* ClearCookies;

private:
    TForm1& FForm;
};

// The endpoint, from an editable list of the last ones used; checked by the
// client's URL parser before it is taken.
class TEndpointDialog : public QDialog {
    Q_DECLARE_TR_FUNCTIONS(TEndpointDialog)
public:
    TEndpointDialog(QWidget* parent, const QStringList& history, const QString& current);
    void accept() override;

    QComboBox* Url;
    QLabel* Problem;  // the parser's message
    ByteString Chosen;
};

// Where Ctrl+G goes: "line", "line:column" (also "line,column" or
// "line column"), both from 1.
class TGoToLineDialog : public QDialog {
    Q_DECLARE_TR_FUNCTIONS(TGoToLineDialog)
public:
    TGoToLineDialog(QWidget* parent, size_t lines);
    void accept() override;

    QLineEdit* Where;
    QLabel* Problem;
    size_t Line = 0, Column = 0;  // from 1; Column 0 when not given
};

// Reads "12", "12:5", "12,5" or "12 5"; false for anything else.
bool ParseLineColumn(const QString& text, size_t& line, size_t& column);

// The settings kept for the user (endpoint list, last folder): the user's
// own, or the scratch ones tests point QSettings at.
std::unique_ptr<QSettings> OpenUserSettings();

// The endpoint at start: TESSAVO_ENDPOINT when set, then the last one chosen
// (when the client takes it), then the built-in one.
ByteString StartEndpoint(const QStringList& history);

// history with url in front, once, at most kEndpointHistory long.
QStringList WithEndpoint(QStringList history, const QString& url);

class TWorkbench : public QObject {
    Q_DECLARE_TR_FUNCTIONS(TWorkbench)
public:
    // Raises when the start endpoint is not one the client takes.
    explicit TWorkbench(TForm1& form);
    ~TWorkbench() override;
    // Once the window's controls exist.
    void SetUp();

    // The one chosen in this run; else TESSAVO_ENDPOINT when set; else the
    // one found at start (the last chosen, or the built-in one).
    ByteString Endpoint() const;
    QStringList EndpointHistory() const;
    void UseEndpoint(const ByteString& url);

    // A Send as the button runs it: a failure goes to the error box.
    void Send();
    // btnGonderClick reports its course.
    void SendStarted();
    void SendSucceeded(ByteString received, bool inflated, double showMs);
    void SendFailed(std::exception_ptr failure);

    // Escape: true when it was taken (a running Send cancelled).
    bool Escape();

    void ShowExchange();
    void SaveReply();
    void SaveRequest();
    void OpenRequest();
    void ChooseEndpoint();
    void GoToLine();
    // The pane Ctrl+G and the caret label work on: the focused one, or the
    // one that had the focus last.
    TMemo& CaretPane() const noexcept { return *FCaretPane; }
    // The window's entries of the reply pane's menu (after the reading tools').
    QMenu* ReplyContextMenu();

    // The file to open (save false) or save; empty: none. Tests replace it.
    std::function<QString(bool save, const QString& caption, const QString& folder)> ChooseFileName;

    QAction* SendAction;
    QAction* ExchangeAction;
    QAction* SaveReplyAction;
    QAction* SaveRequestAction;
    QAction* OpenRequestAction;
    QAction* EndpointAction;
    QAction* GoToLineAction;
    TGoToLineDialog* GoToLineDialog = nullptr;  // while it is open
    TExchangeDialog* ExchangeDialog = nullptr;  // made when first asked for
    TEndpointDialog* EndpointDialog = nullptr;  // while it is open

    const TSendOutcome& LastOutcome() const noexcept { return FOutcome; }
    bool HasReply() const noexcept { return FHasReply; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowFacts();
    void ShowCaret();
    double MsSinceClick() const;
    QString FileFor(bool save, const QString& caption);
    bool WriteFile(const QString& path, const ByteString& bytes);

    TForm1& F;
    TMemo* FCaretPane = nullptr;
    std::unique_ptr<QSettings> FSettings;
    ByteString FEndpoint;
    bool FEndpointChosen = false;  // in this run, with the endpoint dialog
    ByteString FReceived;  // the last shown reply's body as received, before inflating
    bool FReceivedInflated = false;
    bool FHasReply = false;
    TSendOutcome FOutcome;
    QTimer* FTicker;
    std::chrono::steady_clock::time_point FClickedAt;
};
