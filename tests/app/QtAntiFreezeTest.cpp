#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <utility>

#include "QtAntiFreeze.h"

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
