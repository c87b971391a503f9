#pragma once
// The reply bytes kept for saving (Ctrl+S): always the reply as it was
// received, whatever the user did to the pane since.

#include <memory>

#include "SysUtils.h"

class TKeptReply {
public:
    TKeptReply() = default;
    // A body that came plain: kept as it is.
    static TKeptReply Plain(ByteString body);
    // A body that came compressed: kept compressed, inflated again to save.
    static TKeptReply Compressed(ByteString body);

    bool Empty() const noexcept { return !FBody; }
    bool IsCompressed() const noexcept { return FCompressed; }
    // Bytes held (compressed ones counted as such).
    size_t HeldBytes() const noexcept { return FBody ? FBody->size() : 0; }
    // The bytes held, shared (the history writes them without a copy).
    std::shared_ptr<const ByteString> Shared() const noexcept { return FBody; }
    // The reply text as received; raises where inflating fails.
    ByteString Bytes() const;

private:
    std::shared_ptr<const ByteString> FBody;
    bool FCompressed = false;
};
