#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Memo.h"
#include "OffThread.h"
#include "PaneText.h"
#include "QtAntiFreeze.h"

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
    ShowReply(pane, "new\nreply", [&](const std::function<void()>& work) {
        ++passes;
        readOnlyInEvery = readOnlyInEvery && pane.isReadOnly();
        RunOffWindowThread(hook, work);
    });
    EXPECT_EQ(passes, 2);
    EXPECT_TRUE(readOnlyInEvery);
    EXPECT_FALSE(pane.isReadOnly());
    EXPECT_EQ(pane.Bytes(), "new\r\nreply");
}

TEST(OffWindowThread, AnAbandonWhileTheReplyIsShownLosesNoText) {
    // The wait abandoned after a pass's work ran, as a close or Escape does.
    const struct {
        int abandonedPass;
        const char* shown;
    } cases[] = {{1, "old"}, {2, "new\r\nreply"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.abandonedPass);
        TMemo pane;
        pane.SetBytes("old");
        int passes = 0;
        EXPECT_THROW(ShowReply(pane, "new\nreply",
                               [&](const std::function<void()>& work) {
                                   work();
                                   if (++passes == c.abandonedPass) throw EAbort();
                               }),
                     EAbort);
        EXPECT_EQ(pane.Bytes(), c.shown);
        EXPECT_FALSE(pane.isReadOnly());
    }
}
