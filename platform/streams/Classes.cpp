/*
 * Byte streams held in memory. TStream works out Size through seeks, and its Buffer calls raise on
 * a short transfer. TCustomMemoryStream reads a block it is given, TMemoryStream grows a malloc'd
 * block, and TStringStream grows a ByteString up to an optional limit. A position may sit past the
 * end: reads there return 0, and the next write fills the gap with zero bytes.
 */
#include "platform/streams/Classes.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>

namespace {

int64_t SeekTarget(int64_t offset, TSeekOrigin origin, int64_t position, int64_t size) {
    // Example: offset -10 from soCurrent at position 4 gives -6, clamped to 0; offset 5 from soEnd
    // of a 10-byte stream gives 15, past the end.
    int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? position : size;
    int64_t target = base + offset;
    return target < 0 ? 0 : target;  // never before the first byte
}

int32_t Available(int64_t position, int64_t size, int32_t count) {
    // Example: position 8, size 10 and count 5 give 2; a position at or past the end, or a count
    // of zero or less, gives 0.
    if (count <= 0 || position >= size) return 0;
    return static_cast<int32_t>(std::min<int64_t>(count, size - position));
}

}  // namespace

void AdviseHugePages(void* data, size_t size) noexcept {
    constexpr uintptr_t kHuge = 2u << 20;
    if (size < kHuge) return;
    // Begin is rounded up and end down to 2 MiB bounds, so only whole huge pages inside the block
    // are advised: a 4 MiB block at 0x100000 gives 0x200000 to 0x400000.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kHuge - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

TStream::~TStream() = default;

int64_t TStream::Size() {
    int64_t pos = Seek(0, soCurrent);
    int64_t size = Seek(0, soEnd);
    Seek(pos, soBeginning);
    return size;
}

void TStream::SetSize(int64_t) { throw EStreamError("Stream size cannot be changed"); }

void TStream::ReadBuffer(void* buffer, int32_t count) {
    // A zero count passes without calling Read.
    if (count != 0 && Read(buffer, count) != count) throw EStreamError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int32_t count) {
    if (count != 0 && Write(buffer, count) != count) throw EStreamError("Stream write error");
}

int32_t TCustomMemoryStream::Read(void* buffer, int32_t count) {
    int32_t n = Available(FPosition, FSize, count);
    if (n > 0) {
        std::memcpy(buffer, FMemory + FPosition, static_cast<size_t>(n));
        FPosition += n;
    }
    return n;
}

int32_t TCustomMemoryStream::Write(const void*, int32_t) {
    throw EStreamError("Stream write error");
}

int64_t TCustomMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    FPosition = SeekTarget(offset, origin, FPosition, FSize);
    return FPosition;
}

TMemoryStream::~TMemoryStream() { std::free(FMemory); }

void TMemoryStream::SetCapacity(int64_t capacity) {
    if (capacity == FCapacity) return;
    if (capacity == 0) {
        std::free(FMemory);
        FMemory = nullptr;
    } else {
        // When realloc fails it leaves the old block, so the stream keeps its bytes when bad_alloc
        // is raised.
        void* p = std::realloc(FMemory, static_cast<size_t>(capacity));
        if (!p) throw std::bad_alloc();
        FMemory = static_cast<uint8_t*>(p);
    }
    FCapacity = capacity;
}

void TMemoryStream::SetSize(int64_t newSize) {
    if (newSize < 0) newSize = 0;
    // Growing sets the capacity to exactly newSize; shrinking keeps the block, and a position past
    // the new end is pulled back to it.
    if (newSize > FCapacity) SetCapacity(newSize);
    FSize = newSize;
    if (FPosition > FSize) FPosition = FSize;
}

void TMemoryStream::Clear() {
    SetCapacity(0);
    FSize = 0;
    FPosition = 0;
}

int32_t TMemoryStream::Write(const void* buffer, int32_t count) {
    if (count <= 0) return 0;
    int64_t end = FPosition + count;
    // Each growth is at least half again: capacity 100 and a write ending at 120 give 150, so a
    // run of small writes reallocates rarely.
    if (end > FCapacity) SetCapacity(std::max<int64_t>(end, FCapacity + FCapacity / 2));
    // The gap left by a seek past the end is zeroed, so it reads as zero bytes rather than
    // leftover memory.
    if (FPosition > FSize) std::memset(FMemory + FSize, 0, static_cast<size_t>(FPosition - FSize));
    std::memcpy(FMemory + FPosition, buffer, static_cast<size_t>(count));
    FPosition = end;
    if (end > FSize) FSize = end;
    return count;
}

int32_t TStringStream::Read(void* buffer, int32_t count) {
    int32_t n = Available(FPosition, Size(), count);
    if (n > 0) {
        std::memcpy(buffer, FData.data() + FPosition, static_cast<size_t>(n));
        FPosition += n;
    }
    return n;
}

int32_t TStringStream::Write(const void* buffer, int32_t count) {
    if (count <= 0) return 0;
    int64_t end = FPosition + count;
    // The limit is checked before any growth, so a refused write leaves the bytes and the position
    // as they were.
    if (FLimit >= 0 && end > FLimit) throw EStreamError(FLimitMessage);
    if (static_cast<size_t>(end) > FData.capacity()) {
        // Doubling is capped at the limit: capacity 64 and a write ending at 100 give room 128, or
        // 120 under a limit of 120.
        size_t room = std::max(static_cast<size_t>(end), FData.capacity() * 2);
        if (FLimit >= 0) room = std::min(room, static_cast<size_t>(FLimit));
        Reserve(static_cast<int64_t>(room));
    }
    if (FPosition == Size()) {
        FData.append(static_cast<const char*>(buffer), static_cast<size_t>(count));
    } else {
        // When the write ends past the end, resize zero-fills any gap before the copy overwrites
        // its part.
        if (end > Size()) FData.resize(static_cast<size_t>(end));
        std::memcpy(&FData[static_cast<size_t>(FPosition)], buffer, static_cast<size_t>(count));
    }
    FPosition = end;
    return count;
}

void TStringStream::Reserve(int64_t capacity) {
    if (capacity <= 0 || static_cast<size_t>(capacity) <= FData.capacity()) return;
    // A new block, advised before the old bytes are copied into it.
    ByteString grown;
    grown.reserve(static_cast<size_t>(capacity));
    AdviseHugePages(&grown[0], grown.capacity());
    grown.append(FData);
    FData.swap(grown);
}

int64_t TStringStream::Seek(int64_t offset, TSeekOrigin origin) {
    FPosition = SeekTarget(offset, origin, FPosition, Size());
    return FPosition;
}

void TStringStream::SetSize(int64_t newSize) {
    if (newSize < 0) newSize = 0;
    if (FLimit >= 0 && newSize > FLimit) throw EStreamError(FLimitMessage);
    FData.resize(static_cast<size_t>(newSize));
    if (FPosition > newSize) FPosition = newSize;
}

ByteString TStringStream::TakeDataString() noexcept {
    ByteString out = std::move(FData);
    // A moved-from string is valid but unspecified, so it is cleared to leave the stream empty.
    FData.clear();
    FPosition = 0;
    return out;
}

void TStringStream::SetLimit(int64_t maxSize, std::string message) {
    FLimit = maxSize;
    FLimitMessage = std::move(message);
}
