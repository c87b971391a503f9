#pragma once
// What of a text can be shown as it is: well-formed UTF-8 characters, and
// among them those that neither hide (controls) nor turn the text around
// them (the bidirectional controls). Shared by the report and the shell
// commands.

#include <cstddef>

// The length of the well-formed UTF-8 character at p, with its code point
// in cp; 0 for a byte that starts none (overlong forms, surrogates and code
// points past U+10FFFF are not well-formed).
inline size_t Utf8CharLength(const unsigned char* p, const unsigned char* end, char32_t& cp) {
    const unsigned char c = p[0];
    size_t n;
    char32_t min;
    if (c < 0x80) {
        cp = c;
        return 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
        n = 2, min = 0x80, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3, min = 0x800, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4, min = 0x10000, cp = c & 0x07;
    } else {
        return 0;
    }
    if (static_cast<size_t>(end - p) < n) return 0;
    for (size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

// Characters to show as a mark rather than as themselves: C0 controls but
// TAB and LF, DEL and the C1 controls, the bidirectional controls and the
// noncharacters.
inline bool IsMarkedChar(char32_t cp) {
    if (cp < 0x20) return cp != '\t' && cp != '\n';
    if (cp >= 0x7F && cp < 0xA0) return true;
    if (cp == 0x61C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
        (cp >= 0x2066 && cp <= 0x2069))
        return true;
    return (cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE;
}
