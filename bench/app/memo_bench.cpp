// The panes, offscreen, one mode per process (so one peak of memory does
// not hide another), each with QPlainTextEdit's figures when asked:
//   shown lines|oneline MIB [qpte]  click-to-shown of a gzip reply from
//                                   loopback, longest gap without event
//                                   handling, peak memory over the reply
//   edit [qpte]                     repaint after caret move, Ctrl+End, Page
//                                   Down, typing and a wheel step in a 10 MiB
//                                   single-line reply
//   paste [qpte]                    pasting 10 MiB into the request pane, and
//                                   taking its bytes for Send
//   scroll MIB [xml]                one screen painted at 17 places of a
//                                   one-line reply: at once, and once the
//                                   XML colours are exact
//   keystroke [xml]                 key to painted in a 10 MiB request in
//                                   lines: typing, Enter and Backspace
// With xml, both panes colour XML (the same modes without it are the base).
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "editor/view/Charset.h"
#include "exchange/Endpoint.h"
#include "app/main/ErrorBoxes.h"
#include "tests/support/LoopbackServer.h"
#include "app/window/ShowReply.h"
#include "tests/support/ProcStatus.h"
#include "tests/support/TestHelpers.h"
#include "exchange/PostXmlRequest.h"
#include "app/Unit1.h"

namespace {

using Clock = std::chrono::steady_clock;

// Wall time of f in milliseconds, on the steady clock.
double Ms(const std::function<void()>& f) {
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Starts the peak over again at what is resident now.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// XML records of about 25 bytes a line, LF-terminated or all on one line.
std::string ReplyBody(size_t size, bool lines) {
    std::string s;
    s.reserve(size + 64);
    s += "<?xml version=\"1.0\"?><Tessavo>";
    if (lines) s += '\n';
    // Stops when fewer than 40 bytes are left, so the closing tag still fits. The modulo keeps
    // every id at six digits, from 100000 to 999999.
    for (unsigned long i = 0; s.size() + 40 < size; ++i) {
        s += "  <KulID>" + std::to_string(100000 + i % 900000) + "</KulID>";
        if (lines) s += '\n';
    }
    s += "</Tessavo>";
    // Pads with spaces, or cuts, to exactly `size` bytes. The Shown check and the peak ratio rely
    // on that size.
    s.resize(size, ' ');
    return s;
}

void SetEndpoint(int port) {
    // Points TESSAVO_ENDPOINT at the loopback server's port on 127.0.0.1.
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/XML/xml.php";
    ::setenv("TESSAVO_ENDPOINT", url.c_str(), 1);
}

// The longest time the window's thread handles no event while f runs.
struct TFrozen {
    QElapsedTimer clock;
    qint64 last = 0, worst = 0;
    QTimer tick;
    // A 1 ms precise timer runs on the window's thread, so it can fire only while f lets events be
    // handled. The longest gap between ticks, or between the last tick and f's end, is the longest
    // stretch with no event handling, in ms.
    double Run(const std::function<void()>& f) {
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            worst = std::max(worst, now - last);
            last = now;
        });
        clock.start();
        last = 0;
        worst = 0;
        tick.start(1);
        f();
        worst = std::max(worst, clock.nsecsElapsed() - last);
        tick.stop();
        // Dropping the connection keeps a later Run on the same object from adding a second
        // handler.
        tick.disconnect();
        return worst / 1e6;
    }
};

int Shown(TForm1& form, bool lines, size_t mib, bool qpte) {
    // The uncompressed body lives only in the inner scope, so just the gzip copy is held while
    // memory is measured.
    const size_t size = mib << 20;
    std::string gz;
    {
        const std::string body = ReplyBody(size, lines);
        gz = GzipFast(body);
    }
    // HTTP/1.0 with a Content-Length, and the script closes the connection after sending.
    const std::string reply = "HTTP/1.0 200 OK\r\nContent-Type: application/x-gzip\r\nContent-Length: " +
                              std::to_string(gz.size()) + "\r\n\r\n" + gz;
    LoopbackServer server({}, LoopbackServer::Script().Send(reply).Close());
    SetEndpoint(server.Port());

    QPlainTextEdit* plain = nullptr;
    if (qpte) {
        // Today's way: the exchange and the pane all on the window's thread.
        plain = new QPlainTextEdit(form.meGelen->parentWidget());
        plain->setGeometry(form.meGelen->geometry());
        plain->setLineWrapMode(QPlainTextEdit::NoWrap);
        plain->show();
        form.meGelen->hide();
    }
    QApplication::processEvents();
    // The TMemo path clicks Send and repaints the reply pane. The QPlainTextEdit path posts the
    // request itself and sets the whole reply as text, all on the window's thread.
    auto send = [&] {
        if (!qpte) {
            form.btnGonder->click();
            form.meGelen->viewport()->repaint();
            return;
        }
        const ByteString text = PostXmlRequest(form.webGP, ServiceEndpoint(), PaneBytes(*form.meXML));
        plain->setPlainText(BytesToPaneText(UniformLineBreaks(text)));
        plain->moveCursor(QTextCursor::Start);
        plain->viewport()->repaint();
    };
    // Replies of 200 MiB or more get a single run, smaller ones three, of which the best time is
    // kept.
    const int runs = mib >= 200 ? 1 : 3;
    double best = 1e18, frozen = 0, peak = 0;
    for (int i = 0; i < runs; ++i) {
        SetPaneBytes(*form.meGelen, "\r\n");
        if (plain) plain->setPlainText(QString());
        QApplication::processEvents();
        const long before = StatusKiB("VmRSS:");
        ResetPeak();
        TFrozen f;
        double t = 0;
        frozen = std::max(frozen, f.Run([&] { t = Ms(send); }));
        const long hwm = StatusKiB("VmHWM:");
        if (getenv("MEMO_BENCH_VERBOSE")) std::printf("  run %d: before %ld KiB, peak %ld KiB\n", i, before, hwm);
        // The peak is taken from the first run only, as growth over the reply's size: 204800 KiB
        // over a 100 MiB reply gives 2.00x.
        if (i == 0) peak = (hwm - before) * 1024.0 / static_cast<double>(size);
        best = std::min(best, t);
    }
    // For the TMemo, the check is that the pane holds at least the reply's bytes. For
    // QPlainTextEdit, it is only that the document is not empty.
    const bool ok = qpte ? plain->document()->characterCount() > 1 : PaneBytes(*form.meGelen).size() >= size;
    std::printf("%-14s %4zu MiB %-8s click-to-shown %8.1f ms  frozen %8.1f ms  peak %5.2fx the reply  (%.1f MiB gzip)%s\n",
                qpte ? "QPlainTextEdit" : form.meGelen->XmlColouring() ? "TMemo XML" : "TMemo", mib, lines ? "in lines" : "one line", best, frozen, peak,
                gz.size() / 1048576.0, ok ? "" : "  NOT SHOWN");
    return ok ? 0 : 1;
}

template <class W>
double Repaint(W* w, const std::function<void()>& op) {
    // The op and a synchronous repaint of the viewport are timed together.
    return Ms([&] {
        op();
        w->viewport()->repaint();
    });
}

void Key(QWidget* w, int key, Qt::KeyboardModifiers mods = {}, const QString& text = {}) {
    // sendEvent delivers the event at once, so the handling lies within the timed op.
    QKeyEvent e(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(w, &e);
}

void Wheel(QWidget* viewport, Qt::KeyboardModifiers mods) {
    // A delta of -120 is one wheel notch downward.
    QWheelEvent e(QPointF(10, 10), viewport->mapToGlobal(QPointF(10, 10)), {}, QPoint(0, -120), Qt::NoButton, mods,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &e);
}

int Edit(TForm1& form, bool qpte) {
    // A 10 MiB reply with no line breaks at all.
    ByteString text = ReplyBody(10u << 20, false);
    QWidget* editor = form.meGelen;
    QPlainTextEdit* plain = nullptr;
    if (qpte) {
        plain = new QPlainTextEdit(form.meGelen->parentWidget());
        plain->setGeometry(form.meGelen->geometry());
        plain->setLineWrapMode(QPlainTextEdit::NoWrap);
        plain->show();
        form.meGelen->hide();
        plain->setPlainText(BytesToPaneText(text));
        editor = plain;
    } else {
        ShowReply(*form.meGelen, std::move(text));
    }
    editor->setFocus();
    QApplication::processEvents();
    auto measure = [&](const char* what, const std::function<void()>& op) {
        const double t = qpte ? Repaint(plain, op) : Repaint(form.meGelen, op);
        std::printf("  %-24s %8.2f ms\n", what, t);
    };
    std::printf("%s, 10 MiB on one line: key or wheel and the repaint after it\n", qpte ? "QPlainTextEdit" : "TMemo");
    // The order is part of the measure. The "first" entries pay for work not yet done, and the
    // second Ctrl+Home brings the caret back to the start before typing.
    measure("caret move (Right)", [&] { Key(editor, Qt::Key_Right); });
    measure("Ctrl+End (first)", [&] { Key(editor, Qt::Key_End, Qt::ControlModifier); });
    measure("Ctrl+Home", [&] { Key(editor, Qt::Key_Home, Qt::ControlModifier); });
    measure("Page Down", [&] { Key(editor, Qt::Key_PageDown); });
    measure("Ctrl+Home", [&] { Key(editor, Qt::Key_Home, Qt::ControlModifier); });
    measure("typing (first)", [&] { Key(editor, Qt::Key_A, {}, QStringLiteral("a")); });
    measure("typing", [&] { Key(editor, Qt::Key_B, {}, QStringLiteral("b")); });
    measure("Ctrl+End after typing", [&] { Key(editor, Qt::Key_End, Qt::ControlModifier); });
    measure("typing at the end", [&] { Key(editor, Qt::Key_C, {}, QStringLiteral("c")); });
    measure("wheel step (Shift)", [&] { Wheel(qpte ? plain->viewport() : form.meGelen->viewport(), Qt::ShiftModifier); });
    measure("wheel step", [&] { Wheel(qpte ? plain->viewport() : form.meGelen->viewport(), {}); });
    return 0;
}

// The screen at places k/16 of a one-line reply: the paint there at once
// (colours guessed when the checkpoints do not reach yet), and again once
// they are exact; the longest stretch without event handling meanwhile.
int Scroll(TForm1& form, size_t mib, bool xml) {
    ShowReply(*form.meGelen, ReplyBody(mib << 20, false));
    form.meGelen->setFocus();
    QApplication::processEvents();
    const size_t len = form.meGelen->Document().Length();
    std::vector<double> first, exact, waits;
    double frozen = 0;
    for (int k = 0; k <= 16; ++k) {
        // For k = 16, len/16*16 can fall short of len. min keeps any place within the text.
        const size_t pos = std::min(len, len / 16 * static_cast<size_t>(k));
        first.push_back(Repaint(form.meGelen, [&] { form.meGelen->SetSelection(pos, pos); }));
        TFrozen f;
        double wait = 0;
        frozen = std::max(frozen, f.Run([&] {
            wait = Ms([&] {
                // Handles events until the colours are exact, with at most 100000 rounds.
                for (int i = 0; i < 100000 && form.meGelen->XmlColoursGuessed(); ++i) QApplication::processEvents();
            });
        }));
        waits.push_back(wait);
        exact.push_back(Repaint(form.meGelen, [] {}));
    }
    auto worst = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        // For the 17 places, this is the ninth value after sorting.
        return v[v.size() / 2];
    };
    std::printf("TMemo %-8s %4zu MiB one line, a screen at 17 places: at once median %.2f ms, worst %.2f ms; "
                "exact median %.2f ms, worst %.2f ms; until exact worst %.1f ms, frozen at most %.1f ms\n",
                xml ? "XML" : "plain", mib, median(first), worst(first), median(exact), worst(exact), worst(waits),
                frozen);
    return 0;
}

// Key to painted in a 10 MiB request in lines, the caret in its middle.
int Keystroke(TForm1& form, bool xml) {
    TMemo& pane = *form.meXML;
    pane.SetBytes(ReplyBody(10u << 20, true));
    pane.setFocus();
    // The caret goes 6 bytes into the middle line, inside its "<KulID>" tag after the line's two
    // leading spaces.
    const size_t mid = pane.Document().LineStart(pane.Document().Lines().LineCount() / 2) + 6;
    pane.SetSelection(mid, mid);
    QApplication::processEvents();
    std::vector<double> typing;
    for (int i = 0; i < 40; ++i)
        typing.push_back(Repaint(&pane, [&] { Key(&pane, Qt::Key_A + i % 26, {}, QString(QChar('a' + i % 26))); }));
    const double enter = Repaint(&pane, [&] { Key(&pane, Qt::Key_Return, {}, QStringLiteral("\r")); });
    const double back = Repaint(&pane, [&] { Key(&pane, Qt::Key_Backspace); });
    // Inserts the characters that open an XML comment, timed with the repaint.
    const double comment = Repaint(&pane, [&] { pane.insertPlainText(QStringLiteral("<!--")); });
    std::sort(typing.begin(), typing.end());
    std::printf("TMemo %-8s 10 MiB request in lines, key to painted: typing median %.2f ms, worst %.2f ms; "
                "Enter %.2f ms; Backspace %.2f ms; typing \"<!--\" %.2f ms\n",
                xml ? "XML" : "plain", typing[typing.size() / 2], typing.back(), enter, back, comment);
    return 0;
}

int Paste(TForm1& form, bool qpte) {
    const ByteString bytes = ReplyBody(10u << 20, true);
    QApplication::clipboard()->setText(BytesToPaneText(bytes));
    double paste = 0, take = 0;
    size_t got = 0;
    if (qpte) {
        auto* plain = new QPlainTextEdit(form.meXML->parentWidget());
        plain->setGeometry(form.meXML->geometry());
        plain->show();
        form.meXML->hide();
        plain->setFocus();
        QApplication::processEvents();
        paste = Repaint(plain, [&] { plain->paste(); });
        // The time to turn the pasted document back into the bytes a Send would take, set beside
        // PaneBytes below.
        take = Ms([&] { got = PaneTextToBytes(plain->document()->toRawText()).size(); });
    } else {
        form.meXML->setFocus();
        QApplication::processEvents();
        // The TMemo gets its paste through Ctrl+V, as a user would.
        paste = Repaint(form.meXML, [&] { Key(form.meXML, Qt::Key_V, Qt::ControlModifier); });
        take = Ms([&] { got = PaneBytes(*form.meXML).size(); });
    }
    std::printf("%-14s paste 10 MiB %8.1f ms (repaint included); the pane's bytes for Send %6.1f ms (%.1f MiB)\n",
                qpte ? "QPlainTextEdit" : "TMemo", paste, take, got / 1048576.0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    SetApplicationTitle(QStringLiteral("tessavo-xml-test"));
    int failures = 0;
    // Each message box is counted as a failure, so main exits 1 even if the mode itself returned
    // 0.
    SetMessageBoxShow([&](const QString&, const QString& text, QMessageBox::Icon, const QString&) {
        std::fprintf(stderr, "memo_bench: %s\n", text.toLocal8Bit().constData());
        ++failures;
    });
    ::setenv("TESSAVO_ENDPOINT", "http://127.0.0.1:9/XML/xml.php", 1);
    TForm1 form;
    form.Show();
    QApplication::processEvents();
    // The option is read from the last argument, so "qpte" or "xml" work after any mode's own
    // arguments.
    const bool qpte = std::string(argv[argc - 1]) == "qpte";
    const bool xml = std::string(argv[argc - 1]) == "xml";
    if (xml) {
        form.meXML->SetXmlColouring(true);
        form.meGelen->SetXmlColouring(true);
    }
    int code = 2;
    if (mode == "shown" && argc >= 4) code = Shown(form, std::string(argv[2]) == "lines", std::strtoul(argv[3], nullptr, 10), qpte);
    else if (mode == "edit") code = Edit(form, qpte);
    else if (mode == "paste") code = Paste(form, qpte);
    else if (mode == "scroll" && argc >= 3) code = Scroll(form, std::strtoul(argv[2], nullptr, 10), xml);
    else if (mode == "keystroke") code = Keystroke(form, xml);
    else std::fprintf(stderr, "usage: memo_bench shown lines|oneline MIB [qpte|xml] | edit [qpte|xml] | paste [qpte] | "
                      "scroll MIB [xml] | keystroke [xml]\n");
    // Message boxes come first. Otherwise the mode's code, which stays 2 for an unknown mode or
    // missing arguments.
    return failures ? 1 : code;
}
