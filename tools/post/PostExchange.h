#pragma once
// One exchange as tessavo-post runs it, and the wait that SIGINT, SIGTERM
// and --max-time end.

#include <chrono>
#include <string>

#include "platform/antifreeze/IdAntiFreeze.h"

class TIdHTTP;

namespace postchecks {

// One exchange, as the check modes see it.
struct TPosted {
    bool Failed = false;
    bool Replied = false;  // a success, or a status failure with its reply
    std::string Failure;   // the failure's message
    std::string Reply;     // the reply text, or the body a status failure brought
    double TotalMs = 0;
};

TPosted PostOnce(TIdHTTP& http, const std::string& url, const std::string& xml);

// Waits in short slices so SIGINT and SIGTERM (once CatchInterrupts has
// run) end a run's exchange at once, and so does the end of an exchange's
// time (--max-time).
class TInterruptibleWait : public TIdAntiFreeze {
public:
    TWaitResult WaitFor(int fd, unsigned events, int timeoutMs) override;

    // Each exchange may take this long, from StartExchange on; 0: no bound.
    double MaxSeconds = 0;
    std::string MaxTimeText;  // as the user wrote it, for the message
    void StartExchange();
    // The last exchange was abandoned because its time ran out.
    bool OverTime() const noexcept { return FOverTime; }
    std::string OverTimeMessage() const;

private:
    std::chrono::steady_clock::time_point FDeadline{};
    bool FBounded = false;
    bool FOverTime = false;
};
void CatchInterrupts();
bool Interrupted();

// --max-time's value: seconds, a fraction allowed (2, 0.5, .25); 0 is no
// bound. False for anything else.
bool ParseSeconds(const std::string& text, double& seconds);

}  // namespace postchecks
