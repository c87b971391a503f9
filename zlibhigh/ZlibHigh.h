#pragma once
// Inflates one zlib, gzip or raw deflate stream from one byte stream into another.

#include <zlib.h>

#include <cstdint>
#include <exception>

#include "platform/streams/Classes.h"
#include "platform/streams/SysUtils.h"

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

// What the header probe found.
enum TZStreamType { zsZLib = 0, zsGZip = 1, zsRaw = 2 };

// The work block of one DecompressStream call; both zlib callbacks get it as
// their descriptor. One heap allocation holds both buffers; they are not
// cleared.
struct TDecompressWork {
    TDecompressWork(TStream& source, TStream& dest, const uint8_t* directInput) noexcept
        : Source(source), Dest(dest), DirectInput(directInput) {}

    TStream& Source;
    TStream& Dest;
    const uint8_t* DirectInput;  // source bytes read in place, or null
    uint8_t InBuffer[65536];     // one piece of a source read in pieces
    uint8_t Window[32768];       // inflateBack's window, also the output staging area

    std::exception_ptr Failure;  // raised by a stream inside a callback
    const z_stream* Strm = nullptr;  // the record inflateBack works on
    bool InputEnded = false;     // ReadCompressed has reported the end of the input
    uLong (*Check)(uLong, const Bytef*, uInt) = nullptr;  // adler32 or crc32 over the output, or none
    uLong Checksum = 0;          // of the output so far
    uint64_t OutCount = 0;       // bytes of output so far
};

// Gives a stream the program's own zlib allocator: the C heap, through
// functions of ours, so a build counting the program's allocations sees
// zlib's too. Set before the stream's init.
void UseOwnAllocator(z_stream& strm) noexcept;

// Returns code when it is 0 or above, else raises EDecompressionError
// "error <code>"; a Z_MEM_ERROR that follows the heap refusing zlib's
// allocation raises std::bad_alloc instead, as any exhausted heap does.
int32_t CheckZResult(int32_t code);

// The stream's bytes from its position on when they can be read in place, else null.
const uint8_t* GetStreamMemory(TStream& stream);

// One attempt of the header probe, a step of SkipStreamHeader: on a miss,
// strm's input goes back to the probe's saved position.
bool TryStreamHeader(z_stream& strm, gz_header* header, Bytef* savedNextIn, uInt savedAvailIn,
                     TZStreamType type);

// Consumes a zlib or gzip header from strm's input; leaves raw deflate untouched.
// complete, when given, tells whether a whole header was consumed.
TZStreamType SkipStreamHeader(z_stream& strm, gz_header* header, bool* complete = nullptr);

// inflateBack's input and output functions; work is a TDecompressWork.
unsigned ReadCompressed(void* work, unsigned char** input) noexcept;
int WriteDecompressed(void* work, unsigned char* data, unsigned count) noexcept;

// Inflates the data at source's position into dest from its position on.
// container, when given, receives what the header probe found, as soon as
// it has found it (also when the inflating then fails).
void DecompressStream(TStream& source, TStream& dest, TZStreamType* container = nullptr);

// "zlib", "gzip" or "raw".
const char* StreamTypeName(TZStreamType type) noexcept;
