#pragma once
// What a caught failure comes to: the one reading of an exception for every
// place that tells one (the window's Send and error boxes, the start-up
// box, tessavo-post).

#include <exception>
#include <string>

#include "platform/streams/Message.h"

#define FAILURE_FORMATS(F)                 \
    F(kOutOfMemory, "Out of memory")      \
    F(kUnknownFailure, "Unknown error")
TESSAVO_FORMAT_LIST(kFailureFormats, FAILURE_FORMATS)

enum class TFailureKind {
    Aborted,      // EAbort: ends what runs without a word to the user
    OutOfMemory,  // std::bad_alloc
    Raised,       // an Exception or another standard exception
    Unknown,      // anything else thrown
};

struct TFailure {
    TFailureKind Kind = TFailureKind::Unknown;
    // What to tell: an Exception's words, "Out of memory", a standard
    // exception's what(), or "Unknown error".
    TMessage Words;
    // An Exception's ClassName(), a standard exception's type
    // ("std::bad_alloc"), else "Exception".
    std::string ClassName = "Exception";
    // An Exception's Message() or a standard exception's what(); else empty.
    std::string What;
    // Where an Exception was raised; null for the rest.
    const void* RaiseAddress = nullptr;
};

// The failure held; null reads as Unknown.
TFailure FailureOf(std::exception_ptr failure);
