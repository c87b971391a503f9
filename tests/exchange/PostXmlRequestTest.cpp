// PostXmlRequest against a scripted loopback server: what it sends, when it
// inflates, and what reaches the caller when inflating fails.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "exchange/Endpoint.h"
#include "platform/http/IdHTTP.h"
#include "platform/http/IdLimits.h"
#include "exchange/PostXmlRequest.h"
#include "tests/support/LoopbackServer.h"
#include "zlibhigh/ZlibHigh.h"
#include "tests/support/TemplateRequest.h"
#include "tests/support/TestHelpers.h"

namespace {

using namespace std::string_literals;

// A reference to the shared template request, so every test here posts the same bytes that
// RequestTemplateTest expects.
const std::string& kTemplate = kTemplateRequest;

// A 200 reply with the given header lines (each ending in CR LF) and body.
std::string Reply(const std::string& headers, const std::string& body) {
    // Content-Length is the body's byte count, so bodies holding NUL bytes go out whole; each
    // header passed in must already end in CR LF, since Content-Length follows it directly.
    return "HTTP/1.1 200 OK\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

// One scripted connection: the reply is sent and the connection closed, so each request a test
// makes needs its own script.
LoopbackServer::Script Answer(const std::string& reply) {
    LoopbackServer::Script s;
    s.Send(reply).Close();
    return s;
}

// Repeats the line until the text is at least size bytes, cuts it to exactly size (possibly
// mid-line) and sets the middle byte to NUL; for size 4096 byte 2048 becomes NUL, so the sample
// carries a NUL as well as bytes above 0x7F.
std::string Latin5Sample(size_t size) {
    std::string s;
    const std::string line = "<Ad>Ay\xFE" "e</Ad><Soyad>Y\xFDlmaz</Soyad><Sehir>MU\xD0LA \xDDZM\xDDR</Sehir>\n"s;
    while (s.size() < size) s += line;
    s.resize(size);
    s[size / 2] = '\0';
    return s;
}

TEST(PostXmlRequest, SendsTheTrimmedDocumentAsTheFieldXml) {
    struct Case {
        const char* what;
        std::string document;
        std::string sent;
    };
    // Only bytes 0x00 to 0x20 are trimmed, and only at the two ends: inner line breaks, NULs and
    // controls stay, and bytes 0x80 to 0xFF at either end stay too; the template case loses just
    // its closing CR LF.
    const std::vector<Case> cases = {
        {"template", kTemplate, kTemplate.substr(0, kTemplate.size() - 2)},
        {"leading blank lines", "\r\n\r\n\n<Tessavo/>", "<Tessavo/>"},
        {"trailing CR LF", "<Tessavo/>\r\n", "<Tessavo/>"},
        {"trailing spaces, TABs, NUL", "<Tessavo/>  \t \0\x01\x1f \x20"s, "<Tessavo/>"},
        {"inner line breaks kept", " <a>\r\n\t<b/>\n\r\n</a>\r\n", "<a>\r\n\t<b/>\n\r\n</a>"},
        {"inner NUL and controls kept", "<a>\0\x01\x7f</a>"s, "<a>\0\x01\x7f</a>"s},
        {"0x80-0xFF at the edges kept", "\t\x80\xA0x\xFF\xFE\n \x9F", "\x80\xA0x\xFF\xFE\n \x9F"},
        {"all blank", " \r\n\t\0\x05 "s, ""},
        {"empty", "", ""},
    };
    // One script per case in case order, so the i-th post is answered with "ok" and i, tying each
    // reply to its case.
    std::vector<LoopbackServer::Script> scripts;
    for (size_t i = 0; i < cases.size(); ++i)
        scripts.push_back(Answer(Reply("Content-Type: text/xml\r\n", "ok" + std::to_string(i))));
    LoopbackServer server(scripts);
    ASSERT_TRUE(server.Ok());
    TIdHTTP http;
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(PostXmlRequest(http, server.Url(), cases[i].document), "ok" + std::to_string(i));
        // Waits until i + 1 exchanges are done, so this case's request is in Requests() before it
        // is read.
        ASSERT_TRUE(server.WaitFinished(static_cast<int>(i + 1)));
        const std::string request = server.Requests().at(i);
        size_t bodySize = 0;
        EXPECT_EQ(FieldValue(request, &bodySize), cases[i].sent);
        // The request body is the field's bytes plus a fixed 104 bytes of framing: the
        // "<Tessavo/>" cases send 10 bytes, so 114; the empty and all-blank cases send 104.
        EXPECT_EQ(bodySize, cases[i].sent.size() + 104);
        EXPECT_NE(request.find("\r\nContent-Length: " + std::to_string(bodySize) + "\r\n"),
                  std::string::npos);
    }
}

TEST(PostXmlRequest, TrimsTheUrl) {
    LoopbackServer server({Answer(Reply("", "ok"))});
    ASSERT_TRUE(server.Ok());
    TIdHTTP http;
    // Blanks, CR LF and a NUL around the address; the "s literal keeps the NUL inside the string.
    const std::string url = " \t\r\n" + server.Url() + "\r\n\0 "s;
    EXPECT_EQ(PostXmlRequest(http, url, kTemplate), "ok");
    ASSERT_TRUE(server.WaitFinished(1));
    // rfind at position 0 is a prefix test: the trimmed address must still give an HTTP/1.0 POST
    // to this path as the request's first line.
    EXPECT_EQ(server.Requests().at(0).rfind("POST /XML/xml.php HTTP/1.0\r\n", 0), 0u);
}

// Only a content type of exactly "application/x-gzip" (after the header
// value's own trimming and folding) makes the body inflated.
TEST(PostXmlRequest, InflatesOnlyTheExactContentType) {
    struct Case {
        const char* what;
        std::string headers;
        bool inflated;
    };
    // Header names match in any case and the value is trimmed and unfolded, but the value itself
    // must match exactly: a parameter, another letter case, Content-Encoding, a second
    // Content-Type or a fold that adds text all leave the body as sent.
    const std::vector<Case> cases = {
        {"exact", "Content-Type: application/x-gzip\r\n", true},
        {"name in other case", "content-TYPE: application/x-gzip\r\n", true},
        {"padded", "Content-Type: \t  application/x-gzip \t \r\n", true},
        {"folded", "Content-Type:\r\n   application/x-gzip\r\n", true},
        {"value in other case", "Content-Type: Application/X-Gzip\r\n", false},
        {"with a parameter", "Content-Type: application/x-gzip; charset=binary\r\n", false},
        {"only in Content-Encoding", "Content-Encoding: gzip\r\n", false},
        {"Content-Encoding beside text/xml", "Content-Type: text/xml\r\nContent-Encoding: application/x-gzip\r\n", false},
        {"second Content-Type only", "Content-Type: text/xml\r\nContent-Type: application/x-gzip\r\n", false},
        {"folded into another type", "Content-Type: application/x-gzip\r\n text/xml\r\n", false},
        {"no Content-Type", "", false},
    };
    const std::string text = "<Tessavo><Hata>Bilinmeyen i\xFElem</Hata></Tessavo>";
    // Window bits 31 give a gzip member; cases that are not inflated must hand back these packed
    // bytes unchanged.
    const std::string packed = Deflate(text, 31);
    std::vector<LoopbackServer::Script> scripts;
    for (const Case& c : cases) scripts.push_back(Answer(Reply(c.headers, packed)));
    LoopbackServer server(scripts);
    ASSERT_TRUE(server.Ok());
    TIdHTTP http;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PostXmlRequest(http, server.Url(), kTemplate), c.inflated ? text : packed);
    }
}

TEST(PostXmlRequest, InflatesGzipZlibAndRawDeflate) {
    const std::string text = Latin5Sample(300 * 1024);
    // zlib's window-bit forms: 31 a gzip member, 15 a zlib stream, -15 raw deflate; containers
    // below lists the name expected for each, in the same order.
    const int windowBits[] = {31, 15, -15};
    std::vector<LoopbackServer::Script> scripts;
    for (int bits : windowBits)
        scripts.push_back(Answer(Reply("Content-Type: application/x-gzip\r\n", Deflate(text, bits))));
    LoopbackServer server(scripts);
    ASSERT_TRUE(server.Ok());
    TIdHTTP http;
    const char* containers[] = {"gzip", "zlib", "raw"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(windowBits[i]);
        std::string received;
        // Passing received asks for the body as it arrived, the compressed bytes, beside the
        // inflated text returned.
        EXPECT_EQ(PostXmlRequest(http, server.Url(), kTemplate, &received), text);
        // The record names the probe's container; the body as received is handed over.
        EXPECT_TRUE(http.Exchange.Inflated);
        EXPECT_EQ(http.Exchange.Container, containers[i]);
        EXPECT_EQ(http.Exchange.InflatedBytes, text.size());
        EXPECT_GE(http.Exchange.InflateMs, 0);
        EXPECT_EQ(received, Deflate(text, windowBits[i]));
        EXPECT_EQ(http.Exchange.BodyBytes, received.size());
    }
}

TEST(PostXmlRequest, AReplyNotInflatedIsTheTextItselfWithNoSecondCopy) {
    LoopbackServer server({Answer(Reply("Content-Type: text/xml\r\n", "a\rb\0c"s))});
    ASSERT_TRUE(server.Ok());
    TIdHTTP http;
    std::string received = "left from before";
    EXPECT_EQ(PostXmlRequest(http, server.Url(), kTemplate, &received), "a\rb\0c"s);
    // The out-parameter is cleared, not left holding its earlier text, when nothing was inflated.
    EXPECT_TRUE(received.empty());
    EXPECT_FALSE(http.Exchange.Inflated);
}

// A reply declared compressed that does not inflate reaches the caller as
// the decoder's error, never as raw bytes; failures of the post pass through
// with their own message.
TEST(PostXmlRequest, FailuresPassThroughUnchanged) {
    const std::string gzip = Deflate(Latin5Sample(4096), 31);
    const std::string declared = "Content-Type: application/x-gzip\r\n";
    struct Case {
        const char* what;
        std::string reply;
        std::string message;
        bool decoder;
    };
    // Three bodies declared compressed fail in the decoder and throw EDecompressionError with its
    // message; the status failure throws another Exception whose message is the status line.
    const std::vector<Case> cases = {
        {"not compressed at all", Reply(declared, "<Tessavo><Hata/></Tessavo>"), "error -3", true},
        {"cut short", Reply(declared, gzip.substr(0, gzip.size() / 2)), "error -5", true},
        {"empty body", Reply(declared, ""), "error -5", true},
        {"status failure", "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 3\r\n\r\nabc",
         "HTTP/1.1 500 Internal Server Error", false},
    };
    std::vector<LoopbackServer::Script> scripts;
    for (const Case& c : cases) scripts.push_back(Answer(c.reply));
    LoopbackServer server(scripts);
    ASSERT_TRUE(server.Ok());
    TIdHTTP http;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case must throw: a returned string, whatever its size, is a failure.
        try {
            std::string result = PostXmlRequest(http, server.Url(), kTemplate);
            ADD_FAILURE() << "returned " << result.size() << " bytes";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.message);
            // The dynamic_cast tells a decoder error from any other Exception.
            EXPECT_EQ(dynamic_cast<const EDecompressionError*>(&e) != nullptr, c.decoder);
        }
    }
}

TEST(InflateReply, StopsAtTheSizeLimit) {
    const std::string zeros(1 << 20, '\0');
    const std::string packed = Deflate(zeros, 31);
    // 1 MiB of zeros inflates under a limit of exactly 1 MiB; one byte less must throw.
    EXPECT_EQ(InflateReply(packed, 1 << 20), zeros);
    try {
        InflateReply(packed, (1 << 20) - 1);
        ADD_FAILURE() << "no limit";
    } catch (const EStreamError& e) {
        EXPECT_EQ(e.Message(), "Inflated reply exceeds 1048575 bytes");
    }
}

// A small reply that inflates past kMaxInflatedReply: raw deflate blocks of
// zeros after a full flush can be repeated as they stand.
TEST(PostXmlRequest, RefusesAnInflatedReplyPastTheLimit) {
    // Z_FULL_FLUSH ends the block on a byte boundary and resets the window, so each appended copy
    // inflates on its own to 1 MiB of zeros.
    const std::string block = Deflate(std::string(1 << 20, '\0'), -15, Z_FULL_FLUSH);
    std::string bomb;
    // Appends one block per MiB while the inflated total is at most kMaxInflatedReply, so the
    // total ends just past the limit.
    for (size_t inflated = 0; inflated <= kMaxInflatedReply; inflated += 1 << 20) bomb += block;
    bomb += Deflate("", -15);
    // The reply on the wire stays under 2 MiB while its inflated size passes the limit.
    ASSERT_LT(bomb.size(), 2u << 20);
    LoopbackServer server({Answer(Reply("Content-Type: application/x-gzip\r\n", bomb))});
    ASSERT_TRUE(server.Ok());
    TIdHTTP http;
    try {
        PostXmlRequest(http, server.Url(), kTemplate);
        ADD_FAILURE() << "no limit";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Inflated reply exceeds 268435456 bytes");
    }
}

TEST(PostXmlRequest, GoesThroughTheClientItIsGiven) {
    LoopbackServer server({Answer(Reply("Content-Type: text/plain\r\n", "one"))});
    ASSERT_TRUE(server.Ok());
    TIdHTTP window, other;
    // Only the client passed in takes part: its Response holds the content type, the other keeps
    // an empty one and no recorded request, and the server saw one request.
    EXPECT_EQ(PostXmlRequest(window, server.Url(), kTemplate), "one");
    EXPECT_EQ(window.Response.ContentType, "text/plain");
    EXPECT_EQ(other.Response.ContentType, "") << "the other client took no part";
    EXPECT_TRUE(other.Exchange.Request.empty());
    EXPECT_EQ(server.Requests().size(), 1u);
}

// The inflating runs where the runner says (the window: off its thread).
TEST(PostXmlRequest, TheRunnerRunsTheInflating) {
    const std::string text = "<Tessavo>" + std::string(1000, 'x') + "</Tessavo>";
    LoopbackServer server({Answer(Reply("Content-Type: application/x-gzip\r\n", Deflate(text, 31)))});
    ASSERT_TRUE(server.Ok());
    TIdHTTP http;
    int runs = 0;
    ByteString received;
    // The runner counts its calls and runs the work at once, on this thread.
    EXPECT_EQ(PostXmlRequest(http, server.Url(), kTemplate, &received,
                             [&](const std::function<void()>& work) {
                                 ++runs;
                                 work();
                             }),
              text);
    // The inflating is handed to the runner exactly once for one compressed reply.
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(received.empty());
}

TEST(ServiceEndpoint, EnvironmentOverridesTheBuiltInEndpoint) {
    EXPECT_STREQ(BuiltInEndpoint(), TESSAVO_TEST_ENDPOINT);
    const char* saved = std::getenv("TESSAVO_ENDPOINT");
    // Copied, since the pointer getenv returns may not stay valid after the setenv calls below.
    const std::string keep = saved ? saved : "";
    setenv("TESSAVO_ENDPOINT", "http://127.0.0.1:8080/XML/xml.php", 1);
    EXPECT_EQ(ServiceEndpoint(), "http://127.0.0.1:8080/XML/xml.php");
    setenv("TESSAVO_ENDPOINT", "", 1);
    // An empty value counts as unset: the built-in endpoint is used.
    EXPECT_EQ(ServiceEndpoint(), TESSAVO_TEST_ENDPOINT);
    unsetenv("TESSAVO_ENDPOINT");
    EXPECT_EQ(ServiceEndpoint(), TESSAVO_TEST_ENDPOINT);
    // Puts back a value set before the test; one that was unset is already unset by the line
    // above.
    if (saved) setenv("TESSAVO_ENDPOINT", keep.c_str(), 1);
}

}  // namespace
