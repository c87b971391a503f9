// The window's costs, offscreen, in one of four modes (one per process, so
// the peak memory of one does not hide in another's):
//   click URL        click-to-shown for the service's reply, and its pieces
//   peak URL         VmHWM for the reply as a multiple of its size
//   singleline MiB   click-to-shown for a reply of one long line
//   trickle SECONDS  longest gap between handled events while a reply
//                    arrives a byte every ~50 ms
//   plain-asis MiB   memory a plain reply of that size costs above the
//   plain-lf MiB     window's resting size: one shown byte for byte (kept
//                    as the pane's text), one with LF breaks (kept as a
//                    compressed copy)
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

int PlainMemory(TForm1& form, int mib, bool asIs) {
    std::string reply;
    {
        const ByteString body = LinesOfXml(static_cast<size_t>(mib) << 20, asIs ? "\r\n" : "\n");
        reply = "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\n\r\n" + body;
    }
    const double size = static_cast<double>(reply.size());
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
    const long hwm = StatusKiB("VmHWM:");
    const long after = StatusKiB("VmRSS:");
    const double peak = (hwm - before) * 1024.0 / size;
    const double kept = (after - before) * 1024.0 / size;
    std::printf("plain %s: a %.0f MiB reply shown in %.0f ms; above the window's resting size it costs %.2fx its "
                "size at rest (goal <= 1.5x: %s), %.2fx at its peak; Ctrl+S bytes held %s (%zu bytes)\n",
                asIs ? "shown as received" : "with LF breaks", size / 1048576.0, t * 1e3, kept,
                kept <= 1.5 ? "ok" : "OVER", peak,
                form.Session.Reply().SharesDocument() ? "as the pane's own text" : "as a compressed copy",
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
    if (argc != 3) {
        std::fprintf(stderr, "usage: window_bench click|peak URL | singleline MIB | trickle SECONDS | plain-asis|plain-lf MIB\n");
        return 2;
    }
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
    else if (mode == "plain-asis" || mode == "plain-lf") code = PlainMemory(form, std::atoi(arg.c_str()), mode == "plain-asis");
    return failures ? 1 : code;
}
