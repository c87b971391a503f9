#pragma once
// ISO-8859-9 (Latin-5), the encoding of the request template and of the
// service's documents: Latin-1 with six Turkish letters in place of
// Icelandic ones. One byte is one character, both ways. Free of any GUI
// toolkit, so the window and the tools share it. Everything here has
// internal linkage, so the conversion loops index constants the compiler
// sees whole.

#include <array>

namespace latin5_detail {

constexpr std::array<char16_t, 256> MakeToUnicode() {
    std::array<char16_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = static_cast<char16_t>(i);
    t[0xD0] = 0x011E;  // G breve
    t[0xDD] = 0x0130;  // I dot above
    t[0xDE] = 0x015E;  // S cedilla
    t[0xF0] = 0x011F;  // g breve
    t[0xFD] = 0x0131;  // dotless i
    t[0xFE] = 0x015F;  // s cedilla
    return t;
}

}  // namespace latin5_detail

// The character each byte stands for: the one table.
constexpr std::array<char16_t, 256> kLatin5ToUnicode = latin5_detail::MakeToUnicode();

namespace latin5_detail {

// The byte for each code point below 0x180 (Latin-1 and Latin Extended-A,
// where the six letters lie), worked out from the table: '?' for those it
// lacks.
constexpr std::array<unsigned char, 0x180> MakeFromUnicode() {
    std::array<unsigned char, 0x180> t{};
    for (auto& b : t) b = '?';
    for (int i = 0; i < 256; ++i) t[kLatin5ToUnicode[i]] = static_cast<unsigned char>(i);
    return t;
}

constexpr bool AllBelow0x180() {
    for (char16_t u : kLatin5ToUnicode)
        if (u >= 0x180) return false;
    return true;
}
static_assert(AllBelow0x180(), "the reverse table covers every character of the table");

constexpr std::array<unsigned char, 0x180> kFromUnicode = MakeFromUnicode();

}  // namespace latin5_detail

static constexpr char16_t Latin5ToUnicode(unsigned char byte) noexcept { return kLatin5ToUnicode[byte]; }

// The byte a code point is written as; '?' for one ISO-8859-9 lacks.
static constexpr unsigned char UnicodeToLatin5(char32_t u) noexcept {
    return u < 0x180 ? latin5_detail::kFromUnicode[u] : '?';
}
