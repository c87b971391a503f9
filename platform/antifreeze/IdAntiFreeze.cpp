/*
 * Supplies the default network wait: one poll() on a single descriptor, whose result becomes Ready
 * or TimedOut, with the time left worked out again after each interrupted call.
 */
#include "platform/antifreeze/IdAntiFreeze.h"

#include <poll.h>

#include <cerrno>
#include <chrono>

TIdAntiFreeze::~TIdAntiFreeze() = default;

TWaitResult TIdAntiFreeze::WaitFor(int fd, unsigned events, int timeoutMs) {
    return PollWait(fd, events, timeoutMs);
}

TWaitResult PollWait(int fd, unsigned events, int timeoutMs) {
    using clock = std::chrono::steady_clock;
    // The deadline is fixed once, before the loop, so a retry after EINTR waits only for what is
    // left; a negative timeoutMs clamps it to now, but then wait stays -1 and poll blocks without
    // limit.
    const auto deadline = clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    pollfd p{};
    p.fd = fd;
    if (events & weRead) p.events |= POLLIN;
    if (events & weWrite) p.events |= POLLOUT;
    for (;;) {
        int wait = -1;
        if (timeoutMs >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
            wait = left < 0 ? 0 : static_cast<int>(left);
        }
        p.revents = 0;
        int r = ::poll(&p, 1, wait);
        if (r > 0) return TWaitResult::Ready;
        if (r == 0) return TWaitResult::TimedOut;
        if (errno != EINTR) return TWaitResult::Ready;  // let the next socket call report it
    }
}
