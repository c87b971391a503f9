#pragma once
// The one line:column count: where a byte offset stands in a text, for a
// parser's error and a node of a query's result alike.

#include <cstddef>
#include <cstdint>

#include "platform/text/TextEncoding.h"

// Line and column (both from 1) of byte offsets in a text: CR LF, a lone CR
// and a lone LF each end a line, and an offset on the LF of a CR LF is still
// on the CR's line; in UTF-8 a column counts characters (bytes that do not
// continue one), else bytes. An offset past the end counts as the end.
// Asked in rising order it reads the text once; an offset before the last
// one starts over.
class TLineCursor {
public:
    TLineCursor(const char* data, size_t size, TTextEncoding encoding) noexcept
        : FData(data), FSize(size), FEncoding(encoding) {}
    void Locate(uint64_t offset, uint64_t& line, uint64_t& column) noexcept;

private:
    const char* FData;
    size_t FSize;
    TTextEncoding FEncoding;
    uint64_t FAt = 0;         // counted up to here
    uint64_t FLine = 1;       // the line FAt is on
    uint64_t FLineStart = 0;  // where that line begins
};

// One offset, as TLineCursor counts it.
void LineAndColumn(const char* data, size_t size, uint64_t offset, TTextEncoding encoding, uint64_t& line,
                   uint64_t& column) noexcept;
