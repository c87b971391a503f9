#pragma once
// Byte streams: the stream type the decoder and the exchange work with.

#include <cstdint>
#include <string>

#include "platform/streams/SysUtils.h"

// Asks for transparent huge pages for a large block before its first byte
// is written: fresh memory is slow to touch one 4 KiB page at a time.
void AdviseHugePages(void* data, size_t size) noexcept;

enum TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class TStream {
public:
    virtual ~TStream();

    // Reads up to count bytes; returns how many were read (0 at the end).
    virtual int32_t Read(void* buffer, int32_t count) = 0;
    // Writes up to count bytes; returns how many were taken.
    virtual int32_t Write(const void* buffer, int32_t count) = 0;
    // Moves the position; returns the new one. A position may lie past the
    // end, but no read ever goes outside the stream's bytes.
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

    virtual int64_t Size();
    virtual void SetSize(int64_t newSize);
    int64_t Position() { return Seek(0, soCurrent); }
    void SetPosition(int64_t pos) { Seek(pos, soBeginning); }

    // Raise EStreamError when fewer bytes than asked are moved.
    void ReadBuffer(void* buffer, int32_t count);
    void WriteBuffer(const void* buffer, int32_t count);
};

// A stream over one block of memory; its bytes can be read in place.
class TCustomMemoryStream : public TStream {
public:
    int32_t Read(void* buffer, int32_t count) override;
    // Fixed memory takes no writes: raises EStreamError.
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return FSize; }

    // The block, or null when there is none.
    const uint8_t* Memory() const noexcept { return FMemory; }

protected:
    void SetPointer(uint8_t* memory, int64_t size) noexcept {
        FMemory = memory;
        FSize = size;
    }
    uint8_t* FMemory = nullptr;
    int64_t FSize = 0;
    int64_t FPosition = 0;
};

// A growing memory stream.
class TMemoryStream : public TCustomMemoryStream {
public:
    TMemoryStream() = default;
    ~TMemoryStream() override;
    TMemoryStream(const TMemoryStream&) = delete;
    TMemoryStream& operator=(const TMemoryStream&) = delete;

    int32_t Write(const void* buffer, int32_t count) override;
    void SetSize(int64_t newSize) override;
    void Clear();
    uint8_t* Memory() noexcept { return FMemory; }

private:
    void SetCapacity(int64_t capacity);
    int64_t FCapacity = 0;
};

// A stream over a byte string that may hold any byte, NUL included; its
// bytes can be read in place.
class TStringStream : public TStream {
public:
    TStringStream() = default;
    explicit TStringStream(ByteString data) : FData(std::move(data)) {}

    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return static_cast<int64_t>(FData.size()); }
    void SetSize(int64_t newSize) override;

    const ByteString& DataString() const noexcept { return FData; }
    // Hands the bytes over without a copy; the stream is empty afterwards.
    ByteString TakeDataString() noexcept;

    // Makes room for capacity bytes without changing Size.
    void Reserve(int64_t capacity);

    // Upper bound on Size: a Write past it raises EStreamError with this
    // message instead of growing. Negative: no bound.
    void SetLimit(int64_t maxSize, std::string message);

private:
    ByteString FData;
    int64_t FPosition = 0;
    int64_t FLimit = -1;
    std::string FLimitMessage;
};
