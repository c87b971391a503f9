#pragma once
// The tester's tools around the window: what the last exchange came to (the
// facts in the bottom bar), the exchange as it went over the wire, files in
// and out of the panes, the endpoint and the caret's place. They take the
// Send session and the panes; the window lists their commands.

#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QStringList>

#include <functional>
#include <memory>

#include "app/window/SendSession.h"
#include "platform/streams/SysUtils.h"

class QLineEdit;
class TMemo;
class QComboBox;
class QPushButton;
class QSettings;
class QTimer;
struct TIdExchangeRecord;

// The most a file may hold to be opened into the request pane.
constexpr size_t kRequestFileLimit = 256u * 1024u * 1024u;
constexpr int kEndpointHistory = 10;

// A count with the Turkish possessive ending it takes when read out, after
// an apostrophe: 412'si, 65.618'i, 1.000'i, 0'ı (digits grouped with '.').
QString CountWithPossessive(uint64_t n);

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
    // A click on the facts.
    std::function<void()> Clicked;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void Relayout();
    QString FText;
};

// The last exchange as it went: the request as sent, every reply head as
// received, and the cookie store with a button that empties it. Read-only.
class TExchangeDialog : public QDialog {
    Q_DECLARE_TR_FUNCTIONS(TExchangeDialog)
public:
    TExchangeDialog(QWidget* parent, TSendSession& session);
    void Refresh();

    TMemo* Request;
    TMemo* Replies;
    TMemo* Cookies;
    QPushButton* ClearCookies;

private:
    TSendSession& FSession;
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
    TWorkbench(QWidget& window, TSendSession& session, TMemo& request, TMemo& reply, TFactsLabel& facts,
               QLabel& caret);
    ~TWorkbench() override;

    // The one chosen in this run; else TESSAVO_ENDPOINT when set; else the
    // one found at start (the last chosen, or the built-in one).
    ByteString Endpoint() const;
    QStringList EndpointHistory() const;
    void UseEndpoint(const ByteString& url);

    void ShowExchange();
    void SaveReply();
    void SaveRequest();
    void OpenRequest();
    void ChooseEndpoint();
    void GoToLine();
    // The pane Ctrl+G and the caret label work on: the focused one, or the
    // one that had the focus last.
    TMemo& CaretPane() const noexcept { return *FCaretPane; }

    // The file to open (save false) or save; empty: none. Tests replace it.
    std::function<QString(bool save, const QString& caption, const QString& folder)> ChooseFileName;
    // What the facts of a finished Send end with (the checks' count), or empty.
    std::function<QString()> FactsTail;
    // Shows the facts again (FactsTail has changed).
    void RefreshFacts() { ShowFacts(); }
    // The request pane now holds this file (opened or saved).
    std::function<void(const QString& path)> RequestFileChanged;

    TGoToLineDialog* GoToLineDialog = nullptr;  // while it is open
    TExchangeDialog* ExchangeDialog = nullptr;  // made when first asked for
    TEndpointDialog* EndpointDialog = nullptr;  // while it is open

    // A line of the history's for the facts (a fault of its file); it goes
    // with the next Send.
    void SetHistoryNote(const QString& note);

private:
    void ShowFacts();
    void ShowCaret();
    QString FileFor(bool save, const QString& caption);
    bool WriteFile(const QString& path, const ByteString& bytes);

    QWidget& FWindow;
    TSendSession& FSession;
    TMemo& FRequest;
    TMemo& FReply;
    TFactsLabel& FFacts;
    QLabel& FCaret;
    TMemo* FCaretPane;
    std::unique_ptr<QSettings> FSettings;
    ByteString FEndpoint;
    bool FEndpointChosen = false;  // in this run, with the endpoint dialog
    QString FHistoryNote;
    QTimer* FTicker;
};
