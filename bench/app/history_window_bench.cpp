// The history in the window, offscreen, one measure per process:
//   panel DIR     opening the panel over 10,000 entries
//   restore DIR   restoring a 256 MiB one-line reply (stored gzip) until shown
//   click URL DIR click-to-shown of the service's reply with the history on
//                 and off, and how long the entry's write takes after it
//   compare DIR   two stored one-line replies compared until shown side by
//                 side: 2x10 MiB with 100 changed values, 2x100 MiB with 1,000
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/main/ErrorBoxes.h"
#include "app/history/CompareWindow.h"
#include "app/history/HistoryPanel.h"
#include "history/HistoryStore.h"
#include "app/window/ShowReply.h"
#include "tests/support/TestHelpers.h"
#include "app/Unit1.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// A result equal to the goal still counts as "ok".
const char* Verdict(double v, double goal) { return v <= goal ? "ok" : "OVER"; }

// changes records (spread evenly) have aktif="H" instead of "E".
std::string OneLine(size_t bytes, size_t changes = 0) {
    std::string s = "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?><Tessavo><KullaniciListe>";
    char rec[256];
    // About 110 bytes are taken per record, so changed records are spread evenly. For 10 MiB and
    // 100 changes, every = 10485760/110/100 = 953, and records 476, 1429, … are changed.
    const size_t every = changes ? bytes / 110 / changes : 0;
    size_t made = 0;
    for (unsigned id = 100000; s.size() < bytes; ++id, ++made) {
        // The changed record sits in the middle of each stretch of `every`. The made/every <
        // changes test caps the total at `changes`, because Compare checks the differences found
        // against that exact count.
        const bool changed = every && made % every == every / 2 && made / every < changes;
        const int n = std::snprintf(rec, sizeof rec,
                                    "<Kullanici id=\"%u\" aktif=\"%s\"><Ad>Ay\xFE" "e</Ad><EPosta>k%u@ornek.com.tr"
                                    "</EPosta></Kullanici>",
                                    id, changed ? "H" : "E", id);
        // The loop stops only once the size is reached, so the last record may go past `bytes`
        // before the closing tags are added.
        s.append(rec, static_cast<size_t>(n));
    }
    return s + "</KullaniciListe></Tessavo>";
}

// Every entry has the same fixed time, endpoint, request and status. Only the body and whether it
// is marked as gzip-inflated differ.
THistoryEntry Entry(std::string body, bool gzip) {
    THistoryEntry e;
    e.WhenMs = 1765980000000;
    e.Endpoint = "http://127.0.0.1:8080/XML/xml.php";
    e.Operation = "KullaniciListe";
    e.Request = "<Tessavo><Oturum><Parola>tuvek</Parola></Oturum><Islem>KullaniciListe</Islem></Tessavo>";
    e.StatusLine = "HTTP/1.1 200 OK";
    e.ReplyHeads = "HTTP/1.1 200 OK\r\n\r\n";
    e.Inflated = gzip;
    e.Container = gzip ? "gzip" : "";
    e.Received = std::move(body);
    return e;
}

int Panel(TForm1& form, const std::string& path) {
    {
        // The store is filled in its own scope, so it goes out of scope before the window's
        // history reads the same file.
        THistoryStore store({path});
        const std::string body = OneLine(2048);
        for (int i = 0; i < 10000; ++i) store.Record(Entry(body, false), "tuvek");
    }
    // The time covers the command, the panel being exposed and the events queued after it.
    const auto t0 = Clock::now();
    form.Command("history")->trigger();
    THistoryPanel* panel = form.History().Panel();
    if (!QTest::qWaitForWindowExposed(panel)) return 1;
    QApplication::processEvents();
    const double ms = MsSince(t0);
    std::printf("open the history panel over 10,000 entries: %.1f ms (goal <= 100 ms: %s), %d rows fetched of %lld\n",
                ms, Verdict(ms, 100), panel->Model().rowCount(), static_cast<long long>(panel->Model().Total()));
    return 0;
}

int Restore(TForm1& form, const std::string& path) {
    int64_t id;
    {
        THistoryStore store({path});
        // Just within the inflated limit, as the largest reply a Send shows.
        id = store.Record(Entry(GzipFast(OneLine((256u << 20) - 4096)), true), "tuvek");
    }
    form.Command("history")->trigger();
    // The clock starts after the panel is opened, so only the restore and its showing are timed.
    const auto t0 = Clock::now();
    const bool ok = form.History().Restore(id);
    QApplication::processEvents();
    const double ms = MsSince(t0);
    std::printf("restore a 256 MiB one-line reply from the history until shown: %.0f ms (goal <= 2000 ms: %s)%s\n", ms,
                Verdict(ms, 2000), ok && form.meGelen->Document().Length() > (255u << 20) ? "" : " NOT SHOWN");
    return ok ? 0 : 1;
}

int Click(TForm1& form, const std::string& path) {
    double best[2] = {1e18, 1e18}, writeMs = 0;
    THistoryStore store({path});
    // On and off in turns, so neither gets the colder runs.
    for (int i = 0; i < 12; ++i) {
        // Even runs have the history off and odd runs on, 6 of each over 12 runs. best[0] is the
        // best with it off and best[1] the best with it on.
        const int on = i % 2;
        THistoryLimits limits = store.Limits();
        limits.Enabled = on != 0;
        store.SetLimits(limits);
        // Each run starts from an emptied reply pane, after any earlier entry's write has
        // finished, so one run's write does not fall into the next one's timing.
        SetPaneBytes(*form.meGelen, "\r\n");
        form.History().Writer().WaitIdle(30000);
        QApplication::processEvents();
        const auto t0 = Clock::now();
        form.Command("send")->trigger();
        best[on] = std::min(best[on], MsSince(t0));
        const auto w0 = Clock::now();
        form.History().Writer().WaitIdle(30000);
        // Only runs with the history on write an entry. The slowest of those writes is reported.
        if (on) writeMs = std::max(writeMs, MsSince(w0));
    }
    std::printf("click-to-shown, best of 6 each, in turns: history on %.1f ms, off %.1f ms; the entry written at most %.0f ms after"
                " it was shown (off the window's thread)\n",
                best[1], best[0], writeMs);
    return 0;
}

int Compare(TForm1& form, const std::string& path) {
    struct Case {
        size_t mib, changes;
        double goalMs;
    } cases[] = {{10, 100, 500}, {100, 1000, 5000}};
    int status = 0;
    for (const Case& c : cases) {
        int64_t a, b;
        {
            THistoryStore store({path});
            a = store.Record(Entry(GzipFast(OneLine(c.mib << 20)), true), "tuvek");
            b = store.Record(Entry(GzipFast(OneLine(c.mib << 20, c.changes)), true), "tuvek");
        }
        const auto t0 = Clock::now();
        form.History().Compare({a, b});
        TCompareWindow* window = form.History().LastCompare();
        while (window && window->Comparing()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        QApplication::processEvents();
        const double ms = MsSince(t0);
        const size_t found = window ? window->Differences() : 0;
        std::printf("compare window, 2x%zu MiB one-line replies from the history, %zu changed values: shown in %.0f ms"
                    " (goal <= %.0f ms: %s), %zu differences\n",
                    c.mib, c.changes, ms, c.goalMs, Verdict(ms, c.goalMs), found);
        // Any count other than the planted changes makes the exit status 1, even if the time met
        // its goal.
        if (found != c.changes) status = 1;
        if (window) window->close();
        QApplication::processEvents();
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (argc < 3) {
        std::fprintf(stderr, "usage: history_window_bench panel DIR | restore DIR | click URL DIR | compare DIR\n");
        return 2;
    }
    const std::string mode = argv[1];
    // For click, argv[2] is the URL and argv[3] the folder.
    const std::string dir = mode == "click" && argc > 3 ? argv[3] : argv[2];
    // Each mode gets its own database file in the folder. The environment is set before
    // QApplication and TForm1 exist, so the window is made with this history and endpoint.
    const std::string path = dir + "/" + mode + ".sqlite";
    ::setenv("TESSAVO_HISTORY", path.c_str(), 1);
    ::setenv("TESSAVO_ENDPOINT", mode == "click" ? argv[2] : "http://127.0.0.1:9/XML/xml.php", 1);
    QApplication app(argc, argv);
    // Message boxes are printed to stderr instead of being shown.
    SetMessageBoxShow([](const QString&, const QString& text, QMessageBox::Icon, const QString&) {
        std::fprintf(stderr, "box: %s\n", text.toLocal8Bit().constData());
    });
    TForm1 form;
    form.Show();
    if (!QTest::qWaitForWindowExposed(&form)) return 1;
    if (mode == "panel") return Panel(form, path);
    if (mode == "restore") return Restore(form, path);
    if (mode == "click") return Click(form, path);
    if (mode == "compare") return Compare(form, path);
    return 2;
}
