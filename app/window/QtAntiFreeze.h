#pragma once
// The window's wait hook: while the exchange waits on a socket, a nested
// event loop keeps the window's events handled.

#include <memory>
#include <vector>

#include "platform/antifreeze/IdAntiFreeze.h"

class QEventLoop;

class TQtAntiFreeze : public TIdAntiFreeze {
public:
    // The waits of one operation (a Send), from Begin to End. Cancel ends
    // the one of them that runs and makes its later ones return at once;
    // the cancel ends with End. A wait belongs to the operation whose own
    // code asks for it: one asked for by an event handled during an
    // operation's wait (a restore, a comparison) belongs to none, so a
    // cancel never reaches it, nor any wait after the operation has ended.
    class TOperation {
    public:
        explicit TOperation(TQtAntiFreeze& hook) : FHook(hook) {}
        ~TOperation() { End(); }
        TOperation(const TOperation&) = delete;
        TOperation& operator=(const TOperation&) = delete;

        // From here on, waits asked for by the calling code are this
        // operation's (a cancel left from an earlier run is dropped).
        void Begin();
        // Its waits are over; the calling code's earlier operation, if
        // any, is current again.
        void End();
        void Cancel();
        bool Running() const noexcept { return FState != nullptr; }
        bool Cancelled() const noexcept { return FState && FState->Cancelled; }

    private:
        friend class TQtAntiFreeze;
        struct TState {
            bool Cancelled = false;
        };
        TQtAntiFreeze& FHook;
        std::shared_ptr<TState> FState;     // while it runs
        std::shared_ptr<TState> FOuter;     // the operation current before Begin
    };

    TQtAntiFreeze() = default;
    ~TQtAntiFreeze() override;

    TWaitResult WaitFor(int fd, unsigned events, int timeoutMs) override;

    // Makes the running waits, of every operation and of none, and every
    // later one return Abandoned: the window is going.
    void Abandon();
    // Lets waits run again (the window shown again after a close).
    void Reset() { FAbandoned = false; }
    bool Abandoned() const noexcept { return FAbandoned; }

    // Number of waits so far (for measurements).
    unsigned long WaitCount() const noexcept { return FWaits; }

private:
    struct TWait {
        QEventLoop* Loop;
        std::shared_ptr<TOperation::TState> Owner;  // null: of no operation
    };
    bool Ends(const std::shared_ptr<TOperation::TState>& owner) const noexcept {
        return FAbandoned || (owner && owner->Cancelled);
    }

    bool FAbandoned = false;
    unsigned long FWaits = 0;
    std::shared_ptr<TOperation::TState> FCurrent;  // whose code runs now
    std::vector<TWait> FWaitsRunning;             // innermost last
};
