/*
 * Runs one timed exchange and supplies the wait the client polls through. CatchInterrupts installs
 * handlers that only set gInterrupted. TInterruptibleWait::WaitFor polls in short slices and
 * checks that flag and the exchange's deadline between them. PostOnce restarts the deadline,
 * posts, and folds the outcome into a TPosted.
 */
#include "tools/post/PostExchange.h"

#include <poll.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <new>

#include "exchange/PostXmlRequest.h"
#include "platform/http/IdHTTP.h"
#include "platform/streams/Failure.h"
#include "reply/query/Checks.h"

namespace postchecks {

namespace {

volatile sig_atomic_t gInterrupted = 0;

void OnInterrupt(int) { gInterrupted = 1; }

}  // namespace

// Accepts digits with at most one dot and at least one digit overall: "2", "0.5", ".25" and "2."
// pass, while "", ".", "-1", "1e3" and " 2" fail. strtod runs only on text that has already been
// checked.
bool ParseSeconds(const std::string& text, double& seconds) {
    size_t i = 0;
    bool digits = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) digits = true;
    if (i < text.size() && text[i] == '.')
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) digits = true;
    if (!digits || i != text.size()) return false;
    seconds = std::strtod(text.c_str(), nullptr);
    // Past a few decades it is no bound anyone means.
    return seconds <= 1e9;
}

// Unknown failures are rethrown; any other failure sets Failed and keeps its message. When the
// failure brought a body (FailureBroughtReply), that body becomes the reply and Replied is set
// while Failed stays true.
TPosted PostOnce(TIdHTTP& http, const std::string& url, const std::string& xml) {
    TPosted p;
    auto* wait = dynamic_cast<TInterruptibleWait*>(http.AntiFreeze);
    if (wait) wait->StartExchange();
    const auto started = std::chrono::steady_clock::now();
    try {
        p.Reply = PostXmlRequest(http, url, xml);
        p.Replied = true;
    } catch (...) {
        const TFailure f = FailureOf(std::current_exception());
        if (f.Kind == TFailureKind::Unknown) throw;
        p.Failed = true;
        p.Failure = f.Words.English();
    }
    p.TotalMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    if (p.Failed && wait && wait->OverTime()) p.Failure = wait->OverTimeMessage();
    if (p.Failed && FailureBroughtReply(http.Exchange, p.Failure)) {
        p.Replied = true;
        p.Reply = std::move(http.Exchange.FailureBody);
    }
    if (p.Failed && p.Failure.empty()) p.Failure = "the exchange failed";
    return p;
}

// Each poll lasts at most 100 ms, cut to the time left before the deadline and before timeoutMs
// (negative means no limit from the caller). A slice that merely times out loops again. Example:
// with 30 ms left to the deadline the poll waits 30 ms, then the next pass returns Abandoned with
// OverTime set.
TWaitResult TInterruptibleWait::WaitFor(int fd, unsigned events, int timeoutMs) {
    const auto started = std::chrono::steady_clock::now();
    for (;;) {
        if (gInterrupted) return TWaitResult::Abandoned;
        int slice = 100;
        const auto now = std::chrono::steady_clock::now();
        if (FBounded) {
            if (now >= FDeadline) {
                FOverTime = true;
                return TWaitResult::Abandoned;
            }
            // Rounded up so that a fraction of a millisecond left still waits 1 ms, rather than
            // polling with 0 over and over.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(FDeadline - now).count();
            if (left < slice) slice = static_cast<int>(left);
        }
        if (timeoutMs >= 0) {
            const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(now - started).count();
            if (spent >= timeoutMs) return TWaitResult::TimedOut;
            if (timeoutMs - spent < slice) slice = static_cast<int>(timeoutMs - spent);
        }
        const TWaitResult r = PollWait(fd, events, slice);
        if (r != TWaitResult::TimedOut) return r;
    }
}

void TInterruptibleWait::StartExchange() {
    FOverTime = false;
    FBounded = MaxSeconds > 0;
    using TClock = std::chrono::steady_clock;
    if (FBounded)
        FDeadline = TClock::now() + std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(MaxSeconds));
}

std::string TInterruptibleWait::OverTimeMessage() const {
    return "Operation timed out after " + MaxTimeText + " s (--max-time)";
}

void CatchInterrupts() {
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a wait returns at once
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

bool Interrupted() { return gInterrupted != 0; }

}  // namespace postchecks
