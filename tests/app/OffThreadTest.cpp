#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "editor/view/Memo.h"
#include "app/window/OffThread.h"
#include "app/window/ShowReply.h"
#include "app/window/QtAntiFreeze.h"

namespace {

// Waits, bounded, until flag is set.
void WaitFor(const std::atomic<bool>& flag) {
    for (int i = 0; i < 400 && !flag; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace

TEST(OffWindowThread, EventsRunWhileTheWorkRunsAndItsFailureComesBack) {
    TQtAntiFreeze hook;
    std::atomic<bool> timerRan{false};
    QTimer::singleShot(10, [&] { timerRan = true; });
    bool workSawTheTimer = false;
    RunOffWindowThread(hook, [&] {
        WaitFor(timerRan);
        workSawTheTimer = timerRan;
    });
    EXPECT_TRUE(workSawTheTimer) << "the window's thread handled the timer during the work";
    try {
        RunOffWindowThread(hook, [] { throw EOutOfResources("Text exceeds memo capacity"); });
        ADD_FAILURE() << "no failure";
    } catch (const EOutOfResources& e) {
        EXPECT_EQ(e.Message(), "Text exceeds memo capacity");
    }
}

TEST(OffWindowThread, AnAbandonJoinsTheWorkAndEndsSilently) {
    TQtAntiFreeze hook;
    std::atomic<bool> release{false};
    bool finished = false;
    QTimer::singleShot(10, [&] {
        hook.Abandon();
        release = true;
    });
    EXPECT_THROW(RunOffWindowThread(hook, [&] {
        WaitFor(release);
        finished = true;
    }),
                 EAbort);
    EXPECT_TRUE(finished);
}

TEST(OffWindowThread, TheReplyPaneIsReadOnlyWhileTheReplyIsWritten) {
    TQtAntiFreeze hook;
    TMemo pane;
    pane.SetBytes("old");
    int passes = 0;
    bool readOnlyInEvery = true;
    TShowSteps steps;
    steps.Run = [&](const std::function<void()>& work) {
        ++passes;
        readOnlyInEvery = readOnlyInEvery && pane.isReadOnly();
        RunOffWindowThread(hook, work);
    };
    ShowReply(pane, "new\nreply", steps);
    EXPECT_EQ(passes, 2);
    EXPECT_TRUE(readOnlyInEvery);
    EXPECT_FALSE(pane.isReadOnly());
    EXPECT_EQ(pane.Bytes(), "new\r\nreply");
}

TEST(OffWindowThread, AnAbandonWhileTheReplyIsShownLosesNoText) {
    // The wait abandoned after a pass's work ran, as a close or Escape does:
    // during the count the pane stays as it was; once the text is made the
    // pane takes it and the reply counts as shown.
    const struct {
        int abandonedPass;
        const char* shown;
        bool cancelled;
    } cases[] = {{1, "old", true}, {2, "new\r\nreply", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.abandonedPass);
        TMemo pane;
        pane.SetBytes("old");
        int passes = 0;
        TShowSteps steps;
        steps.Run = [&](const std::function<void()>& work) {
            work();
            if (++passes == c.abandonedPass) throw EAbort();
        };
        bool cancelled = false;
        try {
            EXPECT_TRUE(ShowReply(pane, "new\nreply", steps));
        } catch (const EAbort&) {
            cancelled = true;
        }
        EXPECT_EQ(cancelled, c.cancelled);
        EXPECT_EQ(pane.Bytes(), c.shown);
        EXPECT_FALSE(pane.isReadOnly());
    }
}

// A Send cancelled while it waits leaves the hook as it found it: the next
// work off the window's thread (a restore, a comparison) runs and its
// failure comes back as itself.
TEST(OffWindowThread, RunsCleanAfterACancelledOperation) {
    TQtAntiFreeze hook;
    {
        TQtAntiFreeze::TOperation send(hook);
        send.Begin();
        std::atomic<bool> release{false};
        QTimer::singleShot(10, [&] {
            send.Cancel();
            release = true;
        });
        EXPECT_THROW(RunOffWindowThread(hook, [&] { WaitFor(release); }), EAbort);
        send.End();
    }
    bool ran = false;
    EXPECT_NO_THROW(RunOffWindowThread(hook, [&] { ran = true; }));
    EXPECT_TRUE(ran);
    EXPECT_THROW(RunOffWindowThread(hook, [] { throw std::bad_alloc(); }), std::bad_alloc);
}

// A wait that fails itself (no memory for its loop) ends the work first and
// passes the failure on: no thread is left running, nothing ends the program.
TEST(OffWindowThread, AFailingWaitJoinsTheWorkAndPassesItsFailureOn) {
    struct TFailingHook : TIdAntiFreeze {
        TWaitResult WaitFor(int, unsigned, int) override { throw std::bad_alloc(); }
    } hook;
    std::atomic<bool> finished{false};
    EXPECT_THROW(RunOffWindowThread(hook, [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        finished = true;
    }),
                 std::bad_alloc);
    EXPECT_TRUE(finished);
}
