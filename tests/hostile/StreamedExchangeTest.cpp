// The streamed exchange against the kept one: every reply of the reply and
// hostile tables played to both (a share of them over https too), the
// streamed one with the reply arriving whole and one byte at a time. A success writes exactly the kept reply
// text; a failure gives the same message after writing a prefix of the
// text (a status failure: its body, as the kept exchange keeps it). Large
// replies stream in flat memory.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <string>

#include "platform/http/IdHTTP.h"
#include "platform/http/IdReplyReader.h"
#include "tests/hostile/PeakMemory.h"
#include "exchange/PostXmlRequest.h"
#include "tests/support/ProcStatus.h"
#include "tests/http/ReplyCases.h"
#include "tests/hostile/Scenarios.h"
#include "tests/support/TlsFront.h"

namespace {

struct Played {
    bool ok = false;
    std::string text;     // the reply, or the failure's message
    std::string written;  // streamed: what went to the output
    std::string failureBody;
    bool statusFailure = false;
    // What the client's record says.
    uint64_t bodyBytes = 0, inflatedBytes = 0;
    std::string container;
};

void Through(TIdHTTP& http, const std::function<void()>& exchange, Played& p) {
    try {
        exchange();
        p.ok = true;
    } catch (const Exception& e) {
        p.text = e.Message();
    }
    p.failureBody = http.Exchange.FailureBody;
    p.bodyBytes = http.Exchange.BodyBytes;
    p.inflatedBytes = http.Exchange.InflatedBytes;
    p.container = http.Exchange.Container;
    p.statusFailure = !p.ok && !http.Exchange.StatusLine.empty() && p.text == http.Exchange.StatusLine;
}

Played Kept(const std::string& url, const std::string& xml, const TIdLimits& limits,
           const std::string& caFile = "") {
    TIdHTTP http;
    http.Limits = limits;
    http.SSLOptions.RootCertFile = caFile;
    Played p;
    Through(http, [&] { p.text = PostXmlRequest(http, url, xml); }, p);
    return p;
}

Played Streamed(const std::string& url, const std::string& xml, const TIdLimits& limits, size_t receiveBlock,
               const std::string& caFile = "") {
    TIdHTTP http;
    http.Limits = limits;
    http.SSLOptions.RootCertFile = caFile;
    http.ReceiveBlock = receiveBlock;
    Played p;
    TReplyOutput out;
    out.Body = [&](const char* data, size_t len) { p.written.append(data, len); };
    Through(http, [&] { PostXmlRequestStreamed(http, url, xml, limits.MaxReplyBody, out); }, p);
    if (p.ok) p.text = p.written;
    return p;
}

bool IsPrefix(const std::string& part, const std::string& whole) {
    return part.size() <= whole.size() && whole.compare(0, part.size(), part) == 0;
}

// What a streamed run must show beside the kept one. `arrived` is the whole
// text of which a failure writes a prefix; `surely` says that prefix cannot
// be empty (bytes that a reset may overtake are not sure to be read).
void ExpectStreamedMatches(const Played& kept, const Played& streamed, const std::string& arrived, bool surely) {
    ASSERT_EQ(streamed.ok, kept.ok) << Printable(streamed.text, 120) << " / kept: " << Printable(kept.text, 120);
    if (kept.ok) {
        EXPECT_TRUE(streamed.written == kept.text)
            << "wrote " << Printable(streamed.written, 120) << "\nkept  " << Printable(kept.text, 120);
        EXPECT_EQ(streamed.bodyBytes, kept.bodyBytes);
        EXPECT_EQ(streamed.inflatedBytes, kept.inflatedBytes);
        EXPECT_EQ(streamed.container, kept.container);
        return;
    }
    EXPECT_EQ(streamed.text, kept.text);
    if (kept.statusFailure) {
        EXPECT_TRUE(streamed.written == kept.failureBody)
            << "wrote " << Printable(streamed.written, 120) << "\nkept  " << Printable(kept.failureBody, 120);
    } else {
        EXPECT_TRUE(IsPrefix(streamed.written, arrived))
            << "wrote " << Printable(streamed.written, 120) << "\nnot a prefix of " << Printable(arrived, 120);
        if (surely && !arrived.empty()) {
            EXPECT_FALSE(streamed.written.empty());
        }
    }
}

// ---- the reply table

// As much as zlib's own inflate makes of a compressed body, cut short or not.
std::string InflatedAsFarAsItGoes(const std::string& body) {
    z_stream z{};
    if (inflateInit2(&z, 47) != Z_OK) return std::string();
    std::string out;
    char buf[65536];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    z.avail_in = static_cast<uInt>(body.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_SYNC_FLUSH);
        out.append(buf, sizeof buf - z.avail_out);
        if (rc == Z_OK && z.avail_out == sizeof buf) break;  // no progress: the input ran out
    }
    inflateEnd(&z);
    return out;
}

// The text of which a failed reply writes a prefix: the body the reader
// takes before the reply ends or fails, inflated when it is declared so.
std::string TextTaken(const ReplyCase& c, bool& compressed) {
    TIdReplyReader reader(c.lowLimits ? LowLimits() : TIdLimits());
    reader.Feed(c.reply.data(), c.reply.size());
    if (c.end == ReplyCase::Close) reader.Finish();
    compressed = !reader.StatusFailure() && reader.ContentType() == "application/x-gzip";
    const std::string body = reader.TakeBody();
    return compressed ? InflatedAsFarAsItGoes(body) : body;
}

class StreamedReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(StreamedReply, WritesWhatTheKeptExchangeGives) {
    const ReplyCase& c = GetParam();
    LoopbackServer::Script script;
    script.Send(c.reply);
    if (c.end == ReplyCase::Reset) script.Pause(50).Reset();
    if (c.end == ReplyCase::HoldOpen) script.HoldOpen(10000);
    script.Close();
    LoopbackServer server({}, script);
    ASSERT_TRUE(server.Ok());
    const TIdLimits limits = c.lowLimits ? LowLimits() : TIdLimits();
    const std::string xml = "<x/>";

    // The table tells the client's outcome; the exchange's may differ (an
    // empty body declared compressed does not inflate).
    const Played kept = Kept(server.Url(), xml, limits);
    bool compressed = false;
    const std::string text = TextTaken(c, compressed);
    for (size_t block : {TIdHTTP::kReceiveBlock, size_t{1}}) {
        SCOPED_TRACE(block == 1 ? "one byte at a time" : "whole");
        const Played streamed = Streamed(server.Url(), xml, limits, block);
        // Inflated text comes out in whole windows: a short one not at all.
        ExpectStreamedMatches(kept, streamed, text, c.end != ReplyCase::Reset && !compressed);
    }
}

INSTANTIATE_TEST_SUITE_P(Replies, StreamedReply, ::testing::ValuesIn(ReplyCases()),
                         [](const ::testing::TestParamInfo<ReplyCase>& i) { return std::string(i.param.name); });

// ---- the hostile table

// By name: the scenarios are kept once.
std::vector<std::string> SmallScenarios() {
    std::vector<std::string> v;
    for (const Scenario& s : HostileScenarios())
        if (s.name.rfind("Large", 0) != 0) v.push_back(s.name);
    return v;
}

class StreamedHostile : public ::testing::TestWithParam<std::string> {};

TEST_P(StreamedHostile, WritesWhatTheKeptExchangeGives) {
    const Scenario& s = ScenarioNamed(GetParam());
    Staged played = Stage(s);
    if (played.server) {
        ASSERT_TRUE(played.server->Ok());
    }
    const std::string xml = RequestText(s);
    const Played kept = Kept(played.url, xml, TIdLimits());
    EXPECT_EQ(kept.ok, s.succeeds) << Printable(kept.text, 120);
    const bool reset = s.expected.find("reset by peer") != std::string::npos;
    for (size_t block : {TIdHTTP::kReceiveBlock, size_t{1}}) {
        SCOPED_TRACE(block == 1 ? "one byte at a time" : "whole");
        const Played streamed = Streamed(played.url, xml, TIdLimits(), block);
        ExpectStreamedMatches(kept, streamed, s.arrived, !reset && block != 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, StreamedHostile, ::testing::ValuesIn(SmallScenarios()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// A share of them over https, where the bytes come out of TLS records.
class StreamedHostileOverTls : public ::testing::TestWithParam<std::string> {};

TEST_P(StreamedHostileOverTls, WritesWhatTheKeptExchangeGives) {
    const Scenario& s = ScenarioNamed(GetParam());
    Staged played = Stage(s);
    ASSERT_TRUE(played.server->Ok());
    TlsFront front(TestPki::Shared().Good(), played.server->Port());
    ASSERT_TRUE(front.Ok());
    const std::string ca = TestPki::Shared().CaFile();
    const std::string xml = RequestText(s);
    const Played kept = Kept(front.Url(), xml, TIdLimits(), ca);
    EXPECT_EQ(kept.ok, s.succeeds) << Printable(kept.text, 120);
    const bool reset = s.expected.find("reset by peer") != std::string::npos;
    for (size_t block : {TIdHTTP::kReceiveBlock, size_t{1}}) {
        SCOPED_TRACE(block == 1 ? "one byte at a time" : "whole");
        const Played streamed = Streamed(front.Url(), xml, TIdLimits(), block, ca);
        ExpectStreamedMatches(kept, streamed, s.arrived, !reset && block != 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, StreamedHostileOverTls,
                         ::testing::Values("GzipInOddChunks", "GzipWithLongNameAndComment", "GzipCutShort",
                                           "GzipWrongCrcAfterManyWindows", "ResetInTheBody",
                                           "NulAndHighBytesInHeadersAndBody"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// ---- large replies: flat memory, and the bound on what is written

// Checks each written byte against a repeated unit without keeping any.
struct RepeatCheck {
    std::string unit;
    uint64_t count = 0;
    bool same = true;
    void Take(const char* data, size_t len) {
        for (size_t i = 0; i < len && same; ++i) same = data[i] == unit[(count + i) % unit.size()];
        count += len;
    }
};

struct LargeCase {
    const char* name;
    std::function<Scenario()> scenario;  // what is played and what the exchange must end with
    std::string unit;                    // the reply text is this, repeated
    uint64_t maxSize;
    uint64_t written;                    // bytes the output must get
};

constexpr uint64_t kGiB = 1024ull * 1024 * 1024;

Scenario Lengthed(const std::string& type, const std::function<std::string()>& body, const std::string& unit,
                  uint64_t total) {
    Scenario s;
    s.succeeds = true;
    s.play = [type, body, unit, total](LoopbackPeer& p) {
        p.ReadRequest();
        const std::string bytes = body ? body() : std::string();
        const uint64_t length = body ? bytes.size() : total;
        if (p.Send("HTTP/1.0 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(length) +
                   "\r\n\r\n")) {
            if (body)
                p.Send(bytes);
            else
                p.SendRepeated(unit, total);
        }
        p.Close();
    };
    return s;
}

class StreamedLarge : public ::testing::TestWithParam<LargeCase> {};

TEST_P(StreamedLarge, StaysFlatAndWritesWithinTheBound) {
    const LargeCase& c = GetParam();
    const Scenario s = c.scenario();
    Staged played = Stage(s);
    ASSERT_TRUE(played.server->Ok());
    const size_t start = static_cast<size_t>(StatusKiB("VmRSS:")) * 1024;

    TIdHTTP http;
    RepeatCheck check{c.unit};
    TReplyOutput out;
    out.Body = [&](const char* data, size_t len) { check.Take(data, len); };
    Played p;
    Through(http, [&] { PostXmlRequestStreamed(http, played.url, RequestText(s), c.maxSize, out); }, p);

    EXPECT_EQ(p.ok, s.succeeds) << p.text;
    if (!s.succeeds) {
        EXPECT_EQ(p.text, s.expected);
    }
    EXPECT_EQ(check.count, c.written);
    EXPECT_TRUE(check.same);
    EXPECT_FALSE(http.Connected());

    // The server thread's blocks (and, for the bomb, its copy of the bomb)
    // live in this process too.
    const size_t peak = PeakResidentBytes();
    const size_t bound = start + 16 * kMiB + s.keep;
    std::printf("peak memory %.1f MiB, start %.1f MiB, bound %.1f MiB\n", peak / double(kMiB), start / double(kMiB),
                bound / double(kMiB));
    if (kPeakIsMeaningful) {
        EXPECT_LT(peak, bound);
    }
}

// The hostile scenario with its own bound: what the server side keeps.
Scenario Served(const char* name, size_t serverKeeps) {
    Scenario s = ScenarioNamed(name);
    s.keep = serverKeeps;
    return s;
}

const std::string kRecord = "<Kayit>0123456789</Kayit>\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, StreamedLarge,
    ::testing::Values(
        LargeCase{"LargeGigabytePlainReply",
                  [] {
                      Scenario s = Lengthed("text/xml", nullptr, kRecord, kGiB);
                      s.keep = 2 * kMiB;  // the server's send block
                      return s;
                  },
                  kRecord, 0, kGiB},
        LargeCase{"LargeGigabyteGzipReply",
                  [] {
                      Scenario s = Lengthed("application/x-gzip", [] { return GzipOfZeros(kGiB); }, "", 0);
                      s.keep = 2 * 1100 * 1024;  // the server's gzip of it, built and sent
                      return s;
                  },
                  std::string(1, '\0'), 0, kGiB},
        LargeCase{"LargeGigabyteWithoutLengthPastTheBound",
                  [] { return Served("LargeGigabyteBodyWithoutLength", 2 * kMiB); }, kRecord, kMaxReplyBody,
                  kMaxReplyBody},
        LargeCase{"LargeFailedReplyPastTheBound",
                  [] { return Served("LargeGigabyteBodyOfAFailedReply", 2 * kMiB); }, "<Hata>0123456789</Hata>\n",
                  kMaxReplyBody, kMaxReplyBody},
        LargeCase{"LargeGzipBombPastTheBound", [] { return Served("LargeGzipBomb", 24 * kMiB); },
                  std::string(1, '\0'), kMaxReplyBody, kMaxReplyBody}),
    [](const ::testing::TestParamInfo<LargeCase>& i) { return std::string(i.param.name); });

}  // namespace
