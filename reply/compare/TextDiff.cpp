#include "reply/compare/TextDiff.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <thread>

#include "platform/streams/Classes.h"

namespace {

inline uint64_t Mix(uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h;
}

uint64_t HashBytes(const char* p, size_t n) {
    uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = (h ^ Mix(w)) * 0x100000001b3ull + (h >> 29);
    }
    uint64_t tail = 0;
    std::memcpy(&tail, p + i, n - i);
    return Mix(h ^ Mix(tail ^ (uint64_t{n} << 56)));
}

// One text's lines and their hashes. The search takes lines with equal
// hashes and lengths as equal, as the divide and conquer walks the same
// stretches many times; the bytes of every pair it leaves unchanged are
// compared once afterwards (BytesEqual), so a hash collision can only make
// the edit longer, never show two different lines as equal. A last line
// without a line break is not the same line as one with a break, as diff
// has it: its hash is set apart.
struct TSide {
    const char* Text;
    const std::vector<TLineSpan>& Lines;
    std::vector<uint64_t> Hashes;
    bool NoFinalBreak = false;
    size_t size() const { return Lines.size(); }
    bool Unended(size_t i) const { return NoFinalBreak && i + 1 == Lines.size(); }
    bool Same(size_t i, const TSide& o, size_t j) const {
        return Hashes[i] == o.Hashes[j] && Lines[i].Length == o.Lines[j].Length;
    }
    bool BytesEqual(size_t i, const TSide& o, size_t j) const {
        return Same(i, o, j) && Unended(i) == o.Unended(j) &&
               std::memcmp(Text + Lines[i].Offset, o.Text + o.Lines[j].Offset, Lines[i].Length) == 0;
    }
};

constexpr uint64_t kUnendedLine = 0x5BD1E9955BD1E995ull;

// Myers' middle snake with the divide-and-conquer of his linear-space
// refinement, in the shape GNU diff gave it (forward and backward
// furthest-reaching paths, a cost cap that picks the furthest one).
class TMyers {
public:
    TMyers(const TSide& x, const TSide& y, const TDiffOptions& options)
        : X(x), Y(y), FOptions(options), FChangedX(x.size() + 2), FChangedY(y.size() + 2) {
        const size_t diags = x.size() + y.size() + 3;
        for (std::vector<int32_t>* v : {&FFd, &FBd}) {
            v->reserve(diags);
            AdviseHugePages(v->data(), v->capacity() * sizeof(int32_t));
            v->assign(diags, 0);
        }
        FOffset = static_cast<int64_t>(y.size()) + 1;
        if (options.MaxCost > 0) {
            FTooExpensive = options.MaxCost;
        } else {
            FTooExpensive = 1;
            for (size_t d = diags; d != 0; d >>= 2) FTooExpensive <<= 1;
            FTooExpensive = std::max<int64_t>(4096, FTooExpensive);
        }
    }

    bool Run() {
        struct TPart {
            int64_t xoff, xlim, yoff, ylim;
        };
        std::vector<TPart> stack{{0, static_cast<int64_t>(X.size()), 0, static_cast<int64_t>(Y.size())}};
        const uint64_t total = X.size() + Y.size();
        uint64_t settled = 0, reported = 0;
        while (!stack.empty()) {
            if (Cancelled()) return false;
            TPart p = stack.back();
            stack.pop_back();
            const int64_t before = (p.xlim - p.xoff) + (p.ylim - p.yoff);
            while (p.xoff < p.xlim && p.yoff < p.ylim && Same(p.xoff, p.yoff)) ++p.xoff, ++p.yoff;
            while (p.xlim > p.xoff && p.ylim > p.yoff && Same(p.xlim - 1, p.ylim - 1)) --p.xlim, --p.ylim;
            if (p.xoff == p.xlim || p.yoff == p.ylim) {
                for (int64_t i = p.yoff; i < p.ylim; ++i) ChangedY()[i] = 1;
                for (int64_t i = p.xoff; i < p.xlim; ++i) ChangedX()[i] = 1;
                settled += static_cast<uint64_t>(before);
            } else {
                int64_t mx, my;
                if (!Split(p.xoff, p.xlim, p.yoff, p.ylim, mx, my)) return false;
                settled += static_cast<uint64_t>(before - (p.xlim - p.xoff) - (p.ylim - p.yoff));
                stack.push_back({mx, p.xlim, my, p.ylim});
                stack.push_back({p.xoff, mx, p.yoff, my});
            }
            if (FOptions.Progress && settled - reported > total / 64 + 1) {
                reported = settled;
                FOptions.Progress(settled, total);
            }
        }
        return true;
    }

    // The pairs the search left unchanged, checked byte for byte; a pair
    // that differs after all becomes a change on both sides.
    void Confirm() {
        char* cx = ChangedX();
        char* cy = ChangedY();
        size_t i = 0, j = 0;
        while (i < X.size() && j < Y.size()) {
            if (cx[i]) { ++i; continue; }
            if (cy[j]) { ++j; continue; }
            if (!X.BytesEqual(i, Y, j)) cx[i] = cy[j] = 1;
            ++i, ++j;
        }
    }

    // Slides the runs of changed lines as GNU diff does, the first text's
    // runs and then the second's: a run moves up while the line above it
    // equals its last line, joining the runs it meets, then down as far as
    // it goes, joining again; then back up to where it last stood against a
    // run of the other text, if it passed one. The edit keeps its cost;
    // equal-cost edits come out grouped alike. As in diff, the lines both
    // texts begin and end with stay out of it, and lines compare byte for
    // byte.
    bool Slide() {
        const size_t most = std::min(X.size(), Y.size());
        size_t prefix = 0, suffix = 0;
        while (prefix < most && X.BytesEqual(prefix, Y, prefix)) ++prefix;
        while (suffix < most - prefix && X.BytesEqual(X.size() - 1 - suffix, Y, Y.size() - 1 - suffix)) ++suffix;
        const auto p = static_cast<int64_t>(prefix), s = static_cast<int64_t>(suffix);
        const int64_t nx = static_cast<int64_t>(X.size()) - p - s, ny = static_cast<int64_t>(Y.size()) - p - s;
        return SlideSide(X, p, nx, ChangedX() + p, ChangedY() + p) && SlideSide(Y, p, ny, ChangedY() + p, ChangedX() + p);
    }

    // Each with a false element before the first line and after the last.
    char* ChangedX() { return FChangedX.data() + 1; }
    char* ChangedY() { return FChangedY.data() + 1; }

private:
    bool Same(int64_t x, int64_t y) const { return X.Same(static_cast<size_t>(x), Y, static_cast<size_t>(y)); }

    int32_t& Fd(int64_t d) { return FFd[static_cast<size_t>(d + FOffset)]; }
    int32_t& Bd(int64_t d) { return FBd[static_cast<size_t>(d + FOffset)]; }

    bool Cancelled() const { return FOptions.Cancel && FOptions.Cancel->load(std::memory_order_relaxed); }

    static bool SameLine(const TSide& s, int64_t a, int64_t b) {
        return s.BytesEqual(static_cast<size_t>(a), s, static_cast<size_t>(b));
    }

    // Lines [from, from + n) of a side; ch: their flags, other: the other
    // side's from the same line on (both with a false flag on either side).
    // j follows the line of the other text that stands against line i, past
    // the other's changes.
    bool SlideSide(const TSide& whole, int64_t from, int64_t n, char* ch, const char* other) {
        auto same = [&](int64_t a, int64_t b) { return SameLine(whole, from + a, from + b); };
        int64_t i = 0, j = 0, runs = 0;
        for (;;) {
            while (i < n && !ch[i]) {
                while (other[j]) ++j;
                ++i, ++j;
            }
            if (i == n) return true;
            if ((++runs & 4095) == 0 && Cancelled()) return false;
            int64_t start = i;
            while (ch[++i]) {
            }
            while (other[j]) ++j;
            int64_t length, corresponding;
            do {
                length = i - start;
                while (start > 0 && same(start - 1, i - 1)) {
                    ch[--start] = 1;
                    ch[--i] = 0;
                    while (ch[start - 1]) --start;
                    do --j; while (other[j]);
                }
                // Where the run last ended against a run of the other text
                // (n: nowhere yet).
                corresponding = other[j - 1] ? i : n;
                while (i != n && same(start, i)) {
                    ch[start++] = 0;
                    ch[i++] = 1;
                    while (ch[i]) ++i;
                    for (++j; other[j]; ++j) corresponding = i;
                }
            } while (length != i - start);
            while (corresponding < i) {
                ch[--start] = 1;
                ch[--i] = 0;
                do --j; while (other[j]);
            }
        }
    }

    // A point (mx, my) on an edit path of least cost (or of a good one, past
    // the cap), strictly inside the box unless a side is empty.
    bool Split(int64_t xoff, int64_t xlim, int64_t yoff, int64_t ylim, int64_t& mx, int64_t& my) {
        const int64_t dmin = xoff - ylim, dmax = xlim - yoff;
        const int64_t fmid = xoff - yoff, bmid = xlim - ylim;
        int64_t fmin = fmid, fmax = fmid, bmin = bmid, bmax = bmid;
        const bool odd = ((fmid - bmid) & 1) != 0;
        Fd(fmid) = static_cast<int32_t>(xoff);
        Bd(bmid) = static_cast<int32_t>(xlim);
        for (int64_t c = 1;; ++c) {
            if ((c & 255) == 0 && Cancelled()) return false;
            if (fmin > dmin) Fd(--fmin - 1) = -1; else ++fmin;
            if (fmax < dmax) Fd(++fmax + 1) = -1; else --fmax;
            for (int64_t d = fmax; d >= fmin; d -= 2) {
                const int64_t tlo = Fd(d - 1), thi = Fd(d + 1);
                int64_t x = tlo >= thi ? tlo + 1 : thi;
                int64_t y = x - d;
                while (x < xlim && y < ylim && Same(x, y)) ++x, ++y;
                Fd(d) = static_cast<int32_t>(x);
                if (odd && bmin <= d && d <= bmax && Bd(d) <= x) {
                    mx = x;
                    my = y;
                    return true;
                }
            }
            if (bmin > dmin) Bd(--bmin - 1) = INT32_MAX; else ++bmin;
            if (bmax < dmax) Bd(++bmax + 1) = INT32_MAX; else --bmax;
            for (int64_t d = bmax; d >= bmin; d -= 2) {
                const int64_t tlo = Bd(d - 1), thi = Bd(d + 1);
                int64_t x = tlo < thi ? tlo : thi - 1;
                int64_t y = x - d;
                while (x > xoff && y > yoff && Same(x - 1, y - 1)) --x, --y;
                Bd(d) = static_cast<int32_t>(x);
                if (!odd && fmin <= d && d <= fmax && x <= Fd(d)) {
                    mx = x;
                    my = y;
                    return true;
                }
            }
            if (c >= FTooExpensive) {
                // Past the cap: the forward or backward path that got furthest.
                int64_t fxybest = -1, fxbest = 0;
                for (int64_t d = fmax; d >= fmin; d -= 2) {
                    int64_t x = std::min<int64_t>(Fd(d), xlim), y = x - d;
                    if (ylim < y) x = ylim + d, y = ylim;
                    if (fxybest < x + y) fxybest = x + y, fxbest = x;
                }
                int64_t bxybest = INT64_MAX, bxbest = 0;
                for (int64_t d = bmax; d >= bmin; d -= 2) {
                    int64_t x = std::max<int64_t>(xoff, Bd(d)), y = x - d;
                    if (y < yoff) x = yoff + d, y = yoff;
                    if (x + y < bxybest) bxybest = x + y, bxbest = x;
                }
                if ((xlim + ylim) - bxybest < fxybest - (xoff + yoff)) {
                    mx = fxbest;
                    my = fxybest - fxbest;
                } else {
                    mx = bxbest;
                    my = bxybest - bxbest;
                }
                return true;
            }
        }
    }

    const TSide& X;
    const TSide& Y;
    const TDiffOptions& FOptions;
    std::vector<char> FChangedX, FChangedY;
    std::vector<int32_t> FFd, FBd;
    int64_t FOffset = 0;
    int64_t FTooExpensive = 4096;
};

}  // namespace

std::vector<TLineSpan> SplitLines(const char* data, size_t size) {
    std::vector<TLineSpan> lines;
    // Counted first, so the spans are one block of the right size.
    size_t breaks = 0;
    for (const char* p = data; (p = static_cast<const char*>(std::memchr(p, '\n', size - (p - data)))) != nullptr; ++p)
        ++breaks;
    lines.reserve(breaks + 1 + (breaks == 0 ? size / 80 : 0));
    AdviseHugePages(lines.data(), lines.capacity() * sizeof(TLineSpan));
    // The next LF and the next CR, each found again only once passed.
    size_t lf = 0, cr = 0, start = 0;
    auto find = [&](char c, size_t from) {
        const void* hit = from < size ? std::memchr(data + from, c, size - from) : nullptr;
        return hit ? static_cast<size_t>(static_cast<const char*>(hit) - data) : size;
    };
    lf = find('\n', 0);
    cr = find('\r', 0);
    while (start < size) {
        const size_t at = std::min(lf, cr);
        if (at >= size) break;
        lines.push_back({start, at - start});
        start = at + 1;
        if (data[at] == '\r' && start < size && data[start] == '\n') ++start;
        if (lf < start) lf = find('\n', start);
        if (cr < start) cr = find('\r', start);
    }
    if (start < size) lines.push_back({start, size - start});
    return lines;
}

TLineDiff DiffLines(const char* a, size_t na, const char* b, size_t nb, const TDiffOptions& options) {
    TLineDiff out;
    auto cancelled = [&] { return options.Cancel && options.Cancel->load(std::memory_order_relaxed); };
    TSide x{a, out.A, {}}, y{b, out.B, {}};
    // Each side's lines split and hashed on a thread of its own.
    auto prepare = [&](TSide& side, std::vector<TLineSpan>& lines, const char* text, size_t size) {
        lines = SplitLines(text, size);
        side.Hashes.reserve(lines.size());
        AdviseHugePages(side.Hashes.data(), side.Hashes.capacity() * sizeof(uint64_t));
        side.Hashes.resize(lines.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            side.Hashes[i] = HashBytes(text + lines[i].Offset, lines[i].Length);
            if ((i & 65535) == 0 && cancelled()) break;
        }
        side.NoFinalBreak = size > 0 && text[size - 1] != '\n' && text[size - 1] != '\r';
        if (side.NoFinalBreak) side.Hashes.back() ^= kUnendedLine;
    };
    if (na + nb > (1u << 20)) {
        RunBoth([&] { prepare(x, out.A, a, na); }, [&] { prepare(y, out.B, b, nb); });
    } else {
        prepare(x, out.A, a, na);
        prepare(y, out.B, b, nb);
    }
    if (cancelled()) {
        out.Cancelled = true;
        return out;
    }
    out.ANoFinalBreak = x.NoFinalBreak;
    out.BNoFinalBreak = y.NoFinalBreak;
    TMyers myers(x, y, options);
    if (!myers.Run() || cancelled()) {
        out.Cancelled = true;
        return out;
    }
    myers.Confirm();
    if (!myers.Slide()) {
        out.Cancelled = true;
        return out;
    }
    const char* cx = myers.ChangedX();
    const char* cy = myers.ChangedY();
    size_t i = 0, j = 0;
    const size_t n = x.size(), m = y.size();
    while (i < n || j < m) {
        if (i < n && j < m && !cx[i] && !cy[j]) {
            ++i, ++j;
            continue;
        }
        TDiffHunk h;
        h.AStart = i;
        h.BStart = j;
        while (i < n && cx[i]) ++i;
        while (j < m && cy[j]) ++j;
        h.ACount = i - h.AStart;
        h.BCount = j - h.BStart;
        if (h.ACount == 0 && h.BCount == 0) {
            // Unchanged lines left on one side only cannot happen; stop safe.
            break;
        }
        out.Hunks.push_back(h);
    }
    if (options.Progress) options.Progress(na + nb, na + nb);
    return out;
}

void ChangedBytes(const char* a, size_t na, const char* b, size_t nb, TByteRange& ra, TByteRange& rb) {
    size_t pre = 0;
    const size_t most = std::min(na, nb);
    while (pre < most && a[pre] == b[pre]) ++pre;
    size_t suf = 0;
    while (suf < most - pre && a[na - 1 - suf] == b[nb - 1 - suf]) ++suf;
    ra = {pre, na - suf};
    rb = {pre, nb - suf};
}

TAlignedRows::TAlignedRows(const TLineDiff& diff) : FHunks(diff.Hunks) {
    FStart.reserve(FHunks.size());
    size_t extra = 0;
    for (const TDiffHunk& h : FHunks) {
        FStart.push_back(h.AStart + extra);
        extra += std::max(h.ACount, h.BCount) - h.ACount;
    }
    FCount = diff.A.size() + extra;
}

void TAlignedRows::Row(size_t row, int64_t& a, int64_t& b, bool& changed) const {
    const auto it = std::upper_bound(FStart.begin(), FStart.end(), row);
    if (it == FStart.begin()) {
        a = b = static_cast<int64_t>(row);
        changed = false;
        return;
    }
    const size_t h = static_cast<size_t>(it - FStart.begin()) - 1;
    const TDiffHunk& k = FHunks[h];
    const size_t in = row - FStart[h];
    const size_t rows = std::max(k.ACount, k.BCount);
    if (in < rows) {
        a = in < k.ACount ? static_cast<int64_t>(k.AStart + in) : -1;
        b = in < k.BCount ? static_cast<int64_t>(k.BStart + in) : -1;
        changed = true;
        return;
    }
    a = static_cast<int64_t>(k.AStart + k.ACount + (in - rows));
    b = static_cast<int64_t>(k.BStart + k.BCount + (in - rows));
    changed = false;
}

size_t TAlignedRows::NextHunk(size_t row) const {
    return static_cast<size_t>(std::lower_bound(FStart.begin(), FStart.end(), row) - FStart.begin());
}

int64_t TAlignedRows::PreviousHunk(size_t row) const {
    return static_cast<int64_t>(std::lower_bound(FStart.begin(), FStart.end(), row) - FStart.begin()) - 1;
}

void RunBoth(const std::function<void()>& first, const std::function<void()>& second) {
    std::exception_ptr secondFailed;
    std::thread other([&] {
        try {
            second();
        } catch (...) {
            secondFailed = std::current_exception();
        }
    });
    std::exception_ptr firstFailed;
    try {
        first();
    } catch (...) {
        firstFailed = std::current_exception();
    }
    other.join();
    if (firstFailed) std::rethrow_exception(firstFailed);
    if (secondFailed) std::rethrow_exception(secondFailed);
}
