#pragma once
// The window's wait hook: while the exchange waits on a socket, a nested
// event loop keeps the window's events handled.

#include <vector>

#include "IdAntiFreeze.h"

class QEventLoop;

class TQtAntiFreeze : public TIdAntiFreeze {
public:
    TQtAntiFreeze() = default;
    ~TQtAntiFreeze() override;

    TWaitResult WaitFor(int fd, unsigned events, int timeoutMs) override;

    // Makes the running wait, and every later one, return Abandoned.
    void Abandon();
    // Lets waits run again (a new exchange after an abandoned one).
    void Reset() { FAbandoned = false; }
    bool Abandoned() const noexcept { return FAbandoned; }

    // Number of waits so far (for measurements).
    unsigned long WaitCount() const noexcept { return FWaits; }

private:
    bool FAbandoned = false;
    unsigned long FWaits = 0;
    std::vector<QEventLoop*> FLoops;  // the running waits, innermost last
};
