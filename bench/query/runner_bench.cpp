// What the runner adds to each exchange: 100 requests of the example folder
// against the demo service at URL, once as bare exchanges over one client
// and once with the runner's own steps around each (the values put in, the
// checks read and run, the report's case kept). Usage: runner_bench URL DIR
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "reply/query/Checks.h"
#include "platform/http/IdHTTP.h"
#include "reply/query/JUnitReport.h"
#include "exchange/PostXmlRequest.h"
#include "reply/query/RunValues.h"

namespace {

// Reads the whole file in binary, so CRLF line ends reach the request unchanged; a file that
// cannot be opened gives an empty string, not an error.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: runner_bench URL EXAMPLES_DIR\n");
        return 2;
    }
    const std::string url = argv[1], dir = argv[2];
    const std::string request = Slurp(dir + "/01-kullanici-liste.xml");
    const std::string checksText = Slurp(dir + "/01-kullanici-liste.checks");
    constexpr int kRequests = 100, kRounds = 5;
    TIdHTTP http;
    std::vector<double> bare, run;
    for (int round = 0; round < kRounds; ++round) {
        auto started = std::chrono::steady_clock::now();
        // Only the time counts here: the reply is dropped, and a failed exchange is not told apart
        // from a good one.
        for (int i = 0; i < kRequests; ++i) (void)PostXmlRequest(http, url, request);
        bare.push_back(Seconds(started));

        started = std::chrono::steady_clock::now();
        // Made fresh each round, so a value captured by one request is in place for the next
        // request's substitution in the same round.
        TRunValues values;
        std::vector<TJUnitCase> cases;
        for (int i = 0; i < kRequests; ++i) {
            // The checks are parsed again for each request, because reading them is one of the
            // runner's steps being timed.
            const TCheckList list = ParseChecks(checksText);
            std::string xml, error;
            SubstituteValues(request, values, xml, &error);
            const std::string reply = PostXmlRequest(http, url, xml);
            // CheckReplyFrom reads http.Exchange after the post above, so this line has to stay
            // after PostXmlRequest.
            TCheckRunner runner(CheckReplyFrom(http.Exchange, reply));
            TJUnitCase c;
            c.Name = "01-kullanici-liste";
            for (const TCheck& check : list.Checks) {
                const TCheckOutcome o = runner.Run(check);
                // Only a passed capture stores its value, under the check's Name; any failing
                // check makes the whole case a Failure.
                if (check.Subject == TCheckSubject::Capture && o.Passed) values.Captured[check.Name] = o.Captured;
                if (!o.Passed) c.Kind = TJUnitCase::Failure;
            }
            cases.push_back(c);
        }
        (void)JUnitXml("examples", cases, 1, "2026-01-01T00:00:00");
        run.push_back(Seconds(started));
    }
    std::sort(bare.begin(), bare.end());
    std::sort(run.begin(), run.end());
    // bare[2] of the five sorted rounds is the median; a median round of 0.52 s gives 0.52 / 100 *
    // 1000 = 5.2 ms per request, and r - b can come out negative.
    const double b = bare[kRounds / 2] / kRequests * 1000, r = run[kRounds / 2] / kRequests * 1000;
    std::printf("runner over %d requests against the demo service, median of %d rounds:\n", kRequests, kRounds);
    std::printf("  bare exchange         %6.2f ms per request\n", b);
    std::printf("  with the runner       %6.2f ms per request (12 checks, one capture)\n", r);
    std::printf("  added by the runner   %6.2f ms per request (target at most 5 ms)\n", r - b);
    return 0;
}
