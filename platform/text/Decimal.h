#pragma once
// The one reading of a decimal integer: a status code, a Content-Length, a
// port, a cookie's max-age.

#include <cstddef>
#include <cstdint>
#include <string_view>

// An optional sign (when allowSign) and 1 to maxDigits ASCII digits,
// nothing else (no blanks, no other digits); false for anything else, out
// then untouched. Leading zeros count as digits. maxDigits is at most 18,
// so the value always fits.
bool ParseDecimal(std::string_view s, int64_t& out, size_t maxDigits = 18, bool allowSign = true) noexcept;
