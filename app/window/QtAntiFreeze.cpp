#include "app/window/QtAntiFreeze.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

// While a wait handles events, the code that runs is not the waiting
// operation's: what it waits for belongs to no operation.
template <class TPtr>
class TAsideWhileHandling {
public:
    explicit TAsideWhileHandling(TPtr& current) : FCurrent(current), FSaved(std::exchange(current, nullptr)) {}
    ~TAsideWhileHandling() { FCurrent = std::move(FSaved); }
    TAsideWhileHandling(const TAsideWhileHandling&) = delete;
    TAsideWhileHandling& operator=(const TAsideWhileHandling&) = delete;

private:
    TPtr& FCurrent;
    TPtr FSaved;
};

}  // namespace

// --- one operation's waits

void TQtAntiFreeze::TOperation::Begin() {
    End();
    FState = std::make_shared<TState>();
    FOuter = std::exchange(FHook.FCurrent, FState);
}

void TQtAntiFreeze::TOperation::End() {
    if (!FState) return;
    if (FHook.FCurrent == FState) FHook.FCurrent = std::move(FOuter);
    FOuter.reset();
    FState.reset();
}

void TQtAntiFreeze::TOperation::Cancel() {
    if (!FState || FState->Cancelled) return;
    FState->Cancelled = true;
    for (const TWait& w : FHook.FWaitsRunning)
        if (w.Owner == FState) w.Loop->exit(1);
}

// --- the hook

TQtAntiFreeze::~TQtAntiFreeze() = default;

void TQtAntiFreeze::Abandon() {
    FAbandoned = true;
    for (const TWait& w : FWaitsRunning) w.Loop->exit(1);
}

TWaitResult TQtAntiFreeze::WaitFor(int fd, unsigned events, int timeoutMs) {
    ++FWaits;
    // Held for the whole wait: a cancel may drop the operation meanwhile.
    const std::shared_ptr<TOperation::TState> owner = FCurrent;
    if (Ends(owner)) return TWaitResult::Abandoned;
    // A closed or foreign descriptor: let the next socket call report it.
    if (::fcntl(fd, F_GETFD) < 0) return TWaitResult::Ready;

    // Ready already: handle what is pending and go on without a nested loop.
    pollfd p{};
    p.fd = fd;
    if (events & weRead) p.events |= POLLIN;
    if (events & weWrite) p.events |= POLLOUT;
    if (::poll(&p, 1, 0) > 0 || timeoutMs == 0) {
        const bool ready = p.revents != 0;
        {
            TAsideWhileHandling<std::shared_ptr<TOperation::TState>> aside(FCurrent);
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
        if (Ends(owner)) return TWaitResult::Abandoned;
        return ready ? TWaitResult::Ready : TWaitResult::TimedOut;
    }

    enum { kNone, kReady, kTimedOut } outcome = kNone;
    QEventLoop loop;
    std::unique_ptr<QSocketNotifier> notifiers[3];
    QTimer timer;
    auto finish = [&](decltype(outcome) how) {
        if (outcome != kNone) return;
        outcome = how;
        for (auto& n : notifiers)
            if (n) n->setEnabled(false);
        timer.stop();
        loop.exit(0);
    };
    const QSocketNotifier::Type kinds[3] = {QSocketNotifier::Read, QSocketNotifier::Write,
                                            QSocketNotifier::Exception};
    for (int i = 0; i < 3; ++i) {
        const bool wanted = i == 0 ? (events & weRead) : i == 1 ? (events & weWrite) : true;
        if (!wanted) continue;
        notifiers[i] = std::make_unique<QSocketNotifier>(fd, kinds[i]);
        QObject::connect(notifiers[i].get(), &QSocketNotifier::activated, &loop, [&] { finish(kReady); });
    }
    if (timeoutMs > 0) {
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, &loop, [&] { finish(kTimedOut); });
        timer.start(timeoutMs);
    }

    FWaitsRunning.push_back({&loop, owner});
    {
        TAsideWhileHandling<std::shared_ptr<TOperation::TState>> aside(FCurrent);
        loop.exec();
    }
    // Waits end innermost first; this one is the last still listed.
    auto it = std::find_if(FWaitsRunning.rbegin(), FWaitsRunning.rend(), [&](const TWait& w) { return w.Loop == &loop; });
    if (it != FWaitsRunning.rend()) FWaitsRunning.erase(std::next(it).base());
    for (auto& n : notifiers) n.reset();

    // Anything else that ended the loop (the application quitting) abandons.
    if (Ends(owner) || outcome == kNone) return TWaitResult::Abandoned;
    return outcome == kReady ? TWaitResult::Ready : TWaitResult::TimedOut;
}
