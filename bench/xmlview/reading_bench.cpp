// The reading tools on reply-sized input: the formatted view of a 10 MiB
// one-line reply, of a 256 MiB one (progress and cancel included), and find
// over 256 MiB to the first match and the count.
//   reading_bench [MiB for the large runs, default 256]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "reply/find/TextFind.h"
#include "reply/format/XmlFormat.h"

namespace {

using TClock = std::chrono::steady_clock;

// Milliseconds since t0 on the monotonic clock, as a fraction.
double MsSince(TClock::time_point t0) {
    return std::chrono::duration<double, std::milli>(TClock::now() - t0).count();
}

// A user list on one line, as many services send it: ISO-8859-9 names,
// attributes, e-mail addresses.
std::string OneLineReply(size_t bytes) {
    // The names in the record are chosen by index from these tables.
    static const char* const kFirst[] = {"Ay\xFE" "e", "Mehmet", "\xC7" "a\xF0" "la", "G\xF6khan", "\xDE" "ule",
                                         "\xDD" "lker", "\xD6" "mer", "\xDC" "nal", "Zeynep", "Bar\xFD\xFE"};
    static const char* const kLast[] = {"Y\xFDlmaz", "Kaya", "Demir", "\xC7" "elik", "\xDE" "ahin",
                                        "Ayd\xFDn", "Arslan", "Do\xF0" "an", "K\xFDl\xFD\xE7", "Kurt"};
    std::string s;
    s.reserve(bytes + 1024);
    s += "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?><Tessavo><Sonuc><Durum>OK</Durum></Sonuc><KullaniciListe>";
    // A fixed seed, so every run builds the same reply.
    uint64_t x = 88172645463325252ull;
    char rec[512];
    // Records are appended until the size is reached, so the reply exceeds bytes by up to one
    // record plus the closing tags. With 0 MiB the loop never runs.
    for (unsigned id = 100000; s.size() < bytes; ++id) {
        // A xorshift step: a repeatable sequence with no library state.
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // First and last names come from different bits, so they vary independently.
        const unsigned f = x % 10, l = (x >> 8) % 10;
        const int n = std::snprintf(rec, sizeof rec,
                                    "<Kullanici id=\"%u\" aktif=\"E\"><Ad>%s</Ad><Soyad>%s</Soyad>"
                                    "<EPosta>k%u@ornek.com.tr</EPosta><Rol>Y\xF6netici</Rol></Kullanici>",
                                    id, kFirst[f], kLast[l], id);
        s.append(rec, static_cast<size_t>(n));
    }
    s += "</KullaniciListe></Tessavo>";
    return s;
}

// "OVER" marks a time above the goal, so such a line stands out.
const char* Verdict(double ms, double goal) { return ms <= goal ? "ok" : "OVER"; }

void FormatSmall() {
    const std::string reply = OneLineReply(10u << 20);
    double best = 1e18;
    size_t out = 0;
    // The fastest of five runs, to leave out one-off delays.
    for (int i = 0; i < 5; ++i) {
        const auto t0 = TClock::now();
        const TFormattedXml r = FormatXml(reply);
        best = std::min(best, MsSince(t0));
        out = r.Text.size();
    }
    std::printf("format 10 MiB one-line reply: %.1f ms (best of 5; goal <= 300 ms: %s), %.1f MiB formatted\n", best,
                Verdict(best, 300), out / 1048576.0);
}

void FormatLarge(size_t mib) {
    const std::string reply = OneLineReply(mib << 20);
    TFormatOptions opt;
    size_t calls = 0;
    double longest = 0;
    auto last = TClock::now();
    // The progress values are ignored. Only the time between calls is taken, which shows how often
    // a caller would get control back.
    opt.Progress = [&](uint64_t, uint64_t) {
        longest = std::max(longest, MsSince(last));
        last = TClock::now();
        ++calls;
    };
    const auto t0 = TClock::now();
    const TFormattedXml r = FormatXml(reply, opt);
    const double whole = MsSince(t0);
    std::printf("format %zu MiB one-line reply: %.0f ms, %.1f MiB formatted, %zu colour runs; "
                "%zu progress reports, longest gap %.1f ms\n",
                mib, whole, r.Text.size() / 1048576.0, r.Runs.size(), calls, longest);

    // Cancelled from another thread half-way: how soon the work stops.
    std::atomic<bool> cancel{false};
    TFormatOptions c;
    c.Cancel = &cancel;
    TFormatStop stop = TFormatStop::None;
    TClock::time_point ended;
    // The formatting runs on a worker so this thread can set the flag while it works.
    std::thread worker([&] {
        stop = FormatXml(reply, c).Stop;
        ended = TClock::now();
    });
    // Sleeps half of the uncancelled run's time, so the cancel lands about half-way.
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(whole / 2)));
    const auto asked = TClock::now();
    cancel = true;
    worker.join();
    // If the run finishes before the flag is set, ended precedes asked and the printed gap is
    // negative.
    std::printf("format %zu MiB cancelled half-way: %s, stopped %.1f ms after the request\n", mib,
                stop == TFormatStop::Cancelled ? "cancelled" : "NOT cancelled",
                std::chrono::duration<double, std::milli>(ended - asked).count());
}

void Find(size_t mib) {
    std::string text = OneLineReply(mib << 20);
    // The 27 bytes left at the end are "</KullaniciListe></Tessavo>", so the element goes just
    // before the closing tags.
    text.insert(text.size() - 27, "<Islem>KullaniciListe</Islem>");  // the only one, at the end
    struct TRun {
        const char* what;
        const char* needle;
        bool utf8, exact;
    };
    const TRun runs[] = {
        {"\"islem\", folded", "islem", false, false},
        {"\"Islem\", exact case", "Islem", false, true},
        {"\"islem\", folded, UTF-8 mode", "islem", true, false},
        {"\"\xFE" "ahin\" (Turkish pair), folded", "\xFE" "ahin", false, false},
        {"\"kullanici\" (every record), folded", "kullanici", false, false},
    };
    for (const TRun& run : runs) {
        const TTextFinder f(run.needle, run.utf8, run.exact);
        double first = 1e18, count = 1e18;
        TFindMatch m{};
        uint64_t n = 0;
        // Best of three for both the first match and the count. The verdict uses the slower of the
        // two.
        for (int i = 0; i < 3; ++i) {
            auto t0 = TClock::now();
            m = f.Next(text.data(), text.size(), 0);
            first = std::min(first, MsSince(t0));
            t0 = TClock::now();
            n = f.Count(text.data(), text.size());
            count = std::min(count, MsSince(t0));
        }
        std::printf("find %s over %zu MiB: first match at %.1f MiB in %.1f ms, count %llu in %.1f ms "
                    "(goal <= 300 ms: %s)\n",
                    run.what, mib, m.Found() ? m.Offset / 1048576.0 : -1.0, first,
                    static_cast<unsigned long long>(n), count, Verdict(std::max(first, count), 300));
    }
}

}  // namespace

int main(int argc, char** argv) {
    // A missing argument means 256. A non-number gives 0 and a reply of tags only.
    const size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
    FormatSmall();
    FormatLarge(mib);
    Find(mib);
    return 0;
}
