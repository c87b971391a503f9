// tessavo-post's check modes as built: --check over one exchange and --run
// over a folder, against the demo service and scripted replies on loopback.

#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>

#include <fstream>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "tests/support/JUnitSchema.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/RefusingPort.h"
#include "tests/support/TemplateRequest.h"
#include "tests/support/ToolProcess.h"

namespace {

using namespace toolprocess;

// A folder of files, removed with everything in it at the end.
class TempDir {
public:
    // mkdtemp fills in the X's; if it fails, path_ stays empty.
    TempDir() {
        char name[] = "/tmp/tessavo-run-XXXXXX";
        if (mkdtemp(name)) path_ = name;
    }
    // Removes each entry Files() lists, then the folder. Entries Files() skips, such as names
    // starting with a dot, are not unlinked, and rmdir removes only an empty folder.
    ~TempDir() {
        for (const std::string& f : Files()) unlink((path_ + "/" + f).c_str());
        rmdir(path_.c_str());
    }
    const std::string& Path() const { return path_; }
    // Joins a name onto the folder, for building argument paths as dir / "r.xml".
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    void Write(const std::string& name, const std::string& content) const {
        std::ofstream(path_ + "/" + name, std::ios::binary) << content;
    }
    // Reads through TempFile by pointing it at the file, and clears its path again before f is
    // destroyed.
    std::string Read(const std::string& name) const {
        TempFile f;
        f.path = path_ + "/" + name;
        std::string s = f.Read();
        f.path.clear();
        return s;
    }
    // Entries are sorted, so tests can compare them with a literal list whatever order readdir
    // gives. Names starting with '.' are left out, which drops "." and "..".
    std::vector<std::string> Files() const {
        std::vector<std::string> out;
        if (DIR* d = opendir(path_.c_str())) {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.') out.push_back(e->d_name);
            closedir(d);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    std::string path_;
};

// Counts occurrences, overlapping ones included, since each search restarts one past the last
// match: "aaa" holds "aa" twice. An empty what matches at every position, giving text.size() + 1.
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Swaps the first "KullaniciListe", 14 characters, for op. The template must hold that word, since
// find's npos would make replace throw std::out_of_range.
std::string WithOperation(const std::string& op) {
    std::string doc = kTemplateRequest;
    doc.replace(doc.find("KullaniciListe"), 14, op);
    return doc;
}

// The README's example: the request folder passes against the demo service,
// the capture carries the tenth user's name (in ISO-8859-9) into the second
// request, and the report reads back.
TEST(Runner, ExamplesFolderPassesAgainstTheDemoService) {
    DemoService service({});
    ASSERT_GT(service.Port(), 0);
    TempDir out;
    // The folder is given with a trailing slash, and the suite name below is still "examples".
    const ToolRun r =
        RunTool({TESSAVO_POST, "--run", TESSAVO_EXAMPLES_DIR "/", "--junit", out / "report.xml", service.Url()});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    // Counts lines beginning "ok ": each "\nok ", plus one when the output itself starts with "ok
    // ", which rfind at 0 tests.
    EXPECT_EQ(Count(r.out, "\nok ") + (r.out.rfind("ok ", 0) == 0), 3u) << r.out;
    EXPECT_NE(r.out.find("ok 01-kullanici-liste (12 checks, "), std::string::npos) << r.out;
    // The last 19 characters are exactly "3 passed, 0 failed" and its newline.
    EXPECT_EQ(r.out.substr(r.out.size() - 19), "3 passed, 0 failed\n");
    // The report is the only file left in the output folder.
    EXPECT_EQ(out.Files(), std::vector<std::string>{"report.xml"});

    pugi::xml_document report;
    // The report must meet the JUnit schema before its fields are read.
    EXPECT_EQ(JUnitSchemaProblems(out.Read("report.xml")), "");
    ASSERT_TRUE(report.load_string(out.Read("report.xml").c_str()));
    const pugi::xml_node suite = report.child("testsuite");
    EXPECT_STREQ(suite.attribute("name").value(), "examples");
    EXPECT_EQ(suite.attribute("tests").as_int(), 3);
    EXPECT_EQ(suite.attribute("failures").as_int(), 0);
    EXPECT_EQ(suite.attribute("errors").as_int(), 0);
    EXPECT_STREQ(suite.child("testcase").attribute("name").value(), "01-kullanici-liste");

    // The service is stopped, reporting 0, before its log is read.
    EXPECT_EQ(service.Stop(), 0);
    const std::string log = service.Log();
    // One POST for each of the three requests.
    EXPECT_EQ(Count(log, "POST /XML/xml.php"), 3u) << log;
    // The literal is split so the hex escape ends before "b", itself a hex digit. The captured
    // name reaches the service as ISO-8859-9 bytes.
    EXPECT_NE(log.find("kullanici=\xDD" "brahim"), std::string::npos) << log;
}

// --check: the exit code and standard error for each outcome.
TEST(Runner, CheckModeExitCodes) {
    DemoService service({});
    ASSERT_GT(service.Port(), 0);
    TempDir dir;
    dir.Write("istek.xml", kTemplateRequest);
    // A path the demo service answers with 404, as the status cases below show.
    const std::string notFound = "http://127.0.0.1:" + std::to_string(service.Port()) + "/yok";
    // An empty checks means no checks file is written and the tool is pointed at one that does not
    // exist. err is compared as a prefix, and sends says whether one POST must reach the service.
    struct Case {
        const char* what;
        std::string checks;  // empty: no checks file
        std::vector<std::string> args;
        int exitCode;
        std::string err;  // the start of standard error
        bool sends;
    };
    // Exit codes by case: 0 when every check passes, 3 when a check fails, 1 when no reply comes,
    // and 2 for a checks file that is bad or missing.
    const std::vector<Case> cases = {
        {"all pass", "status == 200\nxpath \"//Kullanici[KulID='1001']/Ad\" == \"Ayşe\"\n", {service.Url()}, 0, "", true},
        {"a check fails",
         "status == 200\nxpath \"string(//Sonuc)\" == \"Hata\"\nbytes < 10\n",
         {service.Url()},
         3,
         "FAIL line 2: xpath \"string(//Sonuc)\" == \"Hata\" (got \"Tamam\")\nFAIL line 3: bytes < 10 (got ",
         true},
        {"a status failure's reply is checked", "status == 404\nbody contains \"Not Found\"\n", {notFound}, 0, "", true},
        {"and fails a status check", "status == 200\n", {notFound}, 3, "FAIL line 1: status == 200 (got 404)\n", true},
        {"no reply", "status == 200\n", {"http://127.0.0.1:" + std::to_string(RefusingPort()) + "/XML/xml.php"}, 1, "Socket Error # 10061", false},
        {"a bad line is told before sending", "status == 200\n\nstatus is 200\n", {service.Url()}, 2,
         "{CHECKS}: line 3: unknown operator \"is\"\n", false},
        {"a checks file that is not there", "", {service.Url()}, 2, "tessavo-post: cannot read ", false},
        {"every bad line is told", "status == 200\nstatus is 200\nheader == \"x\"  # no name\nstatus==200\n", {service.Url()}, 2,
         "{CHECKS}: line 2: unknown operator \"is\"\n{CHECKS}: line 3: header needs a name before its operator "
         "(header NAME == \"VALUE\")\n",
         false},
        {"ISO-8859-9 with CR LF, comments and no blanks",
         "# \xE7ok\r\nstatus==200 # up\r\nxpath \"//Kullanici[KulID='1001']/Ad\"==\"Ay\xFE" "e\"\r\n", {service.Url()}, 0, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // yok.checks is never written, so a case without checks names a file that is not there.
        const std::string checks = c.checks.empty() ? dir / "yok.checks" : dir / "test.checks";
        if (!c.checks.empty()) dir.Write("test.checks", c.checks);
        std::vector<std::string> argv = {TESSAVO_POST, "--check", checks};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        argv.push_back(dir / "istek.xml");
        // POSTs to both paths are counted before and after, so the difference shows whether this
        // one run sent its request.
        const size_t before = Count(service.Log(), "POST /XML/xml.php") + Count(service.Log(), "POST /yok");
        const ToolRun r = RunTool(argv);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        std::string err = c.err;
        // Each {CHECKS}, 8 characters, becomes the checks path. The search restarts from the
        // beginning and ends once none is left.
        for (size_t at; (at = err.find("{CHECKS}")) != std::string::npos;) err.replace(at, 8, checks);
        // Only the start of standard error is compared, since some messages go on with varying
        // values, such as the byte count after "bytes < 10 (got ".
        EXPECT_EQ(r.err.substr(0, err.size()), err) << r.err;
        // --check writes nothing to standard output in any of these cases.
        EXPECT_EQ(r.out, "");
        const size_t after = Count(service.Log(), "POST /XML/xml.php") + Count(service.Log(), "POST /yok");
        EXPECT_EQ(after - before, c.sends ? 1u : 0u);
    }
    // A missing checks path, --junit with --check, extra arguments to --run, both modes together,
    // and -i with --run are usage errors. Each must exit 2 and point to --help.
    for (const auto& usage : std::vector<std::vector<std::string>>{
             {"--check"}, {"--check", dir / "test.checks", "--junit", "r.xml"}, {"--run", dir.Path(), "a", "b"},
             {"--check", "x", "--run", "y"}, {"--run", dir.Path(), "-i"}}) {
        std::vector<std::string> argv = {TESSAVO_POST};
        argv.insert(argv.end(), usage.begin(), usage.end());
        const ToolRun r = RunTool(argv);
        EXPECT_EQ(r.exitCode, 2) << usage.back() << ": " << r.err;
        EXPECT_NE(r.err.find("see tessavo-post --help"), std::string::npos) << r.err;
    }
}

// --run: one line per request in name order, the count at the end, exit 3,
// and each outcome in the report: a failed check a failure, a value that is
// missing or not allowed an error.
TEST(Runner, RunFolderReportsEveryOutcome) {
    DemoService service({});
    ASSERT_GT(service.Port(), 0);
    TempDir dir;
    // Swaps the first "kullaniciadi", 12 characters, for the given value, here a placeholder.
    auto withLogin = [](const std::string& value) {
        std::string doc = kTemplateRequest;
        doc.replace(doc.find("kullaniciadi"), 12, value);
        return doc;
    };
    // Requests run in name order, a to g. notlar.txt is not a request and yalniz.checks has no
    // request beside it, so neither appears in the output or the count.
    dir.Write("a-duz.xml", kTemplateRequest);
    dir.Write("b-hatali.xml", kTemplateRequest);
    dir.Write("b-hatali.checks", "# changed to fail\nstatus == 200\nxpath \"string(//Sonuc)\" == \"Hata\"\n");
    // TESSAVO_RUN_KULLANICI passes by its prefix, and TESSAVO_RUN_YOK has the prefix but is not
    // set. RUN_OZEL is allowed by --env, while RUN_IZINSIZ is set but not allowed.
    dir.Write("c-ortam.xml", withLogin("{{env:TESSAVO_RUN_KULLANICI}}"));
    dir.Write("c-ortam.checks", "status == 200\n");
    dir.Write("d-eksik.xml", withLogin("{{env:TESSAVO_RUN_YOK}}"));
    dir.Write("e-izinli.xml", withLogin("{{env:RUN_OZEL}}"));
    dir.Write("f-izinsiz.xml", withLogin("{{env:RUN_IZINSIZ}}"));
    dir.Write("g-islem.xml", WithOperation("FirmaListe"));
    dir.Write("g-islem.checks", "xpath \"string(//Hata)\" == \"Bilinmeyen işlem: FirmaListe\"\n");
    dir.Write("notlar.txt", "not a request");
    dir.Write("yalniz.checks", "this is not read\n");
    // The value a<b&c carries XML's special characters into the request.
    const ToolRun r = RunTool({TESSAVO_POST, "--run", dir.Path(), "--env", "RUN_OZEL", "--junit", dir / "r.xml",
                               service.Url()},
                              "", {"TESSAVO_RUN_KULLANICI=a<b&c", "RUN_OZEL=ozel", "RUN_IZINSIZ=x"});
    EXPECT_EQ(r.exitCode, 3) << r.err;
    const std::string expected =
        "ok a-duz (0 checks, *\n"
        "FAIL b-hatali: line 3: xpath \"string(//Sonuc)\" == \"Hata\" (got \"Tamam\")\n"
        "ok c-ortam (1 check, *\n"
        "FAIL d-eksik: {{env:TESSAVO_RUN_YOK}}: the environment variable TESSAVO_RUN_YOK is not set\n"
        "ok e-izinli (0 checks, *\n"
        "FAIL f-izinsiz: {{env:RUN_IZINSIZ}}: only environment variables named TESSAVO_... or allowed with --env "
        "RUN_IZINSIZ go into a request\n"
        "ok g-islem (1 check, *\n"
        "4 passed, 3 failed\n";
    // Lines compared up to their '*' (the time).
    std::vector<std::string> want, got;
    // Splits each text into lines at '\n'; anything after the last newline is not kept.
    for (size_t a = 0, b; (b = expected.find('\n', a)) != std::string::npos; a = b + 1) want.push_back(expected.substr(a, b - a));
    for (size_t a = 0, b; (b = r.out.find('\n', a)) != std::string::npos; a = b + 1) got.push_back(r.out.substr(a, b - a));
    ASSERT_EQ(got.size(), want.size()) << r.out;
    for (size_t i = 0; i < want.size(); ++i) {
        // The summary line has no '*', so star is npos and the whole line is compared.
        const size_t star = want[i].find('*');
        EXPECT_EQ(got[i].substr(0, star), want[i].substr(0, star)) << i;
    }
    EXPECT_EQ(service.Stop(), 0);
    const std::string log = service.Log();
    // Five POSTs, because d-eksik and f-izinsiz fail before their requests are sent.
    EXPECT_EQ(Count(log, "POST /XML/xml.php"), 5u) << log;
    // Escaped, the value leaves the request well-formed; the service reads it back.
    EXPECT_NE(log.find("islem=KullaniciListe kullanici=a<b&c status=200"), std::string::npos) << log;
    EXPECT_NE(log.find("kullanici=ozel"), std::string::npos) << log;

    pugi::xml_document report;
    EXPECT_EQ(JUnitSchemaProblems(dir.Read("r.xml")), "");
    ASSERT_TRUE(report.load_string(dir.Read("r.xml").c_str()));
    const pugi::xml_node suite = report.child("testsuite");
    // Seven tests. Only b-hatali's failed check counts as a failure, while the unset and the
    // disallowed variable count as errors. g-islem passes because its check expects the service's
    // error text.
    EXPECT_EQ(suite.attribute("tests").as_int(), 7);
    EXPECT_EQ(suite.attribute("failures").as_int(), 1);
    EXPECT_EQ(suite.attribute("errors").as_int(), 2);
    const pugi::xml_node failed = suite.find_child_by_attribute("testcase", "name", "b-hatali");
    EXPECT_EQ(std::string(failed.child("failure").attribute("message").value()),
              "line 3: xpath \"string(//Sonuc)\" == \"Hata\" (got \"Tamam\")");
    const pugi::xml_node missing = suite.find_child_by_attribute("testcase", "name", "d-eksik");
    EXPECT_TRUE(missing.child("error"));
}

// Every checks file is read before the first request goes out.
TEST(Runner, BadChecksStopTheRunBeforeSending) {
    DemoService service({});
    ASSERT_GT(service.Port(), 0);
    TempDir dir;
    dir.Write("1.xml", kTemplateRequest);
    dir.Write("2.xml", kTemplateRequest);
    // The second xpath is not a valid expression, and that must stop the run even though 1.xml has
    // no checks.
    dir.Write("2.checks", "status == 200\nxpath \"//a[\" exists\n");
    ToolRun r = RunTool({TESSAVO_POST, "--run", dir.Path(), "--junit", dir / "r.xml", service.Url()});
    EXPECT_EQ(r.exitCode, 2);
    // rfind at 0 tests that standard error starts with the checks path and the bad line's number.
    EXPECT_EQ(r.err.rfind(dir / "2.checks" + ": line 2: xpath: ", 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
    // A folder with no request files is a usage error too, with exit 2.
    TempDir empty;
    r = RunTool({TESSAVO_POST, "--run", empty.Path(), service.Url()});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("no *.xml request files"), std::string::npos) << r.err;
    EXPECT_EQ(service.Stop(), 0);
    // Neither run sent anything.
    EXPECT_EQ(Count(service.Log(), "POST"), 0u);
    // No report was left in the folder.
    EXPECT_EQ(dir.Files(), (std::vector<std::string>{"1.xml", "2.checks", "2.xml"}));
}

// One client for the run: a cookie the first reply sets goes out with the
// second request.
TEST(Runner, CookiesCarryFromOneRequestToTheNext) {
    const std::string ok = "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 5\r\n\r\n<a/>\n";
    // The first connection's reply sets oturum; the second gets the plain XML reply.
    LoopbackServer server({LoopbackServer::Script().Send(
                               "HTTP/1.0 200 OK\r\nSet-Cookie: oturum=abc123; path=/\r\nContent-Length: 5\r\n\r\n<a/>\n"),
                           LoopbackServer::Script().Send(ok)});
    ASSERT_TRUE(server.Ok());
    TempDir dir;
    dir.Write("1.xml", kTemplateRequest);
    dir.Write("2.xml", kTemplateRequest);
    dir.Write("2.checks", "xpath \"/a\" exists\n");
    const ToolRun r = RunTool({TESSAVO_POST, "--run", dir.Path(), server.Url()});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // Both scripted connections must finish before their requests are read.
    ASSERT_TRUE(server.WaitFinished(2));
    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].find("Cookie:"), std::string::npos);
    EXPECT_NE(requests[1].find("\r\nCookie: oturum=abc123\r\n"), std::string::npos) << requests[1];
}

// SIGINT in the middle of a run: the exchange ends at once, and the report
// holds what ran, the interrupted request as an error and the request not
// reached as skipped, renamed into place.
TEST(Runner, InterruptedRunStillWritesItsReport) {
    const std::string ok = "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 5\r\n\r\n<a/>\n";
    // The first connection is answered, and the second is held open with no reply, so request 2
    // waits.
    LoopbackServer server({LoopbackServer::Script().Send(ok), LoopbackServer::Script().HoldOpen(15000)});
    ASSERT_TRUE(server.Ok());
    TempDir dir;
    for (const char* name : {"1.xml", "2.xml", "3.xml"}) dir.Write(name, kTemplateRequest);
    int outFd = -1, errFd = -1;
    const pid_t pid = Spawn({TESSAVO_POST, "--run", dir.Path(), "--junit", dir / "r.xml", server.Url()}, {}, "",
                            &outFd, &errFd);
    ASSERT_GT(pid, 0);
    // Waits up to 10 seconds for the second connection, so the signal comes while request 2 is
    // waiting.
    const auto limit = Clock::now() + std::chrono::seconds(10);
    while (server.ConnectionCount() < 2 && Clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(server.ConnectionCount(), 2);
    // A short extra wait gives the tool time to send request 2 before the signal.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto sent = Clock::now();
    kill(pid, SIGINT);
    // Reap must see exit status 130 within 5 seconds.
    EXPECT_EQ(Reap(pid, Clock::now() + std::chrono::seconds(5)), 130);
    // The backend would hold for 15000, so ending in under 3 seconds shows the exchange was cut
    // off at once.
    EXPECT_LT(Clock::now() - sent, std::chrono::seconds(3));
    std::string out;
    char buf[4096];
    // Reads everything the tool printed; the read ends once the exited process's pipe reaches end
    // of file.
    for (ssize_t n; (n = read(outFd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    close(outFd);
    close(errFd);
    // Request 2 fails as interrupted, a line "interrupted" follows, and request 3 counts as
    // skipped.
    EXPECT_NE(out.find("\nFAIL 2: interrupted\ninterrupted\n1 passed, 1 failed, 1 skipped\n"), std::string::npos) << out;

    // Only r.xml joins the requests, and no other file is left beside it.
    EXPECT_EQ(dir.Files(), (std::vector<std::string>{"1.xml", "2.xml", "3.xml", "r.xml"}));
    pugi::xml_document report;
    EXPECT_EQ(JUnitSchemaProblems(dir.Read("r.xml")), "");
    ASSERT_TRUE(report.load_string(dir.Read("r.xml").c_str()));
    const pugi::xml_node suite = report.child("testsuite");
    // Three test cases: one passed, one error for the interruption, and one skipped.
    EXPECT_EQ(suite.attribute("tests").as_int(), 3);
    EXPECT_EQ(suite.attribute("errors").as_int(), 1);
    EXPECT_EQ(suite.attribute("skipped").as_int(), 1);
    const pugi::xml_node second = suite.find_child_by_attribute("testcase", "name", "2");
    EXPECT_STREQ(second.child("error").attribute("message").value(), "interrupted");
    const pugi::xml_node third = suite.find_child_by_attribute("testcase", "name", "3");
    EXPECT_TRUE(third.child("skipped"));
    EXPECT_FALSE(third.child("error"));
}

// A capture that finds nothing fails, naming the capture, in --run (and its
// report) and in --check; the request that needed it is not sent.
TEST(Runner, AnEmptyCaptureFailsNamingIt) {
    DemoService service({});
    ASSERT_GT(service.Port(), 0);
    TempDir dir;
    dir.Write("1-liste.xml", kTemplateRequest);
    // The xpath names an element the reply lacks, so the capture yields an empty string.
    dir.Write("1-liste.checks", "status == 200\ncapture KULLANICI xpath \"string(//Tokne)\"  # a typo\n");
    std::string second = kTemplateRequest;
    // The second request needs the captured value.
    second.replace(second.find("kullaniciadi"), 12, "{{KULLANICI}}");
    dir.Write("2-ad.xml", second);
    const ToolRun r = RunTool({TESSAVO_POST, "--run", dir.Path(), "--junit", dir / "r.xml", service.Url()});
    EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
    const std::string failure =
        "line 2: capture KULLANICI xpath \"string(//Tokne)\" (got \"\", so {{KULLANICI}} would be empty)";
    // The capture fails the first request. The second fails without being sent, since nothing was
    // captured.
    EXPECT_EQ(r.out, "FAIL 1-liste: " + failure + "\nFAIL 2-ad: {{KULLANICI}}: no earlier request of the run captured "
                     "KULLANICI\n0 passed, 2 failed\n");
    pugi::xml_document report;
    EXPECT_EQ(JUnitSchemaProblems(dir.Read("r.xml")), "");
    ASSERT_TRUE(report.load_string(dir.Read("r.xml").c_str()));
    const pugi::xml_node first = report.child("testsuite").find_child_by_attribute("testcase", "name", "1-liste");
    EXPECT_EQ(std::string(first.child("failure").attribute("message").value()), failure);

    // --check on the first request alone fails the same capture with exit 3 and writes the failure
    // to standard error.
    const ToolRun check = RunTool({TESSAVO_POST, "--check", dir / "1-liste.checks", service.Url(), dir / "1-liste.xml"});
    EXPECT_EQ(check.exitCode, 3);
    EXPECT_EQ(check.err, "FAIL " + failure + "\n");
    EXPECT_EQ(service.Stop(), 0);
    // Two POSTs: the run's first request and the --check one. 2-ad never went out.
    EXPECT_EQ(Count(service.Log(), "POST /XML/xml.php"), 2u) << service.Log();
}

// A report that cannot be written at the end is told before anything is
// sent: a folder, a folder that is not there, a path through a file.
TEST(Runner, AReportPathThatCannotBeWrittenStopsTheRunBeforeSending) {
    DemoService service({});
    ASSERT_GT(service.Port(), 0);
    TempDir dir;
    dir.Write("1.xml", kTemplateRequest);
    dir.Write("dosya", "x");
    TempDir out;
    // Each path fails for a different reason: a folder, a folder with a slash, a parent folder
    // that is not there, and a parent that is a file.
    const struct {
        std::string report, error;
    } cases[] = {
        {out.Path(), "Is a directory"},
        {out.Path() + "/", "Is a directory"},
        {out / "yok/r.xml", "No such file or directory"},
        {dir / "dosya/r.xml", "Not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.report);
        const ToolRun r = RunTool({TESSAVO_POST, "--run", dir.Path(), "--junit", c.report, service.Url()});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, "tessavo-post: cannot write " + c.report + ": " + c.error + "\n");
        EXPECT_EQ(r.out, "");
    }
    // Runs only for a user other than root, since root writes despite the permission bits.
    if (geteuid() != 0) {
        // Read and search only, so no report can be created inside.
        chmod(out.Path().c_str(), 0500);
        const ToolRun r = RunTool({TESSAVO_POST, "--run", dir.Path(), "--junit", out / "r.xml", service.Url()});
        // Write access returns right after the run, before any expectation can end the test.
        chmod(out.Path().c_str(), 0700);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, "tessavo-post: cannot write " + out / "r.xml" + ": Permission denied\n");
    }
    EXPECT_EQ(service.Stop(), 0);
    EXPECT_EQ(Count(service.Log(), "POST"), 0u);
    // No report or other file appeared in the output folder.
    EXPECT_TRUE(out.Files().empty());
    EXPECT_EQ(dir.Files(), (std::vector<std::string>{"1.xml", "dosya"}));
    // Beside a file in the working folder it goes as before.
    const ToolRun usage = RunTool({TESSAVO_POST, "--run", dir.Path(), "--junit", "", service.Url()});
    EXPECT_EQ(usage.exitCode, 2);
}

// --max-time bounds each exchange of a run and of --check: a stalled
// service fails that request at once, the others run.
TEST(Runner, MaxTimeBoundsEachExchange) {
    const std::string ok = "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 5\r\n\r\n<a/>\n";
    // Connections in order: 1 answered; 2 silent; 3 a partial body of a promised 100 bytes, then
    // silence; 4 answered; 5 silent, for the --check below.
    LoopbackServer server({LoopbackServer::Script().Send(ok), LoopbackServer::Script().HoldOpen(15000),
                           LoopbackServer::Script().Send("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n<a>").HoldOpen(15000),
                           LoopbackServer::Script().Send(ok), LoopbackServer::Script().HoldOpen(15000)});
    ASSERT_TRUE(server.Ok());
    TempDir dir;
    for (const char* name : {"1.xml", "2.xml", "3.xml", "4.xml"}) dir.Write(name, kTemplateRequest);
    const auto started = Clock::now();
    // 0.5 seconds is the limit for each exchange.
    const ToolRun r = RunTool({TESSAVO_POST, "--run", dir.Path(), "--max-time", "0.5", "--junit", dir / "r.xml", server.Url()});
    const auto took = Clock::now() - started;
    EXPECT_EQ(r.exitCode, 3) << r.err;
    const std::string timedOut = "Operation timed out after 0.5 s (--max-time)";
    // Both the silent reply and the partial reply time out, and request 4 still runs after them.
    EXPECT_NE(r.out.find("\nFAIL 2: " + timedOut + "\nFAIL 3: " + timedOut + "\nok 4 "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - 19), "2 passed, 2 failed\n");
    // Two timeouts of 0.5 s each make the run take over 0.9 s, and it must still end under 5 s.
    EXPECT_GT(took, std::chrono::milliseconds(900));
    EXPECT_LT(took, std::chrono::seconds(5));
    pugi::xml_document report;
    EXPECT_EQ(JUnitSchemaProblems(dir.Read("r.xml")), "");
    ASSERT_TRUE(report.load_string(dir.Read("r.xml").c_str()));
    // A timed-out request counts as an error in the report.
    EXPECT_STREQ(report.child("testsuite").find_child_by_attribute("testcase", "name", "2").child("error").attribute("message").value(),
                 timedOut.c_str());

    dir.Write("t.checks", "status == 200\n");
    const auto checkStarted = Clock::now();
    // The short form -m takes ".25" without a leading zero, and the fifth connection gives no
    // reply.
    const ToolRun check = RunTool({TESSAVO_POST, "--check", dir / "t.checks", "-m", ".25", server.Url(), dir / "1.xml"});
    EXPECT_EQ(check.exitCode, 1);
    // A timeout in --check exits 1, and the message repeats the value as it was written.
    EXPECT_EQ(check.err, "Operation timed out after .25 s (--max-time)\n");
    EXPECT_LT(Clock::now() - checkStarted, std::chrono::seconds(3));

    // Negative, non-numeric, exponent, two-point, empty and lone-point values are each a usage
    // error.
    for (const char* bad : {"-1", "abc", "1e3", "1.2.3", "", "."}) {
        const ToolRun u = RunTool({TESSAVO_POST, "--run", dir.Path(), "--max-time", bad, server.Url()});
        EXPECT_EQ(u.exitCode, 2) << bad;
        EXPECT_NE(u.err.find("--max-time needs a number of seconds"), std::string::npos) << u.err;
    }
}

// What a reply brings is printed with its control bytes escaped: a failing
// body or header check cannot steer the terminal. (A header value is
// trimmed of control bytes at its ends, as the exchange reads it, so the
// escape stands inside it.)
TEST(Runner, ControlBytesOfTheReplyArePrintedEscaped) {
    // The body holds escape sequences, a BEL, the byte 0x9b and a DEL among plain text; the split
    // literal ends the escape before the hex digit "3".
    const std::string body = "<a>\x1b[2J\x1b]0;title\x07 \x9b" "31m \x7f</a>";
    // X-Renk carries an ESC in its middle.
    LoopbackServer server({LoopbackServer::Script().Send("HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\nX-Renk: k\x1b[31mk\r\n"
                                                         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body)});
    ASSERT_TRUE(server.Ok());
    TempDir dir;
    dir.Write("1.xml", kTemplateRequest);
    // Both checks are written to fail, so both received values get printed.
    dir.Write("t.checks", "body == \"x\"\nheader X-Renk == \"y\"\n");
    const ToolRun r = RunTool({TESSAVO_POST, "--check", dir / "t.checks", server.Url(), dir / "1.xml"});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.err,
              "FAIL line 1: body == \"x\" (got \"<a>\\x1b[2J\\x1b]0;title\\x07 \\u009b31m \\x7f</a>\")\n"
              "FAIL line 2: header X-Renk == \"y\" (got \"k\\x1b[31mk\")\n");
}

}  // namespace
