// Odd status lines, each played by a loopback server: the exchange judges
// the reply by one status code, and the checks' status, the facts line,
// the history's entry (and the exchange restored from it), and tessavo-post
// (-w, --check, --history) all read that same code. The rule: the text
// after the first space, blanks (bytes of 0x20 or less) trimmed, up to the
// next space, read as a decimal integer with an optional sign and at most
// 18 digits that fits an int; -1 otherwise.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "exchange/ExchangeFacts.h"
#include "exchange/PostXmlRequest.h"
#include "history/ExchangeEntry.h"
#include "history/HistoryStore.h"
#include "platform/http/IdHTTP.h"
#include "reply/query/Checks.h"
#include "tests/history/HistoryTestSupport.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ToolProcess.h"

namespace {

using toolprocess::RunTool;
using toolprocess::ToolRun;

struct StatusCase {
    const char* what;
    std::string statusLine;
    int code;  // the one the exchange judges by
};

const std::vector<StatusCase>& Cases() {
    static const std::vector<StatusCase> cases = {
        {"plain", "HTTP/1.0 200 OK", 200},
        {"a TAB is no separator", "HTTP/1.0 200\tOK", -1},
        {"a TAB where the first space would be", "HTTP/1.0\t200 OK", -1},
        {"a plus sign", "HTTP/1.0 +200 OK", 200},
        {"a minus sign", "HTTP/1.0 -200 OK", -200},
        {"leading zeros", "HTTP/1.0 0000000200 OK", 200},
        {"eighteen digits", "HTTP/1.0 000000000000000200 OK", 200},
        {"nineteen digits", "HTTP/1.0 0000000000000000200 OK", -1},
        {"past an int", "HTTP/1.0 99999999999 OK", -1},
        {"the code missing", "HTTP/1.0", -1},
        {"nothing after the space", "HTTP/1.0 ", -1},
        {"no code, a reason", "HTTP/1.0  OK", -1},
        {"extra blanks", "HTTP/1.0   200   OK", 200},
        {"blanks with a TAB before the code", "HTTP/1.0 \t 200 OK", 200},
        {"the code alone", "HTTP/1.0 200", 200},
        {"a letter O", "HTTP/1.0 2O0 OK", -1},
        {"a failure", "HTTP/1.0 404 Yok", 404},
        {"a bare document", "<Tessavo>", -1},
    };
    return cases;
}

const std::string kBody = "<Tessavo><Sonuc>Tamam</Sonuc></Tessavo>";

// The reply the server plays for a status line: a head with the body's
// length, or for the bare document the document itself until the close.
std::string ReplyFor(const StatusCase& c) {
    if (c.statusLine[0] == '<') return "<Tessavo>\r\n<Sonuc>Tamam</Sonuc>\r\n</Tessavo>\r\n";
    return c.statusLine + "\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(kBody.size()) + "\r\n\r\n" +
           kBody;
}

bool Success(int code) { return code >= 200 && code <= 299; }

std::string FirstField(const std::string& factsLine) { return factsLine.substr(0, factsLine.find(" | ")); }

class StatusAgreement : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy",
                              "NO_PROXY", "TESSAVO_HISTORY", "TESSAVO_PAROLA", "TESSAVO_ENDPOINT"})
            unsetenv(v);
    }
};

TEST_F(StatusAgreement, EveryReaderOfTheStatusReadsTheCodeTheExchangeJudgedBy) {
    for (const StatusCase& c : Cases()) {
        SCOPED_TRACE(std::string(c.what) + ": " + c.statusLine);
        EXPECT_EQ(ParseStatusCode(c.statusLine), c.code);
        const std::string reply = ReplyFor(c);
        LoopbackServer server([&](LoopbackPeer& p) {
            p.ReadRequest();
            p.Send(reply);
            p.Close();
        });
        ASSERT_TRUE(server.Ok());
        const std::string firstWord = c.statusLine[0] == '<' ? "<Tessavo>" : c.statusLine;

        // The exchange, in this process.
        TIdHTTP http;
        std::string text, failure;
        try {
            text = PostXmlRequest(http, server.Url(), "<Tessavo/>");
        } catch (const Exception& e) {
            failure = e.Message();
        }
        const TIdExchangeRecord& record = http.Exchange;
        EXPECT_EQ(failure.empty(), Success(c.code)) << failure;
        if (!Success(c.code)) EXPECT_EQ(failure, firstWord) << "a status failure says its status line";
        EXPECT_EQ(http.Response.ResponseCode, c.code);
        EXPECT_EQ(record.StatusCode(), c.code);
        ASSERT_NE(record.ReplyHeads.Final(), nullptr);
        EXPECT_EQ(record.ReplyHeads.Final()->StatusCode, c.code);
        EXPECT_EQ(record.StatusLine, firstWord);

        // The checks read that code, on a success and on a reply that failed by its status.
        const std::string got = Success(c.code) ? text : record.FailureBody;
        EXPECT_TRUE(failure.empty() || FailureBroughtReply(record, failure));
        const TCheckReply checked = CheckReplyFrom(record, got);
        EXPECT_EQ(checked.Status, c.code);
        const std::string same = "status == " + std::to_string(c.code);
        const std::vector<TCheckOutcome> o = RunChecks(ParseChecks(same + "\nstatus == 200").Checks, checked);
        EXPECT_TRUE(o[0].Passed) << o[0].Got;
        EXPECT_EQ(o[1].Passed, c.code == 200) << o[1].Got;
        EXPECT_EQ(o[1].Got.English(), std::to_string(c.code));

        // The facts line tells the judged outcome.
        const std::string facts = ExchangeFactsLine(record, 1, failure);
        EXPECT_EQ(FirstField(facts), Success(c.code) ? c.statusLine : "failed: " + ShortFailure(firstWord)) << facts;

        // The history keeps it, and the exchange restored from it reads the same code.
        TempFolder tmp;
        {
            THistoryStore store({tmp / "history.sqlite"});
            const THistoryEntry entry =
                EntryFromExchange(record, "<Tessavo/>", failure.empty() ? THistoryOutcome::Succeeded : THistoryOutcome::Failed,
                                  failure, text, 1, HistoryNowMs());
            ASSERT_GT(store.Record(entry, ""), 0);
            THistoryEntry back;
            ASSERT_TRUE(store.Load(store.Page("", 0, 1)[0].Id, back));
            const TIdExchangeRecord restored = RecordFromEntry(back);
            EXPECT_EQ(restored.StatusCode(), c.code);
            ASSERT_NE(restored.ReplyHeads.Final(), nullptr);
            EXPECT_EQ(restored.ReplyHeads.Final()->StatusCode, c.code);
            EXPECT_EQ(CheckReplyFrom(restored, back.Received).Status, c.code);
            EXPECT_EQ(FirstField(EntryFactsLine(back)), FirstField(facts));
        }

        // tessavo-post: -w says the same, and the history it writes keeps it.
        TempFolder tool;
        WriteWhole(tool / "request.xml", "<Tessavo/>");
        WriteWhole(tool / "same.checks", same + "\n");
        WriteWhole(tool / "ok.checks", "status == 200\n");
        const ToolRun w = RunTool({TESSAVO_POST, "-w", "--history=" + (tool / "h.sqlite"), server.Url(), tool / "request.xml"});
        EXPECT_EQ(w.exitCode, Success(c.code) ? 0 : 1) << w.err;
        const std::string lastLine = w.err.substr(w.err.rfind('\n', w.err.size() - 2) + 1);
        EXPECT_EQ(FirstField(lastLine), FirstField(facts)) << w.err;
        {
            THistoryStore store({tool / "h.sqlite"});
            ASSERT_EQ(store.Count(), 1);
            THistoryEntry back;
            ASSERT_TRUE(store.Load(store.Page("", 0, 1)[0].Id, back));
            EXPECT_EQ(back.Outcome, Success(c.code) ? THistoryOutcome::Succeeded : THistoryOutcome::Failed);
            EXPECT_EQ(RecordFromEntry(back).StatusCode(), c.code);
        }
        // --check: the code judged by passes, 200 only where it is 200.
        const ToolRun sameCheck = RunTool({TESSAVO_POST, "--check", tool / "same.checks", server.Url(), tool / "request.xml"});
        EXPECT_EQ(sameCheck.exitCode, 0) << sameCheck.err;
        const ToolRun okCheck = RunTool({TESSAVO_POST, "--check", tool / "ok.checks", server.Url(), tool / "request.xml"});
        EXPECT_EQ(okCheck.exitCode, c.code == 200 ? 0 : 3) << okCheck.err;
        if (c.code != 200) EXPECT_NE(okCheck.err.find("(got " + std::to_string(c.code) + ")"), std::string::npos) << okCheck.err;
    }
}

}  // namespace
