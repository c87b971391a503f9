/*
 * Converts text between UTF-8 and the reply's encoding, reading every non-UTF-8 encoding through
 * the Latin5 tables, and checks and shortens UTF-8 text. ToReplyEncoding and ReplyTextToUtf8
 * return UTF-8 input unchanged and otherwise work byte by byte or code point by code point.
 * IsValidUtf8 checks only lead and continuation shape; ShortenUtf8 counts characters by their lead
 * bytes.
 */
#include "reply/query/ReplyText.h"

#include <algorithm>
#include <cstring>

#include "platform/text/Latin5.h"

namespace {

// The next code point of UTF-8 text; an invalid byte stands for itself
// (read as ISO-8859-9 text saved by mistake).
char32_t NextCodePoint(const unsigned char*& p, const unsigned char* end) {
    const unsigned char c = *p++;
    if (c < 0x80) return c;
    // A lead byte that lacks enough bytes or has a bad continuation is read as one Latin5 byte,
    // and only that byte is consumed. Example: "\xC3A" yields the Latin5 character for C3, then
    // 'A'.
    int more = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 ? 1 : -1;
    if (more < 0 || end - p < more) return Latin5ToUnicode(c);
    // Keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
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

std::string ToReplyEncoding(const std::string& utf8, TTextEncoding encoding) {
    if (encoding == TTextEncoding::Utf8) return utf8;
    std::string out;
    out.reserve(utf8.size());
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* end = p + utf8.size();
    while (p < end) {
        const char32_t cp = NextCodePoint(p, end);
        const unsigned char b = UnicodeToLatin5(cp);
        // UnicodeToLatin5 gives '?' for a character it cannot map; only a real '?' keeps that
        // byte.
        out += (b == '?' && cp != U'?') ? '\x01' : static_cast<char>(b);
    }
    return out;
}

std::string ReplyTextToUtf8(const std::string& bytes, TTextEncoding encoding) {
    if (encoding == TTextEncoding::Utf8) return bytes;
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
        // Leads F0 to F4 and the continuation pattern are checked, but not overlong forms or the
        // range of the second byte.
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
        // Reached at the start of character maxChars + 1. Example: "abc" with maxChars 2 gives
        // "ab...".
        if (chars == maxChars) return utf8.substr(0, i) + "...";
        ++chars;
    }
    return utf8;
}
