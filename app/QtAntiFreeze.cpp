/*
 * Lets a blocking socket wait keep the Qt window responsive. A zero-timeout poll checks readiness
 * first; otherwise a nested QEventLoop runs until a socket notifier or a single-shot timer ends
 * it. Running loops are stacked so Abandon can end all of them, after which every wait returns
 * Abandoned until Reset.
 */
#include "QtAntiFreeze.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>

#include <memory>

TQtAntiFreeze::~TQtAntiFreeze() = default;

void TQtAntiFreeze::Abandon() {
    FAbandoned = true;
    for (QEventLoop* loop : FLoops) loop->exit(1);
}

TWaitResult TQtAntiFreeze::WaitFor(int fd, unsigned events, int timeoutMs) {
    // Counted before any early return, abandoned waits included.
    ++FWaits;
    if (FAbandoned) return TWaitResult::Abandoned;
    // A closed or foreign descriptor: let the next socket call report it.
    if (::fcntl(fd, F_GETFD) < 0) return TWaitResult::Ready;

    // Ready already: handle what is pending and go on without a nested loop.
    pollfd p{};
    p.fd = fd;
    if (events & weRead) p.events |= POLLIN;
    if (events & weWrite) p.events |= POLLOUT;
    if (::poll(&p, 1, 0) > 0) {
        // Events still run once, so the window stays responsive while data flows.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return FAbandoned ? TWaitResult::Abandoned : TWaitResult::Ready;
    }
    if (timeoutMs == 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return FAbandoned ? TWaitResult::Abandoned : TWaitResult::TimedOut;
    }

    enum { kNone, kReady, kTimedOut } outcome = kNone;
    QEventLoop loop;
    std::unique_ptr<QSocketNotifier> notifiers[3];
    QTimer timer;
    auto finish = [&](decltype(outcome) how) {
        // The first outcome wins. Disabling the notifiers and the timer keeps a later activation
        // from ending the loop again.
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
        // The Exception notifier is always made, whatever events asked for.
        const bool wanted = i == 0 ? (events & weRead) : i == 1 ? (events & weWrite) : true;
        if (!wanted) continue;
        notifiers[i] = std::make_unique<QSocketNotifier>(fd, kinds[i]);
        QObject::connect(notifiers[i].get(), &QSocketNotifier::activated, &loop, [&] { finish(kReady); });
    }
    // A negative timeout sets no timer, so the wait ends only on the socket or on Abandon.
    if (timeoutMs > 0) {
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, &loop, [&] { finish(kTimedOut); });
        timer.start(timeoutMs);
    }

    // Events handled inside exec can start another wait, so loops nest. Abandon exits each of them
    // with code 1 and leaves outcome at kNone.
    FLoops.push_back(&loop);
    loop.exec();
    FLoops.pop_back();
    for (auto& n : notifiers) n.reset();

    // Anything else that ended the loop (the application quitting) abandons.
    if (FAbandoned || outcome == kNone) return TWaitResult::Abandoned;
    return outcome == kReady ? TWaitResult::Ready : TWaitResult::TimedOut;
}
