#pragma once
// Text helpers the client's parsers share. Letter case is ASCII only: the
// protocol's names and tokens, never the locale's idea of a letter.

#include <cstddef>
#include <cstdint>
#include <string>

// s with A-Z turned to a-z; every other byte as it is.
std::string LowerCase(std::string s);

// a equals b without regard to ASCII letter case.
bool TextIsSame(const std::string& a, const std::string& b) noexcept;

// A decimal number: an optional sign (when allowSign) and 1 to maxDigits
// digits, nothing else; false for anything else, out then untouched.
// maxDigits is at most 18, so the value always fits.
bool ParseDecimal(const std::string& s, int64_t& out, size_t maxDigits = 18, bool allowSign = true) noexcept;
