/*
 * Folds labels and queries to a common form, so a plain byte search matches them without regard to
 * case. The constructor folds every request label once into FKeys, with FStarts marking where each
 * one begins. Match folds the query, searches all keys in one pass and maps each hit back to its
 * label's index.
 */
#include "workspace/NameFilter.h"

#include <cstring>
#include <string_view>

#include "workspace/FileText.h"

namespace {

// A lenient decoder. It checks only the lead byte's range, the bytes left and each continuation
// byte's top bits, and on failure returns U+FFFD with p moved past the lead byte alone. Example:
// C4 B0 gives more = 1 and cp = 0x04, then (0x04 << 6) | 0x30 = 0x130.
char32_t NextCodePoint(const unsigned char*& p, const unsigned char* end) {
    const unsigned char c = *p++;
    if (c < 0x80) return c;
    const int more = c >= 0xF0 && c < 0xF5 ? 3 : c >= 0xE0 && c < 0xF0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : -1;
    if (more < 0 || end - p < more) return 0xFFFD;
    char32_t cp = c & (0x3Fu >> more);
    for (int i = 0; i < more; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0xFFFD;
        cp = (cp << 6) | (p[i] & 0x3Fu);
    }
    p += more;
    return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Lower case, with the Turkish i's made one. Outside the ranges below a
// character compares as it is.
char32_t Fold(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 0x20;
    if (c < 0x80) return c;
    if (c == 0x130 || c == 0x131) return 'i';                // İ ı
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;  // Latin-1 letters
    if (c >= 0x100 && c <= 0x17F) {                           // Latin Extended-A
        if (c == 0x178) return 0xFF;
        if (c == 0x17F) return 's';
        // In these two ranges the capital has the odd code and the small letter the next even one,
        // the reverse of the rest of the block. So 0x141 goes to 0x142, while 0x15E goes to 0x15F.
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
        if (c == 0x138 || c == 0x149) return c;
        return (c & 1) ? c : c + 1;
    }
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 0x20;  // Greek
    if (c == 0x3C2) return 0x3C3;                                 // final sigma
    if (c == 0x386) return 0x3AC;
    // The accented capitals 0x388 to 0x38A map to 0x3AD to 0x3AF, and 0x38E and 0x38F map to 0x3CD
    // and 0x3CE.
    if (c >= 0x388 && c <= 0x38A) return c + 37;
    if (c == 0x38C) return 0x3CC;
    if (c == 0x38E || c == 0x38F) return c + 63;
    if (c >= 0x410 && c <= 0x42F) return c + 0x20;  // Cyrillic
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;
    return c;
}

}  // namespace

std::string FoldForMatch(const std::string& text) {
    const std::string utf8 = AsUtf8(text);
    std::string out;
    out.reserve(utf8.size());
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* end = p + utf8.size();
    while (p < end) {
        // Plain ASCII in a run, the common case.
        if (*p < 0x80) {
            const unsigned char c = *p++;
            if (c >= 'A' && c <= 'Z') out += static_cast<char>(c + 0x20);
            else if (c >= 0x20 && c != 0x7F) out += static_cast<char>(c);
            continue;
        }
        const char32_t c = NextCodePoint(p, end);
        // ASCII controls, tab and 0x7F are dropped above, and C1 controls here. Malformed bytes
        // come back as U+FFFD and stay as EF BF BD.
        if (c >= 0x80 && c < 0xA0) continue;
        // Folded text can be shorter than the label, since İ (two bytes) becomes "i". For that
        // reason Match returns only label indexes, never positions.
        AppendUtf8(out, Fold(c));
    }
    return out;
}

// Example: labels "a/B" and "cd" give FKeys "a/bcd" and FStarts {0, 3, 5}. Key i spans FStarts[i]
// up to FStarts[i + 1].
TRequestFilter::TRequestFilter(const TWorkspaceListing& listing) {
    FStarts.reserve(listing.Requests.size() + 1);
    for (const TWorkspaceRequest& r : listing.Requests) {
        FStarts.push_back(FKeys.size());
        FKeys += FoldForMatch(r.Label);
    }
    FStarts.push_back(FKeys.size());
}

std::vector<size_t> TRequestFilter::Match(const std::string& query) const {
    const size_t count = FStarts.size() - 1;
    std::vector<size_t> out;
    size_t b = 0, e = query.size();
    while (b < e && (query[b] == ' ' || query[b] == '\t')) ++b;
    while (e > b && (query[e - 1] == ' ' || query[e - 1] == '\t')) --e;
    const std::string folded = FoldForMatch(query.substr(b, e - b));
    // A query of only blanks or control characters also folds to nothing, so it matches every
    // request.
    if (folded.empty()) {
        out.resize(count);
        for (size_t i = 0; i < count; ++i) out[i] = i;
        return out;
    }
    // One search over all keys; a hit is kept when it lies wholly in one
    // key, and the search goes on at the next key.
    const std::string_view keys(FKeys);
    size_t i = 0;
    size_t from = 0;
    while (from < keys.size()) {
        const size_t hit = keys.find(folded, from);
        if (hit == std::string_view::npos) break;
        while (FStarts[i + 1] <= hit) ++i;
        // With the keys above, "d" is found at 4, inside key 1, and is kept. "bc" is found at 2
        // but runs past 3 into key 1, so the search retries from 3 and finds nothing. Each index
        // is kept at most once, in ascending order.
        if (hit + folded.size() <= FStarts[i + 1]) {
            out.push_back(i);
            from = FStarts[i + 1];
            ++i;
        } else {
            from = hit + 1;
        }
    }
    return out;
}
