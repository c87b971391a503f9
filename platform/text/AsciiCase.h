#pragma once
// Letter case the ASCII way: the protocol's names and tokens, the XML
// declaration's encoding names, never the locale's idea of a letter. The
// one case-insensitive compare of the project.

#include <string>
#include <string_view>

// c with A-Z turned to a-z; every other byte as it is.
constexpr char AsciiLower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// s with A-Z turned to a-z; every other byte as it is.
std::string LowerCase(std::string s);

// a equals b without regard to ASCII letter case; bytes of 0x80 and above
// compare as they are.
bool TextIsSame(std::string_view a, std::string_view b) noexcept;
