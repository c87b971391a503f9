#pragma once
// The general exception class every failure of the program derives from.

#include <exception>
#include <string>

#include "platform/streams/Message.h"

// A counted sequence of 8-bit characters; any byte value, NUL included.
using ByteString = std::string;

class Exception : public std::exception {
public:
    explicit Exception(std::string message);
    // A message of the program's own: Message() is its English, and the
    // window words it from Words().
    explicit Exception(TMessage words);
    ~Exception() override;

    const std::string& Message() const noexcept { return FMessage; }
    // The message as made: its format and arguments, or the text as it is.
    TMessage Words() const { return FWords.Empty() ? TMessage::Verbatim(FMessage) : FWords; }
    const char* what() const noexcept override { return FMessage.c_str(); }
    virtual const char* ClassName() const noexcept { return "Exception"; }

    // Address of the code that raised this exception (the caller of the
    // constructor), or null when it could not be recorded.
    const void* RaiseAddress() const noexcept { return FAddress; }

private:
    std::string FMessage;
    TMessage FWords;  // empty when made from a text
    const void* FAddress;
};

// A silent exception: it ends what is running without any message to the user.
class EAbort : public Exception {
public:
    explicit EAbort(std::string message = "Operation aborted") : Exception(std::move(message)) {}
    const char* ClassName() const noexcept override { return "EAbort"; }
};

class EStreamError : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "EStreamError"; }
};

// Removes every leading and trailing byte of value 0x20 or less (space, TAB,
// CR, LF, NUL and the other control bytes); bytes of 0x80 and above stay.
ByteString TrimBlanks(const ByteString& s);

// & < > " ' as XML references: fit for element text and attribute values.
ByteString XmlEscapeText(const ByteString& value);

// Offset of an address from the start of the module holding it, 0 if unknown.
unsigned long ModuleOffset(const void* address) noexcept;
