// Work off the window's thread: the result and what the work raised come
// back on the window's thread, progress too; a cancel, a newer job or the
// owner going drops the result without waiting for the work, and Stop waits
// for work that heeds its flag.

#include <QApplication>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/window/BackgroundJob.h"

namespace {

using namespace std::chrono_literals;

// Waits, bounded, until flag is set, without handling events.
void Await(const std::atomic<bool>& flag) {
    // Gives up silently after 1000 polls of 2 ms, about two seconds, even if flag is still false,
    // so callers check the flag again afterwards.
    for (int i = 0; i < 1000 && !flag; ++i) std::this_thread::sleep_for(2ms);
}

// Handles the window's events until done() or a bound.
bool EventsUntil(const std::function<bool()>& done) { return QTest::qWaitFor(done, 5000); }

// Lets queued calls that would wrongly arrive do so.
void EventsForAWhile() {
    // Ten rounds of processEvents with 2 ms pauses give about 20 ms for a stray queued callback to
    // land, so a later EXPECT_FALSE on a done flag means it was dropped rather than still pending.
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(2ms);
    }
}

// Compares against the thread the application object lives on, which runs the event loop.
bool OnWindowThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

}  // namespace

TEST(BackgroundJob, TheResultAndTheProgressComeBackOnTheWindowsThread) {
    TBackgroundJob<std::string> job;
    std::string result;
    bool resultOnWindow = false, progressOnWindow = true;
    int lastProgress = -1, reports = 0;
    std::atomic<bool> workOffWindow{false};
    // Start takes the work, the done callback, a failure callback (left empty here) and a progress
    // callback, in that order.
    job.Start(
        [&](TJobControl& c) {
            workOffWindow = !OnWindowThread();
            for (int i = 0; i <= 100; ++i) c.Progress(i);
            return std::string("done");
        },
        [&](std::string r) {
            result = std::move(r);
            resultOnWindow = OnWindowThread();
        },
        {},
        [&](int percent) {
            // AND-ing keeps the flag false once any single report arrives off the window's thread.
            progressOnWindow = progressOnWindow && OnWindowThread();
            lastProgress = percent;
            ++reports;
        });
    EXPECT_TRUE(job.Running());
    ASSERT_TRUE(EventsUntil([&] { return !result.empty(); }));
    EXPECT_FALSE(job.Running());
    EXPECT_EQ(result, "done");
    EXPECT_TRUE(workOffWindow);
    EXPECT_TRUE(resultOnWindow);
    EXPECT_TRUE(progressOnWindow);
    // Reports come merged, before the result, the latest value last.
    EXPECT_GE(reports, 1);
    // The upper bound is one report per Progress call for 0 to 100; fewer than 101 means calls
    // were merged into one delivery.
    EXPECT_LE(reports, 101);
    EXPECT_EQ(lastProgress, 100);
    // After more events no late report may overwrite 100, showing that no progress arrives after
    // the result.
    EventsForAWhile();
    EXPECT_EQ(lastProgress, 100);
}

TEST(BackgroundJob, ProgressShowsTheLatestValueWhileTheWorkRuns) {
    TBackgroundJob<void> job;
    std::atomic<bool> release{false};
    int seen = -1;
    job.Start(
        [&](TJobControl& c) {
            c.Progress(10);
            c.Progress(42);
            // The work stays blocked here so 42 is seen while the job still runs; release is set
            // only afterwards.
            Await(release);
        },
        [] {}, {}, [&](int p) { seen = p; });
    ASSERT_TRUE(EventsUntil([&] { return seen == 42; })) << seen;
    release = true;
    ASSERT_TRUE(EventsUntil([&] { return !job.Running(); }));
}

TEST(BackgroundJob, WhatTheWorkRaisedIsHandedBack) {
    TBackgroundJob<int> job;
    std::exception_ptr failure;
    bool done = false, failedOnWindow = false;
    // The return type is spelled out because a lambda that only throws would otherwise deduce
    // void.
    job.Start([](TJobControl&) -> int { throw std::runtime_error("Out of memory"); }, [&](int) { done = true; },
              [&](std::exception_ptr e) {
                  failure = e;
                  failedOnWindow = OnWindowThread();
              });
    ASSERT_TRUE(EventsUntil([&] { return failure != nullptr; }));
    EXPECT_FALSE(done);
    EXPECT_FALSE(job.Running());
    EXPECT_TRUE(failedOnWindow);
    // A rethrown exception of another type would escape this catch, and gtest would fail the test
    // for the uncaught exception.
    try {
        std::rethrow_exception(failure);
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Out of memory");
    }
}

TEST(BackgroundJob, ACancelTellsTheWorkAndDropsItsResultWithoutWaiting) {
    TBackgroundJob<int> job;
    std::atomic<bool> sawCancel{false}, left{false};
    bool done = false, failed = false;
    int reports = 0;
    job.Start(
        [&](TJobControl& c) {
            // Polls at most 5000 times at 1 ms, so the work ends by itself after about five
            // seconds if it never saw the cancel.
            for (int i = 0; i < 5000 && !c.Cancelled(); ++i) std::this_thread::sleep_for(1ms);
            sawCancel = c.Cancelled() && c.CancelFlag()->load();
            // A report made after the cancel must be dropped as well, which the zero report count
            // below checks.
            c.Progress(7);
            left = true;
            return 1;
        },
        [&](int) { done = true; }, [&](std::exception_ptr) { failed = true; }, [&](int) { ++reports; });
    const auto started = std::chrono::steady_clock::now();
    job.Cancel();
    // 500 ms is far below the work's five-second limit, so returning in time shows Cancel did not
    // wait for the thread.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 500ms) << "a cancel does not wait for the work";
    EXPECT_FALSE(job.Running());
    Await(left);
    EXPECT_TRUE(sawCancel);
    EventsForAWhile();
    EXPECT_FALSE(done);
    EXPECT_FALSE(failed);
    EXPECT_EQ(reports, 0);
}

TEST(BackgroundJob, ANewerJobSupersedesTheOneUnderWay) {
    TBackgroundJob<std::string> job;
    std::atomic<bool> releaseFirst{false}, firstLeft{false}, firstCancelled{false};
    std::vector<std::string> results;
    job.Start(
        [&](TJobControl& c) {
            // The first work is held until the second's result has arrived, so it finishes
            // strictly after being superseded.
            Await(releaseFirst);
            firstCancelled = c.Cancelled();
            firstLeft = true;
            return std::string("first");
        },
        [&](std::string r) { results.push_back(std::move(r)); });
    job.Start([](TJobControl&) { return std::string("second"); },
              [&](std::string r) { results.push_back(std::move(r)); });
    ASSERT_TRUE(EventsUntil([&] { return !results.empty(); }));
    releaseFirst = true;
    Await(firstLeft);
    EventsForAWhile();
    // Exactly one result: "first" must never be delivered, though its work ran to the end.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], "second");
    EXPECT_TRUE(firstCancelled) << "the superseded work was told";
}

TEST(BackgroundJob, TheOwnerGoingWhileTheWorkRunsNeitherWaitsNorLeaks) {
    std::atomic<bool> release{false}, left{false};
    auto held = std::make_shared<int>(5);
    std::weak_ptr<int> watch = held;
    bool done = false;
    {
        auto job = std::make_unique<TBackgroundJob<int>>();
        job->Start(
            [&left, &release, held](TJobControl& c) {
                Await(release);
                left = c.Cancelled();
                return *held;
            },
            [&](int) { done = true; });
        held.reset();
        const auto started = std::chrono::steady_clock::now();
        job.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - started, 500ms) << "the owner went without waiting";
        // Only the running work's copy keeps watch unexpired here, showing the job's destruction
        // left the work running.
        EXPECT_FALSE(watch.expired()) << "the running work keeps what it holds";
    }
    release = true;
    Await(left);
    EXPECT_TRUE(left) << "the work saw it was cancelled";
    // Freeing the work's captures may lag its return, so this polls for up to about one second
    // instead of checking once.
    for (int i = 0; i < 500 && !watch.expired(); ++i) std::this_thread::sleep_for(2ms);
    EXPECT_TRUE(watch.expired()) << "what the work held went with it";
    EventsForAWhile();
    EXPECT_FALSE(done);
}

TEST(BackgroundJob, ResultsQueuedBeforeTheOwnerWentAreDropped) {
    bool done = false;
    std::atomic<bool> left{false};
    {
        TBackgroundJob<int> job;
        job.Start(
            [&](TJobControl&) {
                left = true;
                return 1;
            },
            [&](int) { done = true; });
        Await(left);
        // The job is destroyed at this scope's end only after its result has had time to be
        // posted, so done staying false covers a result already waiting in the queue.
        std::this_thread::sleep_for(20ms);  // the result is queued by now
    }
    EventsForAWhile();
    EXPECT_FALSE(done);
}

TEST(BackgroundJob, StopWaitsForTheWorkToLeave) {
    TBackgroundJob<void> job;
    std::atomic<bool> left{false};
    bool done = false;
    for (int round = 0; round < 2; ++round) {
        // The second round supersedes a first job first: Stop waits for both.
        job.Start(
            [&](TJobControl& c) {
                while (!c.Cancelled()) std::this_thread::sleep_for(1ms);
                // Setting left 20 ms after seeing the cancel means the check below passes only if
                // Stop waits for the work itself, not just for the cancel.
                std::this_thread::sleep_for(20ms);
                left = true;
            },
            [&] { done = true; });
    }
    job.Stop();
    EXPECT_TRUE(left) << "Stop returned before the work left";
    EXPECT_FALSE(job.Running());
    EventsForAWhile();
    EXPECT_FALSE(done);
    job.Stop();  // nothing under way: at once
}

TEST(BackgroundJob, TheDoneCallbackMayStartTheNextJob) {
    TBackgroundJob<int> job;
    std::vector<int> results;
    std::function<void(int)> next = [&](int r) {
        results.push_back(r);
        // Each done callback starts the next job while a result is being delivered; r captured by
        // value gives 1, then 2, then 3, and r == 3 starts nothing more.
        if (r < 3) job.Start([r](TJobControl&) { return r + 1; }, next);
    };
    job.Start([](TJobControl&) { return 1; }, next);
    ASSERT_TRUE(EventsUntil([&] { return results.size() == 3; }));
    EXPECT_EQ(results, (std::vector<int>{1, 2, 3}));
    // No fourth job is started once r reaches 3, so nothing is left running.
    EXPECT_FALSE(job.Running());
}
