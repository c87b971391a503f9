#include "zlibhigh/ZlibHigh.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

namespace {

constexpr int32_t kInPiece = 65536;

// Window bits under which inflateInit2 reads each container.
constexpr int32_t HeaderWindowBits[3] = {15, 31, -15};

// Peeks at the bytes after the deflate data and compares them with the
// checksum (and, for gzip, the length) of the output. Only a complete trailer
// is judged: input that ends right after the deflate data, or a few bytes
// short of a whole trailer, is accepted unverified, as trailing bytes of any
// kind have always been. A source read in pieces is read ahead and put back;
// when it cannot be put back the trailer is not judged.
bool TrailerMatches(TDecompressWork& work, const z_stream& strm, TZStreamType type) {
    if (!work.Check) return true;
    const bool adler = type == zsZLib;
    const uInt need = adler ? 4 : 8;
    unsigned char trailer[8];
    uInt have = std::min(strm.avail_in, need);
    if (have > 0) std::memcpy(trailer, strm.next_in, have);
    if (have < need && !work.DirectInput) {
        const int64_t before = work.Source.Position();
        int32_t extra = 0;
        while (have < need) {
            int32_t n = work.Source.Read(trailer + have, static_cast<int32_t>(need - have));
            if (n <= 0) break;
            n = std::min<int32_t>(n, static_cast<int32_t>(need - have));
            have += static_cast<uInt>(n);
            extra += n;
        }
        if (extra > 0 && work.Source.Seek(-extra, soCurrent) != before) return true;
    }
    if (have < need) return true;

    bool ok;
    if (adler) {
        const uLong stored = (uLong(trailer[0]) << 24) | (uLong(trailer[1]) << 16) |
                             (uLong(trailer[2]) << 8) | uLong(trailer[3]);
        ok = stored == (work.Checksum & 0xFFFFFFFFUL);
    } else {
        const uLong crc = uLong(trailer[0]) | (uLong(trailer[1]) << 8) |
                          (uLong(trailer[2]) << 16) | (uLong(trailer[3]) << 24);
        const uint32_t isize = uint32_t(trailer[4]) | (uint32_t(trailer[5]) << 8) |
                               (uint32_t(trailer[6]) << 16) | (uint32_t(trailer[7]) << 24);
        ok = crc == (work.Checksum & 0xFFFFFFFFUL) &&
             isize == static_cast<uint32_t>(work.OutCount);
    }
    return ok;
}

// Ends the inflateBack state when a stream operation raises after the decode.
class TBackEndGuard {
public:
    explicit TBackEndGuard(z_stream& strm) noexcept : FStrm(&strm) {}
    ~TBackEndGuard() {
        if (FStrm) inflateBackEnd(FStrm);
    }
    TBackEndGuard(const TBackEndGuard&) = delete;
    TBackEndGuard& operator=(const TBackEndGuard&) = delete;
    void Release() noexcept { FStrm = nullptr; }

private:
    z_stream* FStrm;
};

// zlib's memory: its own default would do as well, but through these a
// build that counts the program's allocations sees zlib's too.
// Set when the heap refused zlib, so the Z_MEM_ERROR that follows is told
// as the heap running out; a Z_MEM_ERROR handed in otherwise stays "error -4".
thread_local bool tHeapRefusedZlib = false;

voidpf ZAlloc(voidpf, uInt items, uInt size) noexcept {
    void* p = size != 0 && items > SIZE_MAX / size ? nullptr : std::malloc(static_cast<size_t>(items) * size);
    if (p == nullptr) tHeapRefusedZlib = true;
    return p;
}

void ZFree(voidpf, voidpf address) noexcept { std::free(address); }

[[noreturn]] void RethrowFailure(std::unique_ptr<TDecompressWork>& work) {
    std::exception_ptr failure = std::move(work->Failure);
    work.reset();
    std::rethrow_exception(failure);
}

}  // namespace

void UseOwnAllocator(z_stream& strm) noexcept {
    tHeapRefusedZlib = false;  // each stream starts clean
    strm.zalloc = ZAlloc;
    strm.zfree = ZFree;
    strm.opaque = Z_NULL;
}

int32_t CheckZResult(int32_t code) {
    // An allocation zlib could not make is the heap running out, as anywhere else.
    if (code == Z_MEM_ERROR && std::exchange(tHeapRefusedZlib, false)) throw std::bad_alloc();
    if (code < 0) throw EDecompressionError("error " + std::to_string(code));
    return code;
}

const uint8_t* GetStreamMemory(TStream& stream) {
    const uint8_t* memory = nullptr;
    int64_t size = 0;
    if (auto* ms = dynamic_cast<TCustomMemoryStream*>(&stream)) {
        memory = static_cast<const TCustomMemoryStream*>(ms)->Memory();
        size = ms->Size();
    } else if (auto* ss = dynamic_cast<TStringStream*>(&stream)) {
        const ByteString& data = ss->DataString();
        if (!data.empty()) memory = reinterpret_cast<const uint8_t*>(data.data());
        size = static_cast<int64_t>(data.size());
    }
    if (!memory) return nullptr;
    // A position past the end is taken as the end: nothing left to read.
    const int64_t pos = stream.Position();
    return memory + std::min(std::max<int64_t>(pos, 0), size);
}

bool TryStreamHeader(z_stream& strm, gz_header* header, Bytef* savedNextIn, uInt savedAvailIn,
                     TZStreamType type) {
    CheckZResult(inflateInit2(&strm, HeaderWindowBits[type]));
    if (type == zsGZip && header) {
        const int r = inflateGetHeader(&strm, header);
        if (r < 0) inflateEnd(&strm);
        CheckZResult(r);
    }
    // The result only decides the attempt; a failure here is no error.
    const int r = inflate(&strm, Z_BLOCK);
    CheckZResult(inflateEnd(&strm));
    if (r == Z_OK) return true;
    strm.next_in = savedNextIn;
    strm.avail_in = savedAvailIn;
    return false;
}

TZStreamType SkipStreamHeader(z_stream& strm, gz_header* header, bool* complete) {
    // inflate refuses a null output pointer even with no room; no attempt writes.
    if (!strm.next_out) strm.next_out = strm.next_in;
    Bytef* const savedNextIn = strm.next_in;
    const uInt savedAvailIn = strm.avail_in;
    TZStreamType type = zsRaw;
    if (TryStreamHeader(strm, header, savedNextIn, savedAvailIn, zsZLib))
        type = zsZLib;
    else if (TryStreamHeader(strm, header, savedNextIn, savedAvailIn, zsGZip))
        type = zsGZip;
    // Bit 128 of data_type, left by the matching attempt's inflate: it stopped
    // right after a whole header, before the first block.
    if (complete) *complete = type != zsRaw && (strm.data_type & 128) != 0;
    return type;
}

unsigned ReadCompressed(void* desc, unsigned char** input) noexcept {
    auto& work = *static_cast<TDecompressWork*>(desc);
    if (work.Failure) return 0;
    try {
        if (work.DirectInput) {
            *input = const_cast<unsigned char*>(work.DirectInput);
            int64_t n = work.Source.Size() - work.Source.Position();
            if (n <= 0) {
                work.InputEnded = true;
                return 0;
            }
            n = std::min<int64_t>(n, UINT_MAX);
            work.Source.Seek(n, soCurrent);
            return static_cast<unsigned>(n);
        }
        *input = work.InBuffer;
        const int32_t n = work.Source.Read(work.InBuffer, kInPiece);
        if (n <= 0) {
            work.InputEnded = true;
            return 0;
        }
        return static_cast<unsigned>(std::min(n, kInPiece));
    } catch (...) {
        // zlib's frames must not be unwound; DecompressStream raises it again.
        work.Failure = std::current_exception();
        return 0;
    }
}

int WriteDecompressed(void* desc, unsigned char* data, unsigned count) noexcept {
    auto& work = *static_cast<TDecompressWork*>(desc);
    if (work.Failure) return -1;
    // zlib (since 1.2.12) also hands over the window in progress when the
    // decode fails: after the end of the input, or after a data error, which
    // sets msg. That window is held back, so that a failed call leaves only
    // whole windows in the destination.
    if (work.InputEnded || (work.Strm && work.Strm->msg)) return 0;
    try {
        if (work.Check) work.Checksum = work.Check(work.Checksum, data, count);
        work.OutCount += count;
        const int32_t asked = static_cast<int32_t>(count);
        return work.Dest.Write(data, asked) - asked;
    } catch (...) {
        work.Failure = std::current_exception();
        return -1;
    }
}

const char* StreamTypeName(TZStreamType type) noexcept {
    switch (type) {
    case zsZLib:
        return "zlib";
    case zsGZip:
        return "gzip";
    default:
        return "raw";
    }
}

void DecompressStream(TStream& source, TStream& dest, TZStreamType* container) {
    z_stream strm;
    std::memset(&strm, 0, sizeof strm);
    UseOwnAllocator(strm);
    std::unique_ptr<TDecompressWork> work(new TDecompressWork(source, dest, GetStreamMemory(source)));

    strm.avail_in = ReadCompressed(work.get(), &strm.next_in);
    if (work->Failure) RethrowFailure(work);

    strm.next_out = work->Window;
    strm.avail_out = 0;
    bool headerComplete = false;
    const TZStreamType type = SkipStreamHeader(strm, nullptr, &headerComplete);
    if (container) *container = type;
    strm.next_out = nullptr;
    strm.avail_out = 0;
    // A trailer is judged only after a whole zlib or gzip header: a header cut
    // short by a small first piece may just as well be raw data.
    if (headerComplete) {
        work->Check = type == zsZLib ? adler32 : crc32;
        work->Checksum = work->Check(0L, Z_NULL, 0);
    }

    work->Strm = &strm;
    CheckZResult(inflateBackInit(&strm, 15, work->Window));
    int rc = inflateBack(&strm, ReadCompressed, work.get(), WriteDecompressed, work.get());
    if (work->Failure) {
        inflateBackEnd(&strm);
        RethrowFailure(work);
    }
    // The state is ended before the result is checked, so a failed decode
    // raises once instead of raising again from a handler.
    if (rc >= 0) {
        TBackEndGuard guard(strm);
        if (!TrailerMatches(*work, strm, type)) {
            rc = Z_DATA_ERROR;
        } else {
            // Step back over the input inflateBack did not use.
            source.Seek(-static_cast<int64_t>(strm.avail_in), soCurrent);
        }
        guard.Release();
    }
    const int end = inflateBackEnd(&strm);
    CheckZResult(rc);  // the first failure is the one reported
    CheckZResult(end);
}
