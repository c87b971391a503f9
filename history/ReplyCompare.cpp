#include "ReplyCompare.h"

#include <cstring>
#include <thread>
#include <utility>

#include "XmlFormat.h"

size_t LongestLine(const char* data, size_t size) {
    size_t longest = 0, start = 0;
    for (size_t i = 0; i < size; ++i) {
        const char* p = static_cast<const char*>(std::memchr(data + i, '\n', size - i));
        const size_t at = p ? static_cast<size_t>(p - data) : size;
        longest = std::max(longest, at - start);
        i = at;
        start = at + 1;
    }
    return longest;
}

TComparison CompareTexts(std::string a, std::string b, const TCompareOptions& options) {
    TComparison out;
    const uint64_t total = a.size() + b.size();
    auto cancelled = [&] { return options.Cancel && options.Cancel->load(std::memory_order_relaxed); };
    if (a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0) {
        out.Identical = true;
        out.A = std::move(a);
        out.B = std::move(b);
        out.Diff.A = SplitLines(out.A.data(), out.A.size());
        out.Diff.B = SplitLines(out.B.data(), out.B.size());
        if (options.Progress) options.Progress(total, total);
        return out;
    }
    const bool formatted = LongestLine(a.data(), a.size()) > options.LongLine ||
                           LongestLine(b.data(), b.size()) > options.LongLine;
    if (formatted) {
        // Both sides at once, the second on a thread of its own; progress is
        // told from the calling thread only. Each side's colour runs go as
        // soon as its layout is done, and its source with them.
        std::atomic<uint64_t> doneB{0};
        TFormattedXml fb;
        std::thread second([&] {
            TFormatOptions f;
            f.Cancel = options.Cancel;
            f.Progress = [&](uint64_t done, uint64_t) { doneB = done; };
            fb = FormatXml(b, f);
            std::vector<TXmlColourRun>().swap(fb.Runs);
            std::string().swap(b);
        });
        TFormatOptions f;
        f.Cancel = options.Cancel;
        if (options.Progress)
            f.Progress = [&](uint64_t done, uint64_t) { options.Progress(done + doneB, 2 * total); };
        TFormattedXml fa = FormatXml(a, f);
        std::vector<TXmlColourRun>().swap(fa.Runs);
        std::string().swap(a);
        second.join();
        if (fa.Stop == TFormatStop::Cancelled || fb.Stop == TFormatStop::Cancelled || cancelled()) {
            out.Cancelled = true;
            return out;
        }
        a = std::move(fa.Text);
        b = std::move(fb.Text);
    }
    out.Formatted = formatted;
    out.A = std::move(a);
    out.B = std::move(b);
    TDiffOptions d;
    d.Cancel = options.Cancel;
    const uint64_t doneBefore = formatted ? total : 0, whole = formatted ? 2 * total : total;
    if (options.Progress)
        d.Progress = [&](uint64_t done, uint64_t all) {
            options.Progress(doneBefore + (all ? done * total / all : 0), whole);
        };
    out.Diff = DiffLines(out.A.data(), out.A.size(), out.B.data(), out.B.size(), d);
    if (out.Diff.Cancelled) {
        out.Cancelled = true;
        out.Diff.Hunks.clear();
    }
    return out;
}
