#pragma once
// Work off the window's thread: a function run on a worker with a cancel
// flag and a way to report progress, its result (or what it raised) handed
// back on the window's thread by a queued call. Each owner keeps one job at
// a time: a newer one supersedes the one under way, whose result is then
// never handed back. Cancelling never waits and never stops a thread by
// force: the worker is told through its flag and ends on its own, keeping
// alive what its work holds; the program waits for the workers still ending
// only as it exits. Stop also waits for the work to leave, for work that
// reads what the owner is about to change.

#include <QObject>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace backgroundjob {
struct TState;
}

// What the work sees of its job.
class TJobControl {
public:
    // True once the job was cancelled, superseded or its owner went: the
    // work should end soon, and what it returns is dropped.
    bool Cancelled() const noexcept;
    // The same flag, for the libraries that take one.
    const std::atomic<bool>* CancelFlag() const noexcept;
    // How far the work is (a percent, or any scale the owner reads). The
    // owner's progress callback gets the latest value on the window's
    // thread; values given faster than it runs are merged.
    void Progress(int value);

private:
    friend class TBackgroundJobBase;
    explicit TJobControl(std::shared_ptr<backgroundjob::TState> state) : FState(std::move(state)) {}
    std::shared_ptr<backgroundjob::TState> FState;
};

class TBackgroundJobBase {
public:
    TBackgroundJobBase();
    // Cancels the job under way; does not wait for it.
    ~TBackgroundJobBase();
    TBackgroundJobBase(const TBackgroundJobBase&) = delete;
    TBackgroundJobBase& operator=(const TBackgroundJobBase&) = delete;

    // From Start until its result or failure has been handed back (or it
    // was cancelled).
    bool Running() const noexcept { return FCurrent != nullptr; }
    // The job under way is told to stop; nothing of it is handed back.
    void Cancel();
    // Cancel, then wait until the work has left its function. Only for work
    // that heeds its flag soon (it reads what the caller is about to change).
    void Stop();

protected:
    // The work returns what to run on the window's thread with its result.
    using TDelivery = std::function<void()>;
    void Launch(std::function<TDelivery(TJobControl&)> work, std::function<void(std::exception_ptr)> failed,
                std::function<void(int)> progress);

private:
    friend class TJobControl;
    void Deliver(const std::shared_ptr<backgroundjob::TState>& state, const TDelivery& delivery);
    void Fail(const std::shared_ptr<backgroundjob::TState>& state, std::exception_ptr failure);
    void Report(const std::shared_ptr<backgroundjob::TState>& state);

    QObject* FMailbox;  // the queued calls go to it, on the thread that made the job
    std::shared_ptr<backgroundjob::TState> FCurrent;
    std::vector<std::shared_ptr<backgroundjob::TState>> FStarted;  // until their work has left
    std::function<void(std::exception_ptr)> FFailed;
    std::function<void(int)> FProgress;
};

// A job whose work returns an R, handed to done on the window's thread.
template <class R>
class TBackgroundJob : public TBackgroundJobBase {
public:
    // Starts work on a worker, superseding the job under way. done gets the
    // result, failed what the work raised (told nowhere else when empty),
    // progress the values the work reported; each on the window's thread,
    // and none after Cancel, Stop, a newer Start or the job's end.
    void Start(std::function<R(TJobControl&)> work, std::function<void(R)> done,
               std::function<void(std::exception_ptr)> failed = {}, std::function<void(int)> progress = {}) {
        Launch(
            [work = std::move(work), done = std::move(done)](TJobControl& control) -> TDelivery {
                auto result = std::make_shared<R>(work(control));
                return [done, result] { done(std::move(*result)); };
            },
            std::move(failed), std::move(progress));
    }
};

template <>
class TBackgroundJob<void> : public TBackgroundJobBase {
public:
    void Start(std::function<void(TJobControl&)> work, std::function<void()> done,
               std::function<void(std::exception_ptr)> failed = {}, std::function<void(int)> progress = {}) {
        Launch(
            [work = std::move(work), done = std::move(done)](TJobControl& control) -> TDelivery {
                work(control);
                return done;
            },
            std::move(failed), std::move(progress));
    }
};

// Runs work on one of the program's workers and returns at once. Every
// worker still running when the program exits is waited for then.
void LaunchWorker(std::function<void()> work);
