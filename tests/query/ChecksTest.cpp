// The check grammar line by line, and every subject and operator against
// one fixed reply.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reply/query/Checks.h"
#include "platform/http/IdHTTP.h"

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
        // A comment may follow a check; a '#' inside a quoted string is text.
        {"status == 200 # ok", "", S::Status, O::Eq, "", "", "200", true},
        {"status == 200# ok", "", S::Status, O::Eq, "", "", "200", true},
        {"body contains \"a # b\" # yorum", "", S::Body, O::Contains, "", "", "a # b"},
        {"body contains \"say \\\"#\\\"\"#", "", S::Body, O::Contains, "", "", "say \"#\""},
        {"xpath \"//a[.='#']\" exists # x", "", S::XPath, O::Exists, "", "//a[.='#']"},
        {"capture X xpath \"string(//a)\" # for the next request", "", S::Capture, O::None, "X", "string(//a)"},
        {"status # == 200", "an operator is expected"},
        {"body contains \"a # b", "the quoted string is not closed"},
        // Operators need no blanks around them.
        {"status==200", "", S::Status, O::Eq, "", "", "200", true},
        {"status!=404", "", S::Status, O::Ne, "", "", "404", true},
        {"time<2000", "", S::Time, O::Lt, "", "", "2000", true},
        {"bytes<=1048576", "", S::Bytes, O::Le, "", "", "1048576", true},
        {"time>=-1.5", "", S::Time, O::Ge, "", "", "-1.5", true},
        {"time>-1", "", S::Time, O::Gt, "", "", "-1", true},
        {"status ==200", "", S::Status, O::Eq, "", "", "200", true},
        {"status== 200", "", S::Status, O::Eq, "", "", "200", true},
        {"header Content-Type==\"text/xml\"", "", S::Header, O::Eq, "Content-Type", "", "text/xml"},
        {"header X-A!=\"b\"", "", S::Header, O::Ne, "X-A", "", "b"},
        {"xpath \"count(//a)\">=3", "", S::XPath, O::Ge, "", "count(//a)", "3", true},
        {"xpath \"string(//a)\"==\"b\"", "", S::XPath, O::Eq, "", "string(//a)", "b"},
        {"body contains\"Tamam\"", "", S::Body, O::Contains, "", "", "Tamam"},
        {"xpath \"//a\"exists", "", S::XPath, O::Exists, "", "//a"},
        {"status=!200", "unknown operator \"=!\""},
        {"status===200", "unknown operator \"===\""},
        {"status=200", "unknown operator \"=\""},
        {"stat==200", "unknown subject \"stat\""},
        {"status==2x0", "the value \"2x0\" is neither a number nor a quoted string"},
        {"status==200\"x\"", "the value \"200\"x\"\" is neither a number nor a quoted string"},
        {"status == 2x0", "the value \"2x0\" is neither a number nor a quoted string"},
        {"body > \"a\"", "body takes ==, !=, contains or matches"},
        {"body contains 3", "contains takes a quoted string"},
        {"body contains \"Tamam", "the quoted string is not closed"},
        {"body contains \"a\\n\"", "only \\\" and \\\\ are escapes"},
        {"body matches \"(a\"", "matches: missing closing parenthesis at character 3"},
        // Where the pattern stopped, in characters, not bytes.
        {"body matches \"\xC5\x9F\xC3\xBC(\"", "matches: missing closing parenthesis at character 4"},
        {"xpath \"//a\" matches \"\xC4\x9F)\"", "matches: unmatched closing parenthesis at character 2"},
        // The name is missing, not the operator.
        {"header == \"x\"", "header needs a name before its operator (header NAME == \"VALUE\")"},
        {"header==\"x\"", "header needs a name"},
        {"header exists", "an operator is expected"},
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
        if (!c.error.empty()) {
            ASSERT_EQ(list.Errors.size(), 1u);
            EXPECT_TRUE(list.Checks.empty());
            EXPECT_EQ(list.Errors[0].Line, 1);
            EXPECT_EQ(list.Errors[0].Message.English().rfind(c.error, 0), 0u) << list.Errors[0].Message;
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

// A check's text, as failures quote it, leaves its comment out.
TEST(CheckGrammar, ACommentIsNotPartOfTheCheck) {
    const TCheckList list = ParseChecks("status==200   # the service is up\nbody contains \"#1\" # first\n");
    ASSERT_TRUE(list.Errors.empty()) << list.Errors[0].Message;
    ASSERT_EQ(list.Checks.size(), 2u);
    EXPECT_EQ(list.Checks[0].Text, "status==200");
    EXPECT_EQ(list.Checks[1].Text, "body contains \"#1\"");
    EXPECT_EQ(list.Checks[1].String, "#1");
}

// The one reader of checks files: every encoding and line break it takes,
// what it reads them as, the form it notes, and the same bytes written back
// from that text in that form.
TEST(ChecksFile, ReadAndWrittenBackInTheirOwnForm) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string text;  // UTF-8, '\n' breaks
        bool latin5, bom;
        std::string lineBreak;
    };
    const std::string ayse = "Ay\xC5\x9F" "e";  // UTF-8
    const std::vector<Case> cases = {
        {"UTF-8, LF", "status == 200\nxpath \"//Ad\" == \"" + ayse + "\"\n",
         "status == 200\nxpath \"//Ad\" == \"" + ayse + "\"\n", false, false, "\n"},
        {"UTF-8, CR LF", "status == 200\r\nbody contains \"" + ayse + "\"\r\n",
         "status == 200\nbody contains \"" + ayse + "\"\n", false, false, "\r\n"},
        {"UTF-8 with a BOM, CR LF", "\xEF\xBB\xBF# yorum\r\nstatus == 200\r\n", "# yorum\nstatus == 200\n", false,
         true, "\r\n"},
        {"UTF-8 with a BOM, no break", "\xEF\xBB\xBFstatus == 200", "status == 200", false, true, "\n"},
        {"ISO-8859-9, CR LF", "xpath \"//Ad\" == \"Ay\xFE" "e\"\r\nxpath \"//Sehir\" == \"\xDE" "ANLIURFA\"\r\n",
         "xpath \"//Ad\" == \"" + ayse + "\"\nxpath \"//Sehir\" == \"\xC5\x9E" "ANLIURFA\"\n", true, false, "\r\n"},
        {"ISO-8859-9, LF", "body contains \"\xDDsmail \xF0\xFD\"\n", "body contains \"\xC4\xB0smail \xC4\x9F\xC4\xB1\"\n",
         true, false, "\n"},
        {"a CR alone", "status == 200\rbody contains \"a\"\r", "status == 200\nbody contains \"a\"\n", false, false,
         "\r"},
        {"ASCII is UTF-8", "status == 200\n", "status == 200\n", false, false, "\n"},
        {"empty", "", "", false, false, "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TChecksFileForm form;
        EXPECT_EQ(ChecksFileText(c.bytes, &form), c.text);
        EXPECT_EQ(form.Latin5, c.latin5);
        EXPECT_EQ(form.Bom, c.bom);
        EXPECT_EQ(form.LineBreak, c.lineBreak);
        std::string back;
        TUnwritable bad;
        ASSERT_TRUE(ChecksFileBytes(c.text, form, back, &bad));
        EXPECT_EQ(back, c.bytes);
        // What the grammar reads is the same text.
        EXPECT_EQ(ParseChecks(c.bytes).Checks.size(), ParseChecks(c.text).Checks.size());
    }
    // The text an editor gives back: U+2028 and U+2029 break lines too.
    TChecksFileForm crlf;
    crlf.LineBreak = "\r\n";
    std::string out;
    ASSERT_TRUE(ChecksFileBytes("a\xE2\x80\xA8" "b\xE2\x80\xA9" "c\n", crlf, out, nullptr));
    EXPECT_EQ(out, "a\r\nb\r\nc\r\n");
    // Mixed breaks read as lines; the first one is the file's.
    TChecksFileForm mixed;
    EXPECT_EQ(ChecksFileText("a\r\nb\nc\rd", &mixed), "a\nb\nc\nd");
    EXPECT_EQ(mixed.LineBreak, "\r\n");
}

// A character the file's encoding lacks is never written as something else:
// the write refuses and says where it is.
TEST(ChecksFile, ACharacterTheEncodingLacksIsRefused) {
    TChecksFileForm latin5;
    latin5.Latin5 = true;
    latin5.LineBreak = "\r\n";
    std::string out = "untouched";
    TUnwritable bad;
    EXPECT_FALSE(ChecksFileBytes("status == 200\nbody contains \"5 \xE2\x82\xAC\"\n", latin5, out, &bad));
    EXPECT_EQ(out, "untouched");
    EXPECT_EQ(bad.Line, 2);
    EXPECT_EQ(bad.Column, 18);
    EXPECT_EQ(bad.Character, "\xE2\x82\xAC");
    // Every Turkish letter and '?' itself are there in ISO-8859-9.
    ASSERT_TRUE(ChecksFileBytes("\xC4\x9F\xC3\xBC\xC5\x9F\xC4\xB1\xC3\xB6\xC3\xA7\xC4\x9E\xC3\x9C\xC5\x9E\xC4\xB0\xC3\x96\xC3\x87?",
                                latin5, out, &bad));
    EXPECT_EQ(out, "\xF0\xFC\xFE\xFD\xF6\xE7\xD0\xDC\xDE\xDD\xD6\xC7?");
    // UTF-8 holds any character, but bytes that are not UTF-8 are refused
    // rather than written as replacement characters.
    TChecksFileForm utf8;
    EXPECT_TRUE(ChecksFileBytes("5 \xE2\x82\xAC", utf8, out, &bad));
    EXPECT_EQ(out, "5 \xE2\x82\xAC");
    EXPECT_FALSE(ChecksFileBytes("a\nb\xFF", utf8, out, &bad));
    EXPECT_EQ(bad.Line, 2);
    EXPECT_EQ(bad.Column, 2);
}

// CR LF, a CR alone and a LF alone are one line break each, as in the panes.
TEST(CheckGrammar, EveryLineBreakCountsOneLine) {
    const TCheckList list = ParseChecks("status == 200\rstatus is 1\r\n\nbody contains \"x\"\n\rtime < 5");
    ASSERT_EQ(list.Checks.size(), 3u);
    EXPECT_EQ(list.Checks[0].Line, 1);
    EXPECT_EQ(list.Checks[1].Line, 4);
    EXPECT_EQ(list.Checks[2].Line, 6);
    ASSERT_EQ(list.Errors.size(), 1u);
    EXPECT_EQ(list.Errors[0].Line, 2);
}

const std::string kBody =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>\n"
    "<Tessavo>\n  <Islem>KullaniciListe</Islem>\n  <Sonuc>Tamam</Sonuc>\n"
    "  <Kullanici><KulID>1001</KulID><Ad>Ay\xFE" "e</Ad><Bos/></Kullanici>\n"
    "  <Kullanici><KulID>1002</KulID><Ad>\xDDsmail</Ad></Kullanici>\n"
    "  <Kullanici><KulID>1003</KulID><Ad>\xD6mer</Ad></Kullanici>\n"
    "</Tessavo>\n";

TCheckReply FixedReply() {
    TCheckReply r;
    r.Status = 200;
    r.Head = ParseHttpHeads("HTTP/1.0 200 OK\r\nContent-Type: application/x-gzip\r\nX-Uzun: bir\r\n  iki\r\n"
                            "content-type: ikinci\r\nX-Bos:\r\n\r\n");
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
        // An empty value is no capture: the next request would go out with
        // an empty element.
        {"capture AD xpath \"string(//Tokne)\"", false, "\"\", so {{AD}} would be empty"},
        {"capture AD xpath \"string(//Kullanici[9]/Ad)\"", false, "\"\", so {{AD}} would be empty"},
        {"capture BOS xpath \"//Kullanici[1]/Bos\"", false, "\"\", so {{BOS}} would be empty"},
        {"capture SAYI xpath \"count(//Hata)\"", true, "\"0\""},
        {"capture VAR xpath \"boolean(//Hata)\"", true, "\"false\""},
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
            EXPECT_EQ(o.Got.English(), c.got);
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
    // An empty capture names the value that would be empty.
    const TCheckList capture = ParseChecks("capture KULLANICI xpath \"string(//Tokne)\"  # typo");
    o = RunChecks(capture.Checks, reply);
    EXPECT_EQ(CheckFailureText(capture.Checks[0], o[0]),
              "line 1: capture KULLANICI xpath \"string(//Tokne)\" (got \"\", so {{KULLANICI}} would be empty)");

    // A reply that is not XML fails the xpath checks with the parser's place,
    // and the text checks still read it.
    reply.Body = "<Tessavo>\n<Sonuc>Tamam</Tessavo>";
    const TCheckList two = ParseChecks("xpath \"//Sonuc\" exists\nbody contains \"Tamam\"");
    o = RunChecks(two.Checks, reply);
    EXPECT_FALSE(o[0].Passed);
    EXPECT_EQ(o[0].Got.English().rfind("a reply that is not well-formed: line 2, column", 0), 0u) << o[0].Got;
    EXPECT_TRUE(o[1].Passed);

    // A long value is shortened in what the failure shows.
    reply.Body = std::string(5000, 'x');
    o = RunChecks(ParseChecks("body == \"y\"").Checks, reply);
    EXPECT_LT(o[0].Got.English().size(), 120u);
}

// A pattern that backtracks without end stops at the match limit with a
// failure that says so, instead of hanging or overflowing the stack.
TEST(CheckRun, RunawayPatternStopsAtTheMatchLimit) {
    TCheckReply reply = FixedReply();
    reply.Body = std::string(100000, 'a') + "!";
    const std::vector<TCheckOutcome> o = RunChecks(ParseChecks("body matches \"^(a|aa)+$\"").Checks, reply);
    EXPECT_FALSE(o[0].Passed);
    EXPECT_NE(o[0].Got.English().find("the search stopped"), std::string::npos) << o[0].Got;
    // A long body with a plain pattern is no trouble.
    EXPECT_TRUE(RunChecks(ParseChecks("body matches \"a!$\"").Checks, reply)[0].Passed);
}

// The text subjects compare and search as characters whatever the reply's
// encoding: the body read in the encoding it declares (a byte-order mark
// left out), a header's value as UTF-8 or else ISO-8859-9, xpath values as
// the tree decodes them; caseless Turkish letters and \w by Unicode's
// properties.
TEST(CheckRun, TextSubjectsCompareAsCharactersInEveryEncoding) {
    const std::string latin5 = "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>";
    const std::string cp1254 = "<?xml version=\"1.0\" encoding=\"windows-1254\"?>";
    const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
    const std::string ascii = "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>";
    auto utf16le = [](const std::string& ascii) {
        std::string s = "\xFF\xFE";
        for (char c : ascii) s += std::string(1, c) + '\0';
        return s;
    };
    struct Case {
        std::string body, line;
        bool passes;
        std::string got = "";
    } cases[] = {
        {latin5 + "<r>\xDE\xDCKR\xDC</r>", "body matches \"(?i)<r>\xC5\x9F\xC3\xBCkr\xC3\xBC</r>\"", true},
        {latin5 + "<r>\xDE\xDCKR\xDC</r>", "xpath \"string(/r)\" matches \"(?i)^\xC5\x9F\xC3\xBCkr\xC3\xBC$\"", true},
        {latin5 + "<r>I\xD0" "DIR</r>", "body matches \"(?i)\xC4\x9F\"", true},
        {latin5 + "<r>k\xFD\xFE</r>", "body matches \"<r>\\\\w+</r>\"", true},
        {latin5 + "<r>k\xFD\xFE</r>", "body matches \"<r>.{3}</r>\"", true},
        {"<?xml version='1.0' encoding='ISO-8859-9'?><r>k\xFD\xFE</r>", "body contains \"k\xC4\xB1\xC5\x9F\"", true,
         "\"<?xml version='1.0' encoding='ISO-8859-9'?><r>k\xC4\xB1\xC5\x9F</r>\""},
        {"<?xml version='1.0' encoding='ISO-8859-9'?><r>k\xFD\xFE</r>",
         "body == \"<?xml version='1.0' encoding='ISO-8859-9'?><r>k\xC4\xB1\xC5\x9F</r>\"", true},
        {"<?xml version='1.0' encoding='ISO-8859-9'?><r>k\xFD\xFE</r>",
         "body != \"<?xml version='1.0' encoding='ISO-8859-9'?><r>k\xC4\xB1\xC5\x9F</r>\"", false},
        {latin5 + "<r>k\xFD\xFE</r>", "body != \"x\"", true},
        // A character the reply's encoding lacks is never in it.
        {latin5 + "<r>\x80</r>", "body contains \"\xE2\x82\xAC\"", false},
        {latin5 + "<r>\x80</r>", "body matches \"\xE2\x82\xAC\"", false},
        {latin5 + "<r>\x80</r>", "body != \"\xE2\x82\xAC\"", true},
        // windows-1254 has the euro and the quotes ISO-8859-9 lacks.
        {cp1254 + "<r>\x80 5 \x93" "a\x94</r>", "body contains \"\xE2\x82\xAC 5 \xE2\x80\x9C" "a\xE2\x80\x9D\"", true},
        {cp1254 + "<r>\x80</r>", "body matches \"\\\\x{20AC}\"", true},
        // ISO-8859-1's D0 is Eth, not Ğ.
        {latin1 + "<r>\xD0</r>", "body contains \"\xC4\x9E\"", false},
        {latin1 + "<r>\xD0</r>", "body contains \"\xC3\x90\"", true},
        // A byte above 0x7F is no US-ASCII character.
        {ascii + "<r>\xE9</r>", "body contains \"\xC3\xA9\"", false},
        {ascii + "<r>\xE9</r>", "body contains \"\xEF\xBF\xBD\"", true},
        // UTF-16 with its byte-order mark; UTF-8's mark is no character either.
        {utf16le("<?xml version=\"1.0\" encoding=\"UTF-16\"?><r>Tamam</r>"), "body contains \"<r>Tamam</r>\"", true},
        {utf16le("<r>Tamam</r>"), "body matches \"^<r>Tamam</r>$\"", true},
        {"\xEF\xBB\xBF<r>Tamam</r>", "body == \"<r>Tamam</r>\"", true},
        {"\xEF\xBB\xBF<r>Tamam</r>", "body matches \"^<r>\"", true},
        // A UTF-8 reply searched as UTF-8; a byte that is not UTF-8 matches
        // nothing, and the search goes on past it.
        {"<r>\xC5\x9E\xC3\x9CKR\xC3\x9C</r>", "body matches \"(?i)\xC5\x9F\xC3\xBCkr\xC3\xBC\"", true},
        {"<r>\xFE\xC5\x9F</r>", "body matches \"<r>.\xC5\x9F\"", false},
        {"<r>\xFE\xC5\x9F</r>", "body matches \"\xC5\x9F</r>$\"", true},
        // Caseless by Unicode's folding: I and ı are not one letter.
        {"<r>ILIK</r>", "body matches \"(?i)\xC4\xB1l\xC4\xB1k\"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const TCheckList list = ParseChecks(c.line);
        ASSERT_TRUE(list.Errors.empty()) << list.Errors[0].Message;
        TCheckReply reply;
        reply.Status = 200;
        reply.Body = c.body;
        const TCheckOutcome o = RunChecks(list.Checks, reply)[0];
        EXPECT_EQ(o.Passed, c.passes) << o.Got;
        if (!c.got.empty()) {
            EXPECT_EQ(o.Got.English(), c.got);
        }
    }

    // A header's bytes that are not UTF-8 read as ISO-8859-9, as the panes
    // show them; what the check got is UTF-8 either way.
    TCheckReply reply;
    reply.Status = 200;
    reply.Head = ParseHttpHeads("HTTP/1.0 200 OK\r\nX-Ad: Ay\xFE" "e\r\nX-Utf: Ay\xC5\x9F" "e\r\n\r\n");
    const TCheckList headers = ParseChecks(
        "header X-Ad == \"Ay\xC5\x9F" "e\"\nheader X-Utf == \"Ay\xC5\x9F" "e\"\n"
        "header X-Ad matches \"^\\\\w+$\"\nheader X-Ad == \"x\"");
    const std::vector<TCheckOutcome> o = RunChecks(headers.Checks, reply);
    EXPECT_TRUE(o[0].Passed) << o[0].Got;
    EXPECT_TRUE(o[1].Passed) << o[1].Got;
    EXPECT_TRUE(o[2].Passed) << o[2].Got;
    EXPECT_EQ(o[3].Got.English(), "\"Ay\xC5\x9F" "e\"");
}

// The client's record becomes the checks' view: the final reply's head
// without the interim one, the status code, the time from connect to the
// body's end.
TEST(CheckRun, ReplyFromTheExchangeRecord) {
    TIdExchangeRecord record;
    record.ReplyHeads =
        ParseHttpHeads("HTTP/1.1 100 Continue\r\nX-Ara: 1\r\n\r\nHTTP/1.0 500 Internal Server Error\r\nX-Son: 2\r\n\r\n");
    record.StatusLine = "HTTP/1.0 500 Internal Server Error";
    record.ConnectMs = 1.5;
    record.FirstByteMs = 2.25;
    record.BodyMs = 3;
    record.InflateMs = 50;
    const TCheckReply r = CheckReplyFrom(record, "<Hata/>");
    EXPECT_EQ(r.Status, 500);
    EXPECT_EQ(r.Head.Bytes(), "HTTP/1.0 500 Internal Server Error\r\nX-Son: 2\r\n\r\n");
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
