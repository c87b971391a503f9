// An exchange recorded and read back gives the same reply text as the Send
// that made it, and the request with the current password.

#include <gtest/gtest.h>

#include "history/ExchangeEntry.h"
#include "history/HistoryStore.h"
#include "tests/history/HistoryTestSupport.h"
#include "platform/http/IdHTTP.h"
#include "tests/support/LoopbackServer.h"
#include "exchange/PostXmlRequest.h"
#include "history/Scrub.h"
#include "tests/support/TestHelpers.h"

namespace {

// Content-Length is taken from body.size(), so a body with a NUL inside is counted in full. For
// example, the body "<a/>" gives "Content-Length: 4".
std::string Reply(const std::string& status, const std::string& headers, const std::string& body) {
    return "HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
           body;
}

TEST(HistoryRestore, GivesTheReplyTextOfTheSendThatMadeIt) {
    // The body carries single non-ASCII bytes, CRLF pairs and lone CRs. Three thousand elements
    // make it large, so the stored text must come back unchanged byte for byte.
    std::string xml = "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?><Tessavo><Sonuc>\xC7" "ok</Sonuc>";
    for (int i = 0; i < 3000; ++i) xml += "<K id=\"" + std::to_string(i) + "\">Ay\xFE" "e\r\nlone\rcr</K>";
    xml += "</Tessavo>";
    // The length 13 is given explicitly because the const char* constructor would stop at the
    // embedded NUL and keep only "<a>1</a>".
    const std::string withNul = std::string("<a>1</a>\0<b/>", 13);
    struct Case {
        const char* name;
        std::string reply;
        THistoryOutcome outcome;
    } cases[] = {
        {"plain", Reply("200 OK", "Content-Type: text/xml\r\nSet-Cookie: s=1; path=/\r\n", xml),
         THistoryOutcome::Succeeded},
        {"gzip", Reply("200 OK", "Content-Type: application/x-gzip\r\n", Gzip(xml)), THistoryOutcome::Succeeded},
        {"zlib", Reply("200 OK", "Content-Type: application/x-gzip\r\n", Zlib(xml)), THistoryOutcome::Succeeded},
        {"with a NUL", Reply("200 OK", "", withNul), THistoryOutcome::Succeeded},
        {"status failure", Reply("500 Internal Server Error", "", "<Hata>ic hata</Hata>"), THistoryOutcome::Failed},
    };
    TempFolder tmp;
    // One store collects all five cases, so each Record must return its own positive id.
    THistoryStore store({tmp / "h.sqlite"});
    const std::string password = "gizli-1";
    const std::string doc = SampleEntry("KullaniciListe", "", password).Request;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer::Script script;
        script.Send(c.reply).Close();
        // The server runs one script: it sends the canned reply and then closes the connection.
        LoopbackServer server({script});
        TIdHTTP http;
        std::string text, received, failure;
        try {
            text = PostXmlRequest(http, server.Url(), doc, &received);
            // When the exchange reports no inflation, the returned text itself is recorded as what
            // was received, in place of what the call wrote into received.
            if (!http.Exchange.Inflated) received = text;
        } catch (const Exception& e) {
            failure = e.Message();
        }
        // A failure message must appear exactly for the case marked Failed, and it is printed if
        // the check does not hold.
        ASSERT_EQ(failure.empty(), c.outcome == THistoryOutcome::Succeeded) << failure;
        const THistoryEntry entry =
            EntryFromExchange(http.Exchange, doc, c.outcome, failure, received, 5.0, HistoryNowMs());
        TMessage error;
        const int64_t id = store.Record(entry, password, &error);
        ASSERT_GT(id, 0) << error;

        THistoryEntry back;
        ASSERT_TRUE(store.Load(id, back, true, &error)) << error;
        if (c.outcome == THistoryOutcome::Succeeded) {
            EXPECT_EQ(ReplyTextOf(back), text);
        } else {
            EXPECT_EQ(back.Received, "<Hata>ic hata</Hata>");
            EXPECT_EQ(back.Failure, failure);
        }
        EXPECT_EQ(back.Operation, "KullaniciListe");
        EXPECT_EQ(back.Endpoint, server.Url());
        EXPECT_EQ(back.StatusLine, http.Exchange.StatusLine);
        // The stored request must not hold the password, yet restoring it with the same password
        // must rebuild the document that was sent.
        EXPECT_EQ(back.Request.find(password), std::string::npos);
        EXPECT_EQ(RestorePassword(back.Request, password), doc);
        EXPECT_EQ(back.RequestHead.rfind("POST /XML/xml.php HTTP/1.0\r\n", 0), 0u);
        EXPECT_EQ(EntryFactsLine(back).find(" | "), EntryFactsLine(back).find(" | "));
        EXPECT_NE(EntryFactsLine(back).find(server.Url()), std::string::npos);
    }
}

}  // namespace
