#pragma once
// The one deflate the project writes: the history's stored bodies and the
// kept copy of a large plain reply. zlib's fastest level (replies are large
// and XML packs well); zlib, gzip or raw deflate data.

#include <cstdint>
#include <memory>

#include "platform/streams/SysUtils.h"

// Deflate in pieces. The output grows a piece at a time, so no page of room
// is touched before the data fills it; Expect reserves address space for it
// up front, so it never grows by copies either. Raises std::bad_alloc when
// zlib cannot have its memory, EStreamError when zlib fails otherwise.
class TDeflater {
public:
    enum TForm { Zlib, Gzip, Raw };
    explicit TDeflater(TForm form = Zlib);
    ~TDeflater();
    TDeflater(const TDeflater&) = delete;
    TDeflater& operator=(const TDeflater&) = delete;
    // About how much will be written.
    void Expect(uint64_t size);
    void Write(const char* data, size_t size);
    // The data; nothing may be written after it, and a second Finish gives
    // nothing.
    ByteString Finish();

private:
    struct TImpl;
    std::unique_ptr<TImpl> F;
};

// The deflated data of bytes, in one go.
ByteString DeflateBytes(const char* data, size_t size, TDeflater::TForm form = TDeflater::Zlib);
inline ByteString DeflateBytes(const ByteString& bytes, TDeflater::TForm form = TDeflater::Zlib) {
    return DeflateBytes(bytes.data(), bytes.size(), form);
}
