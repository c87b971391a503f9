// The client over https: the plain client's reply table played through a
// loopback TLS server, the same request bytes, the handshake's failures,
// secure cookies, and every wait through the hook.
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/PostResult.h"
#include "platform/antifreeze/IdAntiFreeze.h"
#include "platform/http/IdCookieManager.h"
#include "platform/http/IdException.h"
#include "platform/http/IdHTTP.h"
#include "platform/http/IdSSLOpenSSL.h"
#include "tests/http/ReplyCases.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TlsFront.h"

namespace {

using Script = LoopbackServer::Script;

// A complete reply whose Content-Length of 2 covers exactly the body "ok", so the client ends the
// body by length and the tests can expect the text "ok".
const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

// Trust comes from the test's own CA only, whatever the environment says.
const bool kNoEnvCA = (unsetenv("TESSAVO_CA_FILE"), true);


// A client that trusts the test CA.
void Trusting(TIdHTTP& http) { http.SSLOptions.RootCertFile = TestPki::Shared().CaFile(); }

// Turns one reply case into the backend's script: the reply bytes, then a reset after a pause of
// 50 or a hold of 10000 when the case asks for it. Every script ends with Close, so a case with
// neither ending simply closes after sending.
Script Played(const ReplyCase& c) {
    Script script;
    script.Send(c.reply);
    if (c.end == ReplyCase::Reset) script.Pause(50).Reset();
    if (c.end == ReplyCase::HoldOpen) script.HoldOpen(10000);
    script.Close();
    return script;
}

// ---- the reply table over TLS

class ReplyOverTls : public ::testing::TestWithParam<ReplyCase> {};

// Each case of the plain client's reply table runs through a TLS front placed before the scripted
// backend. It must give the same ok flag, text and content type as over plain HTTP, over exactly
// one handshake, and the connection must be dropped afterwards.
TEST_P(ReplyOverTls, GivesWhatThePlainClientGives) {
    const ReplyCase& c = GetParam();
    LoopbackServer server({}, Played(c));
    TlsFront front(TestPki::Shared().Good(), server.Port());
    // Unless both the backend and the front are listening, every later expectation would fail for
    // reasons of setup rather than of the reply.
    ASSERT_TRUE(server.Ok() && front.Ok());
    TIdHTTP http;
    Trusting(http);
    // Only cases marked lowLimits swap in the reduced limits; the rest keep the client's defaults.
    if (c.lowLimits) http.Limits = LowLimits();
    Result r = PostField(http, front.Url(), "<x/>");
    EXPECT_EQ(r.ok, c.ok) << r.text;
    EXPECT_EQ(r.text, c.result);
    if (c.contentType) {
        EXPECT_EQ(http.Response.ContentType, c.contentType);
    }
    // Whatever the ending, the client must not keep the connection after the post.
    EXPECT_FALSE(http.Connected());
    EXPECT_EQ(front.Handshakes(), 1);
}

// Each test takes its case's name, so a failing case is reported by name; gtest needs these names
// to be unique within the suite.
INSTANTIATE_TEST_SUITE_P(Replies, ReplyOverTls, ::testing::ValuesIn(ReplyCases()),
                         [](const ::testing::TestParamInfo<ReplyCase>& i) { return std::string(i.param.name); });

// A close without TLS's close notification ends a reply as a plain close
// does, and the client says so.
TEST(ReplyOverTls, CloseWithoutNotificationEndsTheReplyAsAPlainClose) {
    // Each case pairs a reply with whether the front sends TLS's close notification before
    // closing, and with the body the client should still return.
    struct {
        const char* reply;
        bool notify;
        const char* body;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\n\r\nread to the close", false, "read to the close"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort", false, "short"},
        {"HTTP/1.1 200 OK\r\n\r\nread to the close", true, "read to the close"},
    };
    for (const auto& c : cases) {
        // The backend always closes after sending; the front's closeNotify option decides whether
        // that close reaches the client with a notification or without one.
        LoopbackServer server({}, Script().Send(c.reply).Close());
        TlsFront::Options o;
        o.closeNotify = c.notify;
        TlsFront front(TestPki::Shared().Good(), server.Port(), o);
        TIdHTTP http;
        Trusting(http);
        Result r = PostField(http, front.Url(), "x");
        // Even the second case counts as ok with the short body: its Content-Length of 100 is met
        // by only 5 bytes. That is the same outcome a plain close gives.
        EXPECT_TRUE(r.ok) << r.text;
        EXPECT_EQ(r.text, c.body);
        // Both the response and the exchange record a close without notification, and only when
        // the front withheld it.
        EXPECT_EQ(http.Response.ClosedWithoutNotify, !c.notify) << c.reply;
        EXPECT_EQ(http.Exchange.ClosedWithoutNotify, !c.notify) << c.reply;
        EXPECT_FALSE(http.Connected());
    }
}

// A reset right behind a complete reply does not undo it, as over a plain
// connection; a reset inside the body does.
TEST(ReplyOverTls, ResetBehindACompleteReply) {
    // The first reply is complete before the reset and stays ok. The second promises 9 body bytes
    // and sends 2, so the reset turns it into the socket error.
    struct {
        std::string reply;
        bool ok;
        const char* text;
    } cases[] = {
        {kOk, true, "ok"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nok", false, "Socket Error # 10054\r\nConnection reset by peer."},
    };
    for (const auto& c : cases) {
        LoopbackServer server({}, Script().Send(c.reply).Reset());
        TlsFront front(TestPki::Shared().Good(), server.Port());
        TIdHTTP http;
        Trusting(http);
        Result r = PostField(http, front.Url(), "x");
        EXPECT_EQ(r.ok, c.ok) << r.text;
        EXPECT_EQ(r.text, c.text);
        EXPECT_FALSE(http.Connected());
    }
}

// The first connection's script answers with keep-alive and holds the socket open; any later
// connection gets the closing kOk reply.
TEST(ReplyOverTls, KeepAliveHoldsTheConnectionUntilTheNextPost) {
    const std::string keep = "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nContent-Length: 2\r\n\r\nok";
    LoopbackServer server({Script().Send(keep).HoldOpen(10000)}, Script().Send(kOk).Close());
    TlsFront front(TestPki::Shared().Good(), server.Port());
    TIdHTTP http;
    Trusting(http);
    ASSERT_TRUE(PostField(http, front.Url(), "1").ok);
    // After the first post, the client still holds the kept-alive connection.
    EXPECT_TRUE(http.Connected());
    ASSERT_TRUE(PostField(http, front.Url(), "2").ok);
    EXPECT_TRUE(server.WaitFinished(2));
    // Two handshakes at the front mean the second post ran over a new TLS connection. That
    // connection's Close leaves the client disconnected.
    EXPECT_EQ(front.Handshakes(), 2);
    EXPECT_FALSE(http.Connected());
}

// ---- the request bytes

TEST(RequestOverTls, SameBytesAsThePlainClient) {
    // Two bodies are compared: the service's XML with CR LF line ends, and a value of 3 MiB plus 7
    // bytes of one repeated byte. One request is small and the other several megabytes.
    for (const std::string& value : {std::string("<Tessavo>\r\n  <Islem>KullaniciListe</Islem>\r\n</Tessavo>"),
                                     std::string(3 * 1024 * 1024 + 7, '\xfd')}) {
        // One client posts the same value three times: to a plain backend, to the TLS front by
        // address, and to the front by the name localhost. The backend behind the front records
        // the two requests that came through TLS.
        LoopbackServer plain({}, Script().Send(kOk).Close());
        LoopbackServer behind({}, Script().Send(kOk).Close());
        TlsFront front(TestPki::Shared().Good(), behind.Port());
        TIdHTTP http;
        Trusting(http);
        ASSERT_TRUE(PostField(http, plain.Url(), value).ok);
        ASSERT_TRUE(PostField(http, front.Url(), value).ok);
        ASSERT_TRUE(PostField(http, front.Url("localhost"), value).ok);
        ASSERT_EQ(plain.Requests().size(), 1u);
        ASSERT_EQ(behind.Requests().size(), 2u);
        // Alike but for the boundary's clock digits and the port in "Host".
        auto normal = [](std::string s, const std::string& host) {
            // "boundary=" is 9 characters, so b + 9 is where the token starts at its dashes. Its
            // 23 characters are replaced everywhere, in the header and in every part separator.
            // The search resumes where "BOUNDARY" was written, and it ends because "BOUNDARY"
            // holds no dash.
            size_t b = s.find("boundary=--------");
            std::string boundary = s.substr(b + 9, 23);
            for (size_t at = 0; (at = s.find(boundary, at)) != std::string::npos;) s.replace(at, 23, "BOUNDARY");
            // The 8 characters of "\r\nHost: " are skipped, so only the host and port are
            // replaced. A request whose Host differs from the given text is left as it is, and the
            // comparison then fails.
            size_t h = s.find("\r\nHost: " + host + "\r\n");
            if (h != std::string::npos) s.replace(h + 8, host.size(), "HOST");
            return s;
        };
        // The plain request, normalized with its own port, is the reference that both TLS requests
        // must match.
        const std::string expected = normal(plain.Requests()[0], "127.0.0.1:" + std::to_string(plain.Port()));
        // EXPECT_TRUE on the comparison keeps a mismatch from printing both requests, one of which
        // is several megabytes long.
        EXPECT_TRUE(normal(behind.Requests()[0], "127.0.0.1:" + std::to_string(front.Port())) == expected);
        EXPECT_TRUE(normal(behind.Requests()[1], "localhost:" + std::to_string(front.Port())) == expected);
    }
}

// ---- the handshake's failures

// What a failing handshake is played against: the certificate served, the
// front's options, the host asked for, and the client's trust.
struct Handshake {
    // Starts as the shared good certificate before the case's arrange runs.
    TIssued cert;
    TlsFront::Options front;
    // The host put into the URL, which the certificate must name.
    std::string host = "127.0.0.1";
    // When false, the client is not given the test CA, and nothing else makes the certificate
    // trusted.
    bool trusting = true;
    // When not empty, this replaces the root file after trust is set, so a case can point it at a
    // file that does not exist.
    std::string caFile;
};

// With nullptr as issuer, the leaf is not signed by the test CA; the SelfSigned case shows the
// client then reports it as self-signed.
TIssued Leaf(const TLeafRequest& request, bool signedByCA = true) {
    return MakeServerCertificate(signedByCA ? &TestPki::Shared().Ca() : nullptr, request);
}

TLeafRequest OtherNames() {
    TLeafRequest r;
    r.DnsNames = {"other.example"};
    r.IpAddresses = {"127.0.0.2"};
    return r;
}

// Validity bounds as offsets in seconds, as the cases use them. Expired passes two days and one
// day in the past; NotYetValid starts one day ahead and keeps the default end.
TLeafRequest ValidFor(long notBeforeSeconds, long notAfterSeconds) {
    TLeafRequest r;
    r.NotBeforeSeconds = notBeforeSeconds;
    r.NotAfterSeconds = notAfterSeconds;
    return r;
}

// One failure scenario: how it changes the default handshake, and the exact message and exception
// class the client must end with.
struct FailureCase {
    const char* name;
    void (*arrange)(Handshake&);
    const char* message;  // exact; the socket's message for a reset
    const char* className;
};

class HandshakeFailure : public ::testing::TestWithParam<FailureCase> {};

// Every case begins from a trusting client, the good certificate and 127.0.0.1. It changes only
// what its arrange sets, and it must fail during the handshake.
TEST_P(HandshakeFailure, EndsWithItsMessage) {
    Handshake h;
    h.cert = TestPki::Shared().Good();
    GetParam().arrange(h);

    LoopbackServer server({}, Script().Send(kOk).Close());
    TlsFront front(h.cert, server.Port(), h.front);
    ASSERT_TRUE(front.Ok());
    TIdHTTP http;
    if (h.trusting) Trusting(http);
    // Applied after Trusting, so the case's file replaces the test CA.
    if (!h.caFile.empty()) http.SSLOptions.RootCertFile = h.caFile;
    Result r = PostField(http, front.Url(h.host), "x");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, GetParam().message);
    EXPECT_EQ(r.className, GetParam().className);
    EXPECT_FALSE(http.Connected());
    // An empty request list at the backend shows that the failure came before any request byte
    // passed the front.
    EXPECT_TRUE(server.Requests().empty());  // nothing of the request went out
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HandshakeFailure,
    ::testing::Values(
        FailureCase{"SelfSigned", [](Handshake& h) { h.cert = Leaf(TLeafRequest(), false); },
                    "TLS: certificate not trusted (self-signed certificate)", "EIdTLSError"},
        FailureCase{"UnknownCA", [](Handshake& h) { h.trusting = false; },
                    "TLS: certificate not trusted (unable to get local issuer certificate)", "EIdTLSError"},
        FailureCase{"WrongAddress", [](Handshake& h) { h.cert = Leaf(OtherNames()); },
                    "TLS: certificate does not name 127.0.0.1", "EIdTLSError"},
        FailureCase{"WrongName",
                    [](Handshake& h) {
                        // Changing the host as well as the certificate makes the message name
                        // localhost, where WrongAddress names the address.
                        h.cert = Leaf(OtherNames());
                        h.host = "localhost";
                    },
                    "TLS: certificate does not name localhost", "EIdTLSError"},
        FailureCase{"Expired", [](Handshake& h) { h.cert = Leaf(ValidFor(-2 * 86400, -86400)); },
                    "TLS: certificate not trusted (certificate has expired)", "EIdTLSError"},
        FailureCase{"NotYetValid", [](Handshake& h) { h.cert = Leaf(ValidFor(86400, TLeafRequest().NotAfterSeconds)); },
                    "TLS: certificate not trusted (certificate is not yet valid)", "EIdTLSError"},
        FailureCase{"Tls10Only", [](Handshake& h) { h.front.maxVersion = TLS1_VERSION; },
                    "TLS: no common protocol version", "EIdTLSError"},
        FailureCase{"Tls11Only", [](Handshake& h) { h.front.minVersion = h.front.maxVersion = TLS1_1_VERSION; },
                    "TLS: no common protocol version", "EIdTLSError"},
        FailureCase{"PlainHttpReply", [](Handshake& h) { h.front.mode = TlsFront::Mode::GarbageAfterHello; },
                    "TLS: handshake failed (wrong version number)", "EIdTLSError"},
        FailureCase{"CloseDuringHandshake", [](Handshake& h) { h.front.mode = TlsFront::Mode::CloseAfterHello; },
                    "TLS: connection closed during the handshake", "EIdTLSError"},
        FailureCase{"ResetDuringHandshake", [](Handshake& h) { h.front.mode = TlsFront::Mode::ResetAfterHello; },
                    "Socket Error # 10054\r\nConnection reset by peer.", "EIdSocketError"},
        FailureCase{"MissingCAFile", [](Handshake& h) { h.caFile = "/nonexistent/ca.pem"; },
                    "TLS: cannot read the CA file /nonexistent/ca.pem (No such file or directory)", "EIdTLSError"}),
    [](const ::testing::TestParamInfo<FailureCase>& i) { return std::string(i.param.name); });

// The leaf is unsigned, names only other.example, and the client is given no CA. Only VerifyPeer
// set to false lets the post through.
TEST(Verification, TurnedOffAcceptsAnyCertificate) {
    LoopbackServer server({}, Script().Send(kOk).Close());
    TLeafRequest other;
    other.DnsNames = {"other.example"};
    other.IpAddresses = {};
    TlsFront front(MakeServerCertificate(nullptr, other), server.Port());
    TIdHTTP http;
    http.SSLOptions.VerifyPeer = false;
    Result r = PostField(http, front.Url(), "x");
    EXPECT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.text, "ok");
}

// The client gets no RootCertFile here, so the variable, set before the client is built, is its
// only source of trust. It is unset before any expectation, so a failure cannot leak it into later
// tests.
TEST(Verification, CAFileFromTheEnvironment) {
    LoopbackServer server({}, Script().Send(kOk).Close());
    TlsFront front(TestPki::Shared().Good(), server.Port());
    setenv("TESSAVO_CA_FILE", TestPki::Shared().CaFile().c_str(), 1);
    TIdHTTP http;
    Result r = PostField(http, front.Url(), "x");
    unsetenv("TESSAVO_CA_FILE");
    EXPECT_TRUE(r.ok) << r.text;
}

// The system's store: its hashed directory (SSL_CERT_DIR standing in for
// the system's), or a bundle file named by SSL_CERT_FILE.
TEST(Verification, SystemStoreAsDirectoryOrFile) {
    const TestPki& pki = TestPki::Shared();
    char dirName[] = "/tmp/tessavo-certs-XXXXXX";
    ASSERT_NE(mkdtemp(dirName), nullptr);
    const std::string dir = dirName;
    char hash[16];
    // The CA is stored under its subject-name hash as eight hex digits plus ".0", the file name
    // OpenSSL looks up in a hashed certificate directory. That name needs 11 of the 16 bytes.
    std::snprintf(hash, sizeof hash, "%08lx.0", X509_subject_name_hash(pki.Ca().Cert.get()));
    ASSERT_TRUE(WriteTextFile(dir + "/" + hash, pki.Ca().CertPem(), false));
    const std::string empty = dir + "/empty";
    // A directory holding no certificate, so trust must fail unless a bundle file supplies it.
    ASSERT_EQ(mkdir(empty.c_str(), 0700), 0);
    // The hashed directory alone trusts the CA, and the empty directory alone does not. The empty
    // directory with SSL_CERT_FILE naming the CA file trusts it again.
    struct {
        const char* dirEnv;
        const char* fileEnv;
        bool trusted;
    } cases[] = {{dirName, nullptr, true}, {empty.c_str(), nullptr, false},
                 {empty.c_str(), pki.CaFile().c_str(), true}};
    for (const auto& c : cases) {
        LoopbackServer server({}, Script().Send(kOk).Close());
        TlsFront front(pki.Good(), server.Port());
        setenv("SSL_CERT_DIR", c.dirEnv, 1);
        if (c.fileEnv) setenv("SSL_CERT_FILE", c.fileEnv, 1);
        TIdHTTP http;
        Result r = PostField(http, front.Url(), "x");
        // Both variables are cleared after each post, so each case starts from only what it sets.
        unsetenv("SSL_CERT_DIR");
        unsetenv("SSL_CERT_FILE");
        EXPECT_EQ(r.ok, c.trusted) << c.dirEnv << " " << r.text;
    }
    // The hash file goes before the folders, since rmdir removes only empty folders.
    unlink((dir + "/" + hash).c_str());
    rmdir(empty.c_str());
    rmdir(dirName);
}

// ---- cookies

TEST(Cookies, SecureCookieGoesOverHttpsOnly) {
    // s is marked secure and p is not; both apply to every path.
    const std::string setting = "HTTP/1.1 200 OK\r\nSet-Cookie: s=1; secure; path=/\r\nSet-Cookie: p=2; path=/\r\n"
                                "Content-Length: 2\r\n\r\nok";
    LoopbackServer behind({Script().Send(setting).Close()}, Script().Send(kOk).Close());
    LoopbackServer plain({}, Script().Send(kOk).Close());
    TlsFront front(TestPki::Shared().Good(), behind.Port());
    TIdHTTP http;
    Trusting(http);
    // The first post receives the Set-Cookie headers, the second goes back over TLS, and the third
    // goes to the plain server.
    ASSERT_TRUE(PostField(http, front.Url(), "1").ok);
    ASSERT_TRUE(PostField(http, front.Url(), "2").ok);
    ASSERT_TRUE(PostField(http, plain.Url(), "3").ok);
    ASSERT_EQ(behind.Requests().size(), 2u);
    EXPECT_EQ(behind.Requests()[0].find("\r\nCookie:"), std::string::npos);
    // Over TLS both cookies go out, s before p; over plain HTTP only p goes out.
    EXPECT_NE(behind.Requests()[1].find("\r\nCookie: s=1; p=2\r\n"), std::string::npos);
    EXPECT_NE(plain.Requests().at(0).find("\r\nCookie: p=2\r\n"), std::string::npos);
}

// ---- waits

class CountingHook : public TIdAntiFreeze {
public:
    // Counts every wait, those on a negative descriptor, and those asking to write. On the
    // abandonAt-th wait it returns Abandoned without waiting; otherwise it hands the wait to
    // PollWait. An abandonAt of 0 never abandons.
    TWaitResult WaitFor(int fd, unsigned events, int timeoutMs) override {
        ++waits;
        if (fd < 0) ++badFd;
        if (events & weWrite) ++writes;
        if (abandonAt > 0 && waits == abandonAt) return TWaitResult::Abandoned;
        return PollWait(fd, events, timeoutMs);
    }
    int waits = 0, writes = 0, badFd = 0, abandonAt = 0;
};

TEST(WaitHook, EveryWaitOfTheHandshakeAndTheTransferGoesThroughIt) {
    // The backend pauses, then replies with a 4 MiB body that has no length and ends at the close,
    // while the client sends 8 MiB.
    LoopbackServer server({}, Script().Pause(100).Send("HTTP/1.1 200 OK\r\n\r\n" + std::string(4 << 20, 'z')).Close());
    TlsFront front(TestPki::Shared().Good(), server.Port());
    CountingHook hook;
    TIdHTTP http;
    Trusting(http);
    http.AntiFreeze = &hook;
    Result r = PostField(http, front.Url(), std::string(8 << 20, 'q'));
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.text.size(), 4u << 20);
    // The connection attempt and the paused reply wait for certain; the
    // handshake and the sends only when the peer is slower than the client
    // (the stalled handshake below shows that wait).
    EXPECT_GE(hook.writes, 1);
    // At least one wait did not ask to write, such as the one for the paused reply.
    EXPECT_GE(hook.waits - hook.writes, 1);
    // No wait was ever asked for on a negative descriptor.
    EXPECT_EQ(hook.badFd, 0);
}

TEST(WaitHook, StalledHandshakeIsAbandonedOrTimedOut) {
    // The peer takes the connection and never answers the client's hello.
    LoopbackServer server({}, Script().ReadNothing().HoldOpen(10000));
    {
        CountingHook hook;
        hook.abandonAt = 2;  // the connection attempt, then the handshake's first wait
        TIdHTTP http;
        Trusting(http);
        http.AntiFreeze = &hook;
        Result r = PostField(http, "https://127.0.0.1:" + std::to_string(server.Port()) + "/XML/xml.php", "x");
        // Abandoning surfaces as EAbort, and a count of exactly 2 shows that no further wait
        // followed it.
        EXPECT_EQ(r.className, "EAbort") << r.text;
        EXPECT_EQ(hook.waits, 2);
        EXPECT_FALSE(http.Connected());
        // The client's close reaches the peer, which then finishes its first connection.
        EXPECT_TRUE(server.WaitFinished(1));  // the peer saw the close
    }
    {
        TIdHTTP http;
        Trusting(http);
        // The TCP connection is accepted at once, yet the message is the connect timeout's, so
        // this limit also bounds the stalled handshake.
        http.ConnectTimeout = 300;
        Result r = PostField(http, "https://127.0.0.1:" + std::to_string(server.Port()) + "/XML/xml.php", "x");
        EXPECT_EQ(r.text, "Connect timed out.");
        EXPECT_FALSE(http.Connected());
    }
}

}  // namespace
