// The workspace at the sizes a long-lived project reaches, one measure per
// run so each peak of memory is its own:
//   workspace_bench list DIR     10,000 requests in 100 folders listed, and
//                                the filter over them per keystroke
//   workspace_bench rows DIR     10,000 data rows streamed and put into a request
//   workspace_bench html DIR [REPLY_BYTES]  the HTML report of 10,000 rows
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "workspace/DataRows.h"
#include "workspace/HtmlReport.h"
#include "workspace/NameFilter.h"
#include "tests/support/ProcStatus.h"
#include "reply/query/RunValues.h"
#include "workspace/Workspace.h"

namespace {

using TClock = std::chrono::steady_clock;

double MsSince(TClock::time_point t0) {
    return std::chrono::duration<double, std::milli>(TClock::now() - t0).count();
}

// Inclusive: a value equal to the goal, such as 200.0 against 200, is "ok".
const char* Verdict(double v, double goal) { return v <= goal ? "ok" : "OVER"; }

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// One template serves every request file in List and the substitution in Rows; the CSV header in
// Rows names a column for each {{NAME}} placeholder, and {{env:...}} goes through values.GetEnv.
const char kRequest[] =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>\r\n<Tessavo>\r\n  <Oturum>\r\n"
    "    <Eposta>{{EPOSTA}}</Eposta>\r\n    <Kullanici>{{KULLANICI}}</Kullanici>\r\n"
    "    <Parola>{{env:TESSAVO_PAROLA}}</Parola>\r\n    <KulID>{{KULID}}</KulID>\r\n  </Oturum>\r\n"
    "  <Islem>SiparisEkle</Islem>\r\n  <Siparis><Urun>{{URUN}}</Urun><Adet>{{ADET}}</Adet>"
    "<Not>{{NOT}}</Not></Siparis>\r\n</Tessavo>\r\n";

// Builds the tree in DIR, then times five listings and the filter's keystrokes; files already
// there are overwritten, and mkdir failing on an existing folder is not checked.
int List(const std::string& dir) {
    // 100 folders of 100 requests, every other one with checks, every tenth
    // with data rows; Turkish names among them.
    const char* const words[] = {"kullan\xC4\xB1" "c\xC4\xB1", "sipari\xC5\x9F", "\xC3\xBCr\xC3\xBCn", "LISTE",
                                 "ekle", "G\xC3\x9CNCELLE", "sil", "\xC4\xB0" "ADE"};
    for (int f = 0; f < 100; ++f) {
        char folder[128];
        std::snprintf(folder, sizeof folder, "%s/%02d-%s", dir.c_str(), f, words[f % 8]);
        mkdir(folder, 0755);
        for (int r = 0; r < 100; ++r) {
            char name[256];
            // Example: f = 7, r = 3 gives "003-" + words[2] + "-LISTE-0703"; the last field, f *
            // 100 + r, makes every name unique across folders.
            std::snprintf(name, sizeof name, "%s/%03d-%s-%s-%04d", folder, r, words[(r + f) % 8], words[r % 8],
                          f * 100 + r);
            WriteFile(std::string(name) + ".xml", kRequest);
            // r = 0, 10, 20 ... get both files; half the requests have checks and a tenth have
            // rows, 5,000 and 1,000 in all.
            if (r % 2 == 0) WriteFile(std::string(name) + ".checks", "status == 200\n");
            if (r % 10 == 0) WriteFile(std::string(name) + ".csv", "KULLANICI\nali\n");
        }
    }
    TWorkspaceListing w;
    std::string error;
    double best = 1e18, worst = 0, filterBuild = 1e18;
    // The same listing object is refilled five times; the best time is printed, but the goal is
    // judged on the slowest.
    for (int i = 0; i < 5; ++i) {
        const auto t0 = TClock::now();
        if (!ListWorkspace(dir, w, &error)) {
            std::fprintf(stderr, "listing failed: %s\n", error.c_str());
            return 1;
        }
        const double ms = MsSince(t0);
        best = std::min(best, ms);
        worst = std::max(worst, ms);
        const auto t1 = TClock::now();
        const TRequestFilter filter(w);
        filterBuild = std::min(filterBuild, MsSince(t1));
    }
    std::printf("  listing: %zu requests in %zu folders: %.1f ms (slowest of 5 %.1f ms) [goal <= 200 ms: %s]\n",
                w.Requests.size(), w.Groups.size() - 1, best, worst, Verdict(worst, 200));
    std::printf("  the filter's folded labels made: %.1f ms\n", filterBuild);

    // A person typing, one keystroke at a time, each a new match.
    const TRequestFilter filter(w);
    double slowest = 0, total = 0;
    size_t keystrokes = 0, lastCount = 0;
    for (const std::string& typed : {std::string("sipari\xC5\x9F-ekle-0042"), std::string("\xC4\xB0" "ade"),
                                     std::string("G\xC3\xBCnc"), std::string("zzzz"), std::string("0")}) {
        std::string query;
        for (size_t i = 0; i < typed.size(); ++i) {
            query += typed[i];
            // A byte whose top two bits are 10 is a UTF-8 continuation byte; the match is skipped
            // when this byte or the next is one, so for the third typed string matches run at "G",
            // skip both bytes of the two-byte character, then run again with "n" added.
            if ((static_cast<unsigned char>(typed[i]) & 0xC0) == 0x80 ||
                (i + 1 < typed.size() && (static_cast<unsigned char>(typed[i + 1]) & 0xC0) == 0x80))
                continue;  // a whole character at a time
            const auto t0 = TClock::now();
            const std::vector<size_t> hits = filter.Match(query);
            const double ms = MsSince(t0);
            slowest = std::max(slowest, ms);
            total += ms;
            ++keystrokes;
            lastCount = hits.size();
        }
    }
    const auto t0 = TClock::now();
    // The empty query is timed on its own; its hit count is printed, and its time joins the
    // keystrokes' slowest for the 50 ms goal.
    const size_t all = filter.Match("").size();
    const double allMs = MsSince(t0);
    // keystrokes is never zero here, since every typed string has single-byte characters that run
    // a match.
    std::printf("  filter: %zu keystrokes, %.3f ms each on average, slowest %.3f ms; the empty query (%zu) %.3f ms "
                "[goal <= 50 ms: %s]\n",
                keystrokes, total / keystrokes, std::max(slowest, allMs), all, allMs,
                Verdict(std::max(slowest, allMs), 50));
    (void)lastCount;
    return 0;
}

// Writes the CSV, then streams it row by row through UseRow and SubstituteValues, timing the whole
// read and, apart, the substitution, and checking that resident memory stays flat.
int Rows(const std::string& dir) {
    // 10,000 rows: a name, plain values, a quoted one with a comma, a quote
    // and a line break; about 150 bytes each.
    const std::string path = dir + "/rows.csv";
    {
        std::ofstream out(path, std::ios::binary);
        // A header row naming the columns; each row after it has a quoted field holding a comma
        // and doubled quotes, and one holding a CRLF break, an ampersand and angle brackets.
        out << "\xEF\xBB\xBFname,EPOSTA,KULLANICI,KULID,URUN,ADET,NOT\r\n";
        for (int i = 1; i <= 10000; ++i)
            out << "kullanici-" << i << ",k" << i << "@ornek.com.tr,kullan\xC4\xB1" "c\xC4\xB1" << i << "," << 1000 + i
                << ",\"\xC3\x9Cr\xC3\xBCn " << i << ", \"\"b\xC3\xBCy\xC3\xBCk\"\"\"," << i % 7
                << ",\"iki\r\nsat\xC4\xB1r & <not>\"\r\n";
    }
    TRunValues values;
    // A fixed answer for any {{env:...}} name, so the result does not depend on the machine's
    // environment; the string literal outlives every call.
    values.GetEnv = [](const char*) -> const char* { return "tuvek"; };
    TDataRows rows;
    std::string error;
    // Resident memory in KiB, taken before Open so the reader's own buffers show in the later
    // readings.
    const long before = StatusKiB("VmRSS:");
    const auto t0 = TClock::now();
    if (!rows.Open(path, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    TDataRow row;
    size_t n = 0, bytes = 0;
    long after100 = 0;
    double substituteMs = 0;
    std::string out;
    // Next returns false both at the end and on an error; the two are told apart after the loop by
    // error being empty and n being 10,000.
    while (rows.Next(row, &error)) {
        ++n;
        rows.UseRow(row, values);
        const auto s0 = TClock::now();
        if (!SubstituteValues(kRequest, values, out, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        substituteMs += MsSince(s0);
        // Summed only so that the output and RowName are used; the total is never printed.
        bytes += out.size() + rows.RowName("01-siparis", row).size();
        // Row 100 is the baseline for flatness: growth from here to the end must be at most 256
        // KiB, e.g. 5,200 KiB to 5,400 KiB is +200 and "ok".
        if (n == 100) after100 = StatusKiB("VmRSS:");
    }
    const double ms = MsSince(t0);
    const long end = StatusKiB("VmRSS:");
    if (!error.empty() || n != 10000) {
        std::fprintf(stderr, "rows: %zu read, %s\n", n, error.c_str());
        return 1;
    }
    struct stat st {};
    stat(path.c_str(), &st);
    std::printf("  data rows: %zu rows (%.1f MiB of CSV) read and put into a request in %.1f ms: %.1f us a row, "
                "of it %.1f us putting the values in [goal <= 100 us: %s]\n",
                n, st.st_size / 1048576.0, ms, ms * 1000 / n, substituteMs * 1000 / n,
                Verdict(ms * 1000 / n, 100));
    std::printf("  memory: %ld KiB before, %ld KiB after 100 rows, %ld KiB after 10,000 (%+ld KiB) [flat: %s]\n",
                before, after100, end, end - after100, end - after100 <= 256 ? "ok" : "OVER");
    (void)bytes;
    return 0;
}

// Streams 10,000 results through Add and one Commit, timing the whole and the Commit apart, with
// resident memory read after 100 rows and at the end.
int Html(const std::string& dir, size_t replyBytes) {
    // A request of 1 KiB, a reply of replyBytes, three checks, one row in
    // ten failing.
    std::string request = kRequest;
    while (request.size() < 1024) request += "<!-- dolgu -->\r\n";
    std::string reply = "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?><Tessavo><Sonuc>Tamam</Sonuc><Liste>";
    for (int i = 0; reply.size() < replyBytes; ++i)
        reply += "<Kullanici id=\"" + std::to_string(i) + "\"><Ad>Ay\xFE" "e &amp; \xDDsmail</Ad></Kullanici>";
    // Cut to exactly replyBytes, so the reply may end in the middle of a record.
    reply.resize(replyBytes);
    const std::string path = dir + "/report.html";
    const long before = StatusKiB("VmRSS:");
    const auto t0 = TClock::now();
    THtmlReport report;
    std::string error;
    if (!report.Open(path, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    long after100 = 0;
    // One result is reused for every row; each field it uses is set again each time, so nothing
    // carries over between rows.
    TRunResult r;
    for (int i = 1; i <= 10000; ++i) {
        // Every tenth row fails: i = 10, 20, ..., 1,000 failures in all.
        const bool failed = i % 10 == 0;
        r.Name = "siparis/01-ekle [kullanici-" + std::to_string(i) + "]";
        r.Kind = failed ? TRunResult::Failure : TRunResult::Passed;
        r.Message = failed ? "line 3: xpath \"string(//Sonuc)\" == \"Tamam\" (got \"Hata\")" : "";
        // i % 13 runs from 0 to 12, so the times cycle from 0.004 s to 0.016 s.
        r.Seconds = 0.004 + (i % 13) * 0.001;
        r.Status = 200;
        // Each check is its text, whether it passed, and the value got; only the third follows the
        // row's failure.
        r.Checks = {{"status == 200", true, "200"},
                    {"xpath \"count(//Kullanici)\" >= 1", true, "20"},
                    {"xpath \"string(//Sonuc)\" == \"Tamam\"", !failed, failed ? "\"Hata\"" : "\"Tamam\""}};
        r.Sent = request;
        r.Reply = reply;
        if (!report.Add(r, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        if (i == 100) after100 = StatusKiB("VmRSS:");
    }
    TRunSummary s;
    s.Title = "siparis";
    s.Environment = "staging";
    s.Endpoint = "http://127.0.0.1:8080/XML/xml.php";
    s.Timestamp = "2026-12-17T14:30:00";
    s.Seconds = 61.5;
    const auto c0 = TClock::now();
    // t0 was taken before Open, so ms covers opening, every Add and this Commit; commitMs is the
    // Commit alone.
    if (!report.Commit(s, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const double commitMs = MsSince(c0);
    const double ms = MsSince(t0);
    const long end = StatusKiB("VmRSS:");
    struct stat st {};
    stat(path.c_str(), &st);
    // The goal is for replies of a few KiB; at 64 KiB, the most a report
    // shows of each, the disk sets the pace.
    const std::string verdict =
        replyBytes <= 4096 ? std::string("[goal <= 1000 ms: ") + Verdict(ms, 1000) + "]" : "[the largest report]";
    std::printf("  HTML report: 10,000 rows with %zu-byte replies written (%.1f MiB) in %.0f ms, of it %.0f ms putting "
                "the parts together and onto the disk %s\n",
                replyBytes, st.st_size / 1048576.0, ms, commitMs, verdict.c_str());
    std::printf("  memory: %ld KiB before, %ld KiB after 100 rows, %ld KiB at the end (%+ld KiB)\n", before, after100,
                end, end - after100);
    return 0;
}

}  // namespace

// Each mode needs DIR as its second argument; anything else prints the usage and returns 2.
int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (argc >= 3 && mode == "list") return List(argv[2]);
    if (argc >= 3 && mode == "rows") return Rows(argv[2]);
    // REPLY_BYTES defaults to 4096; text that strtoul cannot read gives 0, and so an empty reply.
    if (argc >= 3 && mode == "html") return Html(argv[2], argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 4096);
    std::fprintf(stderr, "usage: workspace_bench list|rows|html DIR [REPLY_BYTES]\n");
    return 2;
}
