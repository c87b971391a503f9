/*
 * Finds a needle in raw bytes, either exactly or with letter case folded for ISO-8859-9 or UTF-8
 * text. The constructor turns each needle character into a TSym listing the one- or two-byte forms
 * it may match, sums the shortest and longest of those forms into MinLength and MaxLength, and
 * MakeAnchors derives the byte sets allowed at a match's first two places. Next and Previous use
 * the anchors to jump to candidate starts, SSE2 sixteen bytes at a time where available, and
 * confirm each candidate with MatchAt. Count chains non-overlapping matches with CountFrom,
 * splitting large inputs between this thread and one worker and then stitching the two chains
 * together.
 */
#include "reply/find/TextFind.h"

#include <algorithm>
#include <exception>
#include <thread>

#include "platform/text/Latin5.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// True for the 10xxxxxx bytes that follow a UTF-8 lead byte.
bool IsUtf8Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

// Keeps at most four forms per symbol and silently drops any further ones; a form already present
// (same length and bytes) is not added twice.
void TTextFinder::AddForm(TSym& s, const char* bytes, uint8_t len) {
    if (s.N == 4) return;
    for (int k = 0; k < s.N; ++k)
        if (s.Len[k] == len && s.B0[k] == static_cast<uint8_t>(bytes[0]) &&
            (len == 1 || s.B1[k] == static_cast<uint8_t>(bytes[1])))
            return;
    s.Len[s.N] = len;
    s.B0[s.N] = static_cast<uint8_t>(bytes[0]);
    s.B1[s.N] = len == 2 ? static_cast<uint8_t>(bytes[1]) : 0;
    ++s.N;
}

// Each pass of the loop consumes one needle character, one byte or a two-byte UTF-8 sequence led
// by 0xC3, 0xC4 or 0xC5, and appends exactly one TSym with at least one form. Any other multi-byte
// UTF-8 character becomes one single-form symbol per byte, so it matches only itself.
TTextFinder::TTextFinder(const std::string& needle, bool utf8, bool exactCase) {
    const char* p = needle.data();
    const char* const e = p + needle.size();
    while (p < e) {
        TSym s;
        const unsigned char c = static_cast<unsigned char>(*p);
        const unsigned char d = p + 1 < e ? static_cast<unsigned char>(p[1]) : 0;
        // A lead byte with no continuation byte after it, for example at the needle's end, is
        // treated as a single byte.
        const bool twoByte = utf8 && (c == 0xC3 || c == 0xC4 || c == 0xC5) && p + 1 < e && IsUtf8Continuation(d);
        if (exactCase) {
            AddForm(s, p, twoByte ? 2 : 1);
            p += twoByte ? 2 : 1;
        } else if (!utf8) {
            // Every byte that folds to the same value as c becomes a form; AddForm keeps only the
            // first four found in byte order.
            for (unsigned b = 0; b < 256; ++b) {
                if (FoldLatin5(b) != FoldLatin5(c)) continue;
                const char ch = static_cast<char>(b);
                AddForm(s, &ch, 1);
            }
            ++p;
        } else if (c == 'i' || c == 'I' || (c == 0xC4 && (d == 0xB0 || d == 0xB1) && twoByte)) {
            AddForm(s, "i", 1);
            AddForm(s, "I", 1);
            AddForm(s, "\xC4\xB0", 2);  // İ
            AddForm(s, "\xC4\xB1", 2);  // ı
            p += c == 0xC4 ? 2 : 1;
        } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            // ASCII case differs only in bit 0x20, for example 'q' 0x71 and 'Q' 0x51.
            const char lower = static_cast<char>(c | 0x20), upper = static_cast<char>(c & ~0x20);
            AddForm(s, &lower, 1);
            AddForm(s, &upper, 1);
            ++p;
        } else if (twoByte) {
            // U+00C0-U+00DE pair with U+00E0-U+00FE (not × and ÷); Ğ/ğ and Ş/ş
            // with each other; any other character only with itself.
            const bool latin1Letter =
                c == 0xC3 && ((d >= 0x80 && d <= 0x9E && d != 0x97) || (d >= 0xA0 && d <= 0xBE && d != 0xB7));
            const bool gs = (c == 0xC4 || c == 0xC5) && (d == 0x9E || d == 0x9F);
            if (latin1Letter) {
                // Within the paired ranges, upper and lower case differ only in bit 0x20 of the
                // second byte: 0x89 pairs with 0xA9.
                const char up[2] = {static_cast<char>(c), static_cast<char>(d & ~0x20)};
                const char low[2] = {static_cast<char>(c), static_cast<char>(d | 0x20)};
                AddForm(s, up, 2);
                AddForm(s, low, 2);
            } else if (gs) {
                // For both the 0xC4 and the 0xC5 lead, second byte 0x9E is the upper form and 0x9F
                // the lower.
                const char up[2] = {static_cast<char>(c), static_cast<char>(0x9E)};
                const char low[2] = {static_cast<char>(c), static_cast<char>(0x9F)};
                AddForm(s, up, 2);
                AddForm(s, low, 2);
            } else {
                AddForm(s, p, 2);
            }
            p += 2;
        } else {
            AddForm(s, p, 1);
            ++p;
        }
        // A symbol matching "i" or the two bytes of "İ" adds 1 to MinLength and 2 to MaxLength.
        uint8_t shortest = 2, longest = 1;
        for (int k = 0; k < s.N; ++k) {
            shortest = std::min(shortest, s.Len[k]);
            longest = std::max(longest, s.Len[k]);
        }
        MinLength += shortest;
        MaxLength += longest;
        Syms.push_back(s);
    }
    MakeAnchors();
}

// Anchor sets hold at most eight distinct bytes, and more than four become Any. Every form of the
// first symbol contributes its first byte; its second byte comes from the form itself when it has
// two bytes, or from the next symbol's first bytes otherwise.
void TTextFinder::MakeAnchors() {
    if (Syms.empty()) return;
    uint8_t first[8] = {}, second[8] = {};
    int nf = 0, ns = 0;
    bool anySecond = false;
    auto add = [](uint8_t* set, int& n, uint8_t b) {
        for (int k = 0; k < n; ++k)
            if (set[k] == b) return;
        if (n < 8) set[n++] = b;
    };
    const TSym& s0 = Syms[0];
    for (int k = 0; k < s0.N; ++k) {
        add(first, nf, s0.B0[k]);
        if (s0.Len[k] == 2) {
            add(second, ns, s0.B1[k]);
        } else if (Syms.size() > 1) {
            for (int j = 0; j < Syms[1].N; ++j) add(second, ns, Syms[1].B0[j]);
        } else {
            // A one-character needle with a one-byte form can match a single byte, so nothing can
            // be required of the byte after it.
            anySecond = true;
        }
    }
    auto fill = [](TByteSet& set, const uint8_t* b, int n) {
        set.Any = n > 4;
        if (set.Any) return;
        // Unused slots repeat b[0], so comparing all four slots never accepts a byte outside the
        // set.
        for (int k = 0; k < 4; ++k) set.B[k] = b[k < n ? k : 0];  // repeats fill the rest
    };
    fill(First, first, nf);
    if (anySecond)
        Second.Any = true;
    else
        fill(Second, second, ns);
}

// Greedy: takes the first form of each symbol that fits. Because no form is a prefix of another,
// at most one form can fit, so no backtracking is needed.
size_t TTextFinder::MatchAt(const unsigned char* p, const unsigned char* end) const {
    const unsigned char* q = p;
    for (const TSym& s : Syms) {
        if (q >= end) return 0;
        const unsigned char c = *q;
        bool found = false;
        for (int k = 0; k < s.N; ++k) {
            if (s.B0[k] != c) continue;
            // A two-byte form whose second byte would lie at or past end cannot match.
            if (s.Len[k] == 2 && (q + 1 >= end || q[1] != s.B1[k])) continue;
            q += s.Len[k];
            found = true;
            break;
        }
        if (!found) return 0;
    }
    return static_cast<size_t>(q - p);
}

namespace {

inline bool InSet(bool any, const uint8_t* b, unsigned char c) {
    return any || b[0] == c || b[1] == c || b[2] == c || b[3] == c;
}

#if defined(__SSE2__)
// Bit i set where byte i of the 16 at p may start a match.
struct TSimdAnchor {
    // Each of the four slots broadcast across all sixteen lanes, so four compares and three ORs
    // test set membership.
    __m128i F[4], S[4];
    bool AnyFirst, AnySecond;
    TSimdAnchor(bool anyFirst, const uint8_t* f, bool anySecond, const uint8_t* s)
        : AnyFirst(anyFirst), AnySecond(anySecond) {
        for (int k = 0; k < 4; ++k) {
            F[k] = _mm_set1_epi8(static_cast<char>(f[k]));
            S[k] = _mm_set1_epi8(static_cast<char>(s[k]));
        }
    }
    static __m128i In(__m128i v, const __m128i* set) {
        return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, set[0]), _mm_cmpeq_epi8(v, set[1])),
                            _mm_or_si128(_mm_cmpeq_epi8(v, set[2]), _mm_cmpeq_epi8(v, set[3])));
    }
    // Needs p[0..16] readable.
    unsigned Mask(const unsigned char* p) const {
        // With no first-byte test every lane starts as a candidate, and the second-byte test alone
        // narrows it.
        __m128i m = AnyFirst ? _mm_set1_epi8(-1)
                             : In(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), F);
        if (!AnySecond) m = _mm_and_si128(m, In(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1)), S));
        return static_cast<unsigned>(_mm_movemask_epi8(m));
    }
};
#endif

}  // namespace

// The first candidate in [p, last), or last. A candidate's next byte is
// always readable: a second-byte test implies a match of two bytes or more.
const unsigned char* TTextFinder::ScanForward(const unsigned char* p, const unsigned char* last,
                                              const unsigned char* end) const {
#if defined(__SSE2__)
    const TSimdAnchor a(First.Any, First.B, Second.Any, Second.B);
    // Mask reads bytes p..p+16, hence the 17 readable bytes; the remainder is scanned a byte at a
    // time.
    while (p < last && end - p >= 17) {
        const unsigned bits = a.Mask(p);
        if (bits != 0) {
            const unsigned char* q = p + __builtin_ctz(bits);
            // The lowest set bit is the nearest candidate, but it may fall at or past last, where
            // no match fits.
            return q < last ? q : last;
        }
        p += 16;
    }
#endif
    for (; p < last; ++p)
        if (InSet(First.Any, First.B, p[0]) && InSet(Second.Any, Second.B, p[1 < end - p ? 1 : 0])) return p;
    return last;
}

// The last candidate in [first, p), or null.
const unsigned char* TTextFinder::ScanBackward(const unsigned char* first, const unsigned char* p,
                                               const unsigned char* end) const {
#if defined(__SSE2__)
    const TSimdAnchor a(First.Any, First.B, Second.Any, Second.B);
    // Tests the sixteen bytes ending just before p; the highest set bit in the mask is the
    // candidate nearest to p.
    while (p - first >= 16 && end - (p - 16) >= 17) {
        const unsigned bits = a.Mask(p - 16);
        if (bits != 0) return p - 16 + (31 - __builtin_clz(bits));
        p -= 16;
    }
#endif
    while (p > first) {
        --p;
        if (InSet(First.Any, First.B, p[0]) && InSet(Second.Any, Second.B, p[1 < end - p ? 1 : 0])) return p;
    }
    return nullptr;
}

TFindMatch TTextFinder::Next(const char* data, size_t size, uint64_t from) const {
    // No match can start past size - MinLength; the size check also keeps that subtraction from
    // wrapping.
    if (Syms.empty() || size < MinLength || from > size - MinLength) return {kNoMatch, 0};
    const unsigned char* const base = reinterpret_cast<const unsigned char*>(data);
    const unsigned char* const end = base + size;
    // The first start with no room for the shortest match: size 10 and MinLength 3 give last =
    // base + 8, so starts 0 to 7 are tried.
    const unsigned char* const last = end - MinLength + 1;
    const unsigned char* p = base + from;
    while (p < last) {
        const unsigned char* c = ScanForward(p, last, end);
        if (c == last) break;
        if (const size_t n = MatchAt(c, end)) return {static_cast<uint64_t>(c - base), n};
        p = c + 1;
    }
    return {kNoMatch, 0};
}

TFindMatch TTextFinder::Previous(const char* data, size_t size, uint64_t before) const {
    if (Syms.empty() || size < MinLength) return {kNoMatch, 0};
    const unsigned char* const base = reinterpret_cast<const unsigned char*>(data);
    const unsigned char* const end = base + size;
    // Clamped so that every start scanned leaves room for MinLength bytes.
    const unsigned char* p = base + std::min<uint64_t>(before, size - MinLength + 1);
    while (p > base) {
        const unsigned char* c = ScanBackward(base, p, end);
        if (c == nullptr) break;
        if (const size_t n = MatchAt(c, end)) return {static_cast<uint64_t>(c - base), n};
        // ScanBackward looks below c next, so a rejected candidate is not tested again.
        p = c;
    }
    return {kNoMatch, 0};
}

uint64_t TTextFinder::CountFrom(const char* data, size_t size, uint64_t at, uint64_t below,
                                uint64_t& lastEnd, std::vector<uint64_t>* starts,
                                const std::atomic<bool>* cancel) const {
    uint64_t n = 0;
    lastEnd = at;
    const uint64_t stop = std::min<uint64_t>(below, size);
    // In pieces, so a cancel is seen within one piece's scan: a match that
    // starts in a piece ends at most MaxLength bytes beyond it.
    while (at < stop) {
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) return n;
        // Counts only matches that start in [at, pieceBelow) in this round; any that start later
        // are left for the next piece.
        const uint64_t pieceBelow = std::min<uint64_t>(stop, at + kPieceBytes);
        // MaxLength bytes past the piece are enough for any match starting in it to complete,
        // while Next never searches further ahead than that.
        const size_t limit = static_cast<size_t>(std::min<uint64_t>(size, pieceBelow + MaxLength));
        for (;;) {
            const TFindMatch m = Next(data, limit, at);
            if (!m.Found() || m.Offset >= pieceBelow) break;
            if (starts != nullptr && starts->size() < kChainProbe) starts->push_back(m.Offset);
            ++n;
            at = lastEnd = m.Offset + m.Length;
        }
        // When the last match ran past pieceBelow, the next piece starts at its end rather than at
        // pieceBelow, so matches never overlap.
        at = std::max(at, pieceBelow);
    }
    return n;
}

uint64_t TTextFinder::Count(const char* data, size_t size, const std::atomic<bool>* cancel) const {
    uint64_t end = 0;
    if (size < kSplitBytes) return CountFrom(data, size, 0, kNoMatch, end, nullptr, cancel);
    // The second half on its own thread, from its middle. Both halves meet
    // where the first half's greedy chain, carried on past the middle, lands
    // on a match of the second half's chain: from there on they agree.
    const uint64_t mid = size / 2;
    std::vector<uint64_t> secondStarts;
    uint64_t second = 0, secondEnd = 0;
    // What either half raises (memory for the second half's starts) is
    // passed on once both have ended, never out of a thread.
    std::exception_ptr secondFailed;
    // The worker records up to kChainProbe match starts of its chain, in rising order, for the
    // stitching below.
    std::thread worker([&] {
        try {
            second = CountFrom(data, size, mid, kNoMatch, secondEnd, &secondStarts, cancel);
        } catch (...) {
            secondFailed = std::current_exception();
        }
    });
    uint64_t firstEnd = 0;
    uint64_t first = 0;
    try {
        first = CountFrom(data, size, 0, mid, firstEnd, nullptr, cancel);
    } catch (...) {
        // The worker must be joined before leaving, because destroying a joinable std::thread
        // terminates the program.
        worker.join();
        throw;
    }
    worker.join();
    if (secondFailed) std::rethrow_exception(secondFailed);
    // After a cancel, either half may have stopped early and its count is incomplete.
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) return 0;
    // The first chain ended at or before mid and counted every match starting below mid, so its
    // next match is the worker's first one and the two counts simply add.
    if (firstEnd <= mid) return first + second;
    // The first chain's last match straddles mid, so the chain is followed on until it lands on a
    // start the worker also found.
    uint64_t at = firstEnd;
    for (;;) {
        const TFindMatch m = Next(data, size, at);
        if (!m.Found()) return first;
        const auto hit = std::lower_bound(secondStarts.begin(), secondStarts.end(), m.Offset);
        // From that start on, both chains agree; the worker's hit - begin matches before it lay on
        // a chain the first half never followed.
        if (hit != secondStarts.end() && *hit == m.Offset) return first + second - (hit - secondStarts.begin());
        // The chain has passed every recorded start (including when the worker recorded none, or
        // hit the kChainProbe limit), so the rest is counted directly.
        if (hit == secondStarts.end()) return first + CountFrom(data, size, m.Offset, kNoMatch, end, nullptr, cancel);
        // A match between two recorded starts belongs only to the first chain, so it is counted
        // and the walk goes on.
        ++first;
        at = m.Offset + m.Length;
    }
}
