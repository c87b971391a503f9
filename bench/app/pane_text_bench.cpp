// The window's own passes over a reply: the line-break step and the 8-bit
// conversion both ways, on 10 MiB of XML in 80-column lines.
#include <benchmark/benchmark.h>

#include "editor/view/Charset.h"
#include "app/window/ShowReply.h"

namespace {

// Repeats one line and the given break until at least size bytes exist, then cuts to exactly size,
// so the last line may end part-way with no break.
ByteString Xml(size_t size, const char* eol) {
    ByteString s;
    // Each pass adds under 100 bytes (the line plus a break), so the overshoot fits the reserve
    // and the string is never reallocated.
    s.reserve(size + 100);
    // The line carries bytes above 0x7F, so the 8-bit conversions have non-ASCII bytes to map on
    // every line.
    const ByteString line = "    <Kullanici><Ad>Ay\xFE" "e</Ad><Soyad>Y\xFDlmaz</Soyad><Sehir>\xDDSTANBUL</Sehir>";
    while (s.size() < size) s += line + eol;
    s.resize(size);
    return s;
}

// 10 << 20 is 10,485,760 bytes, 10 MiB.
constexpr size_t kSize = 10u << 20;

void BM_UniformLineBreaks_Lf(benchmark::State& state) {
    const ByteString in = Xml(kSize, "\n");
    for (auto _ : state) benchmark::DoNotOptimize(UniformLineBreaks(in));
    // The rate counts input bytes per iteration, whatever size the output has.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_UniformLineBreaks_Lf)->Unit(benchmark::kMillisecond);

void BM_UniformLineBreaks_CrLf(benchmark::State& state) {
    const ByteString in = Xml(kSize, "\r\n");
    for (auto _ : state) benchmark::DoNotOptimize(UniformLineBreaks(in));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_UniformLineBreaks_CrLf)->Unit(benchmark::kMillisecond);

void BM_BytesToPaneText(benchmark::State& state) {
    const ByteString in = Xml(kSize, "\r\n");
    for (auto _ : state) benchmark::DoNotOptimize(BytesToPaneText(in));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_BytesToPaneText)->Unit(benchmark::kMillisecond);

void BM_PaneTextToBytes(benchmark::State& state) {
    // The conversion to pane text runs once, outside the loop, so only the way back to bytes is
    // timed.
    const QString in = BytesToPaneText(Xml(kSize, "\r\n"));
    for (auto _ : state) benchmark::DoNotOptimize(PaneTextToBytes(in));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_PaneTextToBytes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
