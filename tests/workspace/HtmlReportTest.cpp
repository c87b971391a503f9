// The HTML report: read back as XML, every text as it was given and every
// unsafe byte as a mark; written whole or while a run goes, the same bytes.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "workspace/HtmlReport.h"
#include "reply/query/ReplyText.h"
#include "tests/workspace/TempTree.h"

namespace {

std::string ReadAll(const std::string& path) {
    // Binary mode keeps every byte as it is on disk, so the comparison is of exact file contents.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The text of a node as a reader sees it, marks included.
std::string Text(const pugi::xml_node& n) {
    // Text nodes are joined in document order; every other child is descended into, so the text of
    // nested marks counts, and nodes without children add nothing.
    std::string out;
    for (pugi::xml_node c : n.children()) {
        if (c.type() == pugi::node_pcdata) out += c.value();
        else out += Text(c);
    }
    return out;
}

std::vector<TRunResult> Results() {
    // Four results, one for each kind; r[0] keeps the default kind, which the report shows as
    // passed. Their texts hold markup characters, bytes that are not UTF-8, control bytes and CR
    // line breaks.
    std::vector<TRunResult> r(4);
    r[0].Name = "01-liste";
    r[0].Seconds = 0.0123;
    r[0].Status = 200;
    r[0].Checks = {{"status == 200", true, "200"}};
    r[0].Sent = "<Tessavo><Parola>********</Parola></Tessavo>";
    r[0].Reply = "<Sonuc>Tamam</Sonuc>";

    r[1].Name = "02-<b>&\"'";
    r[1].Kind = TRunResult::Failure;
    r[1].Message = "line 2: xpath \"//Ad\" == \"Ay\xC5\x9F" "e\" (got \"<script>alert(1)</script>\")";
    r[1].Seconds = 1.5;
    r[1].Status = 500;
    r[1].Checks = {{"status == 200", false, "500"}, {"xpath \"//Ad\" == \"Ay\xC5\x9F" "e\"", false, "\"<script>\""}};
    // The request declares ISO-8859-9, so the report shows its bytes converted to UTF-8.
    r[1].Sent = "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>\r\n<A>\xDD\xFE\xF0</A>";
    // The reply holds invalid bytes, text that would close a pre element, a CDATA end, a comment
    // opener, control bytes, two characters the report shows as U+ marks, and CR LF and lone CR
    // line breaks.
    r[1].Reply = "ok\xFF\xC3(</pre>]]><!--\x01\x1B[31m\xC2\x85\xE2\x80\xAE" "evil\r\nnext\rlast\t!";

    r[2].Name = "siparis/03-ekle [Ali]";
    r[2].Kind = TRunResult::Error;
    r[2].Message = "Socket Error # 10061\r\nConnection refused.";

    r[3].Name = "kullan\xFD" "c\xFD";  // not UTF-8: read as ISO-8859-9
    r[3].Kind = TRunResult::Skipped;
    r[3].Message = "the run's time was up";
    return r;
}

TRunSummary Summary() {
    TRunSummary s;
    s.Title = "examples";
    s.Environment = "staging";
    s.Endpoint = "http://127.0.0.1:8080/XML/xml.php";
    s.Timestamp = "2026-12-17T14:30:00";
    s.Seconds = 2.25;
    return s;
}

TEST(HtmlReport, ReadsBackWithEveryTextAsGivenAndUnsafeBytesMarked) {
    // The report must be well-formed XML for pugixml to load it; on failure the message shows 80
    // bytes from the failing offset.
    const std::string html = HtmlReportText(Summary(), Results());
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_buffer(html.data(), html.size());
    ASSERT_TRUE(parsed) << parsed.description() << " at " << parsed.offset << ": " << html.substr(parsed.offset, 80);
    const pugi::xml_node body = doc.child("html").child("body");

    EXPECT_EQ(Text(doc.child("html").child("head").child("title")), "examples: 1 passed, 1 failed, 1 error, 1 skipped");
    EXPECT_EQ(Text(body.child("h1")), "Run of examples");
    EXPECT_EQ(Text(body.child("p")), "Environment staging · http://127.0.0.1:8080/XML/xml.php · 2026-12-17T14:30:00 UTC · 2.250 s");
    // The summary list joins each count to its word with no spaces between list items.
    EXPECT_EQ(Text(body.child("ul")), "4requests1passed1failed1error1skipped");

    // The table of every request, each linking to its section.
    std::vector<std::string> rows;
    // Each row is number, name, status, time and message joined by bars. The name cell's link
    // points to "#r" followed by the row number. Times are shown in milliseconds with a thousands
    // comma: 0.0123 s is 12 ms and 1.5 s is 1,500 ms.
    for (pugi::xml_node tr : body.child("table").child("tbody").children("tr")) {
        std::string row;
        for (pugi::xml_node td : tr.children("td")) row += Text(td) + "|";
        rows.push_back(row);
        EXPECT_EQ(std::string(tr.child("td").next_sibling().child("a").attribute("href").value()),
                  "#r" + Text(tr.child("td")));
    }
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "1|01-liste|passed|12 ms||",
                        "2|02-<b>&\"'|failed|1,500 ms|line 2: xpath \"//Ad\" == \"Ay\xC5\x9F" "e\" (got \"<script>alert(1)</script>\")|",
                        "3|siparis/03-ekle [Ali]|error|0 ms|Socket Error # 10061\nConnection refused.|",
                        "4|kullan\xC4\xB1" "c\xC4\xB1|skipped|0 ms|the run's time was up|",
                    }));

    std::vector<pugi::xml_node> sections;
    for (pugi::xml_node s : body.children("section")) sections.push_back(s);
    ASSERT_EQ(sections.size(), 4u);
    EXPECT_STREQ(sections[1].attribute("id").value(), "r2");
    EXPECT_EQ(Text(sections[1].child("h2")), "failed 02-<b>&\"'");
    // The byte count is the size of Reply here because ReplySize is not set.
    EXPECT_EQ(Text(sections[1].child("p")), "HTTP 500 · 1,500 ms · " + std::to_string(Results()[1].Reply.size()) +
                                                " bytes received");
    std::vector<std::string> checks;
    for (pugi::xml_node tr : sections[1].child("table").child("tbody").children("tr"))
        checks.push_back(Text(tr));
    EXPECT_EQ(checks, (std::vector<std::string>{"status == 200fail500",
                                                "xpath \"//Ad\" == \"Ay\xC5\x9F" "e\"fail\"<script>\""}));
    // What failed is open; what passed folds away.
    EXPECT_STREQ(sections[1].child("details").attribute("open").value(), "open");
    // A passed request's details have no open attribute at all.
    EXPECT_FALSE(sections[0].child("details").attribute("open"));

    // The request in its declared encoding; the reply with a mark for each
    // byte that is not UTF-8, each control and each turning character.
    const pugi::xml_node sent = sections[1].child("details");
    EXPECT_EQ(Text(sent.child("summary")), "Request as sent");
    EXPECT_EQ(Text(sent.child("pre")),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>\n<A>\xC4\xB0\xC5\x9F\xC4\x9F</A>");
    const pugi::xml_node reply = sent.next_sibling("details");
    // Each invalid or control byte appears as \xNN, the two characters as U+ marks, and both CR LF
    // and a lone CR as a line feed, while the tab stays. That gives six marks: \xFF, \xC3, \x01,
    // \x1B and the two U+ marks.
    EXPECT_EQ(Text(reply.child("pre")),
              "ok\\xFF\\xC3(</pre>]]><!--\\x01\\x1B[31mU+0085U+202E" "evil\nnext\nlast\t!");
    int marks = 0;
    for (pugi::xml_node span : reply.child("pre").children("span")) {
        EXPECT_STREQ(span.attribute("class").value(), "x");
        ++marks;
    }
    EXPECT_EQ(marks, 6);

    // Nothing runs, nothing is fetched: the only references are to the
    // report's own sections.
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("src="), std::string::npos);
    size_t hrefs = 0;
    for (size_t at = html.find("href="); at != std::string::npos; at = html.find("href=", at + 1)) {
        // Every link must point to a section of this report.
        EXPECT_EQ(html.compare(at, 8, "href=\"#r"), 0) << html.substr(at, 40);
        ++hrefs;
    }
    // One link for each of the four rows.
    EXPECT_EQ(hrefs, 4u);
    // The page's content security policy allows nothing but inline styles.
    EXPECT_NE(html.find("Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\""),
              std::string::npos);
    // Well-formed UTF-8 with no control byte but the line feed.
    EXPECT_TRUE(IsValidUtf8(html));
    // Every byte is at least 0x20, a line feed or a tab, so no CR and no other control byte is
    // left.
    for (unsigned char c : html) EXPECT_TRUE(c >= 0x20 || c == '\n' || c == '\t') << int(c);
}

TEST(HtmlReport, ShowsTheFirst64KiBOfABodyAndSaysHowMuchThereWas) {
    std::vector<TRunResult> r(3);
    // A UTF-8 reply whose 65,536th byte falls inside a character.
    r[0].Status = 200;
    // The reply is kReportBodyBytes + 101 = 65,637 bytes, and a two-byte character sits across the
    // limit of 65,536. The shown part stops one byte short at 65,535 so that character is not
    // split.
    r[0].Reply = std::string(kReportBodyBytes - 1, 'a') + "\xC5\x9E" + std::string(100, 'b');
    // A reply the caller had cut already.
    r[1].Status = 200;
    r[1].Reply = "<x/>";
    // ReplySize gives the full size when Reply holds only part of it; the totals and byte counts
    // use it.
    r[1].ReplySize = 1000000;
    // An ISO-8859-9 request, cut on any byte.
    const std::string latin5 = "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>";
    // In ISO-8859-9 each byte is a whole character, so the request is cut at exactly 65,536 bytes.
    r[2].Sent = latin5 + std::string(kReportBodyBytes, '\xFE');
    // A default summary is enough, since only the sections are checked.
    const std::string html = HtmlReportText(TRunSummary(), r);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_buffer(html.data(), html.size()));
    std::vector<pugi::xml_node> sections;
    for (pugi::xml_node s : doc.child("html").child("body").children("section")) sections.push_back(s);
    ASSERT_EQ(sections.size(), 3u);

    const pugi::xml_node first = sections[0].child("details");
    EXPECT_EQ(Text(first.child("pre")), std::string(kReportBodyBytes - 1, 'a'));
    EXPECT_EQ(Text(first.child("p")), "The first 65,535 bytes of the reply's 65,637.");
    EXPECT_EQ(Text(sections[1].child("details").child("p")), "The first 4 bytes of the reply's 1,000,000.");
    // Seconds is not set, so the time is shown as 0 ms.
    EXPECT_EQ(Text(sections[1].child("p")), "HTTP 200 · 0 ms · 1,000,000 bytes received");
    const pugi::xml_node sent = sections[2].child("details");
    EXPECT_EQ(Text(sent.child("summary")), "Request as sent");
    const size_t whole = latin5.size() + kReportBodyBytes;
    // The whole request is 43 + 65,536 = 65,579 bytes, split by hand into "65" and "579"; this
    // works because the remainder has three digits.
    EXPECT_EQ(Text(sent.child("p")), "The first 65,536 bytes of the request's " + std::to_string(whole / 1000) + "," +
                                         std::to_string(whole % 1000) + ".");
    const std::string shown = Text(sent.child("pre"));
    // The 43 header bytes stay one byte each, and each of the other shown bytes becomes two in
    // UTF-8.
    EXPECT_EQ(shown.size(), latin5.size() + 2 * (kReportBodyBytes - latin5.size()));  // each ş two bytes in UTF-8
}

TEST(HtmlReport, ACheckAsTheRunnerHoldsItIsARowOfTheReport) {
    // The check is parsed from text; the spaces around it are dropped from the text the report
    // shows.
    const TCheckList list = ParseChecks("  xpath \"count(//A)\" == 2  \n");
    ASSERT_EQ(list.Checks.size(), 1u);
    TCheckOutcome outcome;
    outcome.Got = TMessage::Verbatim("3");
    // CheckResultOf turns a check and its outcome into a report row: the check's text, whether it
    // passed and the text of what was got. Here 3 does not meet == 2.
    const TCheckResult c = CheckResultOf(list.Checks[0], outcome);
    EXPECT_EQ(c.Check, "xpath \"count(//A)\" == 2");
    EXPECT_FALSE(c.Passed);
    EXPECT_EQ(c.Got, "3");
}

TEST(HtmlReport, AnEmptyRunIsAReportToo) {
    TRunSummary s = Summary();
    s.Interrupted = true;
    const std::string html = HtmlReportText(s, {});
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_buffer(html.data(), html.size()));
    const pugi::xml_node body = doc.child("html").child("body");
    // With no results, error and skipped are left out of the list because they are zero; requests,
    // passed and failed stay.
    EXPECT_EQ(Text(body.child("ul")), "0requests0passed0failed");
    // The interrupted note is the second paragraph, after the one naming the environment.
    EXPECT_EQ(Text(body.child("p").next_sibling("p")),
              "The run was interrupted: what came after the last request here was not sent.");
    // With no results there is no table at all.
    EXPECT_FALSE(body.child("table"));
}

TEST(HtmlReport, WrittenWhileARunGoesItIsTheSameFileRenamedIntoPlace) {
    TempTree t;
    const std::string path = t / "report.html";
    {
        std::ofstream(path) << "the old report";
    }
    // With a umask of 027 a file created with 0666 gets 0666 & ~027 = 0640, which is checked
    // below; the old umask is put back right after Commit.
    const mode_t mask = umask(027);
    THtmlReport report;
    std::string error;
    ASSERT_TRUE(report.Open(path, &error)) << error;
    for (const TRunResult& r : Results()) ASSERT_TRUE(report.Add(r, &error)) << error;
    // Open and Add leave the old report as it was; it is replaced only when Commit renames the new
    // file into place.
    EXPECT_EQ(ReadAll(path), "the old report");  // whole until the new one is
    ASSERT_TRUE(report.Commit(Summary(), &error)) << error;
    umask(mask);
    // Writing row by row yields the same bytes as HtmlReportText for the same summary and results.
    EXPECT_EQ(ReadAll(path), HtmlReportText(Summary(), Results()));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // No scratch or temporary file is left; nor when a report is given up.
    {
        // This report is destroyed without Commit, and it must leave no file behind.
        THtmlReport dropped;
        ASSERT_TRUE(dropped.Open(t / "dropped.html", &error));
        ASSERT_TRUE(dropped.Add(Results()[0], &error));
    }
    std::vector<std::string> files;
    // ls -A lists dot files too, so a hidden scratch file would also show up.
    if (FILE* ls = popen(("ls -A " + t.Path()).c_str(), "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, ls)) files.push_back(line);
        pclose(ls);
    }
    EXPECT_EQ(files, std::vector<std::string>{"report.html\n"});

    // A place that cannot be written fails at once.
    THtmlReport nowhere;
    EXPECT_FALSE(nowhere.Open(t / "yok/report.html", &error));
    // When the folder is missing, Open fails at once and the error is only the system's text, with
    // no path.
    EXPECT_EQ(error, "No such file or directory");
}

// libxml2's HTML parser (lxml) reads the same texts as an XML reader.
TEST(HtmlReport, AnHtmlParserReadsTheSameText) {
    // The test is skipped when no python3 is installed, and again below when lxml cannot be
    // imported.
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
    TempTree t;
    const std::string path = t / "report.html";
    std::ofstream(path, std::ios::binary) << HtmlReportText(Summary(), Results());
    // The script prints the title, each pre element's text, and the counts of script and section
    // elements, joined by the byte 0x1E.
    const std::string script =
        "import sys\n"
        "try:\n"
        "    import lxml.html\n"
        "except ImportError:\n"
        "    print('NO-LXML'); sys.exit(0)\n"
        "doc = lxml.html.parse(sys.argv[1]).getroot()\n"
        "out = [doc.findtext('.//title')]\n"
        "out += [p.text_content() for p in doc.iter('pre')]\n"
        "out += [str(len(doc.findall('.//script'))), str(len(doc.findall('.//section')))]\n"
        "sys.stdout.buffer.write('\\x1e'.join(out).encode('utf-8'))\n";
    std::ofstream(t / "read.py") << script;
    std::string got;
    if (FILE* p = popen(("/usr/bin/python3 " + (t / "read.py") + " " + path).c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) got.append(buf, n);
        pclose(p);
    }
    if (got == "NO-LXML\n") GTEST_SKIP() << "no python3-lxml";
    const std::vector<TRunResult> r = Results();
    // Four pre texts are expected, the request and reply of the first two results, because the
    // error and skipped results have no bodies. Then come 0 scripts and 4 sections.
    const std::string expected = std::string("examples: 1 passed, 1 failed, 1 error, 1 skipped") + "\x1e" +
                                 "<Tessavo><Parola>********</Parola></Tessavo>\x1e<Sonuc>Tamam</Sonuc>\x1e" +
                                 "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>\n<A>\xC4\xB0\xC5\x9F\xC4\x9F</A>\x1e" +
                                 "ok\\xFF\\xC3(</pre>]]><!--\\x01\\x1B[31mU+0085U+202E" "evil\nnext\nlast\t!" +
                                 "\x1e" "0\x1e" "4";
    EXPECT_EQ(got, expected);
}

}  // namespace
