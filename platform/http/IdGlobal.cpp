/*
 * Case folding that touches only ASCII, a comparison that ignores letter case and a bounded
 * decimal parser, shared by the header and cookie code; none of them consults the locale.
 */
#include "platform/http/IdGlobal.h"

namespace {

char LowerAscii(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

}  // namespace

std::string LowerCase(std::string s) {
    for (char& c : s) c = LowerAscii(c);
    return s;
}

bool TextIsSame(const std::string& a, const std::string& b) noexcept {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

bool ParseDecimal(const std::string& s, int64_t& out, size_t maxDigits, bool allowSign) noexcept {
    // With at most 18 digits, v stays below 10^18, so v * 10 + digit never overflows int64_t.
    if (maxDigits > 18) maxDigits = 18;
    size_t i = 0;
    bool negative = false;
    if (allowSign && i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    // An empty string, a lone sign such as "-" and too many digits all fail here; out is written
    // only on success.
    if (i == s.size() || s.size() - i > maxDigits) return false;
    int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    out = negative ? -v : v;
    return true;
}
