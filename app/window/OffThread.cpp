#include "app/window/OffThread.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <thread>

#include "platform/antifreeze/IdAntiFreeze.h"
#include "platform/streams/SysUtils.h"

namespace {

// The eventfd the worker signals; closed on every path.
struct TSignal {
    int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ~TSignal() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

void RunOffWindowThread(TIdAntiFreeze& hook, const std::function<void()>& work) {
    TSignal signal;
    if (signal.fd < 0) {
        work();  // no descriptor to wait on: do it here
        return;
    }
    std::atomic<bool> done{false};
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        done.store(true, std::memory_order_release);
        const uint64_t one = 1;
        while (::write(signal.fd, &one, sizeof one) < 0 && errno == EINTR) {
        }
    });
    bool abandoned = false;
    try {
        while (!done.load(std::memory_order_acquire)) {
            if (hook.WaitFor(signal.fd, weRead, -1) == TWaitResult::Abandoned) {
                abandoned = true;
                break;
            }
            uint64_t value = 0;
            (void)::read(signal.fd, &value, sizeof value);
        }
    } catch (...) {
        // The wait itself failed: the work still ends before its state goes.
        worker.join();
        throw;
    }
    worker.join();
    if (abandoned) throw EAbort();
    if (failure) std::rethrow_exception(failure);
}
