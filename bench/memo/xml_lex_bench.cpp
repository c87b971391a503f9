// The panes' XML lexer, without a display: lexing throughput on three
// shapes of text, the checkpoints of a 256 MiB one-line reply (made whole,
// and the state at its middle cold and warm), one screen's spans at any
// place, a keystroke in a 10 MiB request, and the tag matching's worst case.
// Targets the painting builds on: one screen's spans well under 2 ms at
// any place; checkpoints under 2% of the text; a keystroke's share of the
// 8 ms from key to painted well under 1 ms.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "editor/text/MemoText.h"
#include "editor/text/XmlIndent.h"
#include "editor/text/XmlLexer.h"
#include "editor/text/XmlTags.h"

namespace {

constexpr size_t kMiB = size_t(1) << 20;

// Records like a service's reply: tags, attributes, text, a comment now
// and then; in lines, or all on one line.
std::string Records(size_t size, bool lines) {
    std::string s = "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>";
    s += lines ? "\r\n<Tessavo>\r\n" : "<Tessavo>";
    s.reserve(size + 256);
    for (unsigned long i = 0; s.size() + 200 < size; ++i) {
        if (lines) s += "  ";
        s += "<Kullanici no=\"" + std::to_string(i) + "\" durum='aktif'><Ad>Ay\xFE" "e &amp; Can</Ad><Sehir>\xDDSTANBUL</Sehir>";
        if (i % 16 == 0) s += "<!-- kay\xFDt -->";
        s += "</Kullanici>";
        if (lines) s += "\r\n";
    }
    s += "</Tessavo>";
    s.resize(size, ' ');
    return s;
}

// Long text between few tags (base64 content).
std::string TextHeavy(size_t size) {
    std::string s = "<Belge><Veri>";
    static const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::mt19937 rng(1);
    while (s.size() + 32 < size) {
        for (int i = 0; i < 76; ++i) s += kB64[rng() % 64];
        s += "\r\n";
    }
    s += "</Veri></Belge>";
    s.resize(size, ' ');
    return s;
}

const std::string& Text(int shape) {
    static const std::string texts[3] = {Records(10 * kMiB, true), Records(10 * kMiB, false), TextHeavy(10 * kMiB)};
    return texts[shape];
}

const char* ShapeName(int shape) {
    static const char* kNames[] = {"records in lines", "records on one line", "base64 text"};
    return kNames[shape];
}

void BM_LexState(benchmark::State& state) {
    const std::string& text = Text(static_cast<int>(state.range(0)));
    const TXmlText t = TXmlText::Of(text);
    for (auto _ : state) benchmark::DoNotOptimize(XmlAdvance(t, 0, text.size(), TXmlLexState{}));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.SetLabel(ShapeName(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_LexState)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_LexSpans(benchmark::State& state) {
    const std::string& text = Text(static_cast<int>(state.range(0)));
    const TXmlText t = TXmlText::Of(text);
    std::vector<TXmlSpan> spans;
    size_t count = 0;
    for (auto _ : state) {
        spans.clear();
        XmlSpans(t, 0, text.size(), TXmlLexState{}, spans);
        count = spans.size();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["spans"] = static_cast<double>(count);
    state.SetLabel(ShapeName(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_LexSpans)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The 256 MiB one-line reply.
const std::string& Big() {
    static const std::string big = Records(256 * kMiB, false);
    return big;
}

// Its checkpoints made whole, and what they take beside the text.
void BM_Checkpoints256MiBWhole(benchmark::State& state) {
    const std::string& text = Big();
    const TXmlText t = TXmlText::Of(text);
    size_t memory = 0;
    for (auto _ : state) {
        TXmlCheckpoints cp;
        cp.Extend(t, text.size(), {});
        memory = cp.MemoryBytes();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["memory % of text"] = 100.0 * static_cast<double>(memory) / static_cast<double>(text.size());
}
BENCHMARK(BM_Checkpoints256MiBWhole)->Unit(benchmark::kMillisecond)->Iterations(3);

// The state at the middle, the checkpoints made up to it (cold) in one go.
void BM_StateAtMiddle256MiBCold(benchmark::State& state) {
    const std::string& text = Big();
    const TXmlText t = TXmlText::Of(text);
    for (auto _ : state) {
        TXmlCheckpoints cp;
        TXmlLexState s;
        cp.StateAt(t, text.size() / 2, {}, &s);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_StateAtMiddle256MiBCold)->Unit(benchmark::kMillisecond)->Iterations(3);

TXmlCheckpoints& BigCheckpoints() {
    static TXmlCheckpoints cp = [] {
        TXmlCheckpoints c;
        c.Extend(TXmlText::Of(Big()), Big().size(), {});
        return c;
    }();
    return cp;
}

// The state at the middle (and at random places) once the checkpoints are
// there: found at once.
void BM_StateAtMiddle256MiBWarm(benchmark::State& state) {
    const std::string& text = Big();
    const TXmlText t = TXmlText::Of(text);
    TXmlCheckpoints& cp = BigCheckpoints();
    std::mt19937_64 rng(5);
    for (auto _ : state) {
        TXmlLexState s;
        const size_t pos = state.range(0) ? rng() % text.size() : text.size() / 2 + 4095;
        cp.StateAt(t, pos, {}, &s);
        benchmark::DoNotOptimize(s);
    }
    state.SetLabel(state.range(0) ? "random places" : "middle");
}
BENCHMARK(BM_StateAtMiddle256MiBWarm)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One screen's spans of the one-line reply at a random place: a wide pane
// shows about 400 bytes of the line; a tall one of a reply in lines, 60
// lines of 100. Exact from the checkpoints, or from a guess before they
// reach there.
void BM_ScreenSpans256MiB(benchmark::State& state) {
    const std::string& text = Big();
    const TXmlText t = TXmlText::Of(text);
    const size_t screen = static_cast<size_t>(state.range(0));
    const bool guess = state.range(1) != 0;
    TXmlCheckpoints fresh;
    TXmlCheckpoints& cp = guess ? fresh : BigCheckpoints();
    std::mt19937_64 rng(9);
    std::vector<TXmlSpan> spans;
    for (auto _ : state) {
        spans.clear();
        const size_t pos = rng() % (text.size() - screen);
        cp.Spans(t, pos, pos + screen, guess ? TXmlBudget{0, nullptr} : TXmlBudget{}, spans);
        benchmark::DoNotOptimize(spans.data());
    }
    state.SetLabel(std::to_string(screen) + " bytes, " + (guess ? "from a guess" : "from the checkpoints"));
}
BENCHMARK(BM_ScreenSpans256MiB)->Args({400, 0})->Args({6000, 0})->Args({400, 1})->Args({6000, 1})->Unit(benchmark::kMicrosecond);

// A keystroke in a 10 MiB request in lines: the edit, the checkpoints
// following it, the screen around the caret, and the checkpoints exact to
// the end again (the states meet again after the edit).
void BM_Keystroke10MiB(benchmark::State& state) {
    TMemoDocument doc;
    doc.SetText(Records(10 * kMiB, true));
    TXmlCheckpoints cp;
    cp.Follow(doc);
    cp.Extend(TXmlText::Of(doc.Text()), doc.Length(), {});
    const size_t line = doc.Lines().LineCount() / 2;
    doc.Select(doc.LineStart(line) + 20, doc.LineStart(line) + 20);
    std::vector<TXmlSpan> spans;
    for (auto _ : state) {
        doc.ReplaceSelection("a", true);
        cp.Follow(doc);
        const TXmlText t = TXmlText::Of(doc.Text());
        spans.clear();
        const size_t caret = doc.Caret();
        cp.Spans(t, caret - 3000, caret + 3000, {}, spans);
        cp.Extend(t, doc.Length(), {});
    }
}
BENCHMARK(BM_Keystroke10MiB)->Unit(benchmark::kMicrosecond);

// Enter and the completion of "</" in the middle of that request.
void BM_EnterAndCompletion10MiB(benchmark::State& state) {
    TMemoDocument doc;
    doc.SetText(Records(10 * kMiB, true));
    TXmlCheckpoints cp;
    cp.Follow(doc);
    const size_t line = doc.Lines().LineCount() / 2;
    const size_t at = doc.LineStart(line) + 60;
    doc.Select(at, at);
    const TXmlText t = TXmlText::Of(doc.Text());
    cp.Extend(t, doc.Length(), {});
    size_t ns = 0, ne = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(XmlEnter(doc, cp, {}));
        benchmark::DoNotOptimize(XmlOpenElementAt(t, cp, at, {}, &ns, &ne));
    }
}
BENCHMARK(BM_EnterAndCompletion10MiB)->Unit(benchmark::kMicrosecond);

// The partner of the root's start tag: the whole reply read, on a worker.
void BM_MatchRoot(benchmark::State& state) {
    const bool big = state.range(0) != 0;
    const std::string& text = big ? Big() : Text(1);
    const TXmlText t = TXmlText::Of(text);
    const size_t root = text.find("<Tessavo>");
    TXmlMatchResult result = TXmlMatchResult::NotInTag;
    for (auto _ : state) {
        TXmlCheckpoints cp;
        result = XmlMatchTag(t, cp, root + 1).Result;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.SetLabel(std::string(big ? "256 MiB" : "10 MiB") + (result == TXmlMatchResult::Found ? ", found" : ", NOT FOUND"));
}
BENCHMARK(BM_MatchRoot)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// The partner of a tag in the middle of the 256 MiB reply.
void BM_MatchInner256MiB(benchmark::State& state) {
    const std::string& text = Big();
    const TXmlText t = TXmlText::Of(text);
    const size_t inner = text.find("</Kullanici>", text.size() / 2);
    TXmlCheckpoints& cp = BigCheckpoints();
    TXmlMatchResult result = TXmlMatchResult::NotInTag;
    for (auto _ : state) result = XmlMatchTag(t, cp, inner + 1).Result;
    state.SetLabel(result == TXmlMatchResult::Found ? "found" : "NOT FOUND");
}
BENCHMARK(BM_MatchInner256MiB)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
