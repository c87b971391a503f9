// tessavo-history-soak: the window (offscreen) with its history panel open
// records its Sends while two tessavo-post --history writers record theirs
// into the same store, each from a shell loop. The panel is used as a
// person does meanwhile: filtered, cleared, closed and opened again. After
// every Send no file of the store may be unlinked under the window (its
// -wal or -shm "(deleted)" in /proc/self/fd); at the end every entry of all
// three must be in the store, counted by the panel and again from the file
// once the window has gone, and the file must pass integrity_check.
//
//   tessavo-history-soak URL TESSAVO_POST [SENDS [EACH [EVERY]]]
//
// SENDS: the window's Sends (default 1000); EACH: each writer's runs
// (default 1000); EVERY: a progress line every so many Sends (default 100).

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/main/ErrorBoxes.h"
#include "app/history/HistoryPanel.h"
#include "history/HistoryStore.h"
#include "tests/support/HistoryWriters.h"
#include "tests/support/OfflineResolver.h"
#include "app/window/ShowReply.h"
#include "app/Unit1.h"
#include "exchange/RequestTemplate.h"

namespace {

bool WaitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QTest::qWait(1);
    return done();
}

// The request of a writer: the template, marked so the filter finds it.
std::string WriterRequest(const char* mark) {
    std::string document = RequestTemplate(TLoginSettings{});
    const std::string islem = "<Islem>";
    document.insert(document.find(islem), std::string("<!-- ") + mark + " -->\r\n  ");
    return document;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

std::string IntegrityCheck(const std::string& path) {
    sqlite3* db = nullptr;
    std::string out;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 10000);
        sqlite3_exec(
            db, "PRAGMA integrity_check",
            [](void* o, int n, char** v, char**) {
                for (int i = 0; i < n; ++i) *static_cast<std::string*>(o) += v[i] ? v[i] : "NULL";
                return 0;
            },
            &out, nullptr);
    }
    sqlite3_close(db);
    return out.empty() ? "not readable" : out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: tessavo-history-soak URL TESSAVO_POST [SENDS [EACH [EVERY]]]\n");
        return 2;
    }
    const std::string url = argv[1];
    const std::string post = argv[2];
    const long sends = argc > 3 ? std::atol(argv[3]) : 1000;
    const int each = argc > 4 ? std::atoi(argv[4]) : 1000;
    const long every = argc > 5 ? std::atol(argv[5]) : 100;
    if (sends <= 0 || each <= 0 || every <= 0) {
        std::fprintf(stderr, "tessavo-history-soak: counts must be positive\n");
        return 2;
    }
    RequireOfflineResolver();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The offscreen platform says at every show of the panel what it cannot do.
    static QtMessageHandler previous = qInstallMessageHandler(nullptr);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (!text.startsWith(QStringLiteral("This plugin does not support"))) previous(type, context, text);
    });
    TApplication app(argc, argv);
    SetApplicationTitle(QString::fromStdString(TitleFromFileName("/usr/bin/tessavo-xml-test")));
    // Nothing of the user's: settings and history in a folder of the run.
    QTemporaryDir home;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home.path());
    const std::string folder = home.path().toStdString();
    const std::string storePath = folder + "/history.sqlite";
    ::setenv("TESSAVO_HISTORY", storePath.c_str(), 1);
    ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    ::setenv("TESSAVO_ENDPOINT", url.c_str(), 1);
    for (const char* name : {"TESSAVO_EPOSTA", "TESSAVO_KULLANICI", "TESSAVO_PAROLA", "TESSAVO_KULID"})
        ::unsetenv(name);
    int boxes = 0;
    std::string firstBox;
    SetMessageBoxShow([&](const QString&, const QString& text, QMessageBox::Icon, const QString&) {
        if (boxes++ == 0) firstBox = text.toStdString();
    });
    const char* marks[2] = {"yazici A", "yazici B"};
    for (int w = 0; w < 2; ++w) {
        if (!WriteFile(folder + "/writer" + std::to_string(w) + ".xml", WriterRequest(marks[w]))) {
            std::fprintf(stderr, "tessavo-history-soak: the writers' requests could not be written\n");
            return 1;
        }
    }

    int status = 0;
    auto fail = [&](const std::string& why) {
        std::fprintf(stderr, "tessavo-history-soak: %s\n", why.c_str());
        status = 1;
    };
    QElapsedTimer clock;
    clock.start();
    long windowEntries = 0, unlinkedSeen = 0;
    std::string firstUnlinked;
    {
        TForm1 form;
        form.Show();
        if (!QTest::qWaitForWindowExposed(&form)) {
            std::fprintf(stderr, "tessavo-history-soak: the window was not shown\n");
            return 1;
        }
        long recorded = 0, unrecorded = 0;
        QObject::connect(&form.History(), &THistory::Recorded,
                         [&](qint64 id) { id > 0 ? ++recorded : ++unrecorded; });
        auto send = [&](long n) {
            form.Command("send")->trigger();
            if (!WaitFor([&] { return !form.Exchanging() && recorded + unrecorded == n; }, 30000)) {
                fail("Send " + std::to_string(n) + " did not end and get recorded within 30 s");
                return false;
            }
            if (boxes > 0 || unrecorded > 0 || PaneBytes(*form.meGelen).size() < 100) {
                fail("Send " + std::to_string(n) + ": " +
                     (boxes ? "an error box: " + firstBox
                            : unrecorded ? std::string("its entry was not written") : std::string("no reply shown")));
                return false;
            }
            ++windowEntries;
            return true;
        };
        auto look = [&] {
            for (const std::string& f : historywriters::UnlinkedStoreFiles(storePath)) {
                if (unlinkedSeen++ == 0) firstUnlinked = f;
            }
        };
        // The window's writer has the store open; then the panel opens
        // beside it, and the other writers start.
        if (!send(1)) return 1;
        form.Command("history")->trigger();
        if (!form.History().Panel()) {
            std::fprintf(stderr, "tessavo-history-soak: the panel did not open\n");
            return 1;
        }
        look();
        const std::string errPath = folder + "/writers.err";
        historywriters::PostLoop writerA(post, url, folder + "/writer0.xml", each, storePath, errPath);
        historywriters::PostLoop writerB(post, url, folder + "/writer1.xml", each, storePath, errPath);
        if (!writerA.Started() || !writerB.Started()) {
            std::fprintf(stderr, "tessavo-history-soak: the writers did not start\n");
            return 1;
        }
        std::printf("%8s %8s %8s %9s %10s\n", "sends", "listed", "seconds", "unlinked", "writers");
        std::fflush(stdout);
        for (long i = 2; i <= sends && status == 0; ++i) {
            if (!send(i)) break;
            THistoryPanel* panel = form.History().Panel();
            // The panel as it is used: filtered now and then, closed and
            // opened again.
            if (panel && i % 10 == 0) panel->Filter()->setText(QStringLiteral("yazici"));
            if (panel && i % 10 == 5) panel->Filter()->clear();
            if (i % 100 == 50) {
                if (panel) panel->close();
                QTest::qWait(1);
                form.Command("history")->trigger();
            }
            look();
            if (i % every == 0 || i == sends) {
                panel = form.History().Panel();
                if (panel) panel->Filter()->clear();
                std::printf("%8ld %8lld %8.1f %9ld %10s\n", i,
                            static_cast<long long>(panel ? panel->Model().Total() : -1), clock.elapsed() / 1000.0,
                            unlinkedSeen, writerA.Done() && writerB.Done() ? "done" : "running");
                std::fflush(stdout);
            }
        }
        // Bounded: each run of the tool is a few milliseconds.
        const int limitMs = 60000 + each * 200;
        const int a = writerA.Finish(limitMs), b = writerB.Finish(limitMs);
        look();
        if (a != 0 || b != 0) {
            std::FILE* f = std::fopen(errPath.c_str(), "r");
            char line[512] = "";
            if (f) {
                if (!std::fgets(line, sizeof line, f)) line[0] = '\0';
                std::fclose(f);
            }
            fail("a writer " + std::string(a == -1 || b == -1 ? "did not end in time" : "failed") + ": " + line);
        }
        if (unlinkedSeen > 0)
            fail(std::to_string(unlinkedSeen) + " times a file of the store was unlinked under the window, first " +
                 firstUnlinked);
        if (THistoryPanel* panel = form.History().Panel()) {
            panel->Filter()->clear();
            panel->Model().Reload();
            const int64_t listed = panel->Model().Total();
            if (listed != windowEntries + 2 * each)
                fail("the panel lists " + std::to_string(listed) + " entries, not " +
                     std::to_string(windowEntries + 2 * each));
        }
    }
    // The window has gone: its connections are closed, the file is what is left.
    THistoryStore after;
    const int64_t total = after.Count(), a = after.Count(marks[0]), b = after.Count(marks[1]);
    if (a != each || b != each || total - a - b != windowEntries)
        fail("the store holds " + std::to_string(total - a - b) + " of the window's " + std::to_string(windowEntries) +
             " entries and " + std::to_string(a) + " and " + std::to_string(b) + " of the writers' " +
             std::to_string(each) + " each");
    const std::string integrity = IntegrityCheck(storePath);
    if (integrity != "ok") fail("integrity_check: " + integrity);
    std::printf("%s: the window's %ld entries (panel open) and two writers' %d each in %.1f s: %lld in the store, "
                "a file of the store unlinked under the window %ld times, integrity_check %s\n",
                status ? "FAILED" : "passed", windowEntries, each, clock.elapsed() / 1000.0,
                static_cast<long long>(total), unlinkedSeen, integrity.c_str());
    return status;
}
