#pragma once
// The reply's own encoding, as its XML declaration names it, and the
// conversions between it and the UTF-8 that queries and check files are
// written in. Declared UTF-8 (or nothing declared) is UTF-8; any other
// single-byte declaration is read through the ISO-8859-9 table, as the
// reply pane shows it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class TReplyEncoding { Utf8, Latin5 };

TReplyEncoding ReplyEncoding(const char* data, size_t size);
inline TReplyEncoding ReplyEncoding(const std::string& s) { return ReplyEncoding(s.data(), s.size()); }

// UTF-8 text in the reply's encoding. A character ISO-8859-9 lacks becomes
// U+0001, which no XML text holds, so it can never match.
std::string ToReplyEncoding(const std::string& utf8, TReplyEncoding encoding);
// Bytes in the reply's encoding as UTF-8 (UTF-8 passes as it is).
std::string ReplyTextToUtf8(const std::string& bytes, TReplyEncoding encoding);

bool IsValidUtf8(const std::string& s);

// At most maxChars characters of UTF-8 text, "..." appended when cut; never
// cuts inside a character.
std::string ShortenUtf8(const std::string& utf8, size_t maxChars);

// Line and column (both from 1) of byte offsets in a text: CR LF, a lone CR
// and a lone LF each end a line; in UTF-8 a column counts characters. Asked
// in rising order it reads the text once; an offset before the last one
// starts over.
class TLineCursor {
public:
    TLineCursor(const char* data, size_t size, TReplyEncoding encoding)
        : FData(data), FSize(size), FEncoding(encoding) {}
    void Locate(uint64_t offset, uint64_t& line, uint64_t& column);

private:
    const char* FData;
    size_t FSize;
    TReplyEncoding FEncoding;
    uint64_t FAt = 0;         // counted up to here
    uint64_t FLine = 1;       // the line FAt is on
    uint64_t FLineStart = 0;  // where that line begins
};
