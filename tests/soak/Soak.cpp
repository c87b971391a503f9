// tessavo-soak: many exchanges in one process, alternating between a plain
// and a compressed service, with the process's open descriptors and
// resident memory sampled as it goes. It fails on any exchange that does not
// give the expected reply, on any growth of open descriptors after the first
// sample, and on resident memory that grows by more than a bound after it.
//
//   tessavo-soak PLAIN_URL GZIP_URL [EXCHANGES [EVERY [RSS_GROWTH_MIB]]]

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/http/IdHTTP.h"
#include "exchange/PostXmlRequest.h"
#include "tests/support/ProcStatus.h"
#include "tests/support/TemplateRequest.h"

namespace {

const std::string& kRequest = kTemplateRequest;

int OpenDescriptors() {
    DIR* d = opendir("/proc/self/fd");
    if (!d) return -1;
    int n = 0;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n - 1;  // the directory's own descriptor
}

long ResidentKiB() { return StatusKiB("VmRSS:"); }

struct Sample {
    long exchanges;
    int fds;
    long rssKiB;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: tessavo-soak PLAIN_URL GZIP_URL [EXCHANGES [EVERY [RSS_GROWTH_MIB]]]\n");
        return 2;
    }
    const std::string urls[2] = {argv[1], argv[2]};
    const long count = argc > 3 ? std::atol(argv[3]) : 10000;
    const long every = argc > 4 ? std::atol(argv[4]) : 1000;
    const long growthKiB = (argc > 5 ? std::atol(argv[5]) : 8) * 1024;
    if (count <= 0 || every <= 0 || growthKiB < 0) {
        std::fprintf(stderr, "tessavo-soak: counts must be positive\n");
        return 2;
    }

    // One client for the whole run, as the window has.
    TIdHTTP http;
    std::string first[2];
    std::vector<Sample> samples;
    std::printf("%10s %6s %10s\n", "exchanges", "fds", "rss_kib");
    std::fflush(stdout);
    for (long i = 1; i <= count; ++i) {
        const int kind = static_cast<int>(i % 2);  // 1: plain, 0: gzip
        std::string reply;
        try {
            reply = PostXmlRequest(http, urls[kind ? 0 : 1], kRequest);
        } catch (const Exception& e) {
            std::fprintf(stderr, "tessavo-soak: exchange %ld failed: %s\n", i, e.Message().c_str());
            return 1;
        }
        std::string& want = first[kind];
        if (want.empty()) want = reply;
        if (reply.empty() || reply != want) {
            std::fprintf(stderr, "tessavo-soak: exchange %ld gave %zu bytes unlike the first such reply (%zu)\n", i,
                         reply.size(), want.size());
            return 1;
        }
        if (i % every == 0) {
            samples.push_back({i, OpenDescriptors(), ResidentKiB()});
            std::printf("%10ld %6d %10ld\n", samples.back().exchanges, samples.back().fds, samples.back().rssKiB);
            std::fflush(stdout);
        }
    }
    if (!first[0].empty() && !first[1].empty() && first[0] != first[1]) {
        std::fprintf(stderr, "tessavo-soak: the plain reply and the inflated one differ\n");
        return 1;
    }
    if (samples.empty()) return 0;

    // The first sample is the reference: by then every lazily made buffer
    // (the receive block, the cookie store, allocator arenas) exists.
    const Sample& ref = samples.front();
    int status = 0;
    for (const Sample& s : samples) {
        if (s.fds > ref.fds) {
            std::fprintf(stderr, "tessavo-soak: %d open descriptors after %ld exchanges, %d after %ld\n", s.fds,
                         s.exchanges, ref.fds, ref.exchanges);
            status = 1;
        }
        if (s.rssKiB - ref.rssKiB > growthKiB) {
            std::fprintf(stderr, "tessavo-soak: resident memory grew by %ld KiB from %ld to %ld exchanges (bound %ld)\n",
                         s.rssKiB - ref.rssKiB, ref.exchanges, s.exchanges, growthKiB);
            status = 1;
        }
    }
    std::printf("%s: %ld exchanges (replies of %zu bytes), descriptors %d -> %d, resident %ld -> %ld KiB "
                "(bound +%ld KiB)\n",
                status ? "FAILED" : "passed", count, first[1].size(), ref.fds, samples.back().fds, ref.rssKiB,
                samples.back().rssKiB, growthKiB);
    return status;
}
