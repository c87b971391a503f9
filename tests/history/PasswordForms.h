/*
 * Builds the test password from a fixed list of code points and writes it in the many spellings an
 * XML document may use. These are raw bytes in UTF-8 or ISO-8859-9, the five predefined entities,
 * decimal and hexadecimal character references with or without leading zeros or capitals, and
 * mixtures chosen by position. Written applies a per-character encoder across kChars. Forms
 * returns each spelling with a name and a flag for the byte encoding of its raw characters.
 * kSettingUtf8 and kSettingLatin5 give the unescaped password in each encoding.
 */
#pragma once
// The password of the scrub's tests, with Turkish letters and XML's own
// characters, and every form a document can write it in.

#include <cstdio>
#include <string>
#include <vector>

#include "platform/text/Latin5.h"
#include "history/Scrub.h"

namespace password_forms {

// The password of these tests, with Turkish letters and XML's own characters.
inline const std::u32string kChars = U"G\u0130zli&<\u015E\u011F\"'>\u0131 1";

// Writes one code point as one to three UTF-8 bytes by range: below 0x80 one byte, below 0x800
// two, otherwise three; e.g. 0x100 becomes 0xC4 0x80.
inline std::string Utf8(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | c >> 6);
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xE0 | c >> 12);
        s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}
// One byte taken from UnicodeToLatin5; what it yields for a character outside ISO-8859-9 is up to
// that function.
inline std::string Latin5(char32_t c) { return std::string(1, static_cast<char>(UnicodeToLatin5(c))); }
// Only the five predefined XML entities; an empty result tells callers the character has no named
// entity.
inline std::string Entity(char32_t c) {
    switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&apos;";
    default: return std::string();
    }
}
// zeros pads the number, e.g. Dec(U'&', 2) gives "&#0038;".
inline std::string Dec(char32_t c, int zeros = 0) { return "&#" + std::string(zeros, '0') + std::to_string(c) + ";"; }
inline std::string Hex(char32_t c, bool upper = false, int zeros = 0) {
    char buf[16];
    // Hex(U'<', true, 3) gives "&#x0003C;", the zeros placed before the digits.
    std::snprintf(buf, sizeof buf, upper ? "%X" : "%x", static_cast<unsigned>(c));
    return "&#x" + std::string(zeros, '0') + buf + ";";
}

// Each character written by how(i, c).
template <class F>
std::string Written(F how) {
    std::string s;
    // i is the position in kChars, letting a form choose a spelling per character.
    for (size_t i = 0; i < kChars.size(); ++i) s += how(i, kChars[i]);
    return s;
}

// A character with a named entity always takes it, which keeps &, < and quotes from appearing raw;
// the rest are written raw in the chosen encoding.
inline std::string Escaped(char32_t c, bool utf8) {
    const std::string e = Entity(c);
    return e.empty() ? (utf8 ? Utf8(c) : Latin5(c)) : e;
}

struct Form {
    const char* name;
    std::string text;
    bool utf8;  // its bytes are UTF-8 (else ISO-8859-9)
};

inline std::vector<Form> Forms() {
    return {
        {"raw UTF-8", Written([](size_t, char32_t c) { return Utf8(c); }), true},
        {"raw ISO-8859-9", Written([](size_t, char32_t c) { return Latin5(c); }), false},
        {"escaped UTF-8", Written([](size_t, char32_t c) { return Escaped(c, true); }), true},
        {"escaped ISO-8859-9", Written([](size_t, char32_t c) { return Escaped(c, false); }), false},
        {"decimal references", Written([](size_t, char32_t c) { return Dec(c); }), true},
        {"hex references", Written([](size_t, char32_t c) { return Hex(c); }), true},
        {"hex in capitals, leading zeros", Written([](size_t, char32_t c) { return Hex(c, true, 3); }), true},
        {"decimal, leading zeros", Written([](size_t, char32_t c) { return Dec(c, 5); }), false},
        {"thirty leading zeros", Written([](size_t i, char32_t c) { return i == 2 ? Dec(c, 30) : Escaped(c, true); }), true},
        {"&#38; and &#60;", Written([](size_t, char32_t c) {
             return c == '&' ? std::string("&#38;") : c == '<' ? std::string("&#60;") : Escaped(c, false);
         }), false},
        {"a mix, UTF-8", Written([](size_t i, char32_t c) {
             // Cycles four spellings by position; in the hex case i % 3 == 0 picks capitals, so i
             // = 6 is upper case and i = 2 or 10 lower; the last case prefers an entity, else
             // decimal with one zero.
             switch (i % 4) {
             case 0: return Escaped(c, true);
             case 1: return Dec(c);
             case 2: return Hex(c, i % 3 == 0);
             default: return Entity(c).empty() ? Dec(c, 1) : Entity(c);
             }
         }), true},
        {"a mix, ISO-8859-9", Written([](size_t i, char32_t c) {
             // Odd positions are escaped ISO-8859-9; even ones are hex references padded with i %
             // 3 zeros, e.g. i = 4 gets one zero and i = 6 none.
             return i % 2 ? Escaped(c, false) : Hex(c, false, static_cast<int>(i % 3));
         }), false},
    };
}

// The setting as each program takes it: UTF-8 from the shell for
// tessavo-post, ISO-8859-9 from the window's template.
inline const std::string kSettingUtf8 = Written([](size_t, char32_t c) { return Utf8(c); });
inline const std::string kSettingLatin5 = Written([](size_t, char32_t c) { return Latin5(c); });

}  // namespace password_forms
