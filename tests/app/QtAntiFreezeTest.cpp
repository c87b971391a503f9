#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <utility>

#include "app/window/QtAntiFreeze.h"

namespace {

struct SocketPair {
    int fd[2] = {-1, -1};
    SocketPair() { ::socketpair(AF_UNIX, SOCK_STREAM, 0, fd); }
    ~SocketPair() {
        for (int f : fd)
            if (f >= 0) ::close(f);
    }
};

}  // namespace

// What a wait returns, and that events run while it waits.
TEST(QtAntiFreeze, WaitsInANestedEventLoop) {
    enum Action { Nothing, WriteLater, WriteBefore, CloseLater, AbandonLater, PeerClosed };
    const struct {
        const char* name;
        unsigned events;
        int timeoutMs;
        Action action;
        TWaitResult result;
    } cases[] = {
        {"data arrives", weRead, -1, WriteLater, TWaitResult::Ready},
        {"data was there", weRead, -1, WriteBefore, TWaitResult::Ready},
        {"peer closes", weRead, -1, CloseLater, TWaitResult::Ready},
        {"peer had closed", weRead, -1, PeerClosed, TWaitResult::Ready},
        {"writable", weWrite, 1000, Nothing, TWaitResult::Ready},
        {"time limit", weRead, 30, Nothing, TWaitResult::TimedOut},
        {"no time at all", weRead, 0, Nothing, TWaitResult::TimedOut},
        {"abandoned", weRead, 5000, AbandonLater, TWaitResult::Abandoned},
    };
    for (const auto& c : cases) {
        SocketPair pair;
        TQtAntiFreeze hook;
        bool ticked = false;
        QTimer timer;  // dies with this case, so it cannot fire into the next one
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            ticked = true;
            if (c.action == WriteLater) {
                ASSERT_EQ(::write(pair.fd[1], "x", 1), 1);
            } else if (c.action == CloseLater) {
                ::close(std::exchange(pair.fd[1], -1));
            } else if (c.action == AbandonLater) {
                hook.Abandon();
            }
        });
        timer.start(5);
        if (c.action == WriteBefore) {
            ASSERT_EQ(::write(pair.fd[1], "x", 1), 1);
        }
        if (c.action == PeerClosed) ::close(std::exchange(pair.fd[1], -1));
        EXPECT_EQ(hook.WaitFor(pair.fd[0], c.events, c.timeoutMs), c.result) << c.name;
        const bool waited = c.action == WriteLater || c.action == CloseLater || c.action == AbandonLater ||
                            c.timeoutMs > 5;
        if (waited && c.events == weRead) {
            EXPECT_TRUE(ticked) << c.name << ": no events handled while waiting";
        }
    }
}

TEST(QtAntiFreeze, AnAbandonedHookAbandonsEveryWaitUntilReset) {
    SocketPair pair;
    TQtAntiFreeze hook;
    hook.Abandon();
    EXPECT_EQ(hook.WaitFor(pair.fd[0], weWrite, -1), TWaitResult::Abandoned);
    hook.Reset();
    EXPECT_EQ(hook.WaitFor(pair.fd[0], weWrite, -1), TWaitResult::Ready);
}

// A cancel reaches the waits of its own operation, the running one and the
// later ones, and nothing else: not a wait an event handler asks for
// meanwhile (a restore during a Send), nor any wait once the operation has
// ended or begun again.
TEST(QtAntiFreeze, ACancelEndsOnlyItsOwnOperationsWaitsAndEndsWithIt) {
    SocketPair outer, nested;
    TQtAntiFreeze hook;
    TQtAntiFreeze::TOperation send(hook);
    send.Begin();
    TWaitResult nestedResult = TWaitResult::Abandoned;
    bool nestedRan = false;
    QTimer start, cancel, ready;
    for (QTimer* t : {&start, &cancel, &ready}) t->setSingleShot(true);
    // An event handled during the operation's wait waits itself; the
    // operation is cancelled while that wait runs, and its socket gets
    // ready only after the cancel.
    QObject::connect(&start, &QTimer::timeout, [&] {
        cancel.start(10);
        ready.start(60);
        nestedRan = true;
        nestedResult = hook.WaitFor(nested.fd[0], weRead, 5000);
    });
    QObject::connect(&cancel, &QTimer::timeout, [&] { send.Cancel(); });
    QObject::connect(&ready, &QTimer::timeout, [&] { ASSERT_EQ(::write(nested.fd[1], "x", 1), 1); });
    start.start(5);
    EXPECT_EQ(hook.WaitFor(outer.fd[0], weRead, 5000), TWaitResult::Abandoned);
    EXPECT_TRUE(nestedRan);
    EXPECT_EQ(nestedResult, TWaitResult::Ready) << "a wait of no operation is not cancelled with it";
    EXPECT_TRUE(send.Cancelled());
    EXPECT_EQ(hook.WaitFor(outer.fd[0], weWrite, -1), TWaitResult::Abandoned) << "its later waits end at once";
    EXPECT_FALSE(hook.Abandoned());

    send.End();
    EXPECT_FALSE(send.Cancelled());
    EXPECT_EQ(hook.WaitFor(outer.fd[0], weWrite, -1), TWaitResult::Ready) << "nothing outlives the operation";
    send.Begin();
    EXPECT_FALSE(send.Cancelled());
    EXPECT_EQ(hook.WaitFor(outer.fd[0], weWrite, -1), TWaitResult::Ready) << "a new run starts clean";
    send.End();
}

// Operations nest as the code that runs them does: an inner one cancelled
// leaves the outer one's waits alone, and the outer one is current again
// once the inner one ends. The whole hook abandoned ends them all.
TEST(QtAntiFreeze, NestedOperationsAndTheWholeHook) {
    SocketPair pair;
    TQtAntiFreeze hook;
    TQtAntiFreeze::TOperation outer(hook), inner(hook);
    outer.Begin();
    inner.Begin();
    inner.Cancel();
    EXPECT_EQ(hook.WaitFor(pair.fd[0], weWrite, -1), TWaitResult::Abandoned);
    inner.End();
    EXPECT_EQ(hook.WaitFor(pair.fd[0], weWrite, -1), TWaitResult::Ready);
    outer.Cancel();
    EXPECT_EQ(hook.WaitFor(pair.fd[0], weWrite, -1), TWaitResult::Abandoned);
    outer.End();

    QTimer::singleShot(10, [&] { hook.Abandon(); });
    outer.Begin();
    EXPECT_EQ(hook.WaitFor(pair.fd[0], weRead, 5000), TWaitResult::Abandoned);
    outer.End();
    EXPECT_EQ(hook.WaitFor(pair.fd[0], weWrite, -1), TWaitResult::Abandoned) << "until Reset";
    hook.Reset();
    EXPECT_EQ(hook.WaitFor(pair.fd[0], weWrite, -1), TWaitResult::Ready);
}
