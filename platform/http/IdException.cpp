/*
 * Turns POSIX errno values into the socket exceptions the client raises. A fixed table gives a
 * code and text for a few connection errors, and any other errno keeps its own number with
 * strerror's text. RaiseSocketError and RaiseHostNotFound are where the throwing happens.
 */
#include "platform/http/IdException.h"

#include <cerrno>
#include <cstring>

// The message joins code and text with CR LF; for example, ECONNREFUSED gives "Socket Error #
// 10061\r\nConnection refused.", and LastError returns the bare code.
EIdSocketError::EIdSocketError(int code, const std::string& text)
    : EIdException("Socket Error # " + std::to_string(code) + "\r\n" + text), FCode(code) {}

namespace {
struct TMapped {
    int posix;
    int code;
    const char* text;
};
// Two errno values may share a code and text, as ECONNABORTED and EPIPE do here; both lookups stop
// at the first match.
const TMapped kMapped[] = {
    {ECONNREFUSED, 10061, "Connection refused."},
    {ETIMEDOUT, 10060, "Connection timed out."},
    {ECONNRESET, 10054, "Connection reset by peer."},
    {EHOSTUNREACH, 10065, "No route to host."},
    {ENETUNREACH, 10051, "Network is unreachable."},
    {ECONNABORTED, 10053, "Software caused connection abort."},
    {EPIPE, 10053, "Software caused connection abort."},
};
}  // namespace

int SocketErrorCode(int posixErrno) noexcept {
    for (const TMapped& m : kMapped)
        if (m.posix == posixErrno) return m.code;
    return posixErrno;
}

std::string SocketErrorText(int posixErrno) {
    for (const TMapped& m : kMapped)
        if (m.posix == posixErrno) return m.text;
    return std::strerror(posixErrno);
}

void RaiseSocketError(int posixErrno) {
    throw EIdSocketError(SocketErrorCode(posixErrno), SocketErrorText(posixErrno));
}

void RaiseHostNotFound() { throw EIdSocketError(kHostNotFound, "Host not found."); }
