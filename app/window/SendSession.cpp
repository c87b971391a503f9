/*
 * Tracks one Send from Begin to its end. Begin clears the client's record and outcome and makes
 * the hook's waits this Send's. The Send command then marks Counting and Writing as it goes and
 * ends with exactly one of Succeeded or Failed. Both of those fill the outcome, then End moves the
 * client's record into FLast and sets Idle, and then Finished is emitted. Cancel marks the flag
 * and breaks the running wait.
 */
#include "app/window/SendSession.h"

#include "platform/http/IdException.h"
#include "app/window/OffThread.h"
#include "app/window/QtAntiFreeze.h"
#include "app/main/WindowWords.h"

TSendSession::TSendSession(TIdHTTP& client, TQtAntiFreeze& hook, QObject* parent)
    : QObject(parent), FClient(client), FHook(hook), FWaits(hook) {}

TSendSession::~TSendSession() = default;

TSendSession::TPhase TSendSession::Phase() const noexcept {
    // The client marks the connection's end in its record; until then the
    // exchange is still connecting.
    if (FPhase == TPhase::Connecting && FClient.Exchange.ConnectMs >= 0) return TPhase::Receiving;
    return FPhase;
}

void TSendSession::SetPhase(TPhase phase) {
    // Setting the same phase again emits nothing.
    if (phase == FPhase) return;
    FPhase = phase;
    emit PhaseChanged(phase);
}

bool TSendSession::Cancel() {
    // No cancel when idle, when already cancelled, or once the pane is being written.
    if (!FRunning || FCancelled || FPhase == TPhase::Writing) return false;
    FCancelled = true;
    FWaits.Cancel();
    return true;
}

double TSendSession::ElapsedMs() const {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - FStarted).count();
}

bool TSendSession::Begin() {
    if (FRunning) return false;
    FRunning = true;
    FCancelled = false;
    FStarted = std::chrono::steady_clock::now();
    // Reset runs before Begin, so a hook abandoned by an earlier close does not end this Send's
    // waits.
    FHook.Reset();  // a window shown again after a close may send again
    FWaits.Begin();
    // While the Send runs, LastExchange reads this record, so it starts empty.
    FClient.Exchange = TIdExchangeRecord();
    FOutcome = TSendOutcome();
    FOutcome.Kind = TSendOutcome::Running;
    SetPhase(TPhase::Connecting);
    emit Started();
    return true;
}

void TSendSession::Counting() { SetPhase(TPhase::Counting); }

void TSendSession::Writing() { SetPhase(TPhase::Writing); }

void TSendSession::End() {
    FWaits.End();
    // FLast is filled before FRunning drops, so LastExchange moves from the live record to this
    // one without a gap.
    FLast = std::move(FClient.Exchange);
    FClient.Exchange = TIdExchangeRecord();
    // Running() is already false when PhaseChanged(Idle) and then Finished reach their handlers.
    FRunning = false;
    SetPhase(TPhase::Idle);
}

void TSendSession::Succeeded(TKeptReply reply, double showMs, const TReplyCut& shown) {
    FOutcome.Kind = TSendOutcome::Succeeded;
    FOutcome.TotalMs = ElapsedMs();
    FOutcome.ShowMs = showMs;
    FOutcome.Shown = shown;
    FReply = std::move(reply);
    End();
    emit Finished(FOutcome);
}

void TSendSession::Failed(std::exception_ptr failure) {
    FOutcome.TotalMs = ElapsedMs();
    const TFailure f = FailureOf(failure);
    // A cancel leaves Message empty.
    if (f.Kind == TFailureKind::Aborted) {
        FOutcome.Kind = TSendOutcome::Cancelled;
    } else {
        FOutcome.Kind = TSendOutcome::Failed;
        FOutcome.Message = FailureText(f);
    }
    ByteString& body = FClient.Exchange.FailureBody;
    // Only the part the error box shows is worth keeping.
    if (body.size() > kFailureDetailsBytes) {
        body.resize(kFailureDetailsBytes);
        body.shrink_to_fit();
    }
    End();
    emit Finished(FOutcome);
}

void TSendSession::RunInflating(const std::function<void()>& work) {
    // Only inflating changes the phase; RunOffThread leaves it as it is.
    SetPhase(TPhase::Inflating);
    RunOffWindowThread(FHook, work);
}

void TSendSession::RunOffThread(const std::function<void()>& work) { RunOffWindowThread(FHook, work); }

void TSendSession::ShowingReply(const TReplyCut& cut, uint64_t paneRevision, const TKeptReply& reply) {
    FCut = cut;
    FCutRevision = paneRevision;
    // When the reply is not cut, the old copy is dropped, so it is no longer held.
    FCutReply = cut.Cut ? reply : TKeptReply();
}

const TKeptReply* TSendSession::CutReply(uint64_t paneRevision, TReplyCut* cut) const {
    // A different revision means the pane's text has changed since, so the cut reply no longer
    // matches it.
    if (!FCut.Cut || paneRevision != FCutRevision || FCutReply.Empty()) return nullptr;
    if (cut) *cut = FCut;
    return &FCutReply;
}

void TSendSession::SetLastExchange(TIdExchangeRecord record, TKeptReply reply, TSendOutcome outcome) {
    // Ignored while a Send runs, and Finished is not emitted then.
    if (FRunning) return;
    FLast = std::move(record);
    FReply = std::move(reply);
    FOutcome = std::move(outcome);
    emit Finished(FOutcome);
}

bool TSendSession::FailureDetails(const std::exception_ptr& failure, ByteString& details, bool& empty) const {
    const ByteString& body = LastExchange().FailureBody;
    bool status = false;
    try {
        std::rethrow_exception(failure);
    } catch (const EIdHTTPProtocolException&) {
        status = true;
    } catch (...) {
    }
    // Only an HTTP status failure shows details even without a body; then `empty` is true and
    // `details` is empty.
    if (!status && body.empty()) return false;
    empty = body.empty();
    details = body.substr(0, kFailureDetailsBytes);
    return true;
}
