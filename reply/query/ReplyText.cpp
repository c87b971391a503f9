#include "reply/query/ReplyText.h"

#include <algorithm>
#include <cstring>

#include "platform/text/Latin5.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool EqualNoCase(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

// The next code point of UTF-8 text; an invalid byte stands for itself
// (read as ISO-8859-9 text saved by mistake).
char32_t NextCodePoint(const unsigned char*& p, const unsigned char* end) {
    const unsigned char c = *p++;
    if (c < 0x80) return c;
    int more = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 ? 1 : -1;
    if (more < 0 || end - p < more) return Latin5ToUnicode(c);
    char32_t cp = c & (0x3Fu >> more);
    for (int i = 0; i < more; ++i) {
        if ((p[i] & 0xC0) != 0x80) return Latin5ToUnicode(c);
        cp = (cp << 6) | (p[i] & 0x3Fu);
    }
    p += more;
    return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

TReplyEncoding ReplyEncoding(const char* data, size_t size) {
    if (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) return TReplyEncoding::Utf8;
    if (size < 6 || std::memcmp(data, "<?xml", 5) != 0 || !IsBlank(data[5])) return TReplyEncoding::Utf8;
    const char* end = static_cast<const char*>(std::memchr(data, '>', std::min<size_t>(size, 512)));
    if (end == nullptr) return TReplyEncoding::Utf8;
    const std::string decl(data, end);
    size_t at = decl.find("encoding");
    if (at == std::string::npos) return TReplyEncoding::Utf8;
    at += 8;
    while (at < decl.size() && IsBlank(decl[at])) ++at;
    if (at >= decl.size() || decl[at] != '=') return TReplyEncoding::Utf8;
    ++at;
    while (at < decl.size() && IsBlank(decl[at])) ++at;
    if (at >= decl.size() || (decl[at] != '"' && decl[at] != '\'')) return TReplyEncoding::Utf8;
    const size_t close = decl.find(decl[at], at + 1);
    if (close == std::string::npos) return TReplyEncoding::Utf8;
    return EqualNoCase(decl.substr(at + 1, close - at - 1), "UTF-8") ? TReplyEncoding::Utf8
                                                                     : TReplyEncoding::Latin5;
}

std::string ToReplyEncoding(const std::string& utf8, TReplyEncoding encoding) {
    if (encoding == TReplyEncoding::Utf8) return utf8;
    std::string out;
    out.reserve(utf8.size());
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* end = p + utf8.size();
    while (p < end) {
        const char32_t cp = NextCodePoint(p, end);
        const unsigned char b = UnicodeToLatin5(cp);
        out += (b == '?' && cp != U'?') ? '\x01' : static_cast<char>(b);
    }
    return out;
}

std::string ReplyTextToUtf8(const std::string& bytes, TReplyEncoding encoding) {
    if (encoding == TReplyEncoding::Utf8) return bytes;
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (unsigned char c : bytes) AppendUtf8(out, Latin5ToUnicode(c));
    return out;
}

bool IsValidUtf8(const std::string& s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        const unsigned char c = *p++;
        if (c < 0x80) continue;
        int more = c >= 0xF0 && c < 0xF5 ? 3 : c >= 0xE0 && c < 0xF0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : -1;
        if (more < 0 || end - p < more) return false;
        for (int i = 0; i < more; ++i)
            if ((p[i] & 0xC0) != 0x80) return false;
        p += more;
    }
    return true;
}

std::string ShortenUtf8(const std::string& utf8, size_t maxChars) {
    size_t chars = 0;
    for (size_t i = 0; i < utf8.size(); ++i) {
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) continue;
        if (chars == maxChars) return utf8.substr(0, i) + "...";
        ++chars;
    }
    return utf8;
}

void TLineCursor::Locate(uint64_t offset, uint64_t& line, uint64_t& column) {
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
        if (cr > 0) {
            // CR LF is one break.
            for (const char* p = b; p + 1 < e; ++p)
                if (p[0] == '\r' && p[1] == '\n') --breaks;
        }
        FLine += breaks;
        if (breaks > 0) {
            const char* p = e;
            while (p > b && p[-1] != '\n' && p[-1] != '\r') --p;
            FLineStart = static_cast<uint64_t>(p - FData);
        }
        FAt = to;
    }
    line = FLine;
    if (FEncoding == TReplyEncoding::Latin5) {
        column = offset - FLineStart + 1;
        return;
    }
    column = 1;
    for (uint64_t i = FLineStart; i < offset; ++i)
        if ((static_cast<unsigned char>(FData[i]) & 0xC0) != 0x80) ++column;
}
