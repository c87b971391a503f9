#include "app/window/BackgroundJob.h"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace backgroundjob {

// One job's state, shared by its owner and its worker; it lives as long as
// either holds it.
struct TState {
    std::atomic<bool> Cancel{false};
    std::atomic<bool> Left{false};  // the work has left its function
    std::mutex Lock;
    std::condition_variable Ended;
    // Where the queued calls go; null once nothing may be handed back. Read
    // and cleared under Lock, so no call is queued to an owner that went.
    QObject* Mailbox = nullptr;
    // Read only by the queued calls, which run while the mailbox, and so
    // the owner, lives.
    TBackgroundJobBase* Owner = nullptr;
    std::atomic<int> Progress{INT_MIN};
    std::atomic<bool> ProgressQueued{false};

    // Queues f on the owner's thread, unless the owner let go.
    bool Queue(std::function<void()> f) {
        std::lock_guard<std::mutex> lock(Lock);
        if (Mailbox == nullptr || Cancel.load()) return false;
        QMetaObject::invokeMethod(Mailbox, std::move(f), Qt::QueuedConnection);
        return true;
    }
};

namespace {

// The program's workers. Each ends on its own; those that have ended are
// joined as new ones start, and those still running when the program exits
// are waited for then, so no thread outlives the program's own data.
class TWorkers {
public:
    static TWorkers& Instance() {
        static TWorkers workers;
        return workers;
    }

    void Launch(std::function<void()> work) {
        std::lock_guard<std::mutex> lock(FLock);
        Reap();
        auto ended = std::make_shared<std::atomic<bool>>(false);
        std::thread thread([work = std::move(work), ended] {
            work();
            ended->store(true, std::memory_order_release);
        });
        FWorkers.push_back({std::move(thread), std::move(ended)});
    }

    ~TWorkers() {
        std::lock_guard<std::mutex> lock(FLock);
        for (TWorker& w : FWorkers) w.Thread.join();
    }

private:
    struct TWorker {
        std::thread Thread;
        std::shared_ptr<std::atomic<bool>> Ended;
    };

    void Reap() {
        for (auto it = FWorkers.begin(); it != FWorkers.end();) {
            if (it->Ended->load(std::memory_order_acquire)) {
                it->Thread.join();  // it has left its work: at once
                it = FWorkers.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::mutex FLock;
    std::list<TWorker> FWorkers;
};

}  // namespace
}  // namespace backgroundjob

using backgroundjob::TState;

void LaunchWorker(std::function<void()> work) { backgroundjob::TWorkers::Instance().Launch(std::move(work)); }

// --- TJobControl

bool TJobControl::Cancelled() const noexcept { return FState->Cancel.load(std::memory_order_relaxed); }

const std::atomic<bool>* TJobControl::CancelFlag() const noexcept { return &FState->Cancel; }

void TJobControl::Progress(int value) {
    if (FState->Progress.exchange(value) == value) return;
    // One report queued at a time; it reads the latest value when it runs.
    if (FState->ProgressQueued.exchange(true)) return;
    std::shared_ptr<TState> state = FState;
    state->Queue([state] { state->Owner->Report(state); });
}

// --- TBackgroundJobBase

TBackgroundJobBase::TBackgroundJobBase() : FMailbox(new QObject) {}

TBackgroundJobBase::~TBackgroundJobBase() {
    Cancel();
    // Calls queued to it and not yet run go with it.
    delete FMailbox;
}

void TBackgroundJobBase::Cancel() {
    if (!FCurrent) return;
    std::shared_ptr<TState> state = std::move(FCurrent);
    FCurrent.reset();
    state->Cancel.store(true);
    std::lock_guard<std::mutex> lock(state->Lock);
    state->Mailbox = nullptr;
}

void TBackgroundJobBase::Stop() {
    Cancel();
    for (const std::shared_ptr<TState>& state : FStarted) {
        std::unique_lock<std::mutex> lock(state->Lock);
        state->Ended.wait(lock, [&] { return state->Left.load(); });
    }
    FStarted.clear();
}

void TBackgroundJobBase::Launch(std::function<TDelivery(TJobControl&)> work,
                                std::function<void(std::exception_ptr)> failed, std::function<void(int)> progress) {
    Cancel();
    FStarted.erase(std::remove_if(FStarted.begin(), FStarted.end(),
                                  [](const std::shared_ptr<TState>& s) { return s->Left.load(); }),
                   FStarted.end());
    auto state = std::make_shared<TState>();
    state->Mailbox = FMailbox;
    state->Owner = this;
    FFailed = std::move(failed);
    FProgress = std::move(progress);
    LaunchWorker([state, work = std::move(work)] {
        TJobControl control(state);
        TDelivery delivery;
        std::exception_ptr failure;
        try {
            delivery = work(control);
        } catch (...) {
            failure = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(state->Lock);
            state->Left.store(true);
        }
        state->Ended.notify_all();
        state->Queue([state, delivery = std::move(delivery), failure] {
            if (failure) state->Owner->Fail(state, failure);
            else state->Owner->Deliver(state, delivery);
        });
    });
    FCurrent = state;
    FStarted.push_back(state);
}

void TBackgroundJobBase::Deliver(const std::shared_ptr<TState>& state, const TDelivery& delivery) {
    if (state != FCurrent) return;
    FCurrent.reset();
    if (delivery) delivery();
}

void TBackgroundJobBase::Fail(const std::shared_ptr<TState>& state, std::exception_ptr failure) {
    if (state != FCurrent) return;
    FCurrent.reset();
    if (FFailed) FFailed(failure);
}

void TBackgroundJobBase::Report(const std::shared_ptr<TState>& state) {
    state->ProgressQueued.store(false);
    const int value = state->Progress.load();
    if (state == FCurrent && FProgress) FProgress(value);
}
