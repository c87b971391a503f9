#pragma once
// The process's peak resident memory, and the bounds a hostile reply must
// keep it under. Each scenario runs in a process of its own, so the peak
// read at the end of a test is that scenario's peak.
//
// A bound is an allowance for the process itself plus what the limits of
// IdLimits.h let the client keep for that kind of reply plus the test's own
// data (the server's copy of what it sends):
//
//   headers   kMaxLineLength                 the line in progress
//           + 2 * kMaxHeaderBlockBytes       the block's text, split into name
//                                            and value strings (each byte at
//                                            most twice: the line, its field)
//           + kMaxHeaderLines * 128          a field object per line
//           + kMaxCookies * (kMaxCookieBytes + 256)   a full cookie store
//   body      kMaxReplyBody + 4 MiB          one string: it doubles only up to
//                                            1 MiB, then reserves the limit in
//                                            one go (no large copy coexists),
//                                            zeroes at most 512 KiB ahead, and
//                                            may round up to a 2 MiB huge page
//   inflated  body + kMaxInflatedReply + 1 MiB   the output string doubles: at
//                                            the last doubling the old half and
//                                            its copy (the limit in all) live
//                                            together, then it fills to the
//                                            limit; the decoder's 96 KiB block
//
// The allowance covers code, libraries, gtest, allocator arenas, the client's
// 256 KiB receive block and the server thread (stack, 1 MiB send block):
// about 4 MiB measured, 16 allowed. For the window it covers Qt, its
// offscreen platform and fonts as well: about 28 MiB measured, 64 allowed.

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/http/IdLimits.h"
#include "tests/support/ProcStatus.h"

constexpr size_t kMiB = 1024 * 1024;

constexpr size_t kProcessAllowance = 16 * kMiB;
constexpr size_t kWindowAllowance = 64 * kMiB;

constexpr size_t kHeaderKeep =
    kMaxLineLength + 2 * kMaxHeaderBlockBytes + kMaxHeaderLines * 128 + kMaxCookies * (kMaxCookieBytes + 256);
constexpr size_t kBodyKeep = kMaxReplyBody + 4 * kMiB;
constexpr size_t InflatedKeep(size_t body) { return body + kMaxInflatedReply + 1 * kMiB; }

// VmHWM of /proc/self/status, in bytes; 0 when unreadable.
inline size_t PeakResidentBytes() {
    const long kb = StatusKiB("VmHWM:");
    return kb > 0 ? static_cast<size_t>(kb) * 1024 : 0;
}

// Under AddressSanitizer the allocator keeps redzones and a quarantine of
// freed blocks, so the peak says nothing about the program's own use.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPeakIsMeaningful = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kPeakIsMeaningful = false;
#else
constexpr bool kPeakIsMeaningful = true;
#endif
#else
constexpr bool kPeakIsMeaningful = true;
#endif
