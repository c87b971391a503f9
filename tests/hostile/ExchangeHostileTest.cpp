// Every hostile scenario against PostXmlRequest: the message or the reply,
// the caller's text untouched, the server stopped when the client gave up,
// and the process's peak memory within the bound the limits give.

#include <gtest/gtest.h>

#include <cstdio>

#include "platform/http/IdHTTP.h"
#include "tests/hostile/PeakMemory.h"
#include "exchange/PostXmlRequest.h"
#include "tests/hostile/Scenarios.h"

namespace {

struct Outcome {
    bool succeeded = false;
    std::string text;  // the reply, or the failure's message
};

Outcome Exchange(TIdHTTP& http, const std::string& url, const std::string& xml) {
    Outcome o;
    try {
        o.text = PostXmlRequest(http, url, xml);
        o.succeeded = true;
    } catch (const Exception& e) {
        o.text = e.Message();
    }
    return o;
}

}  // namespace

class HostileExchange : public ::testing::TestWithParam<Scenario> {};

TEST_P(HostileExchange, EndsWithItsResultWithinBoundedMemory) {
    const Scenario& s = GetParam();
    Staged played = Stage(s);
    if (played.server) {
        ASSERT_TRUE(played.server->Ok());
    }

    const std::string text = RequestText(s);
    const std::string xml = text;
    TIdHTTP http;
    const Outcome o = Exchange(http, played.url, xml);

    EXPECT_EQ(o.succeeded, s.succeeds) << Printable(o.text, 200);
    EXPECT_TRUE(o.text == s.expected) << "got " << Printable(o.text, 200) << "\nwant " << Printable(s.expected, 200);
    EXPECT_TRUE(xml == text);
    EXPECT_FALSE(http.Connected());
    if (s.after) s.after(http);

    if (played.server) {
        ASSERT_TRUE(played.server->WaitFinished(1));
        if (s.offered > 0) {
            // The client closed when it gave up, and the server noticed.
            EXPECT_TRUE(played.server->ClientWentAway());
            EXPECT_LT(played.server->BytesSent(), s.offered);
        }
        std::printf("server sent %llu bytes\n", static_cast<unsigned long long>(played.server->BytesSent()));
    }

    const size_t peak = PeakResidentBytes();
    const size_t bound = kProcessAllowance + s.keep;
    std::printf("peak memory %.1f MiB, bound %.1f MiB\n", peak / double(kMiB), bound / double(kMiB));
    if (kPeakIsMeaningful) {
        EXPECT_LT(peak, bound);
    }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, HostileExchange, ::testing::ValuesIn(HostileScenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return info.param.name; });

// A baseline for the allowance: the process with no exchange at all.
TEST(HostileBaseline, ProcessWithoutAnExchange) {
    const size_t peak = PeakResidentBytes();
    std::printf("peak memory %.1f MiB, allowance %.1f MiB\n", peak / double(kMiB), kProcessAllowance / double(kMiB));
    if (kPeakIsMeaningful) {
        EXPECT_LT(peak, kProcessAllowance / 2);
    }
}
