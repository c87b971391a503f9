#pragma once
// Inflates one zlib, gzip or raw deflate stream from one byte stream into another.

#include "Classes.h"
#include "SysUtils.h"

class EZlibError : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "EZlibError"; }
};

class EDecompressionError : public EZlibError {
public:
    using EZlibError::EZlibError;
    const char* ClassName() const noexcept override { return "EDecompressionError"; }
};

// Inflates the data at source's position into dest from its position on.
void DecompressStream(TStream& source, TStream& dest);
