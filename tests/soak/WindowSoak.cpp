// tessavo-window-soak: many Sends through the main window (offscreen), with
// the history on and limited to a number of entries, and an XPath query
// over the reply pane's text after each. Open descriptors, resident memory,
// the store's entries and its file sizes are sampled as it goes. It fails on
// a Send that does not show the first reply again, on an entry not written,
// on a query that does not give the first query's value, on any error box,
// and, after the reference sample (taken once the store has reached its
// limit), on descriptor growth, on resident memory growing by more than a
// bound, on more entries than the limit, or on the store's file growing by
// more than a bound.
//
//   tessavo-window-soak URL [SENDS [EVERY [RSS_GROWTH_MIB [ENTRIES]]]]

#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/main/ErrorBoxes.h"
#include "app/history/HistoryPanel.h"
#include "history/HistoryStore.h"
#include "history/HistoryWriter.h"
#include "editor/view/Memo.h"
#include "tests/support/OfflineResolver.h"
#include "app/window/ShowReply.h"
#include "tests/support/ProcStatus.h"
#include "reply/query/ReplyQuery.h"
#include "app/Unit1.h"

namespace {

int OpenDescriptors() {
    DIR* d = opendir("/proc/self/fd");
    if (!d) return -1;
    int n = 0;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n - 1;  // the directory's own descriptor
}

long FileKiB(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size / 1024) : 0;
}

struct Sample {
    long sends;
    int fds;
    long rssKiB;
    int64_t entries;
    long storeKiB;  // the file itself
    long walKiB;    // its write-ahead log, cut back at each checkpoint
};

bool WaitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QTest::qWait(1);
    return done();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tessavo-window-soak URL [SENDS [EVERY [RSS_GROWTH_MIB [ENTRIES]]]]\n");
        return 2;
    }
    const long count = argc > 2 ? std::atol(argv[2]) : 10000;
    const long every = argc > 3 ? std::atol(argv[3]) : 1000;
    const long growthKiB = (argc > 4 ? std::atol(argv[4]) : 16) * 1024;
    const int64_t limit = argc > 5 ? std::atol(argv[5]) : 100;
    if (count <= 0 || every <= 0 || growthKiB < 0 || limit <= 0) {
        std::fprintf(stderr, "tessavo-window-soak: counts must be positive\n");
        return 2;
    }
    RequireOfflineResolver();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    TApplication app(argc, argv);
    SetApplicationTitle(QString::fromStdString(TitleFromFileName("/usr/bin/tessavo-xml-test")));
    // Nothing of the user's: settings and history in a folder of the run.
    QTemporaryDir home;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home.path());
    const std::string storePath = (home.path() + QStringLiteral("/history.sqlite")).toStdString();
    ::setenv("TESSAVO_HISTORY", storePath.c_str(), 1);
    ::setenv("XDG_DATA_HOME", home.path().toLocal8Bit().constData(), 1);
    ::setenv("XDG_CONFIG_HOME", home.path().toLocal8Bit().constData(), 1);
    ::setenv("TESSAVO_ENDPOINT", argv[1], 1);
    for (const char* name : {"TESSAVO_EPOSTA", "TESSAVO_KULLANICI", "TESSAVO_PAROLA", "TESSAVO_KULID"})
        ::unsetenv(name);
    int boxes = 0;
    std::string firstBox;
    SetMessageBoxShow([&](const QString&, const QString& text, QMessageBox::Icon, const QString&) {
        if (boxes++ == 0) firstBox = text.toStdString();
    });

    THistoryStore reader;  // the soak's own look at the store
    {
        THistoryLimits limits = reader.Limits();
        limits.MaxEntries = limit;
        TMessage error;
        if (!reader.SetLimits(limits, &error)) {
            std::fprintf(stderr, "tessavo-window-soak: the history's limit could not be set: %s\n",
                         error.English().c_str());
            return 1;
        }
    }

    TForm1 form;
    form.Show();
    if (!QTest::qWaitForWindowExposed(&form)) {
        std::fprintf(stderr, "tessavo-window-soak: the window was not shown\n");
        return 1;
    }
    long recorded = 0, unrecorded = 0;
    QObject::connect(&form.History(), &THistory::Recorded, [&](qint64 id) { id > 0 ? ++recorded : ++unrecorded; });

    const std::string query = "count(//*)";
    ByteString firstReply;
    std::string firstValue;
    std::vector<Sample> samples;
    std::printf("%8s %5s %9s %7s %9s %8s\n", "sends", "fds", "rss_kib", "entries", "store_kib", "wal_kib");
    std::fflush(stdout);
    auto sample = [&](long sends) {
        samples.push_back({sends, OpenDescriptors(), StatusKiB("VmRSS:"), reader.Count(), FileKiB(storePath),
                           FileKiB(storePath + "-wal")});
        const Sample& s = samples.back();
        std::printf("%8ld %5d %9ld %7lld %9ld %8ld\n", s.sends, s.fds, s.rssKiB, static_cast<long long>(s.entries),
                    s.storeKiB, s.walKiB);
        std::fflush(stdout);
    };
    for (long i = 1; i <= count; ++i) {
        form.Command("send")->trigger();
        if (!WaitFor([&] { return !form.Exchanging() && recorded + unrecorded == i; }, 30000)) {
            std::fprintf(stderr, "tessavo-window-soak: Send %ld did not end and get recorded within 30 s\n", i);
            return 1;
        }
        if (boxes > 0 || unrecorded > 0) {
            std::fprintf(stderr, "tessavo-window-soak: Send %ld: %s\n", i,
                         boxes ? ("an error box: " + firstBox).c_str() : "its entry was not written");
            return 1;
        }
        const ByteString shown = PaneBytes(*form.meGelen);
        if (firstReply.empty()) firstReply = shown;
        if (shown.empty() || shown != firstReply) {
            std::fprintf(stderr, "tessavo-window-soak: Send %ld showed %zu bytes unlike the first reply (%zu)\n", i,
                         shown.size(), firstReply.size());
            return 1;
        }
        const TQueryResult q = TReplyDocument(shown).Query(query);
        if (firstValue.empty()) firstValue = q.String;
        if (!q.Ok || q.String != firstValue) {
            std::fprintf(stderr, "tessavo-window-soak: Send %ld: %s gave %s\n", i, query.c_str(),
                         q.Ok ? q.String.c_str() : q.Error.English().c_str());
            return 1;
        }
        if (i == limit || i % every == 0) sample(i);
    }
    if (samples.empty()) return 0;

    // The reference: the first sample after the limit was reached and the
    // log was first copied back into the file (at its size limit, some
    // hundred Sends in); every lazily made buffer exists by then. From
    // there on nothing may grow.
    size_t refAt = 0;
    while (refAt + 1 < samples.size() && (samples[refAt].sends <= limit || samples[refAt].storeKiB <= 64)) ++refAt;
    const Sample& ref = samples[refAt];
    int status = 0;
    for (size_t k = refAt; k < samples.size(); ++k) {
        const Sample& s = samples[k];
        if (s.fds > ref.fds) {
            std::fprintf(stderr, "tessavo-window-soak: %d open descriptors after %ld Sends, %d after %ld\n", s.fds,
                         s.sends, ref.fds, ref.sends);
            status = 1;
        }
        if (s.rssKiB - ref.rssKiB > growthKiB) {
            std::fprintf(stderr, "tessavo-window-soak: resident memory grew by %ld KiB from %ld to %ld Sends (bound %ld)\n",
                         s.rssKiB - ref.rssKiB, ref.sends, s.sends, growthKiB);
            status = 1;
        }
        if (s.entries > limit) {
            std::fprintf(stderr, "tessavo-window-soak: %lld entries after %ld Sends (limit %lld)\n",
                         static_cast<long long>(s.entries), s.sends, static_cast<long long>(limit));
            status = 1;
        }
        // Pruned pages are reused: the file stays within a few pages of its
        // size at the limit.
        if (s.storeKiB - ref.storeKiB > 1024) {
            std::fprintf(stderr, "tessavo-window-soak: the store grew from %ld KiB to %ld KiB after %ld Sends\n",
                         ref.storeKiB, s.storeKiB, s.sends);
            status = 1;
        }
    }
    const Sample& last = samples.back();
    std::printf("%s: %ld Sends (replies of %zu bytes, %s = %s after each); from %ld Sends on: descriptors %d -> %d, "
                "resident %ld -> %ld KiB (bound +%ld KiB), entries %lld -> %lld (limit %lld), store %ld -> %ld KiB, "
                "its log at most %ld KiB\n",
                status ? "FAILED" : "passed", count, firstReply.size(), query.c_str(), firstValue.c_str(), ref.sends, ref.fds,
                last.fds, ref.rssKiB, last.rssKiB, growthKiB, static_cast<long long>(ref.entries),
                static_cast<long long>(last.entries), static_cast<long long>(limit), ref.storeKiB, last.storeKiB,
                [&] {
                    long most = 0;
                    for (const Sample& s : samples) most = std::max(most, s.walKiB);
                    return most;
                }());
    return status;
}
