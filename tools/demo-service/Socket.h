#pragma once
// tessavo-demo-service: waiting for a socket and sending on it, shared by
// the request reader, the answering and the server loop.

#include <atomic>
#include <cstddef>

// Set by SIGINT or SIGTERM: every wait and send gives up, the loop ends.
extern std::atomic<bool> gStop;

// Waits for fd; false on time-out, error or a stop request.
bool WaitFd(int fd, short events, int limitMs);

// Sends everything, in 512-byte blocks delayMs apart when delayMs > 0.
bool SendAll(int fd, const char* data, size_t size, int delayMs);
