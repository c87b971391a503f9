// Waiting for a socket and sending on it, both given up on a stop request.
#include "tools/demo-service/Socket.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <thread>

// Lock-free, so the signal handler may set it; the TLS relay watches it too.
std::atomic<bool> gStop{false};
static_assert(std::atomic<bool>::is_always_lock_free);

bool WaitFd(int fd, short events, int limitMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        if (gStop) return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, events, 0};
        int rc = poll(&p, 1, static_cast<int>(left < 250 ? left : 250));
        if (rc > 0) return true;
        if (rc < 0 && errno != EINTR) return false;
    }
}

bool SendAll(int fd, const char* data, size_t size, int delayMs) {
    const size_t block = delayMs > 0 ? 512 : size;
    while (size > 0) {
        if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        size_t part = size < block ? size : block;
        while (part > 0) {
            if (gStop) return false;
            ssize_t sent = send(fd, data, part, MSG_NOSIGNAL);
            if (sent < 0) {
                if (errno == EINTR && !gStop) continue;
                return false;  // also EAGAIN: the send time limit passed
            }
            data += sent;
            part -= static_cast<size_t>(sent);
            size -= static_cast<size_t>(sent);
        }
    }
    return true;
}
