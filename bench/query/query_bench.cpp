// XPath over replies in process (Google Benchmark): the first query with the
// parse over 10 MiB of an element-dense and a text-heavy reply, later
// queries over the 10 MiB user list (target at most 50 ms each), and the
// checks of the example folder over a 1 MiB reply, the tree built once
// (target at most 5 ms), and the text checks of the body over the same
// reply. The tree's memory is a counter of each first
// query, in MiB. The ratios against xmllint come from run-50-query.sh.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "reply/query/Checks.h"
#include "reply/query/ReplyQuery.h"
#include "tools/demo-service/DemoService.h"

namespace {

std::string TextHeavy(size_t size) {
    std::string doc = "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>\n<Tessavo>\n  <Sonuc>Tamam</Sonuc>\n";
    const std::string para = Latin5("Kullanıcı sözleşmesinin bu bölümü, hizmetin nasıl kullanılacağını anlatır. ");
    while (doc.size() < size) {
        doc += "  <Metin>";
        for (int i = 0; i < 50; ++i) doc += para;
        doc += "</Metin>\n";
    }
    return doc + "</Tessavo>\n";
}

const std::shared_ptr<const std::string>& Dense10() {
    static const auto doc = std::make_shared<const std::string>(UserList(10LL << 20));
    return doc;
}

const std::shared_ptr<const std::string>& Text10() {
    static const auto doc = std::make_shared<const std::string>(TextHeavy(10u << 20));
    return doc;
}

void First(benchmark::State& state, const std::shared_ptr<const std::string>& reply, const char* expr) {
    double tree = 0;
    for (auto _ : state) {
        const TReplyDocument doc(reply);
        const TQueryResult r = doc.Query(expr, 0, 0);
        benchmark::DoNotOptimize(r.NodeCount);
        tree = static_cast<double>(doc.TreeBytes());
    }
    state.counters["tree_MiB"] = tree / 1048576.0;
    state.counters["tree_x_reply"] = tree / static_cast<double>(reply->size());
}

void BM_FirstQuery_Dense10MiB(benchmark::State& state) { First(state, Dense10(), "//Kullanici/Ad"); }
void BM_FirstQuery_Text10MiB(benchmark::State& state) {
    First(state, Text10(), "count(//Metin[contains(., 'hizmetin')])");
}

const TReplyDocument& Parsed10() {
    static const TReplyDocument doc(Dense10());
    return doc;
}

void Later(benchmark::State& state, const char* expr) {
    const TReplyDocument& doc = Parsed10();
    for (auto _ : state) benchmark::DoNotOptimize(doc.Query(expr).NodeCount);
}

void BM_Later_NodeSet(benchmark::State& state) { Later(state, "//Kullanici/Ad"); }
void BM_Later_Count(benchmark::State& state) { Later(state, "count(//Kullanici)"); }
void BM_Later_Predicate(benchmark::State& state) { Later(state, "string(//Kullanici[KulID='100500']/Ad)"); }
void BM_Later_TurkishLiteral(benchmark::State& state) { Later(state, "//Kullanici[Sehir='MUĞLA']/KulID"); }
void BM_Later_Position(benchmark::State& state) { Later(state, "//Kullanici[last()]/Ad"); }
void BM_Later_Text(benchmark::State& state) { Later(state, "count(//text()[normalize-space()=''])"); }

// The example folder's checks over a 1 MiB reply: the parse, the tree and
// every check, as the runner does them after an exchange.
void BM_Checks1MiB(benchmark::State& state) {
    const std::string body = UserList(1LL << 20);
    const TCheckList list = ParseChecks(
        "status == 200\n"
        "bytes <= 2097152\n"
        "body contains \"Tamam\"\n"
        "xpath \"string(/Tessavo/Sonuc)\" == \"Tamam\"\n"
        "xpath \"count(//Kullanici)\" >= 3\n"
        "xpath \"//Kullanici[KulID='1001']/Ad\" == \"Ayşe\"\n"
        "xpath \"//Kullanici[Ad='Şükrü']/Sehir\" == \"ŞANLIURFA\"\n"
        "xpath \"//Hata\" not exists\n"
        "xpath \"string(//Sonuc)\" matches \"^(Tamam|OK)$\"\n"
        "capture KULLANICI xpath \"string(//Kullanici[KulID='1010']/Ad)\"\n");
    for (auto _ : state) {
        TCheckReply reply;
        reply.Status = 200;
        reply.Body = body;  // what the exchange hands over
        state.PauseTiming();
        TCheckRunner* runner = new TCheckRunner(std::move(reply));
        state.ResumeTiming();
        for (const TCheck& c : list.Checks) benchmark::DoNotOptimize(runner->Run(c).Passed);
        state.PauseTiming();
        delete runner;
        state.ResumeTiming();
    }
}

// The text checks over a 1 MiB ISO-8859-9 reply, which are searched as
// UTF-8: the body decoded once, a caseless Turkish word searched over all
// of it (it is not there, so the whole text is read), a contains and a !=.
void BM_BodyText1MiB(benchmark::State& state) {
    const std::string body = UserList(1LL << 20);
    const TCheckList list = ParseChecks(
        "body matches \"(?i)\\\\bgüzel\\\\b\"\n"
        "body contains \"ŞANLIURFA\"\n"
        "body != \"x\"\n");
    for (auto _ : state) {
        TCheckReply reply;
        reply.Status = 200;
        reply.Body = body;
        state.PauseTiming();
        TCheckRunner* runner = new TCheckRunner(std::move(reply));
        state.ResumeTiming();
        for (const TCheck& c : list.Checks) benchmark::DoNotOptimize(runner->Run(c).Passed);
        state.PauseTiming();
        delete runner;
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(BM_FirstQuery_Dense10MiB)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FirstQuery_Text10MiB)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Later_NodeSet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Later_Count)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Later_Predicate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Later_TurkishLiteral)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Later_Position)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Later_Text)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Checks1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BodyText1MiB)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
