// The window's costs, offscreen, in one of four modes (one per process, so
// the peak memory of one does not hide in another's):
//   click URL        click-to-shown for the service's reply, and its pieces
//   peak URL         VmHWM for the reply as a multiple of its size
//   singleline MiB   click-to-shown for a reply of one long line
//   trickle SECONDS  longest gap between handled events while a reply
//                    arrives a byte every ~50 ms
//   plain-asis MiB [off]   memory a reply of that size costs above the
//   plain-lf MiB [off]     window's resting size, at its peak until the
//   gzip-lines MiB [off]   history has written the entry (or, with "off",
//   gzip-oneline MiB [off] with the history switched off) and at rest: a
//                    plain one shown byte for byte and one with LF breaks
//                    (both in 100-byte lines, kept as a compressed copy past
//                    16 MiB), gzip ones in lines and on one line (inflated
//                    MiB; kept as they came)
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "editor/view/Charset.h"
#include "app/main/ErrorBoxes.h"
#include "platform/http/IdHTTP.h"
#include "platform/http/IdLimits.h"
#include "platform/http/IdMultipartFormData.h"
#include "app/window/ShowReply.h"
#include "app/history/HistoryPanel.h"
#include "history/HistoryStore.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/ProcStatus.h"
#include "exchange/PostXmlRequest.h"
#include "tests/support/LoopbackServer.h"
#include "app/Unit1.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(const std::function<void()>& f) {
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void SetEndpoint(const std::string& url) { ::setenv("TESSAVO_ENDPOINT", url.c_str(), 1); }

std::string LocalUrl(int port) { return "http://127.0.0.1:" + std::to_string(port) + "/XML/xml.php"; }

// Click-to-shown from an emptied reply pane, best of runs.
double ClickToShown(TForm1& form, int runs) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        SetPaneBytes(*form.meGelen, "\r\n");
        QApplication::processEvents();
        const double t = Seconds([&] {
            form.btnGonder->click();
            form.meGelen->viewport()->repaint();
        });
        best = std::min(best, t);
    }
    return best;
}

// The pieces of one Send, called one by one.
void Pieces(TForm1& form, const std::string& url) {
    const ByteString xml = PaneBytes(*form.meXML);
    ByteString body;
    const double tExchange = Seconds([&] {
        TIdMultiPartFormDataStream data;
        data.AddFormField("XML", TrimBlanks(xml));
        body = form.webGP.Post(url, data);
    });
    const bool gzip = form.webGP.Response.ContentType == "application/x-gzip";
    const size_t wire = body.size();
    ByteString text;
    const double tInflate = Seconds([&] {
        text = gzip ? InflateReply(std::move(body), static_cast<int64_t>(kMaxInflatedReply)) : std::move(body);
    });
    TMemoDocument& doc = form.meGelen->Document();
    SetPaneBytes(*form.meGelen, "\r\n");
    TReplyCount count;
    const double tCount = Seconds([&] { count = CountReply(text.data(), text.size(), doc.Contiguous(), doc.Length()); });
    const size_t size = text.size();
    ByteString uniform;
    const double tWrite = Seconds([&] { uniform = UniformReplyText(std::move(text), count); });
    TMemoDocument shown;
    const double tIndex = Seconds([&] { shown.SetText(std::move(uniform)); });
    const double tPane = Seconds([&] { form.meGelen->AdoptDocument(std::move(shown)); });
    const double tPaint = Seconds([&] { form.meGelen->viewport()->repaint(); });
    std::printf("  reply %.1f MiB (%.1f MiB on the wire)\n", size / 1048576.0, wire / 1048576.0);
    std::printf("  exchange      %8.1f ms\n", tExchange * 1e3);
    std::printf("  inflate       %8.1f ms\n", tInflate * 1e3);
    std::printf("  counting pass %8.1f ms\n", tCount * 1e3);
    std::printf("  writing pass  %8.1f ms\n", tWrite * 1e3);
    std::printf("  line index    %8.1f ms\n", tIndex * 1e3);
    std::printf("  into the pane %8.1f ms\n", tPane * 1e3);
    std::printf("  first paint   %8.1f ms\n", tPaint * 1e3);
}

int Click(TForm1& form, const std::string& url, const char* what) {
    SetEndpoint(url);
    const double t = ClickToShown(form, 3);
    std::printf("%s: click-to-shown %.0f ms (best of 3, paint included)\n", what, t * 1e3);
    Pieces(form, url);
    return 0;
}

int Peak(TForm1& form, const std::string& url) {
    SetEndpoint(url);
    const long before = StatusKiB("VmRSS:");
    form.btnGonder->click();
    form.meGelen->viewport()->repaint();
    const long hwm = StatusKiB("VmHWM:");
    const double size = static_cast<double>(PaneBytes(*form.meGelen).size());
    std::printf("peak memory: reply %.0f MiB, VmHWM %.0f MiB = %.1fx the reply (%.1fx above the %.0f MiB before)\n",
                size / 1048576.0, hwm / 1024.0, hwm * 1024.0 / size, (hwm - before) * 1024.0 / size,
                before / 1024.0);
    return 0;
}

// XML in lines of about 100 bytes, with the given break.
ByteString LinesOfXml(size_t bytes, const char* brk) {
    ByteString s = "<?xml version=\"1.0\"?><Tessavo>";
    s.reserve(bytes + 256);
    for (unsigned id = 100000; s.size() < bytes; ++id)
        s += "<Kullanici id=\"" + std::to_string(id) + "\"><Ad>Ay\xFE" "e</Ad><EPosta>k" + std::to_string(id) +
             "@ornek.com.tr</EPosta></Kullanici>" + brk;
    return s + "</Tessavo>";
}

// A user list on one line.
ByteString OneLineOfXml(size_t bytes) {
    ByteString s = "<?xml version=\"1.0\"?><Tessavo>";
    s.reserve(bytes + 256);
    for (unsigned id = 100000; s.size() < bytes; ++id)
        s += "<Kullanici id=\"" + std::to_string(id) + "\" aktif=\"E\"><Ad>Ay\xFE" "e</Ad><EPosta>k" +
             std::to_string(id) + "@ornek.com.tr</EPosta></Kullanici>";
    return s + "</Tessavo>";
}

enum class TShape { PlainAsIs, PlainLf, GzipLines, GzipOneLine };

int ReplyMemory(TForm1& form, TShape shape, int mib, bool history) {
    const char* const names[] = {"plain, shown as received", "plain, with LF breaks", "gzip, in lines",
                                 "gzip, on one line"};
    std::string reply;
    size_t shown;
    {
        const size_t bytes = static_cast<size_t>(mib) << 20;
        ByteString body = shape == TShape::GzipOneLine ? OneLineOfXml(bytes)
                                                       : LinesOfXml(bytes, shape == TShape::PlainAsIs ? "\r\n" : "\n");
        shown = body.size();
        const bool gzip = shape == TShape::GzipLines || shape == TShape::GzipOneLine;
        if (gzip) body = GzipFast(body);
        reply = "HTTP/1.0 200 OK\r\nContent-Type: " + std::string(gzip ? "application/x-gzip" : "text/xml") +
                "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }
    {
        THistoryStore store;
        THistoryLimits limits = store.Limits();
        limits.Enabled = history;
        store.SetLimits(limits);
    }
    const double size = static_cast<double>(shown);
    LoopbackServer server({LoopbackServer::Script().Send(std::move(reply)).Close()});
    SetEndpoint(LocalUrl(server.Port()));
    QApplication::processEvents();
    const long before = StatusKiB("VmRSS:");  // the window at rest, the server's copy in it
    // The peak from here on: Linux resets VmHWM to the current size on "5".
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
    const double t = Seconds([&] {
        form.btnGonder->click();
        form.meGelen->viewport()->repaint();
    });
    // The entry is written on the history's thread, after the pane shows the reply.
    QApplication::processEvents();
    form.History().Writer().WaitIdle(120000);
    const long hwm = StatusKiB("VmHWM:");
    const long after = StatusKiB("VmRSS:");
    const double peak = (hwm - before) * 1024.0 / size;
    const double kept = (after - before) * 1024.0 / size;
    const double goal = shape == TShape::PlainAsIs || shape == TShape::PlainLf ? 1.5 : 1.3;
    std::printf("%s, history %s: a %.0f MiB reply shown in %.0f ms; above the window's resting size it costs %.2fx "
                "its size at its peak (goal <= %.1fx: %s), %.2fx at rest; Ctrl+S bytes held %s (%zu bytes)\n",
                names[static_cast<int>(shape)], history ? "on" : "off", size / 1048576.0, t * 1e3, peak, goal,
                peak <= goal ? "ok" : "OVER", kept,
                form.Session.Reply().SharesDocument() ? "as the pane's own text" : "compressed",
                form.Session.Reply().HeldBytes());
    return 0;
}

int SingleLine(TForm1& form, int mib) {
    const ByteString body = "<Tessavo>" + ByteString(static_cast<size_t>(mib) * 1048576 - 21, 'x') + "</Tessavo>\n";
    std::vector<LoopbackServer::Script> scripts;
    const std::string reply = "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
    for (int i = 0; i < 4; ++i) scripts.push_back(LoopbackServer::Script().Send(reply).Close());
    LoopbackServer server(std::move(scripts));
    return Click(form, LocalUrl(server.Port()), "single line");
}

int Trickle(TForm1& form, int seconds) {
    const ByteString body(static_cast<size_t>(seconds) * 20, 'a');
    LoopbackServer::Script script;
    script.Send("HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\n\r\n");
    for (char c : body) script.Pause(50).Send(std::string(1, c));
    script.Close();
    LoopbackServer server({script});
    SetEndpoint(LocalUrl(server.Port()));

    QElapsedTimer clock;
    qint64 last = -1, worst = 0, ticks = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last >= 0 && form.Exchanging()) worst = std::max(worst, now - last);
        last = now;
        ++ticks;
    });
    clock.start();
    tick.start(1);
    const double t = Seconds([&] { form.btnGonder->click(); });
    tick.stop();
    std::printf("trickle: %zu bytes over %.1f s, %lld timer events, %lu waits; longest gap between events %.1f ms "
                "(target under 50 ms)\n",
                PaneBytes(*form.meGelen).size(), t, static_cast<long long>(ticks), form.IdAntiFreeze1.WaitCount(),
                worst / 1e6);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: window_bench click|peak URL | singleline MIB | trickle SECONDS |"
                             " plain-asis|plain-lf|gzip-lines|gzip-oneline MIB [off]\n");
        return 2;
    }
    const bool history = !(argc == 4 && std::strcmp(argv[3], "off") == 0);
    SetApplicationTitle(QStringLiteral("tessavo-xml-test"));
    int failures = 0;
    SetMessageBoxShow([&](const QString&, const QString& text, QMessageBox::Icon, const QString&) {
        std::fprintf(stderr, "window_bench: %s\n", text.toLocal8Bit().constData());
        ++failures;
    });
    TForm1 form;
    form.Show();
    QApplication::processEvents();
    const std::string mode = argv[1], arg = argv[2];
    int code = 2;
    if (mode == "click") code = Click(form, arg, "10 MiB gzip");
    else if (mode == "peak") code = Peak(form, arg);
    else if (mode == "singleline") code = SingleLine(form, std::atoi(arg.c_str()));
    else if (mode == "trickle") code = Trickle(form, std::atoi(arg.c_str()));
    else if (mode == "plain-asis") code = ReplyMemory(form, TShape::PlainAsIs, std::atoi(arg.c_str()), history);
    else if (mode == "plain-lf") code = ReplyMemory(form, TShape::PlainLf, std::atoi(arg.c_str()), history);
    else if (mode == "gzip-lines") code = ReplyMemory(form, TShape::GzipLines, std::atoi(arg.c_str()), history);
    else if (mode == "gzip-oneline") code = ReplyMemory(form, TShape::GzipOneLine, std::atoi(arg.c_str()), history);
    return failures ? 1 : code;
}
