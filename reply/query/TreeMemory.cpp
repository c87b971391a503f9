/*
 * Installs pugixml allocation functions before main. They put a 16-byte header in front of every
 * block, recording its size, its kind and, for chunked blocks, the owning chunk. Blocks under 32
 * KiB come from malloc. Blocks over a quarter of a 16 MiB chunk get their own huge-page-aligned
 * mapping. The rest are carved in order from the current chunk, which counts its live blocks and
 * is unmapped or reused once none remain. Every allocation and free updates a running byte total
 * and its peak, which the exported functions report.
 */
#include "reply/query/TreeMemory.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>

#include <pugixml.hpp>

namespace {

constexpr size_t kPageBlock = 32 * 1024;  // the parser's document pages are at least this
constexpr size_t kChunk = 16u << 20;
constexpr size_t kHuge = 2u << 20;
constexpr size_t kHeader = 16;  // keeps the block 16-byte aligned

// The kind is kept in the low four bits of SizeAndKind. Those bits are free because every size is
// a multiple of 16.
enum : size_t { kMalloc = 1, kChunked = 2, kMapped = 3 };

struct Chunk {
    char* Base;
    size_t Size, Used = 0, Live = 0;
};

struct Header {
    Chunk* Owner;
    size_t SizeAndKind;  // size in bytes (a multiple of 16) | kind
};
static_assert(sizeof(Header) == kHeader, "the header keeps the alignment");

std::mutex gLock;
Chunk* gCurrent = nullptr;
std::atomic<uint64_t> gBytes{0}, gPeak{0};

// A mapping of size bytes (a multiple of kHuge) on a huge-page boundary.
char* MapHuge(size_t size) {
    // The mapping asks for kHuge extra bytes, so an aligned run of size bytes always fits inside
    // it. The slack before and after that run is then unmapped.
    void* p = mmap(nullptr, size + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(p);
    // The start is rounded up to the next 2 MiB boundary. For example, 0x7f0000100000 becomes
    // 0x7f0000200000.
    const uintptr_t aligned = (start + kHuge - 1) & ~(uintptr_t{kHuge} - 1);
    if (aligned > start) munmap(p, aligned - start);
    const uintptr_t end = start + size + kHuge;
    if (end > aligned + size) munmap(reinterpret_cast<void*>(aligned + size), end - aligned - size);
    madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
    return reinterpret_cast<char*>(aligned);
}

void Count(int64_t delta) {
    // A negative delta, cast to unsigned, wraps, so adding it subtracts.
    const uint64_t now = gBytes += static_cast<uint64_t>(delta);
    uint64_t peak = gPeak.load();
    // The peak rises only while now exceeds it. A failed exchange reloads peak, and the loop
    // checks again.
    while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {
    }
}

void* Allocate(size_t size) {
    // The block's size plus the header, rounded up to 16. For example, 100 bytes need 116, which
    // rounds to 128.
    const size_t need = (size + kHeader + 15) & ~size_t{15};
    Header* h = nullptr;
    if (need < kPageBlock) {
        h = static_cast<Header*>(std::malloc(need));
        if (!h) return nullptr;
        *h = {nullptr, need | kMalloc};
    } else if (need > kChunk / 4) {
        // The mapping is rounded up to whole huge pages. For example, a 5 MiB need maps 6 MiB, and
        // the header records 6 MiB so munmap frees all of it.
        const size_t mapped = (need + kHuge - 1) & ~(kHuge - 1);
        h = reinterpret_cast<Header*>(MapHuge(mapped));
        if (!h) return nullptr;
        *h = {nullptr, mapped | kMapped};
    } else {
        std::lock_guard<std::mutex> hold(gLock);
        // A chunk that cannot fit the block is replaced, and the space left at its end goes
        // unused.
        if (!gCurrent || gCurrent->Used + need > gCurrent->Size) {
            char* base = MapHuge(kChunk);
            if (!base) return nullptr;
            // The parser is told of a failure by null, never by an exception.
            Chunk* fresh = new (std::nothrow) Chunk{base, kChunk};
            if (!fresh) {
                munmap(base, kChunk);
                return nullptr;
            }
            // The old chunk is unmapped now only if nothing in it is live. Otherwise, since it is
            // no longer gCurrent, the last Deallocate of its blocks unmaps it.
            if (gCurrent && gCurrent->Live == 0) {
                munmap(gCurrent->Base, gCurrent->Size);
                delete gCurrent;
            }
            gCurrent = fresh;
        }
        h = reinterpret_cast<Header*>(gCurrent->Base + gCurrent->Used);
        gCurrent->Used += need;
        ++gCurrent->Live;
        *h = {gCurrent, need | kChunked};
    }
    // The count includes the header and the rounding, matching what Deallocate subtracts.
    Count(static_cast<int64_t>(h->SizeAndKind & ~size_t{15}));
    return reinterpret_cast<char*>(h) + kHeader;
}

void Deallocate(void* block) {
    if (!block) return;
    Header* h = reinterpret_cast<Header*>(static_cast<char*>(block) - kHeader);
    const size_t size = h->SizeAndKind & ~size_t{15};
    const size_t kind = h->SizeAndKind & 15;
    Count(-static_cast<int64_t>(size));
    if (kind == kMalloc) {
        std::free(h);
    } else if (kind == kMapped) {
        munmap(h, size);
    } else {
        std::lock_guard<std::mutex> hold(gLock);
        Chunk* c = h->Owner;
        // Only the freeing of a chunk's last live block releases the chunk.
        if (--c->Live == 0) {
            if (c == gCurrent) {
                c->Used = 0;  // empty again: reused from the start
            } else {
                munmap(c->Base, c->Size);
                delete c;
            }
        }
    }
}

// Before main, so no block the parser holds came from another allocator.
struct TInstall {
    TInstall() { pugi::set_memory_management_functions(Allocate, Deallocate); }
} gInstall;

}  // namespace

uint64_t QueryTreeBytes() { return gBytes.load(); }
uint64_t QueryTreePeakBytes() { return gPeak.load(); }
// The peak restarts from the bytes held now.
void ResetQueryTreePeak() { gPeak = gBytes.load(); }
