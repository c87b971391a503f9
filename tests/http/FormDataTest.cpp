// The form-data body, URL parsing and the request head, without a socket.
#include "platform/http/IdMultipartFormData.h"

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "platform/http/IdException.h"
#include "platform/http/IdHTTP.h"
#include "platform/http/IdURI.h"

namespace {

// Reads in chunks of `step` bytes until Read returns 0, which marks the end. The guard bounds the
// loop so a stream that never reports its end fails the test instead of hanging. `step` must not
// exceed the 4096-byte buffer.
std::string ReadAll(TStream& s, int32_t step) {
    std::string out;
    char buf[4096];
    for (int guard = 0; guard < 1000000; ++guard) {
        int32_t n = s.Read(buf, step);
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

// The boundary is eight dashes followed by month, day, two-digit year, hour, minute and second
// (two digits each) and three-digit milliseconds: 8+12+3 = 23. For 2026-12-06 05:04:03.021 the
// digits read 12 06 26 05 04 03 021.
TEST(FormData, BoundaryIsTheLocalTimeInTwentyThreeCharacters) {
    EXPECT_EQ(TIdMultiPartFormDataStream::MakeBoundary(2026, 12, 6, 5, 4, 3, 21), "--------120626050403021");
    EXPECT_EQ(TIdMultiPartFormDataStream::MakeBoundary(1999, 1, 31, 23, 59, 59, 999), "--------013199235959999");
    // A default-built body takes its boundary from the current time, so only its length and use in
    // the content type are checkable.
    TIdMultiPartFormDataStream body;
    EXPECT_EQ(body.Boundary().size(), 23u);
    EXPECT_EQ(body.RequestContentType(), "multipart/form-data; boundary=" + body.Boundary());
}

// The values cover an empty field, plain XML, NUL and high bytes with a CR LF inside, and a large
// value, which must all pass through unchanged.
TEST(FormData, OneFieldFramedExactlyWithItsBytesAsTheyAre) {
    const std::string values[] = {"", "<Tessavo/>", std::string("a\0b\r\n\x80\xff", 7), std::string(100000, 'v')};
    for (const std::string& value : values) {
        TIdMultiPartFormDataStream body;
        body.AddFormField("XML", value);
        const std::string& b = body.Boundary();
        const std::string expected = "--" + b + "\r\nContent-Disposition: form-data; name=\"XML\"\r\n\r\n" + value +
                                     "\r\n--" + b + "--\r\n";
        // The fixed framing is 104 bytes: 27 for "--", the boundary and CR LF; 46 for the
        // disposition line and blank line; 31 for CR LF, "--", the boundary, "--" and CR LF.
        EXPECT_EQ(body.Size(), static_cast<int64_t>(value.size() + 104));
        // Steps of 1, 7 and 4096 split the reads at different places across part edges;
        // SetPosition(0) rewinds before each pass.
        for (int32_t step : {1, 7, 4096}) {
            body.SetPosition(0);
            EXPECT_TRUE(ReadAll(body, step) == expected) << "step " << step;
        }
        std::string joined;
        // The pieces Segments returns, joined in order, must equal the bytes Read delivers.
        for (const auto& s : body.Segments()) joined.append(s.first, s.second);
        EXPECT_TRUE(joined == expected);
    }
}

TEST(FormData, SeekAndReadFromTheMiddle) {
    TIdMultiPartFormDataStream body;
    body.AddFormField("XML", "0123456789");
    // The body is 114 bytes and seeking 41 back from the end lands on 73. That is the first byte
    // of the value, since 73 is the framing before it and 31 follows it.
    EXPECT_EQ(body.Seek(-29 - 12, soEnd), 104 + 10 - 29 - 12);
    EXPECT_EQ(ReadAll(body, 3), "0123456789\r\n--" + body.Boundary() + "--\r\n");
    // The body is only read, and a Write throws EStreamError.
    EXPECT_THROW(body.Write("x", 1), EStreamError);
}

// Port keeps the text as written ("080") while PortNumber is its value. The Host header drops the
// port only when its text is the scheme's default (80 for http, 443 for https), so "h:080" and
// "h:80" under https keep it. Host has no brackets but the header adds them. The target gains a
// leading "/" when missing and loses any fragment. DirectoryPath cuts after the last "/" before
// the query, so "/a/b?x=/y" gives "/a/".
TEST(URL, AcceptedForms) {
    struct {
        const char* url;
        const char* host;
        const char* port;
        int number;
        const char* target;
        const char* hostHeader;
        const char* dir;
    } cases[] = {
        {"http://tessavo.example/XML/xml.php", "tessavo.example", "80", 80, "/XML/xml.php", "tessavo.example",
         "/XML/"},
        {"http://tessavo.example:80/XML/xml.php", "tessavo.example", "80", 80, "/XML/xml.php", "tessavo.example",
         "/XML/"},
        {"http://h:8080/a/b?x=/y", "h", "8080", 8080, "/a/b?x=/y", "h:8080", "/a/"},
        {"HTTP://h:080/", "h", "080", 80, "/", "h:080", "/"},
        {"http://[::1]:8080/XML/xml.php", "::1", "8080", 8080, "/XML/xml.php", "[::1]:8080", "/XML/"},
        {"http://[::1]/x", "::1", "80", 80, "/x", "[::1]", "/"},
        {"http://10.0.0.1", "10.0.0.1", "80", 80, "/", "10.0.0.1", "/"},
        {"http://h?q=1", "h", "80", 80, "/?q=1", "h", "/"},
        {"http://h/p#frag", "h", "80", 80, "/p", "h", "/"},
        {"https://h/XML/xml.php", "h", "443", 443, "/XML/xml.php", "h", "/XML/"},
        {"HTTPS://h:443/", "h", "443", 443, "/", "h", "/"},
        {"https://h:80/", "h", "80", 80, "/", "h:80", "/"},
        {"http://h:443/", "h", "443", 443, "/", "h:443", "/"},
        {"https://[::1]:8443/x", "::1", "8443", 8443, "/x", "[::1]:8443", "/"},
    };
    for (const auto& c : cases) {
        TIdURI u = TIdURI::Parse(c.url);
        EXPECT_EQ(u.Host, c.host) << c.url;
        EXPECT_EQ(u.Port, c.port) << c.url;
        EXPECT_EQ(u.PortNumber, c.number) << c.url;
        EXPECT_EQ(u.Target, c.target) << c.url;
        EXPECT_EQ(u.HostHeader(), c.hostHeader) << c.url;
        EXPECT_EQ(u.DirectoryPath(), c.dir) << c.url;
    }
}

// Each of these must throw EIdURIException. They cover a single slash, another scheme, no scheme,
// an empty host or port, port 0, a port over 65535, non-digits, user info, an unclosed or bad
// bracket, spaces, and empty text.
TEST(URL, RejectedForms) {
    const char* cases[] = {"https:/h/x",    "ftp://h/x",      "h/x",          "http:///x",     "http://:80/x",
                           "http://h:/x",   "http://h:0/x",   "http://h:65536/x", "http://h:8a/x", "http://u@h/x",
                           "http://[::1/x", "http://[zz]/x",  "http://h x/y",  "http://h/x y",  ""};
    for (const char* url : cases) {
        try {
            TIdURI::Parse(url);
            ADD_FAILURE() << "accepted " << url;
        } catch (const EIdURIException& e) {
            // rfind with start 0 returns 0 only when the message begins with the prefix.
            EXPECT_EQ(e.Message().rfind("Unsupported URL: ", 0), 0u) << e.Message();
        }
    }
}

// Header order is fixed: Connection, Content-Type, Content-Length, Host, Accept, User-Agent, then
// Cookie. The first call sends no Cookie line because its cookie text is empty.
TEST(RequestHead, HeadersInOrderAndPortOnlyWhenNot80) {
    const std::string tail =
        "Accept: text/html, */*\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";
    EXPECT_EQ(TIdHTTP::BuildPostHead(TIdURI::Parse("http://tessavo.example/XML/xml.php"), "multipart/form-data; boundary=B",
                                     104, ""),
              "POST /XML/xml.php HTTP/1.0\r\nConnection: keep-alive\r\nContent-Type: multipart/form-data; boundary=B\r\n"
              "Content-Length: 104\r\nHost: tessavo.example\r\n" + tail + "\r\n");
    EXPECT_EQ(TIdHTTP::BuildPostHead(TIdURI::Parse("http://h:8080/x"), "t", 5, "a=1; b=2"),
              "POST /x HTTP/1.0\r\nConnection: keep-alive\r\nContent-Type: t\r\nContent-Length: 5\r\nHost: h:8080\r\n" +
                  tail + "Cookie: a=1; b=2\r\n\r\n");
}

// POSIX errno values map to the Windows socket codes and their texts. EPIPE shares ECONNABORTED's
// code 10053, and an unmapped errno keeps its own number.
TEST(SocketErrors, CodesAndTexts) {
    struct {
        int posix;
        int code;
        const char* message;
    } cases[] = {
        {ECONNREFUSED, 10061, "Socket Error # 10061\r\nConnection refused."},
        {ETIMEDOUT, 10060, "Socket Error # 10060\r\nConnection timed out."},
        {ECONNRESET, 10054, "Socket Error # 10054\r\nConnection reset by peer."},
        {EHOSTUNREACH, 10065, "Socket Error # 10065\r\nNo route to host."},
        {ENETUNREACH, 10051, "Socket Error # 10051\r\nNetwork is unreachable."},
        {ECONNABORTED, 10053, "Socket Error # 10053\r\nSoftware caused connection abort."},
        {EPIPE, 10053, "Socket Error # 10053\r\nSoftware caused connection abort."},
        {EMFILE, 24, "Socket Error # 24\r\nToo many open files"},  // no Windows code: the system's own
    };
    for (const auto& c : cases) {
        try {
            // RaiseSocketError must always throw; returning normally is reported as a failure.
            RaiseSocketError(c.posix);
            ADD_FAILURE() << "nothing raised for " << c.posix;
        } catch (const EIdSocketError& e) {
            EXPECT_EQ(e.Message(), c.message);
            EXPECT_EQ(e.LastError(), c.code) << c.message;
        }
    }
}

}  // namespace
