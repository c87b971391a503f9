// tessavo-post against tessavo-demo-service, both as built, on loopback.

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "tests/support/RefusingPort.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TemplateRequest.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/ToolProcess.h"

#include <regex>

namespace {

using namespace toolprocess;

// The template request document from the support header. Tests write it to files as the request
// and also derive variants from it, such as the one with another operation name.
const std::string& kTemplate = kTemplateRequest;

// Google Test builds a new fixture for each test, so every test gets its own temporary file made
// from the template. The file's path is passed as the document argument of tessavo-post.
class Tools : public ::testing::Test {
protected:
    TempFile request_{kTemplate};
};

// Every form of the reply comes out of tessavo-post as the same user list.
TEST_F(Tools, EveryReplyFormGivesTheSameUserList) {
    // Holds the standard output of the first run that produced any output. Every later reply form
    // must match it byte for byte. If a run printed nothing, the next run takes its place as the
    // reference.
    std::string first;
    // An empty form passes no option to the service, and the trace labels that case gzip. The
    // --plain case runs first, so the detailed content checks look at the uncompressed reply.
    for (const char* form : {"--plain", "", "--zlib", "--raw"}) {
        SCOPED_TRACE(*form ? form : "gzip");
        std::vector<std::string> options;
        // Only a non-empty form becomes an option, so the "" case starts the service with no
        // arguments at all.
        if (*form) options.push_back(form);
        DemoService service(options);
        // A port above zero is taken as the sign that the service came up. ASSERT ends the test
        // here instead of running the tool against nothing.
        ASSERT_GT(service.Port(), 0);
        ToolRun r = RunTool({TESSAVO_POST, service.Url(), request_.path});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        if (first.empty()) {
            first = r.out;
            // rfind starting at position 0 can only match at 0, so comparing the result with 0 is
            // a prefix test on the whole output.
            EXPECT_EQ(first.rfind("<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>\n<Tessavo>", 0), 0u);
            // Each literal that ends in a hex escape is split before a following letter that is a
            // hex digit, as in "Ay\xFE" "e". Without the split, C++ would read that letter into
            // the escape.
            for (const char* word : {"<Ad>Ay\xFE" "e</Ad>", "<Soyad>Y\xFDlmaz</Soyad>", "<Sehir>MU\xD0LA</Sehir>",
                                     "<Ad>\xDDsmail</Ad>", "<Ad>\xD6mer</Ad>", "<Ad>\xC7i\xF0" "dem</Ad>",
                                     "<Ad>\xDE\xFCkr\xFC</Ad>", "<Ad>\xDCmit</Ad>", "<Soyad>Ko\xE7</Soyad>",
                                     "<Eposta>ayse.yilmaz@tessavo.example</Eposta>", "</Tessavo>\n"})
                EXPECT_NE(first.find(word), std::string::npos) << word;
        } else {
            // A later form must give exactly the first form's bytes, so tessavo-post has to undo
            // whatever transfer form the service used.
            EXPECT_EQ(r.out, first);
        }
        // The service is stopped before its log is read, so the log covers the whole run. Stop
        // must report 0.
        EXPECT_EQ(service.Stop(), 0);
        const std::string log = service.Log();
        // The log must mention the operation and the field name from the request, and must not
        // contain "tuvek" at any point.
        EXPECT_NE(log.find("KullaniciListe"), std::string::npos) << log;
        EXPECT_NE(log.find("kullaniciadi"), std::string::npos) << log;
        EXPECT_EQ(log.find("tuvek"), std::string::npos) << log;
    }
}

// The document from standard input, the URL from TESSAVO_ENDPOINT.
TEST_F(Tools, ReadsStandardInputAndTheEndpointVariable) {
    DemoService service({"--plain"});
    ASSERT_GT(service.Port(), 0);
    ToolRun viaFile = RunTool({TESSAVO_POST, service.Url(), request_.path});
    // No URL and no file argument here: the document comes through standard input and the address
    // comes from TESSAVO_ENDPOINT. The result must equal the run that used arguments.
    ToolRun viaStdin = RunTool({TESSAVO_POST}, request_.path, {"TESSAVO_ENDPOINT=" + service.Url()});
    EXPECT_EQ(viaStdin.exitCode, 0) << viaStdin.err;
    EXPECT_EQ(viaStdin.out, viaFile.out);
    // Two empty or failed runs would also compare equal, so the size check proves a real list came
    // back.
    EXPECT_GT(viaStdin.out.size(), 1000u);
}

// Requests the service cannot serve still get an HTTP reply that tessavo-post treats as success
// (exit 0). The complaint arrives as a Hata element inside a Tessavo document.
TEST_F(Tools, WrongRequestsGetTheErrorDocument) {
    struct Case {
        std::string document;
        std::string hata;
    };
    // Swaps the 14-character operation name for FirmaListe. std::string::replace throws
    // std::out_of_range if find returns npos, so this relies on the template containing that name.
    std::string other = kTemplate;
    other.replace(other.find("KullaniciListe"), 14, "FirmaListe");
    // The cases are: an unknown operation, an unclosed Islem element, a wrong root element, and an
    // operation name full of entities. The last case shows the name is decoded and escaped again
    // in the reply, with a plain apostrophe coming back as &apos;.
    const std::vector<Case> cases = {
        {other, "<Hata>Bilinmeyen i\xFElem: FirmaListe</Hata>"},
        {"<Tessavo><Islem>KullaniciListe</Tessavo>", "<Hata>XML \xE7\xF6z\xFCmlenemedi.</Hata>"},
        {"<Baska><Islem>KullaniciListe</Islem></Baska>", "<Hata>XML \xE7\xF6z\xFCmlenemedi.</Hata>"},
        {"<Tessavo><Islem>a'b&quot;c&amp;&lt;d&gt;</Islem></Tessavo>",
         "<Hata>Bilinmeyen i\xFElem: a&apos;b&quot;c&amp;&lt;d&gt;</Hata>"},
    };
    // No options, so the service uses its default reply form.
    DemoService service({});
    ASSERT_GT(service.Port(), 0);
    for (const Case& c : cases) {
        TempFile doc(c.document);
        ToolRun r = RunTool({TESSAVO_POST, service.Url(), doc.path});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // The whole standard output is compared: prolog, the Hata line indented by two spaces, and
        // the closing tag with a final newline.
        EXPECT_EQ(r.out, "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>\n<Tessavo>\n  " + c.hata +
                             "\n</Tessavo>\n");
    }
}

// One request written as it stands; the whole reply until the service closes.
std::string RawExchange(int port, const std::string& request) {
    // SOCK_CLOEXEC keeps this socket from being inherited by the tool processes that the tests
    // spawn. "<no socket>" contains no blank line, so the caller's header check fails on it.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return "<no socket>";
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that would
    // end the test binary. A short send counts as failure, and the function then returns an empty
    // reply.
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        // Reads until the peer closes, recv fails, or kRunLimitMs passes. Polling in 100 ms steps
        // lets the loop look at the deadline even when nothing arrives.
        const auto deadline = Clock::now() + std::chrono::milliseconds(kRunLimitMs);
        while (Clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[4096];
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            // A return of 0 is the orderly close that ends a Connection: close reply; a negative
            // return is an error. Either one ends the reply gathered so far.
            if (n <= 0) break;
            reply.append(buf, static_cast<size_t>(n));
        }
    }
    // Reached on every path, including a failed connect or send.
    close(fd);
    return reply;
}

// A bare HTTP/1.0 request with no Host header. Content-Length counts the body's bytes, so a body
// of "abc" gives Content-Length: 3.
std::string Post(const std::string& path, const std::string& contentType, const std::string& body) {
    return "POST " + path + " HTTP/1.0\r\nContent-Type: " + contentType +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A multipart body with a single part. Its boundary XyZ must match the boundary= of the content
// type that goes with it, and it ends with the closing delimiter --XyZ--.
std::string FormBody(const std::string& name, const std::string& value) {
    return "--XyZ\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value +
           "\r\n--XyZ--\r\n";
}

// The service on its own: status, header block and body of what it answers.
TEST_F(Tools, DemoServiceAnswersRequestsAsTheyStand) {
    const std::string form = "multipart/form-data; boundary=XyZ";
    const std::string plain = "text/xml; charset=ISO-8859-9";
    const std::string prolog = "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>\n";
    struct Case {
        const char* what;
        std::string request;
        std::string status;
        std::string contentType;
        std::string body;  // empty: the user list, checked by its size
    };
    // A field named "xml" in lower case gets the same error body as a request that is not form
    // data at all. Wrong paths and methods get plain-text bodies with their status.
    const std::vector<Case> cases = {
        {"the template", Post("/XML/xml.php", form, FormBody("XML", kTemplate)), "HTTP/1.0 200 OK", plain, ""},
        {"no field XML", Post("/XML/xml.php", form, FormBody("xml", kTemplate)), "HTTP/1.0 200 OK", plain,
         prolog + "<Tessavo>\n  <Hata>\xDDstekte XML alan\xFD yok.</Hata>\n</Tessavo>\n"},
        {"not form data", Post("/XML/xml.php", "text/xml", kTemplate), "HTTP/1.0 200 OK", plain,
         prolog + "<Tessavo>\n  <Hata>\xDDstekte XML alan\xFD yok.</Hata>\n</Tessavo>\n"},
        {"no operation", Post("/XML/xml.php", form, FormBody("XML", "<Tessavo/>")), "HTTP/1.0 200 OK", plain,
         prolog + "<Tessavo>\n  <Hata>\xDD\xFElem belirtilmemi\xFE.</Hata>\n</Tessavo>\n"},
        {"other path", Post("/XML/other.php", form, FormBody("XML", kTemplate)),
         "HTTP/1.0 404 Not Found", "text/plain", "404 Not Found\n"},
        {"other method", "GET /XML/xml.php HTTP/1.0\r\n\r\n", "HTTP/1.0 405 Method Not Allowed",
         "text/plain", "405 Method Not Allowed\n"},
    };
    // With --size 5000, the successful case expects a 5000-byte body that starts with the prolog
    // and the Tessavo tag.
    DemoService service({"--plain", "--size", "5000"});
    ASSERT_GT(service.Port(), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string reply = RawExchange(service.Port(), c.request);
        // Splits at the first blank line. The head keeps the CRLF of its last header (headEnd +
        // 2), so every header, including the last, can be found as "\r\nName: value\r\n". The body
        // starts after the four-byte separator.
        const size_t headEnd = reply.find("\r\n\r\n");
        ASSERT_NE(headEnd, std::string::npos) << reply;
        const std::string head = reply.substr(0, headEnd + 2);
        const std::string body = reply.substr(headEnd + 4);
        EXPECT_EQ(head.substr(0, head.find("\r\n")), c.status);
        EXPECT_NE(head.find("\r\nContent-Type: " + c.contentType + "\r\n"), std::string::npos) << head;
        // The announced length must equal the bytes actually read up to the close, so the header
        // and the body agree.
        EXPECT_NE(head.find("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"),
                  std::string::npos) << head;
        EXPECT_NE(head.find("\r\nConnection: close\r\n"), std::string::npos) << head;
        if (c.body.empty()) {
            EXPECT_EQ(body.size(), 5000u);
            EXPECT_EQ(body.rfind(prolog + "<Tessavo>\n", 0), 0u);
        } else {
            EXPECT_EQ(body, c.body);
        }
    }
    // A status failure reaches the caller of tessavo-post as its status line,
    // with the body that came with it.
    ToolRun r = RunTool({TESSAVO_POST, "http://127.0.0.1:" + std::to_string(service.Port()) + "/XML/other.php",
                         request_.path});
    // Against a wrong path, tessavo-post exits 1. It writes the body of the failure to standard
    // output and the status line to standard error.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "404 Not Found\n");
    EXPECT_EQ(r.err, "HTTP/1.0 404 Not Found\n");
}

TEST_F(Tools, UnreachableServiceFailsWithTheSocketError) {
    // A bound port that does not listen refuses connections.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    // Binding to port 0 on loopback lets the kernel pick a free port, and getsockname reads that
    // port back. Because listen is never called, a connection to the port is refused.
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/XML/xml.php";
    ToolRun r = RunTool({TESSAVO_POST, url, request_.path});
    // The socket is closed only after the run, so the port stays bound to it while the tool tries
    // to connect.
    close(fd);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    // The whole message is compared, including the CRLF inside it.
    EXPECT_EQ(r.err, "Socket Error # 10061\r\nConnection refused.\n");
}

// The options against scripted replies: what goes to standard output, to
// standard error and to a file, and the exit code.
TEST_F(Tools, OptionsOfTessavoPost) {
    // An interim 100 Continue reply that comes before the real one.
    const std::string interim = "HTTP/1.1 100 Continue\r\nX-Ara: 1\r\n\r\n";
    // Content-Length 6 is the length of "<ok/>\n". The head itself is 17 + 24 + 19 + 2 = 62 bytes.
    const std::string okHead = "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 6\r\n\r\n";
    // The length 22 is given explicitly so the embedded NUL and the bytes after it are kept. The
    // const char* constructor would stop at the NUL.
    const std::string nul("<Hata>\xE7\xF6k\xFC\xFE \x00 x</Hata>", 22);
    const std::string errHead =
        "HTTP/1.0 500 Internal Server Error\r\nContent-Length: " + std::to_string(nul.size()) + "\r\n\r\n";
    // Matches a time with one decimal, such as "12.3 ms".
    const std::string ms = "[0-9]+\\.[0-9] ms";
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::string reply;  // empty: a refused connection
        int exitCode;
        std::string out;
        std::string errPattern;  // whole standard error, as a regular expression
        bool toFile;
        int holdMs;
        bool reset = false;  // the server resets the connection after the reply
    };
    // In the write-out case, bytes received is okHead.size() + 6 = 62 + 6 = 68. With -i, the
    // interim reply's header block does not appear in the output. The refused case expects nothing
    // on standard output and no file. The timeout and reset cases keep whatever body arrived
    // before the failure on standard output, but -o writes nothing.
    const std::vector<Case> cases = {
        {"failure body to stdout", {}, errHead + nul, 1, nul, "HTTP/1\\.0 500 Internal Server Error\n", false, 0},
        {"include leaves interim replies out", {"-i"}, interim + okHead + "<ok/>\n", 0, okHead + "<ok/>\n", "", false,
         0},
        {"include with a failure", {"--include"}, errHead + nul, 1, errHead + nul,
         "HTTP/1\\.0 500 Internal Server Error\n", false, 0},
        {"write-out", {"-w"}, okHead + "<ok/>\n", 0, "<ok/>\n",
         "HTTP/1\\.0 200 OK \\| " + ms + " \\| " + std::to_string(okHead.size() + 6) +
             " bytes received \\| connect " + ms + ", first byte " + ms + ", body " + ms +
             " \\| http://127\\.0\\.0\\.1:[0-9]+/XML/xml\\.php\n",
         false, 0},
        {"write-out after a failure", {"--write-out"}, errHead + nul, 1, nul,
         "HTTP/1\\.0 500 Internal Server Error\nfailed: HTTP/1\\.0 500 Internal Server Error \\| .*\n", false, 0},
        {"output file", {"-o"}, interim + okHead + "<ok/>\n", 0, "<ok/>\n", "", true, 0},
        {"output file with include", {"-i", "-o"}, okHead + "<ok/>\n", 0, okHead + "<ok/>\n", "", true, 0},
        {"refused writes nothing", {"-w", "-o"}, "", 1, "",
         "Socket Error # 10061\r\nConnection refused\\.\nfailed: Socket Error # 10061 Connection refused\\. \\| .*\n",
         true, 0},
        {"body up to a read timeout", {}, "HTTP/1.0 404 Not Found\r\n\r\nyar\xFDm", 1, "yar\xFDm", "Read Timeout\n",
         false, 4000},
        {"max-size stops the body", {"--max-size", "3"}, okHead + "<ok/>\n", 1, "<ok",
         "Reply body exceeds 3 bytes\n", false, 0},
        {"max-size of the whole body", {"--max-size=6"}, okHead + "<ok/>\n", 0, "<ok/>\n", "", false, 0},
        {"max-size 0 is no limit", {"--max-size", "0"}, okHead + "<ok/>\n", 0, "<ok/>\n", "", false, 0},
        {"reset after part of the body", {}, "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n0123456789", 1,
         "0123456789", "Socket Error # 10054\r\nConnection reset by peer\\.\n", false, 200, true},
        {"a file only on success", {"-o"}, "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n0123456789", 1, "",
         "Socket Error # 10054\r\nConnection reset by peer\\.\n", true, 200, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<LoopbackServer> server;
        std::string url;
        // An empty reply in the table means a URL pointing at a port that refuses connections, and
        // no server is started.
        if (c.reply.empty()) {
            url = "http://127.0.0.1:" + std::to_string(RefusingPort()) + "/XML/xml.php";
        } else {
            LoopbackServer::Script script;
            script.Send(c.reply);
            // Reset cases send the reply, wait holdMs and then reset the connection. Otherwise a
            // positive holdMs keeps the connection open and silent, so the tool has to give up on
            // its own, as in the 4000 ms read timeout case.
            if (c.reset)
                script.Pause(c.holdMs).Reset();
            else if (c.holdMs > 0)
                script.HoldOpen(c.holdMs);
            server = std::make_unique<LoopbackServer>(std::vector<LoopbackServer::Script>{script});
            ASSERT_TRUE(server->Ok());
            url = server->Url();
        }
        TempFile outFile;
        // The file is removed first, so the existence check below shows whether the tool created
        // it. It must exist only when output is expected.
        if (c.toFile) unlink(outFile.path.c_str());
        std::vector<std::string> argv = {TESSAVO_POST};
        for (const std::string& o : c.options) {
            argv.push_back(o);
            // Every "-o" in a case's options is followed here by the output path, so the table
            // lists only the flag.
            if (o == "-o") argv.push_back(outFile.path);
        }
        argv.push_back(url);
        argv.push_back(request_.path);
        ToolRun r = RunTool(argv);
        EXPECT_EQ(r.exitCode, c.exitCode);
        // regex_match must cover all of standard error. An empty pattern therefore demands that
        // standard error be empty.
        EXPECT_TRUE(std::regex_match(r.err, std::regex(c.errPattern))) << r.err;
        if (c.toFile) {
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(access(outFile.path.c_str(), F_OK) == 0, !c.out.empty());
            EXPECT_EQ(outFile.Read(), c.out);
        } else {
            EXPECT_EQ(r.out, c.out);
        }
    }
}

// An inflated reply: the facts name the inflated size and the container.
TEST_F(Tools, WriteOutNamesTheInflatedSizeAndContainer) {
    // Only inflating forms are tried, since the write-out line being checked names the container.
    for (const char* form : {"--gzip", "--zlib", "--raw"}) {
        SCOPED_TRACE(form);
        DemoService service({form});
        ASSERT_GT(service.Port(), 0);
        ToolRun r = RunTool({TESSAVO_POST, "-w", service.Url(), request_.path});
        EXPECT_EQ(r.exitCode, 0);
        // Drops the leading "--", so "--zlib" becomes "zlib", the name expected in parentheses.
        const std::string container = std::string(form).substr(2);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(r.err, m, std::regex("HTTP/1\\.0 200 OK \\| .* bytes received \\| ([0-9]+) bytes "
                                                          "inflated \\(" + container + "\\) \\| .*, inflate [0-9.]+ ms \\| .*\n")))
            << r.err;
        // The inflated byte count in the facts must equal what was written to standard output.
        EXPECT_EQ(m[1].str(), std::to_string(r.out.size()));
    }
}

TEST_F(Tools, OptionValuesThatAreUsageErrors) {
    // Usage errors: a missing value, a negative value, a unit suffix, and a 23-digit number, which
    // is larger than any 64-bit value (at most 20 digits).
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"-o"}, "-o needs a file name"},
        {{"--max-size"}, "--max-size needs a number of bytes"},
        {{"--max-size", "-1"}, "--max-size needs a number of bytes"},
        {{"--max-size=12k"}, "--max-size needs a number of bytes"},
        {{"--max-size", "99999999999999999999999"}, "--max-size needs a number of bytes"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {TESSAVO_POST};
        argv.insert(argv.end(), c.first.begin(), c.first.end());
        ToolRun r = RunTool(argv);
        // Exit code 2 marks a usage error. The last argument in the message identifies the case.
        EXPECT_EQ(r.exitCode, 2) << c.first.back();
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.second), std::string::npos) << r.err;
    }
}

// The names in a folder, "." and ".." left out.
std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list.
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        closedir(d);
    }
    // Sorted, so comparisons with expected lists do not depend on the order readdir returns.
    std::sort(names.begin(), names.end());
    return names;
}

// --max-size writes exactly the bound of a longer reply, whatever its form
// (a length, chunks, up to the close; gzip, zlib, raw deflate; a status
// failure's body), then fails as the window's limits do; a reply within it
// is written whole. With --history too, where the reply is held whole.
TEST_F(Tools, MaxSizeWritesExactlyTheBound) {
    std::string text;
    // Each record gets the number i * 7919 % 100003; for example, i = 2 gives 15838. The text is
    // then cut to exactly 100000 bytes, possibly in the middle of a record.
    for (int i = 0; text.size() < 100000; ++i) text += "<Kayit no=\"" + std::to_string(i * 7919 % 100003) + "\">Ay\xFE" "e</Kayit>\n";
    text.resize(100000);
    std::string large;
    // Not trimmed, so it ends up a little over 1.2 MB, which is more than the 1000000 bound below.
    for (int i = 0; large.size() < 1200000; ++i) large += "<Kayit no=\"" + std::to_string(i * 7919 % 1000003) + "\"/>\n";
    auto lengthed = [](const std::string& type, const std::string& body) {
        return "HTTP/1.0 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\n\r\n" + body;
    };
    // 7000-byte chunks with their sizes in lowercase hex. The 100000-byte text gives 14 chunks of
    // "1b58", one of "7d0" for the last 2000 bytes, and then the zero-size chunk.
    auto chunked = [](const std::string& body) {
        std::string r = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\n\r\n";
        for (size_t at = 0; at < body.size(); at += 7000) {
            const std::string piece = body.substr(at, 7000);
            char size[16];
            std::snprintf(size, sizeof size, "%zx", piece.size());
            r += std::string(size) + "\r\n" + piece + "\r\n";
        }
        return r + "0\r\n\r\n";
    };
    struct Form {
        const char* name;
        std::string reply;
        // The expected body after any inflating, so the 1.2 MB form compares against large instead
        // of text.
        const std::string* text;
        bool inflated;
        bool failure = false;
    };
    // "to the close" has neither a length nor chunks, so its body ends when the server closes. All
    // three compressed forms are labelled application/x-gzip whatever their container.
    const std::vector<Form> forms = {
        {"length", lengthed("text/xml", text), &text, false},
        {"chunked", chunked(text), &text, false},
        {"to the close", "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n" + text, &text, false},
        {"gzip", lengthed("application/x-gzip", Gzip(text)), &text, true},
        {"zlib", lengthed("application/x-gzip", Zlib(text)), &text, true},
        {"raw", lengthed("application/x-gzip", Deflate(text, -15)), &text, true},
        {"gzip of 1.2 MB", lengthed("application/x-gzip", Gzip(large)), &large, true},
        {"a status failure's body",
         "HTTP/1.0 500 Internal Server Error\r\nContent-Length: " + std::to_string(text.size()) + "\r\n\r\n" + text,
         &text, false, true},
    };
    for (const bool history : {false, true}) {
        // One store file per pass, shared by every run in the --history pass.
        TempFile store;
        for (const Form& f : forms) {
            const uint64_t whole = f.text->size();
            // The bounds bracket the body's size: whole - 1 must cut, while whole and whole + 1
            // must not. 1000000 cuts only the 1.2 MB form, and 0 means no limit.
            for (const uint64_t bound : std::vector<uint64_t>{100, 1000, 50000, whole - 1, whole, whole + 1, 1000000, 0}) {
                SCOPED_TRACE(std::string(f.name) + (history ? ", --history" : "") + ", --max-size " + std::to_string(bound));
                LoopbackServer server({LoopbackServer::Script().Send(f.reply)});
                ASSERT_TRUE(server.Ok());
                std::vector<std::string> argv = {TESSAVO_POST, "--max-size", std::to_string(bound)};
                if (history) argv.push_back("--history=" + store.path);
                argv.push_back(server.Url());
                argv.push_back(request_.path);
                const ToolRun r = RunTool(argv);
                // For example, with whole 100000 and bound 50000, exactly 50000 bytes are written
                // and the run exits 1. A bound of 0 or at least whole writes all 100000 bytes.
                const bool cut = bound != 0 && bound < whole;
                const uint64_t written = cut ? bound : whole;
                EXPECT_EQ(r.out.size(), written);
                // Compared with == inside EXPECT_TRUE, so a failure does not print both strings,
                // which can be over a megabyte each.
                EXPECT_TRUE(r.out == f.text->substr(0, written));
                if (cut) {
                    EXPECT_EQ(r.exitCode, 1);
                    // For compressed forms the bound counts inflated bytes, and the message says
                    // so.
                    EXPECT_EQ(r.err, std::string(f.inflated ? "Inflated reply" : "Reply body") + " exceeds " +
                                         std::to_string(bound) + " bytes\n");
                } else {
                    // A body within the bound still fails with exit 1 when the status is a
                    // failure; only its status line goes to standard error.
                    EXPECT_EQ(r.exitCode, f.failure ? 1 : 0) << r.err;
                    EXPECT_EQ(r.err, f.failure ? "HTTP/1.0 500 Internal Server Error\n" : "");
                }
            }
        }
    }
}

// -o - is standard output, as curl has it; no file named "-" is made.
TEST_F(Tools, OutputDashIsStandardOutput) {
    // A fresh, empty folder becomes the tool's working directory, so a file named "-" created
    // there would show up in Entries.
    char dirName[] = "/tmp/tessavo-dash-XXXXXX";
    ASSERT_NE(mkdtemp(dirName), nullptr);
    const std::string okHead = "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 6\r\n\r\n";
    for (const char* option : {"-o", "--output"}) {
        SCOPED_TRACE(option);
        LoopbackServer server({LoopbackServer::Script().Send(okHead + "<ok/>\n")});
        ASSERT_TRUE(server.Ok());
        // The shell receives the folder, the tool, the URL and the document as $0 to $3, so none
        // of them has to be quoted inside the script. exec makes the exit code and the output
        // streams the tool's own.
        const ToolRun r = RunTool({"/bin/sh", "-c", std::string("cd \"$0\" && exec \"$1\" ") + option + " - \"$2\" \"$3\"",
                                   dirName, TESSAVO_POST, server.Url(), request_.path});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, "<ok/>\n");
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(Entries(dirName).empty());
    }
    rmdir(dirName);
}

// --max-time bounds the exchange: a service that stalls before the reply
// or inside it fails within the time, with a message that says why.
TEST_F(Tools, MaxTimeBoundsTheExchange) {
    // Three kinds of stall: no reply at all, a partial body, and a body that trickles one byte
    // every 200 ms. In the trickle, reads keep making progress, so only a limit on the whole
    // exchange stops it within 0.6 s.
    const std::vector<std::pair<const char*, LoopbackServer::Script>> stalls = {
        {"before the reply", LoopbackServer::Script().HoldOpen(15000)},
        {"inside the body", LoopbackServer::Script().Send("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n<a>").HoldOpen(15000)},
        {"trickling", LoopbackServer::Script()
                          .Send("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n<a>")
                          .Pause(200).Send("x").Pause(200).Send("x").Pause(200).Send("x").Pause(200).Send("x")
                          .Pause(200).Send("x").HoldOpen(15000)},
    };
    for (const auto& s : stalls) {
        SCOPED_TRACE(s.first);
        LoopbackServer server({s.second});
        ASSERT_TRUE(server.Ok());
        const auto started = Clock::now();
        const ToolRun r = RunTool({TESSAVO_POST, "--max-time=0.6", server.Url(), request_.path});
        const auto took = Clock::now() - started;
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "Operation timed out after 0.6 s (--max-time)\n");
        // The run must last at least 550 ms, a little under the 0.6 s limit, and must end well
        // before the 15 s the server would wait.
        EXPECT_GE(took, std::chrono::milliseconds(550));
        EXPECT_LT(took, std::chrono::seconds(4));
    }
    // A quick exchange is not touched.
    const std::string okHead = "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 6\r\n\r\n";
    LoopbackServer server({LoopbackServer::Script().Send(okHead + "<ok/>\n")});
    ASSERT_TRUE(server.Ok());
    // -m is the short form, and a limit of 5 seconds leaves a quick exchange untouched.
    const ToolRun r = RunTool({TESSAVO_POST, "-m", "5", server.Url(), request_.path});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "<ok/>\n");
    // A negative value, a word, a comma decimal and a unit suffix are each rejected as usage
    // errors.
    for (const char* bad : {"-1", "x", "1,5", "2s"}) {
        const ToolRun u = RunTool({TESSAVO_POST, "-m", bad, server.Url(), request_.path});
        EXPECT_EQ(u.exitCode, 2) << bad;
        EXPECT_NE(u.err.find("-m needs a number of seconds"), std::string::npos) << u.err;
    }
}

// A message made of reply bytes (a status line, the facts) reaches the
// terminal with its control bytes escaped; the reply itself stays as it came.
TEST_F(Tools, ControlBytesInMessagesArePrintedEscaped) {
    // The status text holds an ESC sequence ending in BEL and the single byte 0x9b. The four-byte
    // body is an ESC sequence too.
    const std::string reply = "HTTP/1.0 500 K\x1b]0;title\x07\x9b" "2J\r\nContent-Length: 4\r\n\r\n\x1b[2J";
    LoopbackServer server({LoopbackServer::Script().Send(reply)});
    ASSERT_TRUE(server.Ok());
    const ToolRun r = RunTool({TESSAVO_POST, "-w", server.Url(), request_.path});
    EXPECT_EQ(r.exitCode, 1);
    // The body goes to standard output exactly as received, escape byte included.
    EXPECT_EQ(r.out, "\x1b[2J");
    const std::string status = "HTTP/1.0 500 K\\x1b]0;title\\x07\\u009b2J";
    EXPECT_EQ(r.err.substr(0, status.size() + 1), status + "\n") << r.err;
    EXPECT_NE(r.err.find("failed: " + status + " | "), std::string::npos) << r.err;
    // No byte of standard error may be a control byte other than newline, and none may be 0x7f.
    for (const char c : r.err) EXPECT_FALSE((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7f) << r.err;
}

// A signal while -o FILE is being written removes the temporary file and
// ends the run by that signal; the file it was to replace stays as it was.
TEST_F(Tools, ASignalDuringTheOutputRemovesTheTemporaryFile) {
    // Each signal gets its own folder holding a file with old contents that must survive.
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        char dirName[] = "/tmp/tessavo-out-XXXXXX";
        ASSERT_NE(mkdtemp(dirName), nullptr);
        const std::string dir = dirName;
        const std::string file = dir + "/reply.xml";
        {
            FILE* f = std::fopen(file.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fputs("old reply", f);
            std::fclose(f);
        }
        // Half the reply, then the server holds still.
        const std::string body(200 * 1024, 'x');
        const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
                                 std::to_string(2 * body.size()) + "\r\n\r\n";
        LoopbackServer server({LoopbackServer::Script().Send(head + body).Pause(15000)});
        int out = -1, err = -1;
        const pid_t pid = Spawn({TESSAVO_POST, "-o", file, server.Url(), request_.path}, {}, "", &out, &err);
        ASSERT_GT(pid, 0);
        bool temp = false;
        // Waits up to 1000 × 5 ms for a second entry in the folder, the temporary file next to
        // reply.xml.
        for (int i = 0; i < 1000 && !temp; ++i) {
            temp = Entries(dir).size() == 2;
            if (!temp) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(temp) << "the temporary file beside the output";
        kill(pid, sig);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        close(out);
        close(err);
        // The process must end by the signal it was sent, not by exiting normally.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        // Only the original file is left, so the temporary file was removed.
        EXPECT_EQ(Entries(dir), std::vector<std::string>{"reply.xml"});
        unlink(file.c_str());
        rmdir(dir.c_str());
    }
}

// -o FILE: a regular file is replaced (keeping its mode) only when the
// exchange succeeds, through a temporary file beside it that a failure
// removes; a device is written in place.
TEST_F(Tools, OutputFileIsReplacedOnlyOnSuccess) {
    char dirName[] = "/tmp/tessavo-out-XXXXXX";
    ASSERT_NE(mkdtemp(dirName), nullptr);
    const std::string dir = dirName;
    const std::string file = dir + "/reply.xml";
    const std::string text = std::string(300 * 1024, 'x') + "</Tessavo>\n";
    std::string gz = Gzip(text);
    std::string badCrc = gz;
    // Flips one bit in the eighth byte from the end. That is the first byte of the gzip trailer,
    // which holds the CRC-32, so the body inflates but fails the check at its end.
    badCrc[badCrc.size() - 8] = static_cast<char>(badCrc[badCrc.size() - 8] ^ 1);
    auto gzipReply = [](const std::string& body) {
        return "HTTP/1.0 200 OK\r\nContent-Type: application/x-gzip\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    // The server exists only for the duration of one run.
    auto run = [&](const std::string& reply, const std::string& out) {
        LoopbackServer server({LoopbackServer::Script().Send(reply)});
        return RunTool({TESSAVO_POST, "-o", out, server.Url(), request_.path});
    };
    // An unreadable or missing path yields an empty string.
    auto contents = [](const std::string& path) {
        std::string s;
        if (FILE* f = std::fopen(path.c_str(), "rb")) {
            char buf[65536];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
            std::fclose(f);
        }
        return s;
    };

    // A failure after most of the text was inflated leaves no file.
    ToolRun r = run(gzipReply(badCrc), file);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "error -3\n");
    // The target did not exist before, and after the failure the folder is still empty: neither
    // the target nor a temporary file was left.
    EXPECT_TRUE(Entries(dir).empty());

    {
        FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("old reply", f);
        std::fclose(f);
        // The old file is given mode 0640 so the replacement can be checked for keeping it.
        chmod(file.c_str(), 0640);
    }
    r = run(gzipReply(badCrc), file);
    EXPECT_EQ(r.exitCode, 1);
    // A failure leaves the old contents in place and no extra files.
    EXPECT_EQ(contents(file), "old reply");
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"reply.xml"});

    r = run(gzipReply(gz), file);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(contents(file) == text);
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"reply.xml"});
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // Only the permission bits are compared, masked with 07777.
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A link to the file: the file is replaced, the link stays.
    const std::string link = dir + "/link.xml";
    // Writing through the link must replace the file it points to. The link itself stays a
    // symbolic link.
    ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
    r = run(gzipReply(Gzip("<linked/>")), link);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(contents(file), "<linked/>");
    struct stat lst;
    ASSERT_EQ(lstat(link.c_str(), &lst), 0);
    EXPECT_TRUE(S_ISLNK(lst.st_mode));
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"link.xml", "reply.xml"}));

    // A device is written in place, so /dev/null is still a character device afterwards.
    r = run(gzipReply(gz), "/dev/null");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    // A folder that cannot take the file: a clear message before any request.
    r = RunTool({TESSAVO_POST, "-o", dir + "/missing/reply.xml", "http://127.0.0.1:9/XML/xml.php", request_.path});
    // The missing folder is reported as an error before the URL is ever used.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "tessavo-post: cannot write " + dir + "/missing/reply.xml: No such file or directory\n");

    unlink(link.c_str());
    unlink(file.c_str());
    rmdir(dir.c_str());
}

// https: the demo service makes its CA and certificate; tessavo-post trusts
// that CA through TESSAVO_CA_FILE or --cacert, fails without it, and with
// -k goes on with a warning.
TEST_F(Tools, HttpsWithTheDemoServicesOwnCertificates) {
    char dirName[] = "/tmp/tessavo-tls-XXXXXX";
    ASSERT_NE(mkdtemp(dirName), nullptr);
    const std::string dir = dirName;
    const std::string ca = dir + "/ca.pem";
    std::string plainList;
    {
        // The list over plain HTTP is the expected output of every successful HTTPS run.
        DemoService plain({"--plain"});
        plainList = RunTool({TESSAVO_POST, plain.Url(), request_.path}).out;
    }
    {
        // With --tls-generate, the service writes ca.pem, server.pem and server.key into the
        // folder. The same files are reused below and then removed.
        DemoService service({"--plain", "--tls-generate", dir});
        ASSERT_GT(service.Port(), 0) << service.Log();
        const std::string port = std::to_string(service.Port());
        const std::string byIp = "https://127.0.0.1:" + port + "/XML/xml.php";
        const std::string byName = "https://localhost:" + port + "/XML/xml.php";
        // The cases cover: trust through the variable by IP address; --cacert with the localhost
        // name; --cacert taking over from a variable that names a file that does not exist; no CA
        // at all; -k, which goes on with a warning; and the key file given as the CA file.
        struct {
            std::vector<std::string> argv;
            std::string caEnv;
            int exitCode;
            std::string err;
        } cases[] = {
            {{TESSAVO_POST, byIp, request_.path}, ca, 0, ""},
            {{TESSAVO_POST, "--cacert", ca, byName, request_.path}, "", 0, ""},
            {{TESSAVO_POST, "--cacert=" + ca, byIp, request_.path}, "/nonexistent", 0, ""},
            {{TESSAVO_POST, byIp, request_.path}, "", 1,
             "TLS: certificate not trusted (unable to get local issuer certificate)\n"},
            {{TESSAVO_POST, "-k", byName, request_.path}, "", 0, "warning: the server's certificate is not verified\n"},
            {{TESSAVO_POST, "--cacert", dir + "/server.key", byIp, request_.path}, "", 1,
             "TLS: cannot read the CA file " + dir + "/server.key (no certificate in it)\n"},
        };
        for (const auto& c : cases) {
            // TESSAVO_CA_FILE is set on every run, to that case's caEnv value.
            ToolRun r = RunTool(c.argv, "", {"TESSAVO_CA_FILE=" + c.caEnv});
            EXPECT_EQ(r.exitCode, c.exitCode) << c.argv[1] << " " << r.err;
            EXPECT_EQ(r.err, c.err) << c.argv[1];
            // A successful run must print exactly the plain list, and a failed one nothing.
            EXPECT_TRUE(r.out == (c.exitCode == 0 ? plainList : "")) << c.argv[1];
        }
        EXPECT_EQ(service.Stop(), 0);
        // The service log must record a TLSv1.3 connection.
        EXPECT_NE(service.Log().find("TLSv1.3/"), std::string::npos) << service.Log();
    }
    {
        // The same certificate and key given by file.
        DemoService service({"--plain", "--tls", dir + "/server.pem", dir + "/server.key"});
        // The service is now started from the certificate and key files written by the generating
        // run.
        ASSERT_GT(service.Port(), 0) << service.Log();
        ToolRun r = RunTool({TESSAVO_POST, "--cacert", ca, "https://127.0.0.1:" + std::to_string(service.Port()) +
                             "/XML/xml.php", request_.path});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(r.out == plainList);
    }
    // The three files written by --tls-generate are removed before the folder.
    for (const char* f : {"ca.pem", "server.pem", "server.key"}) unlink((dir + "/" + f).c_str());
    rmdir(dir.c_str());
}

}  // namespace
