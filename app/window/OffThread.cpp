#include "app/window/OffThread.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>

#include "app/window/BackgroundJob.h"
#include "platform/antifreeze/IdAntiFreeze.h"
#include "platform/streams/SysUtils.h"

namespace {

// What the caller and the worker share; the eventfd the worker signals is
// closed when the last of them lets go.
struct TOffThread {
    int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::mutex Lock;
    std::condition_variable Ended;
    bool Done = false;
    std::exception_ptr Failure;
    ~TOffThread() {
        if (fd >= 0) ::close(fd);
    }
    void WaitUntilDone() {
        std::unique_lock<std::mutex> lock(Lock);
        Ended.wait(lock, [&] { return Done; });
    }
};

}  // namespace

void RunOffWindowThread(TIdAntiFreeze& hook, const std::function<void()>& work) {
    auto shared = std::make_shared<TOffThread>();
    if (shared->fd < 0) {
        work();  // no descriptor to wait on: do it here
        return;
    }
    // The work is the caller's: this returns only once it has ended.
    LaunchWorker([shared, &work] {
        std::exception_ptr failure;
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(shared->Lock);
            shared->Failure = failure;
            shared->Done = true;
        }
        shared->Ended.notify_all();
        const uint64_t one = 1;
        while (::write(shared->fd, &one, sizeof one) < 0 && errno == EINTR) {
        }
    });
    const auto done = [&] {
        std::lock_guard<std::mutex> lock(shared->Lock);
        return shared->Done;
    };
    bool abandoned = false;
    try {
        while (!done()) {
            if (hook.WaitFor(shared->fd, weRead, -1) == TWaitResult::Abandoned) {
                abandoned = true;
                break;
            }
            uint64_t value = 0;
            (void)::read(shared->fd, &value, sizeof value);
        }
    } catch (...) {
        // The wait itself failed: the work still ends before its state goes.
        shared->WaitUntilDone();
        throw;
    }
    shared->WaitUntilDone();
    if (abandoned) throw EAbort();
    if (shared->Failure) std::rethrow_exception(shared->Failure);
}
