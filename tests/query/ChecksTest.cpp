// The check grammar line by line, and every subject and operator against
// one fixed reply.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Checks.h"
#include "IdHTTP.h"

namespace {

// Each line alone: what it reads as, or the start of its error.
TEST(CheckGrammar, LinesReadAsChecksOrErrors) {
    struct Case {
        std::string line;
        std::string error = "";  // empty: it reads
        TCheckSubject subject = TCheckSubject::Status;
        TCheckOp op = TCheckOp::None;
        std::string name = "", expr = "", value = "";
        bool number = false;
    };
    using S = TCheckSubject;
    using O = TCheckOp;
    const std::vector<Case> cases = {
        {"status == 200", "", S::Status, O::Eq, "", "", "200", true},
        {"  status   !=   404  ", "", S::Status, O::Ne, "", "", "404", true},
        {"header Content-Type == \"application/x-gzip\"", "", S::Header, O::Eq, "Content-Type", "", "application/x-gzip"},
        {"header X-Yok not exists", "", S::Header, O::NotExists, "X-Yok"},
        {"time < 2000", "", S::Time, O::Lt, "", "", "2000", true},
        {"bytes <= 1048576", "", S::Bytes, O::Le, "", "", "1048576", true},
        {"time >= -1.5", "", S::Time, O::Ge, "", "", "-1.5", true},
        {"body contains \"Tamam\"", "", S::Body, O::Contains, "", "", "Tamam"},
        {"body matches \"^<\\\\?xml\"", "", S::Body, O::Matches, "", "", "^<\\?xml"},
        {"xpath \"string(/Tessavo/Sonuc)\" == \"Tamam\"", "", S::XPath, O::Eq, "", "string(/Tessavo/Sonuc)", "Tamam"},
        {"xpath \"count(//Kullanici)\" > 3", "", S::XPath, O::Gt, "", "count(//Kullanici)", "3", true},
        {"xpath \"//Kullanici[KulID='1001']/Ad\" == \"Ayşe\"", "", S::XPath, O::Eq, "", "//Kullanici[KulID='1001']/Ad",
         "Ayşe"},
        {"xpath \"//Hata\" not exists", "", S::XPath, O::NotExists, "", "//Hata"},
        {"xpath \"//Hata\" exists", "", S::XPath, O::Exists, "", "//Hata"},
        {"xpath \"//a[.=\\\"x\\\"]\" == \"say \\\"hi\\\" \\\\ #\"", "", S::XPath, O::Eq, "", "//a[.=\"x\"]",
         "say \"hi\" \\ #"},
        {"capture KULID xpath \"string(//KulID)\"", "", S::Capture, O::None, "KULID", "string(//KulID)"},
        {"stat == 200", "unknown subject \"stat\""},
        {"status", "an operator is expected"},
        {"status = 200", "unknown operator \"=\""},
        {"status ==", "a value is expected after =="},
        {"status == \"200\"", "status compares with a number"},
        {"status contains \"2\"", "status compares with ==, !="},
        {"status exists", "status takes no exists"},
        {"status == 200 # ok", "unexpected text after the value"},
        {"status == 2x0", "the value \"2x0\" is neither a number nor a quoted string"},
        {"body > \"a\"", "body takes ==, !=, contains or matches"},
        {"body contains 3", "contains takes a quoted string"},
        {"body contains \"Tamam", "the quoted string is not closed"},
        {"body contains \"a\\n\"", "only \\\" and \\\\ are escapes"},
        {"body matches \"(a\"", "matches: missing closing parenthesis at character 3"},
        {"header == \"x\"", ""},  // a header named "==" with no operator after it
        {"header", "header needs a name"},
        {"xpath //Hata exists", "xpath: a quoted string is expected"},
        {"xpath \"\" exists", "xpath: the expression is empty"},
        {"xpath \"//Kullanici[\" exists", "xpath: "},
        {"xpath \"//Hata\" not", "\"not\" is followed by exists"},
        {"xpath \"//Hata\" exists \"x\"", "unexpected text after exists"},
        {"capture 1X xpath \"//a\"", "capture needs a name"},
        {"capture X \"//a\"", "capture NAME is followed by xpath"},
        {"capture X xpath \"//a\" == \"b\"", "unexpected text after the capture's expression"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const TCheckList list = ParseChecks(c.line);
        if (c.line == "header == \"x\"") {
            ASSERT_EQ(list.Errors.size(), 1u);
            EXPECT_EQ(list.Errors[0].Message.rfind("unknown operator", 0), 0u) << list.Errors[0].Message;
            continue;
        }
        if (!c.error.empty()) {
            ASSERT_EQ(list.Errors.size(), 1u);
            EXPECT_TRUE(list.Checks.empty());
            EXPECT_EQ(list.Errors[0].Line, 1);
            EXPECT_EQ(list.Errors[0].Message.rfind(c.error, 0), 0u) << list.Errors[0].Message;
            continue;
        }
        ASSERT_TRUE(list.Errors.empty()) << list.Errors[0].Message;
        ASSERT_EQ(list.Checks.size(), 1u);
        const TCheck& k = list.Checks[0];
        EXPECT_EQ(k.Subject, c.subject);
        EXPECT_EQ(k.Op, c.op);
        EXPECT_EQ(k.Name, c.name);
        EXPECT_EQ(k.Expression, c.expr);
        EXPECT_EQ(k.String, c.value);
        EXPECT_EQ(k.ValueIsNumber, c.number);
        EXPECT_EQ(k.Text, ParseChecks(c.line).Checks[0].Text);
    }
}

// Comments and blank lines are skipped; every bad line is told with its
// number; CR LF files, a byte-order mark and an ISO-8859-9 file read too.
TEST(CheckGrammar, FilesKeepLineNumbers) {
    const std::string file =
        "\xEF\xBB\xBF# yorum\r\n"
        "\r\n"
        "status == 200\r\n"
        "   # girintili yorum\r\n"
        "status =! 200\r\n"
        "\t\r\n"
        "body contains \"Tamam\"\r\n"
        "xpath \"//Hata\" var\r\n"
        "body contains \"son\"";
    const TCheckList list = ParseChecks(file);
    ASSERT_EQ(list.Checks.size(), 3u);
    EXPECT_EQ(list.Checks[0].Line, 3);
    EXPECT_EQ(list.Checks[1].Line, 7);
    EXPECT_EQ(list.Checks[1].Text, "body contains \"Tamam\"");
    EXPECT_EQ(list.Checks[2].Line, 9);
    ASSERT_EQ(list.Errors.size(), 2u);
    EXPECT_EQ(CheckErrorText(list.Errors[0]), "line 5: unknown operator \"=!\"");
    EXPECT_EQ(CheckErrorText(list.Errors[1]), "line 8: unknown operator \"var\"");

    const TCheckList latin5 = ParseChecks("xpath \"//Ad\" == \"Ay\xFE" "e\"\n");
    ASSERT_EQ(latin5.Checks.size(), 1u);
    EXPECT_EQ(latin5.Checks[0].String, "Ayşe");
}

const std::string kBody =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>\n"
    "<Tessavo>\n  <Islem>KullaniciListe</Islem>\n  <Sonuc>Tamam</Sonuc>\n"
    "  <Kullanici><KulID>1001</KulID><Ad>Ay\xFE" "e</Ad></Kullanici>\n"
    "  <Kullanici><KulID>1002</KulID><Ad>\xDDsmail</Ad></Kullanici>\n"
    "  <Kullanici><KulID>1003</KulID><Ad>\xD6mer</Ad></Kullanici>\n"
    "</Tessavo>\n";

TCheckReply FixedReply() {
    TCheckReply r;
    r.Status = 200;
    r.Head = "HTTP/1.0 200 OK\r\nContent-Type: application/x-gzip\r\nX-Uzun: bir\r\n  iki\r\ncontent-type: ikinci\r\n"
             "X-Bos:\r\n\r\n";
    r.TimeMs = 12.4;
    r.Body = kBody;
    return r;
}

// Every subject with its operators against the fixed reply: whether it
// passes and what it got.
TEST(CheckRun, SubjectsAndOperatorsAgainstAFixedReply) {
    struct Case {
        std::string line;
        bool passes;
        std::string got = "";  // empty: not looked at
    };
    const std::vector<Case> cases = {
        {"status == 200", true, "200"},
        {"status != 200", false, "200"},
        {"status < 300", true},
        {"status >= 201", false, "200"},
        {"header Content-Type == \"application/x-gzip\"", true, "\"application/x-gzip\""},
        {"header content-TYPE == \"application/x-gzip\"", true},
        {"header Content-Type contains \"gzip\"", true},
        {"header Content-Type matches \"^application/\"", true},
        {"header X-Uzun == \"bir iki\"", true},
        {"header X-Bos == \"\"", true},
        {"header X-Bos exists", true},
        {"header X-Yok exists", false, "no such header"},
        {"header X-Yok not exists", true},
        {"header X-Yok == \"\"", false, "no such header"},
        {"time < 2000", true, "12.400"},
        {"time > 12.5", false, "12.400"},
        {"bytes == " + std::to_string(kBody.size()), true},
        {"bytes > 10000", false, std::to_string(kBody.size())},
        {"body contains \"Tamam\"", true},
        {"body contains \"Ayşe\"", true},
        {"body contains \"Ayse\"", false},
        {"body matches \"<Ad>Ö[a-z]+</Ad>\"", true},
        {"body matches \"^<Tessavo>\"", false},
        {"body == \"x\"", false},
        {"xpath \"string(/Tessavo/Sonuc)\" == \"Tamam\"", true},
        {"xpath \"string(/Tessavo/Sonuc)\" == \"Hata\"", false, "\"Tamam\""},
        {"xpath \"count(//Kullanici)\" >= 3", true, "3"},
        {"xpath \"count(//Kullanici)\" > 3", false, "3"},
        {"xpath \"count(//Kullanici)\" == \"3\"", true},
        {"xpath \"//Kullanici[KulID='1001']/Ad\" == \"Ayşe\"", true},
        {"xpath \"//Kullanici[KulID='1002']/Ad\" == \"Ayşe\"", false, "\"İsmail\""},
        {"xpath \"//Kullanici/KulID\" == 1001", true},
        {"xpath \"//Kullanici/KulID\" < 1000", false, "\"1001\""},
        {"xpath \"//Ad\" > \"A\"", true},
        {"xpath \"//Ad\" contains \"yş\"", true},
        {"xpath \"//Hata\" not exists", true},
        {"xpath \"//Hata\" exists", false, "0 nodes"},
        {"xpath \"//Kullanici\" exists", true},
        {"xpath \"//Kullanici\" not exists", false, "3 nodes"},
        {"xpath \"//Hata\" == \"\"", false, "no node"},
        {"xpath \"boolean(//Hata)\" exists", false, "\"false\""},
        {"xpath \"string(//Sonuc)\" matches \"^(Tamam|OK)$\"", true},
        {"xpath \"string(//Ad[2])\" matches \"^İ\"", false},
        {"xpath \"string(//Kullanici[2]/Ad)\" matches \"^İ\"", true},
        {"capture AD xpath \"string(//Kullanici[3]/Ad)\"", true, "\"Ömer\""},
        {"capture AD xpath \"//Hata\"", false, "no node"},
    };
    const TCheckReply reply = FixedReply();
    TCheckRunner runner(reply);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const TCheckList list = ParseChecks(c.line);
        ASSERT_TRUE(list.Errors.empty()) << list.Errors[0].Message;
        const TCheckOutcome o = runner.Run(list.Checks[0]);
        EXPECT_EQ(o.Passed, c.passes) << o.Got;
        if (!c.got.empty()) {
            EXPECT_EQ(o.Got, c.got);
        }
    }
    const TCheckList capture = ParseChecks("capture AD xpath \"string(//Kullanici[3]/Ad)\"");
    EXPECT_EQ(runner.Run(capture.Checks[0]).Captured, "Ömer");
}

// A check that fails names its line, its text and what came.
TEST(CheckRun, FailureTextAndReplies) {
    const TCheckList list = ParseChecks("\n\nxpath \"string(/Tessavo/Sonuc)\" == \"Hata\"\n");
    TCheckReply reply = FixedReply();
    std::vector<TCheckOutcome> o = RunChecks(list.Checks, reply);
    ASSERT_EQ(o.size(), 1u);
    EXPECT_EQ(CheckFailureText(list.Checks[0], o[0]),
              "line 3: xpath \"string(/Tessavo/Sonuc)\" == \"Hata\" (got \"Tamam\")");

    // A reply that is not XML fails the xpath checks with the parser's place,
    // and the text checks still read it.
    reply.Body = "<Tessavo>\n<Sonuc>Tamam</Tessavo>";
    const TCheckList two = ParseChecks("xpath \"//Sonuc\" exists\nbody contains \"Tamam\"");
    o = RunChecks(two.Checks, reply);
    EXPECT_FALSE(o[0].Passed);
    EXPECT_EQ(o[0].Got.rfind("a reply that is not well-formed: line 2, column", 0), 0u) << o[0].Got;
    EXPECT_TRUE(o[1].Passed);

    // A long value is shortened in what the failure shows.
    reply.Body = std::string(5000, 'x');
    o = RunChecks(ParseChecks("body == \"y\"").Checks, reply);
    EXPECT_LT(o[0].Got.size(), 120u);
}

// A pattern that backtracks without end stops at the match limit with a
// failure that says so, instead of hanging or overflowing the stack.
TEST(CheckRun, RunawayPatternStopsAtTheMatchLimit) {
    TCheckReply reply = FixedReply();
    reply.Body = std::string(100000, 'a') + "!";
    const std::vector<TCheckOutcome> o = RunChecks(ParseChecks("body matches \"^(a|aa)+$\"").Checks, reply);
    EXPECT_FALSE(o[0].Passed);
    EXPECT_NE(o[0].Got.find("the search stopped"), std::string::npos) << o[0].Got;
    // A long body with a plain pattern is no trouble.
    EXPECT_TRUE(RunChecks(ParseChecks("body matches \"a!$\"").Checks, reply)[0].Passed);
}

// The client's record becomes the checks' view: the final reply's head
// without the interim one, the status code, the time from connect to the
// body's end.
TEST(CheckRun, ReplyFromTheExchangeRecord) {
    TIdExchangeRecord record;
    record.ReplyHeads = "HTTP/1.1 100 Continue\r\nX-Ara: 1\r\n\r\nHTTP/1.0 500 Internal Server Error\r\nX-Son: 2\r\n\r\n";
    record.FinalHeadAt = record.ReplyHeads.find("HTTP/1.0");
    record.StatusLine = "HTTP/1.0 500 Internal Server Error";
    record.ConnectMs = 1.5;
    record.FirstByteMs = 2.25;
    record.BodyMs = 3;
    record.InflateMs = 50;
    const TCheckReply r = CheckReplyFrom(record, "<Hata/>");
    EXPECT_EQ(r.Status, 500);
    EXPECT_EQ(r.Head, "HTTP/1.0 500 Internal Server Error\r\nX-Son: 2\r\n\r\n");
    EXPECT_DOUBLE_EQ(r.TimeMs, 6.75);
    EXPECT_EQ(r.Body, "<Hata/>");
    EXPECT_TRUE(FailureBroughtReply(record, "HTTP/1.0 500 Internal Server Error"));
    EXPECT_FALSE(FailureBroughtReply(record, "Read Timeout"));
    const std::vector<TCheckOutcome> o =
        RunChecks(ParseChecks("status == 500\nheader X-Son == 2\nheader X-Ara exists").Checks, r);
    EXPECT_TRUE(o[0].Passed);
    EXPECT_TRUE(o[1].Passed);
    EXPECT_FALSE(o[2].Passed);
    for (const char* line : {"HTTP/1.0 abc", "garbage", ""}) {
        record.StatusLine = line;
        EXPECT_EQ(CheckReplyFrom(record, "").Status, -1) << line;
    }
}

}  // namespace
