// A share of the hostile scenarios over https: the loopback TLS server in
// front of the hostile one. The same results, and the same peak-memory
// bounds on the decrypted bytes, as over a plain connection.

#include <gtest/gtest.h>

#include <cstdio>

#include "platform/http/IdHTTP.h"
#include "tests/hostile/PeakMemory.h"
#include "exchange/PostXmlRequest.h"
#include "tests/hostile/Scenarios.h"
#include "tests/support/TlsFront.h"

namespace {

// Each parameter is a scenario name, looked up in the shared hostile table.
class HostileExchangeOverTls : public ::testing::TestWithParam<std::string> {};

TEST_P(HostileExchangeOverTls, EndsWithItsResultWithinBoundedMemory) {
    const Scenario& s = ScenarioNamed(GetParam());
    // Refused and unresolvable scenarios stage no server, so there would be nothing for the TLS
    // front to forward to.
    ASSERT_EQ(s.where, Scenario::Served);
    Staged played = Stage(s);
    ASSERT_TRUE(played.server->Ok());
    // The front ends TLS with the good certificate and relays the plain bytes to and from the
    // hostile server's port.
    TlsFront front(TestPki::Shared().Good(), played.server->Port());
    ASSERT_TRUE(front.Ok());

    TIdHTTP http;
    // Trusting the test CA lets the handshake pass, so the result checked is the scenario's own.
    http.SSLOptions.RootCertFile = TestPki::Shared().CaFile();
    bool succeeded = false;
    std::string text;
    try {
        text = PostXmlRequest(http, front.Url(), RequestText(s));
        succeeded = true;
    } catch (const Exception& e) {
        text = e.Message();
    }
    EXPECT_EQ(succeeded, s.succeeds);
    EXPECT_TRUE(text == s.expected) << "got " << text.substr(0, 200) << "\nwant " << s.expected.substr(0, 200);
    EXPECT_FALSE(http.Connected());
    // Exactly one handshake shows the client made a single connection.
    EXPECT_EQ(front.Handshakes(), 1);
    if (s.after) s.after(http);

    // Waiting for the server to finish makes its counters final before they are read.
    ASSERT_TRUE(played.server->WaitFinished(1));
    // Only endless streams set offered; sending less than it shows the client closed early.
    if (s.offered > 0) {
        EXPECT_TRUE(played.server->ClientWentAway());
        EXPECT_LT(played.server->BytesSent(), s.offered);
    }
    const size_t peak = PeakResidentBytes();
    const size_t bound = kProcessAllowance + s.keep;
    std::printf("peak memory %.1f MiB, bound %.1f MiB\n", peak / double(kMiB), bound / double(kMiB));
    // The bound is checked only where peak memory is meaningful; the figures are printed either
    // way.
    if (kPeakIsMeaningful) {
        EXPECT_LT(peak, bound);
    }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, HostileExchangeOverTls,
                         ::testing::Values("EndlessKilobyteHeaderLines", "HundredThousandSetCookies", "TrickledReply",
                                           "ResetInTheBody", "LargeGigabyteBodyWithoutLength", "LargeGzipBomb"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
