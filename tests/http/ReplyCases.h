/*
 * Holds the table of canned replies shared by the reply reader's tests and the client's connection
 * tests. Each ReplyCase pairs the raw bytes a service sends and how the connection ends after them
 * with the expected outcome: the body on success, the failure message otherwise, and optionally
 * the content type. Repeat builds padded header blocks, Scrambled gives text that is then gzipped,
 * and LowLimits supplies the tight limits that the lowLimits cases are played with. ReplyCases
 * builds the table once into a function-local static and hands out a reference, so every caller
 * sees the same vector.
 */
#pragma once
// The reply table: what a service answers and what the client makes of it.
// The reader's own tests play the cases that end in a plain close; the
// client's tests play every case over a loopback connection.

#include <cstdio>
#include <string>
#include <vector>

#include "platform/http/IdLimits.h"
#include "tests/support/TestHelpers.h"

struct ReplyCase {
    // Only Close cases can be replayed without a connection; Reset and HoldOpen cases need the
    // loopback server, as NotFoundKeptOpen, which expects a read timeout, shows.
    enum End { Close, Reset, HoldOpen };
    // The name also serves as the gtest parameter name, so it must be unique and made of letters
    // and digits.
    const char* name;
    std::string reply;
    End end;
    bool ok;                  // success: `result` is the body; else the failure's message
    std::string result;
    // An empty string still asserts that there is no content type, as in Plain and
    // ContentTypeNameWithBlank; only nullptr skips the check.
    const char* contentType;  // checked when not null
    bool lowLimits;           // played with LowLimits()
};

// The small limits let short payloads trip each check, and the table's messages quote these
// numbers. HeaderBlockTooLarge sends a 17-byte status line and six 209-byte pad lines, 1271 bytes
// in six lines, so the byte limit trips before the line limit. InterimBlocksCountIn sends three
// 344-byte interim blocks, 1032 bytes, which trip the limit only when counted together, while
// three interim replies sit exactly at the count limit.
inline TIdLimits LowLimits() {
    TIdLimits l;
    l.MaxHeaderBlockBytes = 1024;
    l.MaxHeaderLines = 8;
    l.MaxInterimReplies = 3;
    l.MaxReplyBody = 64;
    return l;
}

// Returns n copies of s back to back; an n of 0 or less gives an empty string.
inline std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Text that deflate cannot shrink much: about as long compressed.
inline std::string Scrambled(size_t n) {
    // Each step advances a fixed 32-bit linear congruential formula from a fixed seed, wrapping as
    // unsigned arithmetic does, and maps (v >> 16) % 26 to a lowercase letter, so the text, and
    // with it kGz, is the same on every run.
    std::string s;
    unsigned v = 12345;
    for (size_t i = 0; i < n; ++i) {
        v = v * 1103515245u + 12345u;
        s += static_cast<char>('a' + (v >> 16) % 26);
    }
    return s;
}

// Built on the first call from function-local statics and shared by reference afterwards; cases
// concatenates k26, kGz, kGzHead, hex and kLong at that moment, so they must be declared above it.
inline const std::vector<ReplyCase>& ReplyCases() {
    static const std::string k26 = "abcdefghijklmnopqrstuvwxyz";
    // Far over the 64-byte low body limit, so GzipBodyTooLarge fails on size;
    // GzipChunkedClosedInside sends only half of it, cutting the declared chunk short.
    static const std::string kGz = Gzip(Scrambled(3000));  // some 1.9 KB
    static const std::string kGzHead = "HTTP/1.1 200 OK\r\nContent-Type: application/x-gzip\r\n";
    // Lowercase hex with no prefix, as a chunk-size line wants: hex(26) is "1a"; 20 bytes hold the
    // 16 digits of any 64-bit value plus the terminator.
    static const auto hex = [](size_t n) {
        char b[20];
        std::snprintf(b, sizeof b, "%zx", n);
        return std::string(b);
    };
    // LongestAllowedLine reaches the 16384 bytes exactly and must pass, while OverLongLine adds
    // one 'a' and must fail, so the two pin the limit at its edge.
    static const std::string kLong(16384 - 8 - 1, 'a');  // with "X-Long: " and the CR: 16384 before the LF
    // Chunk sizes are hex: 1a is 26, the length of k26, and text after the size ("5 ext") is
    // skipped, while a non-hex size line such as "zz" ends the body with what came before.
    // Chunking applies only when "chunked" is in lower case, and a Content-Length wins over it, so
    // LengthWinsOverChunked takes exactly the 10 raw bytes "5\r\nabcde\r\n". In
    // ChunkedBodyTooLarge each 0x28 = 40-byte chunk fits the 64-byte limit, but the two together,
    // 80 bytes, do not.
    static const std::vector<ReplyCase> cases = {
        {"Plain", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", ReplyCase::Close, true, "hello", "", false},
        {"BytesBeyondTheLengthIgnored", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokEXTRA", ReplyCase::Close, true,
         "ok", nullptr, false},
        {"BareLfLinesAndPaddedCode", "HTTP/1.0  200  fine\nContent-Length: 2\n\nok", ReplyCase::Close, true, "ok",
         nullptr, false},
        {"Interim100Skipped",
         "HTTP/1.1 100 Continue\r\nX-A: 1\r\n\r\nHTTP/1.1 100 Continue\r\n\r\n"
         "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 2\r\n\r\nok",
         ReplyCase::Close, true, "ok", "text/xml", false},
        {"NoContentIgnoresLength", "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\nhello", ReplyCase::Close, true,
         "", nullptr, false},
        {"ZeroLength", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\nignored", ReplyCase::Close, true, "", nullptr,
         false},
        {"ShortBodyOnClose", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789", ReplyCase::Close, true,
         "0123456789", nullptr, false},
        {"ReadToClose", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nline 1\r\nline 2\r\n", ReplyCase::Close,
         true, "line 1\r\nline 2\r\n", "text/plain", false},
        {"NegativeLengthReadsToClose", "HTTP/1.1 200 OK\r\nContent-Length: -3\r\n\r\nabcdef", ReplyCase::Close, true,
         "abcdef", nullptr, false},
        {"Chunked1aAnd5",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1a\r\n" + k26 + "\r\n5 ext\r\n12345\r\n0\r\n\r\n",
         ReplyCase::Close, true, k26 + "12345", nullptr, false},
        {"ChunkedNonHexSizeEnds",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n3\r\nabc\r\nzz\r\n\r\n", ReplyCase::Close, true,
         "abc", nullptr, false},
        {"ChunkedIsCaseSensitive", "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
         ReplyCase::Close, true, "3\r\nabc\r\n0\r\n\r\n", nullptr, false},
        {"LengthWinsOverChunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 10\r\n\r\n5\r\nabcde\r\n0\r\n\r\n",
         ReplyCase::Close, true, "5\r\nabcde\r\n", nullptr, false},
        {"CloseInsideChunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1a\r\nabc", ReplyCase::Close,
         false, "Connection Closed Gracefully.", nullptr, false},
        {"LocationOn200", "HTTP/1.1 200 OK\r\nLocation: http://elsewhere/\r\nContent-Length: 2\r\n\r\nok",
         ReplyCase::Close, false, "HTTP/1.1 200 OK", nullptr, false},
        {"Redirect302", "HTTP/1.1 302 Found\r\nLocation: /other\r\nContent-Length: 0\r\n\r\n", ReplyCase::Close,
         false, "HTTP/1.1 302 Found", nullptr, false},
        {"NotModified304", "HTTP/1.1 304 Not Modified\r\nContent-Length: 0\r\n\r\n", ReplyCase::Close, false,
         "HTTP/1.1 304 Not Modified", nullptr, false},
        {"Unauthorized401",
         "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\nContent-Length: 4\r\n\r\ndeny",
         ReplyCase::Close, false, "HTTP/1.1 401 Unauthorized", nullptr, false},
        {"ServerError500WithBody",
         "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/html\r\nContent-Length: 5\r\n\r\noops!",
         ReplyCase::Close, false, "HTTP/1.1 500 Internal Server Error", "text/html", false},
        {"Informational101", "HTTP/1.1 101 Switching\r\nContent-Length: 0\r\n\r\n", ReplyCase::Close, false,
         "HTTP/1.1 101 Switching", nullptr, false},
        {"BareDocument", "<Tessavo>\r\n<Hata>yok</Hata>\r\n</Tessavo>\r\n", ReplyCase::Close, false, "<Tessavo>",
         nullptr, false},
        {"NothingAtAll", "", ReplyCase::Close, false, "Connection Closed Gracefully.", nullptr, false},
        {"CloseInsideStatusLine", "HTTP/1.1 200 O", ReplyCase::Close, false, "Connection Closed Gracefully.",
         nullptr, false},
        {"CloseBeforeFirstHeaderLine", "HTTP/1.1 200 OK\r\nServ", ReplyCase::Close, false,
         "Connection Closed Gracefully.", nullptr, false},
        {"CloseInsideHeaderBlock200", "HTTP/1.1 200 OK\r\nServer: x\r\n", ReplyCase::Close, false,
         "Undefined situation", nullptr, false},
        {"CloseInsideHeaderBlock404", "HTTP/1.1 404 Not Found\r\nServer: x\r\n", ReplyCase::Close, false,
         "HTTP/1.1 404 Not Found", nullptr, false},
        {"LongestAllowedLine", "HTTP/1.1 200 OK\r\nX-Long: " + kLong + "\r\nContent-Length: 2\r\n\r\nok",
         ReplyCase::Close, true, "ok", nullptr, false},
        {"OverLongLine", "HTTP/1.1 200 OK\r\nX-Long: " + kLong + "a\r\nContent-Length: 2\r\n\r\nok", ReplyCase::Close,
         false, "Max line length exceeded.", nullptr, false},
        {"OverLongStatusLine", std::string(20000, 'H'), ReplyCase::Close, false, "Max line length exceeded.",
         nullptr, false},
        {"ContentTypeFolded", "HTTP/1.1 200 OK\r\nContent-Type:\r\n application/x-gzip\r\n\r\n", ReplyCase::Close,
         true, "", "application/x-gzip", false},
        {"ContentTypeFoldedTwice", "HTTP/1.1 200 OK\r\nContent-Type: multipart/x;\r\n\tboundary=a \r\n  \r\n\r\n",
         ReplyCase::Close, true, "", "multipart/x; boundary=a", false},
        {"ContentTypePadded", "HTTP/1.1 200 OK\r\nContent-Type: \t application/x-gzip \t\r\n\r\n",
         ReplyCase::Close, true, "", "application/x-gzip", false},
        {"ContentTypeNameInOtherCase", "HTTP/1.1 200 OK\r\ncontent-TYPE: Application/X-Gzip\r\n\r\n",
         ReplyCase::Close, true, "", "Application/X-Gzip", false},
        {"ContentTypeWithParameter", "HTTP/1.1 200 OK\r\nContent-Type: application/x-gzip; q=1\r\n\r\n",
         ReplyCase::Close, true, "", "application/x-gzip; q=1", false},
        {"OnlyContentEncoding", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n\r\n", ReplyCase::Close, true, "", "",
         false},
        {"SecondContentTypeIgnored",
         "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Type: application/x-gzip\r\n\r\n", ReplyCase::Close,
         true, "", "text/xml", false},
        {"ContentTypeNameWithBlank", "HTTP/1.1 200 OK\r\nContent-Type : application/x-gzip\r\n\r\n",
         ReplyCase::Close, true, "", "", false},
        {"HeaderBlockTooLarge", "HTTP/1.1 200 OK\r\n" + Repeat("X-Pad: " + std::string(200, 'p') + "\r\n", 6) + "\r\n",
         ReplyCase::Close, false, "Reply header block exceeds 1024 bytes", nullptr, true},
        {"InterimBlocksCountIn",
         Repeat("HTTP/1.1 100 Continue\r\nX-Pad: " + std::string(310, 'p') + "\r\n\r\n", 3) +
             "HTTP/1.1 200 OK\r\n\r\n",
         ReplyCase::Close, false, "Reply header block exceeds 1024 bytes", nullptr, true},
        {"TooManyHeaderLines", "HTTP/1.1 200 OK\r\n" + Repeat("X: 1\r\n", 9) + "\r\n", ReplyCase::Close, false,
         "Reply header block exceeds 8 lines", nullptr, true},
        {"TooManyInterimReplies", Repeat("HTTP/1.1 100 Continue\r\n\r\n", 4) + "HTTP/1.1 200 OK\r\n\r\n",
         ReplyCase::Close, false, "More than 3 interim replies", nullptr, true},
        {"BodyAtTheLimit", "HTTP/1.1 200 OK\r\nContent-Length: 64\r\n\r\n" + std::string(64, 'b'), ReplyCase::Close,
         true, std::string(64, 'b'), nullptr, true},
        {"LengthBodyTooLarge", "HTTP/1.1 200 OK\r\nContent-Length: 65\r\n\r\n" + std::string(65, 'b'),
         ReplyCase::Close, false, "Reply body exceeds 64 bytes", nullptr, true},
        {"ChunkedBodyTooLarge",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n28\r\n" + std::string(40, 'c') + "\r\n28\r\n" +
             std::string(40, 'c') + "\r\n0\r\n\r\n",
         ReplyCase::Close, false, "Reply body exceeds 64 bytes", nullptr, true},
        {"ReadToCloseBodyTooLarge", "HTTP/1.1 200 OK\r\n\r\n" + std::string(100, 'r'), ReplyCase::Close, false,
         "Reply body exceeds 64 bytes", nullptr, true},
        // A compressed body, the same bytes for the client: what the
        // exchange then makes of them (a close inside a chunk, a body past
        // the limit) must not turn into the decoder's failure.
        {"GzipChunkedClosedInside",
         kGzHead + "Transfer-Encoding: chunked\r\n\r\n" + hex(kGz.size()) + "\r\n" + kGz.substr(0, kGz.size() / 2),
         ReplyCase::Close, false, "Connection Closed Gracefully.", "application/x-gzip", false},
        {"GzipBodyTooLarge", kGzHead + "Content-Length: " + std::to_string(kGz.size()) + "\r\n\r\n" + kGz,
         ReplyCase::Close, false, "Reply body exceeds 64 bytes", "application/x-gzip", true},
        // Only over a connection:
        {"NotFoundKeptOpen", "HTTP/1.1 404 Not Found\r\nServer: x\r\n\r\npartial", ReplyCase::HoldOpen, false,
         "Read Timeout", nullptr, false},
        {"ResetInsideBody", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789", ReplyCase::Reset, false,
         "Socket Error # 10054\r\nConnection reset by peer.", nullptr, false},
    };
    // Among the failures, 101, 302, 304, 401 and 500 each fail with their status line, as does a
    // 200 carrying Location; a reply with no status line fails with its first line, and a close
    // inside the header block gives "Undefined situation" after a 200 but the status line after a
    // 404.
    return cases;
}
