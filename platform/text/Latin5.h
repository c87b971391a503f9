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

namespace latin5_detail {

// Windows-1254, the Turkish code page, differs from ISO-8859-9 only in
// 0x80-0x9F; the panes show both through the ISO-8859-9 table.
constexpr std::array<char16_t, 256> MakeCp1254ToUnicode() {
    constexpr char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x008E, 0x008F,
                                    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x009E, 0x0178};
    std::array<char16_t, 256> t = kLatin5ToUnicode;
    for (int i = 0; i < 32; ++i) t[0x80 + i] = kHigh[i];
    return t;
}

}  // namespace latin5_detail

// The character each byte of Windows-1254 text stands for.
constexpr std::array<char16_t, 256> kCp1254ToUnicode = latin5_detail::MakeCp1254ToUnicode();

// The byte a code point is written as; '?' for one ISO-8859-9 lacks.
static constexpr unsigned char UnicodeToLatin5(char32_t u) noexcept {
    return u < 0x180 ? latin5_detail::kFromUnicode[u] : '?';
}

// A byte folded for a search that ignores letter case, the Turkish way: i,
// I, İ (0xDD) and ı (0xFD) as one letter; A-Z onto a-z; the letters
// 0xC0-0xDE (Ç, Ğ, Ö, Ş, Ü among them, × aside) onto 0xE0-0xFE.
static constexpr unsigned char FoldLatin5(unsigned char b) noexcept {
    if (b == 'i' || b == 'I' || b == 0xDD || b == 0xFD) return 'i';
    if (b >= 'A' && b <= 'Z') return static_cast<unsigned char>(b + 32);
    if (b >= 0xC0 && b <= 0xDE && b != 0xD7) return static_cast<unsigned char>(b + 0x20);
    return b;
}
