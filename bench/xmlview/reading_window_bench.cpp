// The reading tools in the window, offscreen: a 10 MiB one-line reply from
// the toggle to the formatted text painted, and a 256 MiB one formatted off
// the window's thread, with the longest gap between handled events, the
// progress seen and how soon a cancel takes effect; then find over the
// 256 MiB reply: the first match at once, the count off the window's thread
// with the longest gap between handled events meanwhile.
//   reading_window_bench [MiB for the large run, default 256]
#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>

#include <QLineEdit>

#include "app/window/ShowReply.h"
#include "reply/find/TextFind.h"
#include "app/Unit1.h"

namespace {

ByteString OneLineReply(size_t bytes) {
    ByteString s = "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?><Tessavo><KullaniciListe>";
    s.reserve(bytes + 256);
    for (unsigned id = 100000; s.size() < bytes; ++id)
        s += "<Kullanici id=\"" + std::to_string(id) + "\" aktif=\"E\"><Ad>Ay\xFE" "e</Ad><Soyad>Y\xFDlmaz</Soyad>"
             "<EPosta>k" + std::to_string(id) + "@ornek.com.tr</EPosta></Kullanici>";
    return s + "</KullaniciListe></Tessavo>";
}

bool WaitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    // Sleeps between rounds as an idle event loop would, leaving the cores
    // to the formatting.
    while (!done() && t.elapsed() < ms) {
        QApplication::processEvents();
        QThread::msleep(1);
    }
    return done();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
    TForm1 form;
    form.Show();
    TFormattedView& view = form.Reading().ReplyView();

    SetPaneBytes(*form.meGelen, OneLineReply(10u << 20));
    double best = 1e18;
    for (int i = 0; i < 3; ++i) {
        view.SetOn(false);
        QApplication::processEvents();
        QElapsedTimer t;
        t.start();
        view.SetOn(true);
        if (!WaitFor([&] { return !view.Formatting(); }, 60000)) return 1;
        form.meGelen->viewport()->repaint();
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    std::printf("window: formatted view of a 10 MiB one-line reply shown in %.0f ms (best of 3, paint included; "
                "goal <= 300 ms: %s)\n",
                best, best <= 300 ? "ok" : "OVER");

    view.SetOn(false);
    SetPaneBytes(*form.meGelen, OneLineReply(mib << 20));
    QElapsedTimer sinceTick;
    double longest = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.restart();
    });
    std::set<int> seen;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { seen.insert(view.Progress()); });
    QElapsedTimer t;
    t.start();
    sinceTick.start();
    ticker.start(1);
    sampler.start(20);
    view.SetOn(true);
    longest = std::max(longest, sinceTick.nsecsElapsed() / 1e6);  // the toggle itself
    sinceTick.restart();
    if (!WaitFor([&] { return !view.Formatting(); }, 600000)) return 1;
    const double whole = t.nsecsElapsed() / 1e6;
    ticker.stop();
    sampler.stop();
    std::printf("window: %zu MiB one-line reply formatted off the window's thread in %.0f ms, %zu progress values "
                "seen, longest gap between events %.1f ms (goal <= 50 ms: %s)\n",
                mib, whole, seen.size(), longest, longest <= 50 ? "ok" : "OVER");

    view.SetOn(false);
    view.SetOn(true);
    WaitFor([] { return false; }, static_cast<int>(whole / 3));
    QElapsedTimer c;
    c.start();
    view.SetOn(false);  // what the Cancel button does
    std::printf("window: cancelled a third of the way: the pane's own text back in %.1f ms, %s\n",
                c.nsecsElapsed() / 1e6,
                !view.Formatting() && !form.meGelen->ShowingOther() ? "view off" : "STILL ON");

    // Find: what counting took on the window's thread, then the bar.
    view.SetOn(false);
    TFindBar& bar = form.Reading().FindBar();
    TMemoDocument& doc = form.meGelen->Document();
    const char* bytes = doc.Contiguous();
    QElapsedTimer direct;
    direct.start();
    const uint64_t expected = TTextFinder("kullanici", false, false).Count(bytes, doc.Length());
    const double directMs = direct.nsecsElapsed() / 1e6;
    form.meGelen->setFocus();
    form.Reading().OpenFind();
    QApplication::processEvents();
    longest = 0;
    sinceTick.restart();
    ticker.start(1);
    QElapsedTimer f;
    f.start();
    bar.Edit()->setText(QStringLiteral("kullanici"));  // a keystroke's search
    const double firstMs = f.nsecsElapsed() / 1e6;
    longest = std::max(longest, sinceTick.nsecsElapsed() / 1e6);
    sinceTick.restart();
    const bool counted = WaitFor([&] { return !bar.Counting(); }, 60000);
    const double countMs = f.nsecsElapsed() / 1e6;
    ticker.stop();
    std::printf("window: find over %zu MiB: first match shown in %.1f ms, %llu matches counted off the window's "
                "thread in %.0f ms (%.0f ms when counted on it), longest gap between events %.1f ms "
                "(goal < 20 ms: %s)%s\n",
                mib, firstMs, static_cast<unsigned long long>(bar.MatchCount()), countMs, directMs, longest,
                longest < 20 ? "ok" : "OVER", counted && bar.MatchCount() == expected ? "" : ", COUNT WRONG");

    // A newer keystroke cancels the count under way.
    bar.Edit()->setText(QStringLiteral("kullanic"));
    QElapsedTimer k;
    k.start();
    bar.Edit()->setText(QStringLiteral("kullanici"));
    const double restartMs = k.nsecsElapsed() / 1e6;
    WaitFor([&] { return !bar.Counting(); }, 60000);
    std::printf("window: a keystroke during a count: the old count cancelled and the new search shown in %.1f ms\n",
                restartMs);
    return 0;
}
