#pragma once
// One Send at a time over the window's HTTP client: whether one runs and in
// which phase, how it is cancelled, how the last one ended, its exchange
// record and the reply bytes kept for saving. No widgets: the facts, the
// exchange dialog, the file commands and the history read it.

#include <QObject>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>

#include "platform/http/IdHTTP.h"
#include "app/window/KeptReply.h"
#include "app/window/QtAntiFreeze.h"
#include "app/window/ShowReply.h"
#include "platform/streams/SysUtils.h"

// How far the body of a failed reply is kept and shown under the error box.
constexpr size_t kFailureDetailsBytes = 64u * 1024u;

// How a Send ended.
struct TSendOutcome {
    enum TKind { None, Running, Succeeded, Failed, Cancelled } Kind = None;
    ByteString Message;    // of a failure
    double TotalMs = 0;    // from the click to shown (or to the end)
    double ShowMs = -1;    // putting the reply into the pane
    int64_t RestoredFromMs = 0;         // > 0: restored from the history, sent then
    bool PasswordFromSettings = false;  // the restored request took the password setting
    TReplyCut Shown;       // how much of the reply the pane shows
    bool ReplyMasked = false;           // the restored reply had a password masked when it was stored
};

class TSendSession : public QObject {
    Q_OBJECT
public:
    enum class TPhase { Idle, Connecting, Receiving, Inflating, Counting, Writing };

    TSendSession(TIdHTTP& client, TQtAntiFreeze& hook, QObject* parent = nullptr);
    ~TSendSession() override;

    TIdHTTP& Client() noexcept { return FClient; }
    const TIdHTTP& Client() const noexcept { return FClient; }

    bool Running() const noexcept { return FRunning; }
    TPhase Phase() const noexcept;
    // Ends a running Send at once (its current wait returns, and every
    // later one of it), unless its reply is already being written into the
    // pane: then it succeeds. True when something was cancelled. The
    // cancel ends with the Send: no wait after it is touched.
    bool Cancel();
    // A cancel was asked for the running Send (it ends when its wait returns).
    bool Cancelling() const noexcept { return FRunning && FCancelled; }

    // The course of one Send, as the window's Send command runs it.
    // Begin: false when one already runs (nothing happens then).
    bool Begin();
    // The reply is compared with the pane's text (a cancel still applies).
    void Counting();
    // The reply text is about to be written into the pane; no cancel from
    // here on.
    void Writing();
    // The pane holds the new reply (or was equal to it), all of it or up
    // to a zero byte as `shown` says.
    void Succeeded(TKeptReply reply, double showMs, const TReplyCut& shown = {});
    // EAbort counts as a cancel; anything else as a failure.
    void Failed(std::exception_ptr failure);

    // Heavy work of the exchange (inflating) off the window's thread, the
    // window's thread waiting through the hook meanwhile.
    void RunInflating(const std::function<void()>& work);
    // The same for the steps of writing the pane.
    void RunOffThread(const std::function<void()>& work);

    const TSendOutcome& Outcome() const noexcept { return FOutcome; }
    // While one runs: the time since Begin.
    double ElapsedMs() const;
    // The running exchange's record as it fills, else the last one's.
    const TIdExchangeRecord& LastExchange() const noexcept { return FRunning ? FClient.Exchange : FLast; }
    // The reply bytes of the last Send that showed one, as received.
    const TKeptReply& Reply() const noexcept { return FReply; }
    TKeptReply& Reply() noexcept { return FReply; }
    bool HasReply() const noexcept { return !FReply.Empty(); }

    // The reply pane is about to hold (or keeps) its text at `paneRevision`,
    // showing the reply as `cut` says. A reply cut at a zero byte is kept
    // with it, so what reads the reply reads it whole while the pane still
    // shows that text.
    void ShowingReply(const TReplyCut& cut, uint64_t paneRevision, const TKeptReply& reply);
    // The whole reply behind the pane's text at `paneRevision` when that text
    // shows it cut at a zero byte; else null.
    const TKeptReply* CutReply(uint64_t paneRevision, TReplyCut* cut = nullptr) const;

    // Puts back an exchange from elsewhere (a restore): its record, its
    // kept reply and how it ended. Not while a Send runs.
    void SetLastExchange(TIdExchangeRecord record, TKeptReply reply, TSendOutcome outcome);

    // The text under the error box's details button for a failure: the body
    // of a status failure (at most kFailureDetailsBytes), or of any failure
    // that left one. False when there is none to show.
    bool FailureDetails(const std::exception_ptr& failure, ByteString& details, bool& empty) const;

signals:
    void Started();
    void PhaseChanged(TSendSession::TPhase phase);
    // After Succeeded or Failed, and after SetLastExchange.
    void Finished(const TSendOutcome& outcome);

private:
    void SetPhase(TPhase phase);
    void End();

    TIdHTTP& FClient;
    TQtAntiFreeze& FHook;
    TQtAntiFreeze::TOperation FWaits;  // the running Send's waits
    bool FRunning = false;
    bool FCancelled = false;
    TPhase FPhase = TPhase::Idle;
    TSendOutcome FOutcome;
    TIdExchangeRecord FLast;
    TKeptReply FReply;
    TReplyCut FCut;            // of the reply the pane last took
    uint64_t FCutRevision = 0; // the pane's text that showed it
    TKeptReply FCutReply;      // that reply, when it was cut
    std::chrono::steady_clock::time_point FStarted;
};
