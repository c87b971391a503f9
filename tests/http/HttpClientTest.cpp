// The client over loopback connections to the scripted server: the bytes
// it sends, what it makes of each reply, cookies, and its waits.
#include "platform/http/IdHTTP.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/antifreeze/IdAntiFreeze.h"
#include "platform/http/IdCookieManager.h"
#include "platform/http/IdException.h"
#include "tests/http/ReplyCases.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/PostResult.h"
#include "tests/support/RefusingPort.h"

namespace {

using namespace std::string_literals;
using Script = LoopbackServer::Script;


// Takes the 23 characters that follow the 9-character "boundary=". When the marker is absent it
// returns empty, and the later comparisons then fail.
std::string BoundaryOf(const std::string& request) {
    size_t at = request.find("boundary=");
    return at == std::string::npos ? std::string() : request.substr(at + 9, 23);
}

// Rebuilds the exact bytes of one POST, using the same framing as the form-data body, so
// Content-Length is the value's size plus 104. A Cookie line is added only when cookie text is
// given.
std::string ExpectedRequest(const std::string& boundary, const std::string& host, const std::string& value,
                            const std::string& cookie = "") {
    std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"XML\"\r\n\r\n" + value +
                       "\r\n--" + boundary + "--\r\n";
    return "POST /XML/xml.php HTTP/1.0\r\n"
           "Connection: keep-alive\r\n"
           "Content-Type: multipart/form-data; boundary=" + boundary + "\r\n"
           "Content-Length: " + std::to_string(body.size()) + "\r\n"
           "Host: " + host + "\r\n"
           "Accept: text/html, */*\r\n"
           "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n" +
           (cookie.empty() ? "" : "Cookie: " + cookie + "\r\n") + "\r\n" + body;
}

// A complete reply with a 2-byte body, used wherever the reply itself does not matter.
const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

// ---- the request on the wire

struct WireCase {
    const char* name;
    std::string value;
};

class RequestOnTheWire : public ::testing::TestWithParam<WireCase> {};

// Each value is posted once, and the server's record of the request must equal the rebuilt request
// byte for byte. The boundary is checked on its own first, because the comparison reuses it.
TEST_P(RequestOnTheWire, IsByteForByteTheExpectedPost) {
    LoopbackServer server({}, Script().Send(kOk).Close());
    ASSERT_TRUE(server.Ok());
    TIdHTTP http;
    Result r = PostField(http, server.Url(), GetParam().value);
    ASSERT_TRUE(r.ok) << r.text;
    ASSERT_EQ(server.Requests().size(), 1u);
    const std::string got = server.Requests()[0];
    const std::string boundary = BoundaryOf(got);
    ASSERT_EQ(boundary.size(), 23u);
    EXPECT_EQ(boundary.substr(0, 8), "--------");
    EXPECT_EQ(boundary.find_first_not_of("0123456789", 8), std::string::npos);
    // The Host header carries the server's port, since the loopback server is not on port 80.
    EXPECT_TRUE(got == ExpectedRequest(boundary, "127.0.0.1:" + std::to_string(server.Port()), GetParam().value))
        << got.substr(0, 600);
    // Everything after the head's empty line is the body, which is the value plus its 104 bytes of
    // framing.
    EXPECT_EQ(got.size() - got.find("\r\n\r\n") - 4, GetParam().value.size() + 104);
}

// All 256 byte values in order, NUL included.
std::string AllBytes() {
    std::string s;
    for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
    return s;
}

// The cases are a typical XML request, an empty value, every byte value plus NUL and high bytes,
// and a body of over 3 MB that takes many sends.
INSTANTIATE_TEST_SUITE_P(
    Values, RequestOnTheWire,
    ::testing::Values(
        WireCase{"Template",
                 "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>\r\n<Tessavo>\r\n  <Oturum>\r\n    "
                 "<Parola>p</Parola>\r\n  </Oturum>\r\n  <Islem>KullaniciListe</Islem>\r\n</Tessavo>"},
        WireCase{"Empty", ""}, WireCase{"EveryByteValue", AllBytes() + std::string("\0\0\x80\xff", 4)},
        WireCase{"SeveralMegabytes", std::string(3 * 1024 * 1024 + 5, '\xe7')}),
    [](const ::testing::TestParamInfo<WireCase>& i) { return std::string(i.param.name); });

// The third argument starts the server on IPv6 loopback. The test is skipped when that is
// unavailable, and the Host header must bracket the address.
TEST(RequestOnTheWire, IPv6LiteralHost) {
    LoopbackServer server({}, Script().Send(kOk).Close(), true);
    if (!server.Ok()) GTEST_SKIP() << "no IPv6 loopback here";
    TIdHTTP http;
    Result r = PostField(http, server.Url(), "x");
    ASSERT_TRUE(r.ok) << r.text;
    const std::string got = server.Requests().at(0);
    EXPECT_EQ(got, ExpectedRequest(BoundaryOf(got), "[::1]:" + std::to_string(server.Port()), "x"));
}

// Percent escapes, the query and slashes in it are sent exactly as given.
TEST(RequestOnTheWire, TargetIsPathAndQueryAsTheyStand) {
    LoopbackServer server({}, Script().Send(kOk).Close());
    TIdHTTP http;
    ASSERT_TRUE(PostField(http, server.Url("/a%20b/x.php?op=1&b=/c"), "v").ok);
    const std::string got = server.Requests().at(0);
    EXPECT_EQ(got.substr(0, got.find("\r\n")), "POST /a%20b/x.php?op=1&b=/c HTTP/1.0");
}

// ---- replies and failures over a connection

class ReplyOverConnection : public ::testing::TestWithParam<ReplyCase> {};

// The scripted server sends the reply and then, as the case asks, pauses and resets, or holds open
// for up to ten seconds, before closing. Cases may swap in LowLimits. Whatever the outcome, the
// client ends disconnected.
TEST_P(ReplyOverConnection, GivesTheBodyOrTheMessage) {
    const ReplyCase& c = GetParam();
    Script script;
    script.Send(c.reply);
    if (c.end == ReplyCase::Reset) script.Pause(50).Reset();
    if (c.end == ReplyCase::HoldOpen) script.HoldOpen(10000);
    script.Close();
    LoopbackServer server({}, script);
    TIdHTTP http;
    if (c.lowLimits) http.Limits = LowLimits();
    Result r = PostField(http, server.Url(), "<x/>");
    EXPECT_EQ(r.ok, c.ok) << r.text;
    EXPECT_EQ(r.text, c.result);
    if (c.contentType) {
        EXPECT_EQ(http.Response.ContentType, c.contentType);
    }
    EXPECT_FALSE(http.Connected());
}

INSTANTIATE_TEST_SUITE_P(Replies, ReplyOverConnection, ::testing::ValuesIn(ReplyCases()),
                         [](const ::testing::TestParamInfo<ReplyCase>& i) { return std::string(i.param.name); });

// A 404 throws EIdHTTPProtocolException carrying the code and the status line, and Response is
// still filled in afterwards.
TEST(ReplyOverConnection, StatusFailureCarriesCodeAndStatusLine) {
    LoopbackServer server({}, Script().Send("HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nno!").Close());
    TIdHTTP http;
    TIdMultiPartFormDataStream body;
    body.AddFormField("XML", "x");
    try {
        http.Post(server.Url(), body);
        FAIL() << "no failure";
    } catch (const EIdHTTPProtocolException& e) {
        EXPECT_EQ(e.ErrorCode(), 404);
        EXPECT_EQ(e.Message(), "HTTP/1.1 404 Not Found");
        EXPECT_STREQ(e.ClassName(), "EIdHTTPProtocolException");
    }
    EXPECT_EQ(http.Response.ResponseCode, 404);
    EXPECT_EQ(http.Response.ResponseText, "HTTP/1.1 404 Not Found");
}

// The Connection value is matched ignoring letter case and surrounding blanks. The first server
// holds its connection open, so only the client's close before the second post lets both server
// connections finish.
TEST(ReplyOverConnection, KeepAliveReplyLeavesTheConnectionOpenUntilTheNextPost) {
    const std::string keep = "HTTP/1.1 200 OK\r\nConnection:  KEEP-alive \r\nContent-Length: 2\r\n\r\nok";
    LoopbackServer server({Script().Send(keep).HoldOpen(10000), Script().Send(kOk).Close()});
    TIdHTTP http;
    ASSERT_TRUE(PostField(http, server.Url(), "1").ok);
    EXPECT_TRUE(http.Connected());
    ASSERT_TRUE(PostField(http, server.Url(), "2").ok);  // closes the first, opens a second
    EXPECT_TRUE(server.WaitFinished(2));
    EXPECT_EQ(server.ConnectionCount(), 2);
    EXPECT_FALSE(http.Connected());
}

// Without Content-Length the body runs until the server closes, so keep-alive cannot keep the
// connection.
TEST(ReplyOverConnection, KeepAliveOnAClosedConnectionCloses) {
    LoopbackServer server({}, Script().Send("HTTP/1.1 200 OK\r\nConnection: keep-alive\r\n\r\nto close").Close());
    TIdHTTP http;
    Result r = PostField(http, server.Url(), "1");
    EXPECT_EQ(r.text, "to close");
    EXPECT_FALSE(http.Connected());
}

// A refused port gives code 10061 and a name that cannot be resolved gives 11001. URLs the parser
// refuses fail with EIdURIException before any connection, and their messages are not checked.
TEST(Connection, Failures) {
    const int freePort = RefusingPort();

    struct {
        std::string url;
        const char* message;
        const char* className;
    } cases[] = {
        {"http://127.0.0.1:" + std::to_string(freePort) + "/XML/xml.php", "Socket Error # 10061\r\nConnection refused.",
         "EIdSocketError"},
        {"http://no-such-host.invalid/XML/xml.php", "Socket Error # 11001\r\nHost not found.", "EIdSocketError"},
        {"ftp://127.0.0.1/XML/xml.php", nullptr, "EIdURIException"},
        {"127.0.0.1/XML/xml.php", nullptr, "EIdURIException"},
    };
    for (const auto& c : cases) {
        TIdHTTP http;
        Result r = PostField(http, c.url, "x");
        EXPECT_FALSE(r.ok);
        if (c.message) {
            EXPECT_EQ(r.text, c.message) << c.url;
        }
        EXPECT_EQ(r.className, c.className) << c.url;
    }
}

// A 4 MB post against a server that reads 10 bytes and closes cannot finish sending.
TEST(Connection, ServerThatDropsTheRequest) {
    // Closing with the request unread resets the connection: a socket error.
    LoopbackServer server({}, Script().ReadAtMost(10).Close());
    TIdHTTP http;
    Result r = PostField(http, server.Url(), std::string(4 * 1024 * 1024, 'x'));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.className, "EIdSocketError") << r.text;
}

// ---- cookies

TEST(Cookies, StoredFromInterimAndFailedRepliesAndSentBackWhereTheyMatch) {
    LoopbackServer server({
        Script().Send("HTTP/1.1 100 Continue\r\nSet-Cookie: early=0; path=/\r\n\r\n"
                      "HTTP/1.1 500 Internal Server Error\r\nSet-Cookie: sid=abc; path=/\r\n"
                      "Set-Cookie: evil=1; domain=example.com\r\nContent-Length: 0\r\n\r\n").Close(),
        Script().Send("HTTP/1.1 200 OK\r\nset-cookie2: x=1; Path=\"/XML/\"\r\nSET-COOKIE: gone=1; max-age=0\r\n"
                      "Set-Cookie: other=2; path=/elsewhere/\r\nSet-Cookie: here=3\r\nContent-Length: 2\r\n\r\nok").Close(),
        Script().Send(kOk).Close(),
    }, Script().Send(kOk).Close());
    TIdHTTP http;
    // No cookie store exists until a reply carries a cookie.
    EXPECT_EQ(http.CookieManager(), nullptr);
    EXPECT_FALSE(PostField(http, server.Url(), "1").ok);
    ASSERT_NE(http.CookieManager(), nullptr);
    EXPECT_TRUE(PostField(http, server.Url(), "2").ok);
    EXPECT_TRUE(PostField(http, server.Url(), "3").ok);
    EXPECT_TRUE(PostField(http, server.Url("/"), "4").ok);
    const auto req = server.Requests();
    ASSERT_EQ(req.size(), 4u);
    const std::string host = "127.0.0.1:" + std::to_string(server.Port());
    EXPECT_EQ(req[0], ExpectedRequest(BoundaryOf(req[0]), host, "1"));
    // Cookies from a failed reply and its interim head are sent on the next request.
    EXPECT_EQ(req[1], ExpectedRequest(BoundaryOf(req[1]), host, "2", "early=0; sid=abc"));
    // x=1 and here=3 (path /XML/) come before the "/" cookies because longer paths go first.
    EXPECT_EQ(req[2], ExpectedRequest(BoundaryOf(req[2]), host, "3", "x=1; here=3; early=0; sid=abc"));
    // At "/" only early and sid match.
    EXPECT_NE(req[3].find("\r\nCookie: early=0; sid=abc\r\n"), std::string::npos) << req[3].substr(0, 400);
}

// ---- the wait hook

class CountingHook : public TIdAntiFreeze {
public:
    // Records each wait's timeout under write or read and counts negative descriptors. It returns
    // Abandoned on the abandonAt-th wait. With lie set, it sleeps 5 ms and reports a timeout
    // without polling; otherwise it does a real poll.
    TWaitResult WaitFor(int fd, unsigned events, int timeoutMs) override {
        if (fd < 0) ++badFd;
        (events & weWrite ? writes : reads).push_back(timeoutMs);
        if (abandonAt > 0 && ++waits == abandonAt) return TWaitResult::Abandoned;
        if (lie) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return TWaitResult::TimedOut;
        }
        return PollWait(fd, events, timeoutMs);
    }
    // Timeouts in the order the waits happened; -1 means no limit.
    std::vector<int> writes, reads;
    int badFd = 0;
    int waits = 0;
    // 0 means no wait is abandoned.
    int abandonAt = 0;
    bool lie = false;
};

TEST(WaitHook, EveryWaitGoesThroughIt) {
    // The server reads nothing for a while, so a request larger than both
    // socket buffers together must wait to be sent, however fast the machine.
    LoopbackServer server([](LoopbackPeer& peer) {
        // The pause keeps the server from reading, so the 64 MB request must block on a full send
        // buffer.
        peer.Pause(300);
        peer.ReadRequest();
        peer.Send("HTTP/1.1 200 OK\r\n\r\n" + std::string(1 << 20, 'z'));
        peer.Close();
    });
    CountingHook hook;
    TIdHTTP http;
    http.AntiFreeze = &hook;
    http.ConnectTimeout = 30000;
    Result r = PostField(http, server.Url(), std::string(64 * 1024 * 1024, 'q'));
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.text.size(), 1u << 20);
    ASSERT_GE(hook.writes.size(), 2u);  // the connection attempt and at least one full send buffer
    EXPECT_GT(hook.writes[0], 0);       // the connection attempt's limit
    EXPECT_LE(hook.writes[0], 30000);
    EXPECT_EQ(hook.writes.back(), -1);  // sends wait without limit
    ASSERT_GE(hook.reads.size(), 1u);
    // On a successful exchange every reply wait is unlimited.
    for (int t : hook.reads) EXPECT_EQ(t, -1);
    EXPECT_EQ(hook.badFd, 0);
}

// The hooked client is never used, so a hook must see no waits from another client.
TEST(WaitHook, AClientWaitsOnlyThroughItsOwnHook) {
    LoopbackServer server({}, Script().Pause(50).Send(kOk).Close());
    CountingHook hook;
    TIdHTTP hooked;
    hooked.AntiFreeze = &hook;
    TIdHTTP http;  // no hook: plain poll()
    Result r = PostField(http, server.Url(), "x");
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(hook.writes.empty());
    EXPECT_TRUE(hook.reads.empty());
}

// A failure reply's body is read with a limit: ErrorBodyReadTimeout is left as constructed, and
// the last read wait carries 2000.
TEST(WaitHook, FailureBodyWaitsAreBounded) {
    LoopbackServer server({}, Script().Send("HTTP/1.1 500 Oops\r\n\r\n").Pause(50).Send("body").Close());
    CountingHook hook;
    TIdHTTP http;
    http.AntiFreeze = &hook;
    EXPECT_EQ(PostField(http, server.Url(), "x").text, "HTTP/1.1 500 Oops");
    ASSERT_FALSE(hook.reads.empty());
    EXPECT_EQ(hook.reads.back(), 2000);
}

TEST(WaitHook, AbandonedWaitEndsTheExchangeAndClosesTheConnection) {
    // Abandoning the first wait (the connect) or the second (the reply) must end in EAbort with
    // the connection closed. After the connect wait the server is expected to finish no
    // connection, and after the reply wait, one.
    for (int abandonAt : {1, 2}) {  // the connection attempt, then the wait for the reply
        LoopbackServer server({}, Script().HoldOpen(10000));
        CountingHook hook;
        hook.abandonAt = abandonAt;
        TIdHTTP http;
        http.AntiFreeze = &hook;
        Result r = PostField(http, server.Url(), "x");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.className, "EAbort");
        EXPECT_EQ(hook.waits, abandonAt);
        EXPECT_FALSE(http.Connected());
        EXPECT_TRUE(server.WaitFinished(abandonAt == 1 ? 0 : 1));  // the server saw the close
    }
}

// Every wait claims a timeout after 5 ms, so the 30 ms connect limit runs out even though the
// server is reachable.
TEST(WaitHook, ConnectAttemptGivesUpAfterItsLimit) {
    LoopbackServer server({}, Script().Send(kOk).Close());
    CountingHook hook;
    hook.lie = true;  // every wait runs out
    TIdHTTP http;
    http.AntiFreeze = &hook;
    http.ConnectTimeout = 30;
    Result r = PostField(http, server.Url(), "x");
    EXPECT_EQ(r.text, "Connect timed out.");
    EXPECT_EQ(r.className, "EIdConnectTimeout");
    EXPECT_FALSE(http.Connected());
}

// ---- the record of the last exchange

TEST(ExchangeRecord, KeepsTheExchangeAsItHappened) {
    const std::string interim = "HTTP/1.1 100 Continue\r\nX-Ara: 1\r\n\r\n";
    const std::string okHead = "HTTP/1.1 200 OK\nContent-Length: 2\r\n\r\n";
    const std::string failHead = "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 7\r\n\r\n";
    // received is every byte read, heads and body; bodyLimit becomes MaxReplyBody.
    struct Case {
        const char* name;
        Script script;
        bool ok;
        std::string message;
        std::string heads;        // as received
        size_t finalAt;
        std::string failureBody;  // kept
        size_t received;
        size_t bodyLimit;
    };
    // The timeout case receives the 26-byte head plus "yar" (29), and the 200 ms
    // ErrorBodyReadTimeout ends it. The over-limit case counts all 7 body bytes but keeps none. A
    // head without its empty line gives "Undefined situation".
    const std::vector<Case> cases = {
        {"success after an interim reply", Script().Send(interim + okHead + "ok").Close(), true, "ok",
         interim + okHead, interim.size(), "", interim.size() + okHead.size() + 2, 1 << 20},
        {"status failure keeps its body", Script().Send(failHead + "sebep\x00!"s).Close(), false,
         "HTTP/1.1 500 Internal Server Error", failHead, 0, "sebep\x00!"s, failHead.size() + 7, 1 << 20},
        {"body up to a read timeout", Script().Send("HTTP/1.0 404 Not Found\r\n\r\nyar").HoldOpen(3000), false,
         "Read Timeout", "HTTP/1.0 404 Not Found\r\n\r\n", 0, "yar", 29, 1 << 20},
        {"a body past the limit keeps none", Script().Send(failHead + "0123456").Close(), false,
         "Reply body exceeds 4 bytes", failHead, 0, "", failHead.size() + 7, 4},
        {"headers cut short", Script().Send("HTTP/1.0 200 OK\r\nA: b\r\n").Close(), false, "Undefined situation",
         "HTTP/1.0 200 OK\r\nA: b\r\n", 0, "", 23, 1 << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server({c.script});
        TIdHTTP http;
        http.ErrorBodyReadTimeout = 200;
        http.Limits.MaxReplyBody = c.bodyLimit;
        Result r = PostField(http, server.Url(), "<istek/>");
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.text, c.message);
        const TIdExchangeRecord& x = http.Exchange;
        ASSERT_EQ(server.Requests().size(), 1u);
        EXPECT_EQ(x.Request, server.Requests()[0]);
        EXPECT_TRUE(x.RequestSent);
        EXPECT_EQ(x.Url, server.Url());
        EXPECT_EQ(x.ReplyHeads.Bytes(), c.heads);
        EXPECT_EQ(x.ReplyHeads.FinalAt(), c.finalAt);
        // StatusLine is the final head's first line, running from FinalAt to the first CR or LF.
        EXPECT_EQ(x.StatusLine, c.heads.substr(c.finalAt, c.heads.find_first_of("\r\n", c.finalAt) - c.finalAt));
        EXPECT_EQ(x.FailureBody, c.failureBody);
        EXPECT_EQ(x.BytesReceived, c.received);
        // The timings are non-negative whenever a connection was made.
        EXPECT_GE(x.ConnectMs, 0);
        EXPECT_GE(x.FirstByteMs, 0);
        EXPECT_GE(x.BodyMs, 0);
    }
}

// The request is built before connecting, so it holds a head and body even though none was sent. A
// negative ConnectMs marks a connection that never opened.
TEST(ExchangeRecord, AFailedConnectionSentNothing) {
    TIdHTTP http;
    Result r = PostField(http, "http://127.0.0.1:" + std::to_string(RefusingPort()) + "/XML/xml.php", "x");
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(http.Exchange.RequestSent);
    EXPECT_NE(http.Exchange.Request.find("\r\n\r\n--"), std::string::npos);
    EXPECT_LT(http.Exchange.ConnectMs, 0);
    EXPECT_EQ(http.Exchange.BytesReceived, 0u);
    EXPECT_EQ(http.Exchange.ReplyHeads.Bytes(), "");
}

// ClearCookies does nothing before a store exists. Afterwards the store remains but is empty, so
// the next request carries no Cookie line.
TEST(Cookies, ClearingTheStoreSendsNoneNext) {
    LoopbackServer server({Script().Send("HTTP/1.1 200 OK\r\nSet-Cookie: sid=abc; path=/\r\nContent-Length: 2\r\n\r\nok")
                               .Close()},
                          Script().Send(kOk).Close());
    TIdHTTP http;
    http.ClearCookies();  // no store yet: nothing to do
    EXPECT_TRUE(PostField(http, server.Url(), "1").ok);
    ASSERT_NE(http.CookieManager(), nullptr);
    EXPECT_EQ(http.CookieManager()->Cookies().size(), 1u);
    http.ClearCookies();
    EXPECT_TRUE(http.CookieManager()->Cookies().empty());
    EXPECT_TRUE(PostField(http, server.Url(), "2").ok);
    ASSERT_EQ(server.Requests().size(), 2u);
    EXPECT_EQ(server.Requests()[1].find("Cookie:"), std::string::npos);
}

}  // namespace
