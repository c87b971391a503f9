#pragma once
// Bounds on what a reply may make the program keep. A broken or hostile
// service meets a clear failure instead of exhausting memory. Each bound is
// checked before the bytes that would pass it are kept.

#include <cstddef>
#include <cstdint>

constexpr size_t kMaxLineLength = 16384;             // status and header lines, CR included
constexpr size_t kMaxHeaderBlockBytes = 256 * 1024;  // all header blocks of a reply, interim ones counted in
constexpr int kMaxInterimReplies = 100;
constexpr int kMaxHeaderLines = 1000;                // all header blocks of a reply
constexpr size_t kMaxReplyBody = 256u * 1024 * 1024;
constexpr size_t kMaxInflatedReply = 256u * 1024 * 1024;
constexpr size_t kMaxCookies = 1000;
constexpr size_t kMaxCookieBytes = 4096;             // one Set-Cookie value

// The bounds a client works with; tests lower them.
struct TIdLimits {
    size_t MaxLineLength = kMaxLineLength;
    size_t MaxHeaderBlockBytes = kMaxHeaderBlockBytes;
    int MaxInterimReplies = kMaxInterimReplies;
    int MaxHeaderLines = kMaxHeaderLines;
    size_t MaxReplyBody = kMaxReplyBody;
    size_t MaxCookies = kMaxCookies;
    size_t MaxCookieBytes = kMaxCookieBytes;
};
