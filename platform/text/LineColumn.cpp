/*
 * Locate moves a cursor forward from FAt to the asked offset. It adds the line breaks passed to
 * FLine and sets FLineStart to just after the last one. The column is then counted from
 * FLineStart: in bytes for Latin5, and in bytes that are not UTF-8 continuations otherwise.
 * LineAndColumn builds a new cursor for each call, so it always counts from the start.
 */
#include "platform/text/LineColumn.h"

#include <algorithm>

void TLineCursor::Locate(uint64_t offset, uint64_t& line, uint64_t& column) noexcept {
    if (offset > FSize) offset = FSize;
    if (offset < FAt) FAt = 0, FLine = 1, FLineStart = 0;
    const uint64_t from = FAt;
    // An offset on the LF of a CR LF is still on the CR's line: that CR is
    // counted with the LF, later.
    uint64_t to = offset;
    if (to > from && FData[to - 1] == '\r' && to < FSize && FData[to] == '\n') --to;
    if (from < to) {
        const char* b = FData + from;
        const char* e = FData + to;
        const uint64_t lf = static_cast<uint64_t>(std::count(b, e, '\n'));
        const uint64_t cr = static_cast<uint64_t>(std::count(b, e, '\r'));
        uint64_t breaks = lf + cr;
        // CR and LF are first counted apart. Each CR directly followed by LF in the range then
        // takes one back: "a\r\nb\rc" gives 2 + 1 = 3, less 1, so 2 breaks.
        if (cr > 0) {
            // CR LF is one break.
            for (const char* p = b; p + 1 < e; ++p)
                if (p[0] == '\r' && p[1] == '\n') --breaks;
        }
        FLine += breaks;
        if (breaks > 0) {
            // Walks back from the range's end to just past the last CR or LF, which is where the
            // current line begins.
            const char* p = e;
            while (p > b && p[-1] != '\n' && p[-1] != '\r') --p;
            FLineStart = static_cast<uint64_t>(p - FData);
        }
        FAt = to;
    }
    line = FLine;
    if (FEncoding == TTextEncoding::Latin5) {
        column = offset - FLineStart + 1;
        return;
    }
    column = 1;
    // For example, "ğx" with offset on x: 0xC4 counts and 0x9F continues it, so x gets column 2.
    for (uint64_t i = FLineStart; i < offset; ++i)
        if ((static_cast<unsigned char>(FData[i]) & 0xC0) != 0x80) ++column;
}

void LineAndColumn(const char* data, size_t size, uint64_t offset, TTextEncoding encoding, uint64_t& line,
                   uint64_t& column) noexcept {
    TLineCursor(data, size, encoding).Locate(offset, line, column);
}
