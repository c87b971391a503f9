/*
 * Reads a signed or unsigned decimal under a digit cap, so the value cannot overflow int64_t.
 */
#include "platform/text/Decimal.h"

bool ParseDecimal(std::string_view s, int64_t& out, size_t maxDigits, bool allowSign) noexcept {
    if (maxDigits > 18) maxDigits = 18;
    size_t i = 0;
    bool negative = false;
    if (allowSign && i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    // A lone sign fails, and the cap counts digits only: "+123" with maxDigits 3 passes.
    if (i == s.size() || s.size() - i > maxDigits) return false;
    int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    out = negative ? -v : v;
    return true;
}
