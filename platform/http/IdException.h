#pragma once
// The failures of the HTTP client and its socket layer.

#include <string>

#include "platform/streams/SysUtils.h"

class EIdException : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "EIdException"; }
};

// "Socket Error # <code>\r\n<text>", with the Windows Sockets code.
class EIdSocketError : public EIdException {
public:
    EIdSocketError(int code, const std::string& text);
    int LastError() const noexcept { return FCode; }
    const char* ClassName() const noexcept override { return "EIdSocketError"; }

private:
    int FCode;
};

class EIdConnClosedGracefully : public EIdException {
public:
    EIdConnClosedGracefully() : EIdException("Connection Closed Gracefully.") {}
    const char* ClassName() const noexcept override { return "EIdConnClosedGracefully"; }
};

class EIdConnectTimeout : public EIdException {
public:
    EIdConnectTimeout() : EIdException("Connect timed out.") {}
    const char* ClassName() const noexcept override { return "EIdConnectTimeout"; }
};

class EIdReadTimeout : public EIdException {
public:
    EIdReadTimeout() : EIdException("Read Timeout") {}
    const char* ClassName() const noexcept override { return "EIdReadTimeout"; }
};

class EIdReadLnMaxLineLengthExceeded : public EIdException {
public:
    EIdReadLnMaxLineLengthExceeded() : EIdException("Max line length exceeded.") {}
    const char* ClassName() const noexcept override { return "EIdReadLnMaxLineLengthExceeded"; }
};

// A reply judged as failed; the message is its status line as it arrived.
class EIdHTTPProtocolException : public EIdException {
public:
    EIdHTTPProtocolException(int code, const std::string& statusLine)
        : EIdException(statusLine), FErrorCode(code) {}
    int ErrorCode() const noexcept { return FErrorCode; }
    const char* ClassName() const noexcept override { return "EIdHTTPProtocolException"; }

private:
    int FErrorCode;
};

// A reply that passes one of the bounds of IdLimits.h.
class EIdReplyLimitExceeded : public EIdException {
public:
    using EIdException::EIdException;
    const char* ClassName() const noexcept override { return "EIdReplyLimitExceeded"; }
};

// An unusable URL or another misuse of the client.
class EIdURIException : public EIdException {
public:
    using EIdException::EIdException;
    const char* ClassName() const noexcept override { return "EIdURIException"; }
};

// The Windows Sockets code and text for a POSIX errno (codes without one
// keep the errno and its strerror text).
int SocketErrorCode(int posixErrno) noexcept;
std::string SocketErrorText(int posixErrno);
constexpr int kHostNotFound = 11001;

[[noreturn]] void RaiseSocketError(int posixErrno);
[[noreturn]] void RaiseHostNotFound();
