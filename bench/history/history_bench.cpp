// The history on reply-sized input, one measure per run so each peak of
// memory is its own:
//   history_bench write DIR       a 256 MiB reply's gzip body into the store
//   history_bench page DIR        the first page and count of 10,000 entries
//   history_bench diff MIB CHANGES  two one-line replies compared
//   history_bench scrub DIR       the password scrub over a 256 MiB reply, and
//                                 a gzip reply that echoes the password stored
//   history_bench switch FILE on|off  the store's own switch (for the window
//                                 benches that measure with the history off)
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "history/HistoryStore.h"
#include "tests/support/ProcStatus.h"
#include "reply/compare/ReplyCompare.h"
#include "history/Scrub.h"
#include "tests/support/TestHelpers.h"

namespace {

using TClock = std::chrono::steady_clock;

double MsSince(TClock::time_point t0) {
    return std::chrono::duration<double, std::milli>(TClock::now() - t0).count();
}

// A value equal to the goal counts as ok.
const char* Verdict(double v, double goal) { return v <= goal ? "ok" : "OVER"; }

// A user list on one line, as many services send it; every record has an
// aktif attribute, the value a comparison finds changed.
std::string OneLineReply(size_t bytes, size_t changes, size_t* records = nullptr) {
    std::string s;
    // The loop stops once the size is reached, so it overshoots by at most one record (under 512
    // bytes); the 1024 extra also covers the closing tags.
    s.reserve(bytes + 1024);
    s += "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?><Tessavo><Sonuc><Durum>OK</Durum></Sonuc><KullaniciListe>";
    const size_t recordBytes = 150;
    // Record count and spacing assume 150-byte records. With changes = 0, or with fewer estimated
    // records than changes, every is 0 and no record is changed.
    const size_t count = bytes / recordBytes;
    const size_t every = changes ? count / changes : 0;
    char rec[512];
    // A fixed-seed xorshift sequence, so each call with the same arguments builds the same text.
    uint64_t x = 88172645463325252ull;
    size_t made = 0;
    for (unsigned id = 100000; s.size() < bytes; ++id, ++made) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // Marks the record halfway through each block of every records, for the first changes
        // blocks only. Example: count 69905 and changes 10 give every 6990, so records 3495,
        // 10485, … 66405 get aktif="H".
        const bool changed = every && made % every == every / 2 && made / every < changes;
        // n is the record's length; the 512-byte buffer holds a record with room to spare.
        const int n = std::snprintf(rec, sizeof rec,
                                    "<Kullanici id=\"%u\" aktif=\"%s\"><Ad>Ay\xFE" "e%u</Ad><Soyad>Y\xFDlmaz</Soyad>"
                                    "<EPosta>k%u@ornek.com.tr</EPosta></Kullanici>",
                                    id, changed ? "H" : "E", static_cast<unsigned>(x % 1000), id);
        s.append(rec, static_cast<size_t>(n));
    }
    if (records) *records = made;
    s += "</KullaniciListe></Tessavo>";
    return s;
}

// Builds an entry with fixed fields whose request holds the same password later passed to Record;
// gzip sets Inflated and a gzip Content-Type in the stored heads.
THistoryEntry Entry(std::string body, bool gzip) {
    THistoryEntry e;
    e.WhenMs = 1765980000000;
    e.Endpoint = "http://127.0.0.1:8080/XML/xml.php";
    e.Operation = "KullaniciListe";
    e.Request = "<Tessavo><Oturum><Parola>tuvek</Parola></Oturum><Islem>KullaniciListe</Islem></Tessavo>";
    e.StatusLine = "HTTP/1.1 200 OK";
    e.ReplyHeads = gzip ? "HTTP/1.1 200 OK\r\nContent-Type: application/x-gzip\r\n\r\n" : "HTTP/1.1 200 OK\r\n\r\n";
    e.Inflated = gzip;
    e.Received = std::move(body);
    return e;
}

// Times three writes of the same gzip body into one store and keeps the best, then one plain write
// for comparison.
int Write(const std::string& dir) {
    const std::string reply = OneLineReply(256u << 20, 0);
    const std::string gz = GzipFast(reply);
    THistoryStore store({dir + "/write.sqlite"});
    double best = 1e18;
    for (int i = 0; i < 3; ++i) {
        const auto t0 = TClock::now();
        TMessage error;
        // Record returns id 0 on failure and fills error.
        if (store.Record(Entry(gz, true), "tuvek", &error) == 0) {
            std::fprintf(stderr, "write failed: %s\n", error.English().c_str());
            return 1;
        }
        best = std::min(best, MsSince(t0));
    }
    std::printf("store write of a 256 MiB reply's gzip body (%.1f MiB): %.0f ms (best of 3; goal <= 1000 ms: %s)\n",
                gz.size() / 1048576.0, best, Verdict(best, 1000));
    const std::string plain = OneLineReply(10u << 20, 0);
    const auto t0 = TClock::now();
    // This write is timed only; its result is not checked.
    store.Record(Entry(plain, false), "tuvek");
    std::printf("store write of a 10 MiB plain reply (deflated for the store): %.0f ms\n", MsSince(t0));
    return 0;
}

// Times the scrubber alone on a reply with nothing to mask, then store writes of its gzip body,
// then one write of a body that does need masking, with its peak memory.
int ScrubBench(const std::string& dir) {
    // Just under the reply limit, as the largest reply a Send gives.
    const std::string reply = OneLineReply((256u << 20) - 4096, 0);
    TSecretValues secrets;
    secrets.AddPassword("tuvek");
    double best = 1e18;
    for (int i = 0; i < 3; ++i) {
        uint64_t out = 0;
        const auto t0 = TClock::now();
        // The sink only counts bytes; with nothing to mask, the output must be as long as the
        // input, or the bench fails.
        TScrubber scrub(secrets, true, [&](const char*, size_t n) { out += n; });
        scrub.Write(reply.data(), reply.size());
        scrub.Finish();
        best = std::min(best, MsSince(t0));
        if (out != reply.size()) return 1;
    }
    std::printf("scrub of a 256 MiB one-line reply (the setting in every form, Parola names): %.0f ms, %.0f MiB/s"
                " (best of 3; goal <= 1000 ms: %s)\n",
                best, reply.size() / 1048576.0 / (best / 1000), Verdict(best, 1000));
    // The compressed body is made once, outside the timed loop.
    const std::string gz = GzipFast(reply);
    {
        THistoryStore store({dir + "/scrub.sqlite"});
        double ms = 1e18;
        for (int i = 0; i < 3; ++i) {
            const auto t0 = TClock::now();
            if (store.Record(Entry(gz, true), "tuvek") == 0) return 1;
            ms = std::min(ms, MsSince(t0));
        }
        std::printf("store write of that reply's gzip body (%.1f MiB), inflated and scrubbed, nothing found: %.0f ms"
                    " (best of 3; goal <= 1500 ms: %s)\n",
                    gz.size() / 1048576.0, ms, Verdict(ms, 1500));
    }
    // Every record's password echoed: inflated, masked and compressed again.
    std::string echo = reply;
    // After each insertion the search resumes 64 KiB further on, so the password element lands
    // before one Soyad about every 64 KiB, not in every record.
    for (size_t at = 0; (at = echo.find("<Soyad>", at)) != std::string::npos; at += 1 << 16)
        echo.replace(at, 7, "<Parola>tuvek</Parola><Soyad>");
    const std::string echoGz = GzipFast(echo);
    // Freeing the uncompressed echo before the peak is reset keeps it out of both the resting size
    // and the measured peak.
    echo.clear();
    echo.shrink_to_fit();
    THistoryStore store({dir + "/echo.sqlite"});
    // The peak from here on: writing 5 to clear_refs sets VmHWM to VmRSS.
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
    const long before = StatusKiB("VmRSS:");
    const auto t0 = TClock::now();
    const int64_t id = store.Record(Entry(echoGz, true), "tuvek");
    const double ms = MsSince(t0);
    // In KiB: the highest resident size during Record, minus the size just before it.
    const long peak = StatusKiB("VmHWM:") - before;
    THistoryEntry back;
    // Loading the entry back and finding ReplyMasked set confirms the scrub found and masked the
    // echoed password.
    if (id == 0 || !store.Load(id, back, false) || !back.ReplyMasked) return 1;
    std::printf("store write of a gzip body (%.1f MiB) that echoes the password every 64 KiB, masked and compressed"
                " again: %.0f ms, peak memory %+.1f MiB (goal: no more than a few pieces and the stored data)\n",
                echoGz.size() / 1048576.0, ms, peak / 1024.0);
    return 0;
}

// Records 10,000 small entries once, then times opening the store, counting and reading the first
// 200 rows, and separately the filtered count and page.
int Page(const std::string& dir) {
    const std::string path = dir + "/page.sqlite";
    {
        THistoryStore store({path});
        const std::string body = OneLineReply(2048, 0);
        const auto t0 = TClock::now();
        for (int i = 0; i < 10000; ++i) store.Record(Entry(body, false), "tuvek");
        std::printf("10,000 entries of 2 KiB recorded: %.1f ms each\n", MsSince(t0) / 10000);
    }
    double best = 1e18, filter = 1e18;
    size_t rows = 0;
    for (int i = 0; i < 5; ++i) {
        const auto t0 = TClock::now();
        THistoryStore store({path});
        const int64_t count = store.Count();
        // rows is the first page's size, at most 200.
        rows = store.Page("", 0, 200).size() + static_cast<size_t>(count) * 0;
        best = std::min(best, MsSince(t0));
        const auto t1 = TClock::now();
        store.Count("kullanicilis");
        store.Page("kullanicilis", 0, 200);
        filter = std::min(filter, MsSince(t1));
    }
    std::printf("open + count + first page (%zu rows) of 10,000 entries: %.1f ms (best of 5; goal <= 100 ms: %s)\n",
                rows, best, Verdict(best, 100));
    std::printf("filter over the 10,000 entries (count + first page): %.1f ms\n", filter);
    return 0;
}

int Diff(size_t mib, size_t changes, double goalMs, int runs) {
    const std::string a = OneLineReply(mib << 20, 0);
    const std::string b = OneLineReply(mib << 20, changes);
    const double inputs = static_cast<double>(a.size() + b.size());
    // Each run compares copies it owns, as the window's worker does; the
    // copies are made before the peak is read.
    std::string ca = a, cb = b;
    // Taken after the copies exist, so this baseline already includes the originals and the first
    // run's copies.
    const long before = StatusKiB("VmHWM:");
    std::atomic<bool> cancel{false};
    size_t progressCalls = 0;
    TCompareOptions o;
    o.Cancel = &cancel;
    o.Progress = [&](uint64_t, uint64_t) { ++progressCalls; };
    double ms = 1e18;
    TComparison c;
    long peak = 0;
    double alignMs = 0;
    size_t rows = 0;
    for (int i = 0; i < runs; ++i) {
        if (i > 0) {
            // The previous run moved ca and cb into CompareTexts, so fresh copies and an empty
            // result are needed before each later run.
            c = TComparison();
            ca = a, cb = b;
        }
        const auto t0 = TClock::now();
        c = CompareTexts(std::move(ca), std::move(cb), o);
        ms = std::min(ms, MsSince(t0));
        // The first run's peak, with the rows laid out for the window as its
        // compare window does: later runs reuse what the allocator kept.
        if (i == 0) {
            const auto a0 = TClock::now();
            const TAlignedView view = AlignForView(c);
            alignMs = MsSince(a0);
            // Subtracts the two originals in KiB, so the peak counts the compared copies, the
            // comparison and the laid-out rows.
            peak = StatusKiB("VmHWM:") - static_cast<long>((a.size() + b.size()) / 1024);
            rows = view.Rows;
        }
    }
    std::printf("compare 2x%zu MiB one-line replies, %zu changed values: %.0f ms (best of %d; goal <= %.0f ms: %s), "
                "%zu differences over %zu formatted lines, %zu progress calls\n",
                mib, changes, ms, runs, goalMs, Verdict(ms, goalMs), c.Differences(), c.Diff.A.size(),
                progressCalls / runs);
    std::printf("  rows laid out side by side for the window: %zu in %.0f ms\n", rows, alignMs);
    std::printf("  peak memory %.0f MiB = %.2fx the two replies (goal <= 4x: %s; the compared copies and the laid-out"
                " rows included, the bench's own originals not; %.0f MiB before comparing)\n",
                peak / 1024.0, peak * 1024.0 / inputs, Verdict(peak * 1024.0 / inputs, 4), before / 1024.0);
    // Cancel: how soon a cancel set halfway is seen.
    std::string a2 = a, b2 = b;
    std::atomic<bool> stop{false};
    TClock::time_point asked{};
    bool once = false;
    TCompareOptions oc;
    oc.Cancel = &stop;
    // Sets the cancel flag once, when progress first reaches half the total, and notes the time;
    // once keeps later calls from moving asked.
    oc.Progress = [&](uint64_t done, uint64_t total) {
        if (!once && done * 2 >= total) {
            once = true;
            asked = TClock::now();
            stop = true;
        }
    };
    const TComparison cc = CompareTexts(std::move(a2), std::move(b2), oc);
    // The time runs from the request to the return of CompareTexts; -1 means progress never
    // reached half.
    std::printf("  cancel halfway: %s after %.1f ms\n", cc.Cancelled ? "stopped" : "NOT STOPPED",
                once ? MsSince(asked) : -1.0);
    // Passes only when the differences found equal the changes planted and the halfway cancel
    // stopped the comparison.
    return c.Differences() == changes && cc.Cancelled ? 0 : 1;
}

}  // namespace

// Each mode needs its arguments; anything short or unknown falls through to the usage message with
// exit code 2.
int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "write" && argc > 2) return Write(argv[2]);
    if (mode == "page" && argc > 2) return Page(argv[2]);
    if (mode == "scrub" && argc > 2) return ScrubBench(argv[2]);
    if (mode == "switch" && argc > 3) {
        THistoryStore store({argv[2]});
        THistoryLimits limits = store.Limits();
        // Any value other than "on" switches the history off.
        limits.Enabled = std::strcmp(argv[3], "on") == 0;
        TMessage error;
        if (store.SetLimits(limits, &error)) return 0;
        std::fprintf(stderr, "history_bench: %s\n", error.English().c_str());
        return 1;
    }
    if (mode == "diff" && argc > 3) {
        const size_t mib = std::strtoul(argv[2], nullptr, 10), changes = std::strtoul(argv[3], nullptr, 10);
        // Up to 10 MiB a reply: goal 500 ms, best of 3 runs; larger: goal 5000 ms, one run. A
        // non-numeric argument reads as 0.
        return Diff(mib, changes, mib <= 10 ? 500 : 5000, mib <= 10 ? 3 : 1);
    }
    std::fprintf(stderr, "usage: history_bench write DIR | page DIR | diff MIB CHANGES | scrub DIR | switch FILE on|off\n");
    return 2;
}
