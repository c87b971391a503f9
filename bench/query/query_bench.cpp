// XPath over large replies: the first query (parse included) and later ones
// over 10 MiB, the first over 100 MiB, and the parsed tree's memory for an
// element-dense and a text-heavy reply. Usage: query_bench [BIG_MIB]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "tools/demo-service/DemoService.h"
#include "reply/query/ReplyQuery.h"
#include "reply/query/TreeMemory.h"

namespace {

double Ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// Long paragraphs in few elements.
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

struct Timed {
    double firstMs = 0, laterMs = 0;
    size_t nodes = 0;
};

Timed Measure(const std::string& reply, const char* expr, bool later) {
    Timed t;
    // The window hands the kept reply over without a copy.
    auto shared = std::make_shared<const std::string>(reply);
    const auto started = std::chrono::steady_clock::now();
    TReplyDocument doc(std::move(shared));
    const TQueryResult r = doc.Query(expr);
    t.firstMs = Ms(started);
    t.nodes = r.NodeCount;
    if (!r.Ok) std::fprintf(stderr, "query_bench: %s\n", r.Error.c_str());
    if (later) {
        std::vector<double> runs;
        for (const char* e : {"//Kullanici/Ad", "count(//Kullanici)", "string(//Kullanici[KulID='100500']/Ad)",
                              "//Kullanici/Ad", "//Kullanici[Sehir='MUĞLA']/KulID"}) {
            const auto s = std::chrono::steady_clock::now();
            (void)doc.Query(e);
            runs.push_back(Ms(s));
        }
        std::sort(runs.begin(), runs.end());
        t.laterMs = runs.back();
    }
    return t;
}

void Tree(const char* what, const std::string& reply) {
    const uint64_t before = QueryTreeBytes();
    ResetQueryTreePeak();
    {
        TReplyDocument doc(std::make_shared<const std::string>(reply));
        const double peak = static_cast<double>(QueryTreePeakBytes() - before);
        std::printf("  %-14s %6.1f MiB reply: tree %7.1f MiB = %4.2fx the reply (the parser's copy of the bytes included)\n",
                    what, reply.size() / 1048576.0, peak / 1048576.0, peak / reply.size());
    }
}

}  // namespace

int main(int argc, char** argv) {
    const long long bigMiB = argc > 1 ? std::atoll(argv[1]) : 100;
    const std::string ten = UserList(10LL << 20);
    const Timed t10 = Measure(ten, "//Kullanici/Ad", true);
    std::printf("query over a 10 MiB user list (%zu names):\n", t10.nodes);
    std::printf("  first (parse included) %7.1f ms (target 300 ms)\n", t10.firstMs);
    std::printf("  later, slowest of 5    %7.1f ms (target 50 ms)\n", t10.laterMs);
    {
        const std::string big = UserList(bigMiB << 20);
        const Timed tb = Measure(big, "//Kullanici/Ad", false);
        std::printf("query over a %lld MiB user list (%zu names):\n", bigMiB, tb.nodes);
        std::printf("  first (parse included) %7.1f ms (target 3000 ms for 100 MiB)\n", tb.firstMs);
    }
    std::printf("parsed tree's memory (target at most 10x):\n");
    Tree("element-dense", ten);
    Tree("text-heavy", TextHeavy(10u << 20));
    return 0;
}
