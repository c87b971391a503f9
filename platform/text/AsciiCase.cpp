/*
 * ASCII-only case folding: LowerCase maps each byte, and TextIsSame compares byte by byte after
 * folding both sides.
 */
#include "platform/text/AsciiCase.h"

std::string LowerCase(std::string s) {
    for (char& c : s) c = AsciiLower(c);
    return s;
}

bool TextIsSame(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}
