#pragma once
// The window's tools around the exchange: the endpoint it goes to, the
// request and reply files in and out of the panes, the facts and the
// caret's place in the bottom bar, and the dialogs of the exchange, the
// endpoint and going to a line. They take the Send session and the panes;
// the window lists their commands.

#include <QCoreApplication>
#include <QLabel>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

#include "app/window/SendSession.h"
#include "platform/streams/SysUtils.h"

class QSettings;
class QTimer;
class TEndpointDialog;
class TExchangeDialog;
class TFactsLabel;
class TGoToLineDialog;
class TMemo;

// The most a file may hold to be opened into the request pane.
constexpr size_t kRequestFileLimit = 256u * 1024u * 1024u;

class TExchangeTools : public QObject {
    Q_DECLARE_TR_FUNCTIONS(TExchangeTools)
public:
    // Raises when the start endpoint is not one the client takes.
    TExchangeTools(QWidget& window, TSendSession& session, TMemo& request, TMemo& reply, TFactsLabel& facts,
               QLabel& caret);
    ~TExchangeTools() override;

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
    // The request pane now holds this file: opened, or saved (saved true).
    std::function<void(const QString& path, bool saved)> RequestFileChanged;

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
