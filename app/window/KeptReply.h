#pragma once
// The reply bytes kept for saving (Ctrl+S) and for the history: always the
// reply as it was received, whatever the user did to the pane since, held
// once and as cheaply as that allows: a compressed body as it came; a plain
// body that the pane shows byte for byte as the pane's own text until the
// pane is first changed (then copied); any other plain body as a fast zlib
// copy, which the history stores as it is.

#include <cstdint>
#include <memory>

#include "platform/streams/SysUtils.h"

class TMemoDocument;

class TKeptReply {
public:
    TKeptReply() = default;
    // A body kept as it is.
    static TKeptReply Plain(ByteString body);
    // A body that came compressed: kept so, inflated again to save.
    static TKeptReply Compressed(ByteString body);
    // A plain body compressed here (the history's zlib form, at zlib's
    // fastest level), inflated to save.
    static TKeptReply Deflated(const ByteString& body);
    // A plain body equal to the document's text: read from there until
    // Detach, which must come before the document changes.
    static TKeptReply SharedWith(const TMemoDocument& document);

    bool Empty() const noexcept { return !FBody && FShared == nullptr; }
    bool SharesDocument() const noexcept { return FShared != nullptr; }
    // The held bytes are compressed (as they came, or here by Deflated).
    bool HoldsCompressed() const noexcept { return FCompressed; }
    // Copies the shared text, so the document may change.
    void Detach();
    // Bytes held of its own (a compressed body counted as such; a shared
    // text as nothing).
    size_t HeldBytes() const noexcept { return FBody ? FBody->size() : 0; }
    // The bytes held, shared (the history writes them without a copy).
    std::shared_ptr<const ByteString> Shared() const noexcept { return FBody; }
    // Of a body compressed here: its size as received; else 0.
    uint64_t DeflatedFrom() const noexcept { return FDeflatedFrom; }
    // The reply text as received; raises where inflating fails.
    ByteString Bytes() const;

private:
    std::shared_ptr<const ByteString> FBody;
    const TMemoDocument* FShared = nullptr;
    bool FCompressed = false;
    uint64_t FDeflatedFrom = 0;
};
