/*
 * Builds the catalogue of hostile-server scenarios run against the HTTP client. Each Scenario
 * pairs a play for a LoopbackServer, or a refused or unresolvable address, with the outcome text
 * expected, optional bytes that should have arrived, and a peak-memory bound. MakeScenarios fills
 * the list once, HostileScenarios keeps it in a function-local static, and ScenarioNamed finds one
 * by name. Stage turns a scenario into a running server and a URL, and RequestText pads the
 * request. Helpers build replies, gzip members and a gzip stream of gigabytes of zeros made from
 * repeated copies of one compressed run, and Printable renders bytes for messages.
 */
#include "tests/hostile/Scenarios.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>

#include "platform/http/IdCookieManager.h"
#include "platform/http/IdHTTP.h"
#include "platform/http/IdLimits.h"
#include "tests/hostile/PeakMemory.h"
#include "tests/support/RefusingPort.h"
#include "tests/support/TestHelpers.h"

namespace {

// The bomb's 10 GiB is a multiple of the 32 MiB run in GzipOfZeros, so it covers it exactly, in
// 320 runs.
constexpr uint64_t kGiB = 1024ull * 1024 * 1024;
constexpr uint64_t kBombZeros = 10 * kGiB;
// Deflate gives at most about 1032:1, so 10 GiB of zeros take about 10 MiB.
constexpr size_t kBombBytesAtMost = 12 * kMiB;
// The server's own blocks: SendRepeated builds one of about 1 MiB.
constexpr size_t kServerBlock = 2 * kMiB;

// A status line alone; callers add headers and the blank line.
const std::string kOk = "HTTP/1.0 200 OK\r\n";
const std::string kChunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

// A 10-byte body gives a Content-Length: 10 header, so the client can end the reply without a
// close.
std::string Lengthed(const std::string& type, const std::string& body) {
    return kOk + "Content-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Reads the request, sends `bytes`, closes.
LoopbackServer::Play Answer(std::string bytes) {
    // bytes is captured by value, so the play keeps its own copy after the caller's string is
    // gone. A failed send is ignored because Close follows either way.
    return [bytes](LoopbackPeer& p) {
        p.ReadRequest();
        p.Send(bytes);
        p.Close();
    };
}

// Reads the request, sends `head`, then `unit` over and over up to `total`.
LoopbackServer::Play Endless(std::string head, std::string unit, uint64_t total) {
    // The repeated stream starts only if the head went through, so a client that has already left
    // is not fed it.
    return [head, unit, total](LoopbackPeer& p) {
        p.ReadRequest();
        if (p.Send(head)) p.SendRepeated(unit, total);
        p.Close();
    };
}

// Reads the request, sends `bytes`, and keeps the connection open until the
// client closes it: the reply must end without a close.
LoopbackServer::Play AnswerHeldOpen(std::string bytes) {
    // HoldOpen ends after at most 20 s, which bounds how long a client that waits for the close
    // can be held.
    return [bytes](LoopbackPeer& p) {
        p.ReadRequest();
        if (p.Send(bytes)) p.HoldOpen(20000);
        p.Close();
    };
}

// About `size` bytes of records, exactly that many.
std::string Records(size_t size) {
    // Each record is well under 64 bytes, so the reserve covers the last record's overshoot. The
    // resize then cuts the text to exactly size bytes, possibly in the middle of a record.
    std::string s;
    s.reserve(size + 64);
    // The literal is split after \xFE, so the following e is not read as part of that hex escape.
    for (int i = 0; s.size() < size; ++i) s += "<Kayit no=\"" + std::to_string(i) + "\">Ay\xFE" "e Y\xFDlmaz</Kayit>\n";
    s.resize(size);
    return s;
}

// A gzip member whose header carries a file name, a comment and its CRC.
std::string GzipWithHeader(const std::string& data, const std::string& name, const std::string& comment) {
    z_stream z{};
    // A window-bits value of 31 (15 + 16) selects a gzip wrapper, which deflateSetHeader must
    // configure before the first deflate call. hcrc adds a CRC over the header itself.
    if (deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
    gz_header h{};
    h.name = reinterpret_cast<Bytef*>(const_cast<char*>(name.c_str()));
    h.comment = reinterpret_cast<Bytef*>(const_cast<char*>(comment.c_str()));
    h.hcrc = 1;
    h.os = 3;
    deflateSetHeader(&z, &h);
    // Room for deflateBound plus the name, the comment and 64 spare bytes, so a single Z_FINISH
    // call can write the whole member; otherwise rc is not Z_STREAM_END and the function throws.
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + name.size() + comment.size() + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    // Trimmed to what deflate wrote, and the stream is freed before rc is checked, so a throw
    // leaks nothing.
    out.resize(z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
    return out;
}

// Returns 256 bytes: each value 0 to 255 once, in order.
std::string AllByteValues() {
    std::string s;
    for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
    return s;
}

// Checked only when the client has a cookie manager; without one there is nothing to keep.
void NoCookieKept(TIdHTTP& http) {
    if (http.CookieManager()) {
        EXPECT_TRUE(http.CookieManager()->Cookies().empty());
    }
}

std::vector<Scenario> MakeScenarios() {
    // The limit values are written into the texts, so each must match the client's message
    // character for character.
    const std::string bodyLimit = "Reply body exceeds 268435456 bytes";
    const std::string linesLimit = "Reply header block exceeds 1000 lines";
    std::vector<Scenario> v;
    auto add = [&v](Scenario s) { v.push_back(std::move(s)); };

    // --- status and header lines
    {
        Scenario s;
        s.name = "LongStatusLine";
        // The play never sends a line end, so the status line grows until the client's line limit
        // ends the reply. offered is the most the play will send.
        s.play = Endless("HTTP/1.0 200 ", "A", 64 * kMiB);
        s.expected = "Max line length exceeded.";
        // The server thread shares the process, so its send block counts toward the peak as well.
        s.keep = kHeaderKeep + kServerBlock;
        s.offered = 64 * kMiB;
        add(s);
    }
    {
        Scenario s;
        s.name = "LongHeaderLine";
        s.play = Endless(kOk + "X-Long: ", "a", 64 * kMiB);
        s.expected = "Max line length exceeded.";
        s.keep = kHeaderKeep + kServerBlock;
        s.offered = 64 * kMiB;
        add(s);
    }
    {
        Scenario s;
        s.name = "EndlessShortHeaderLines";
        // Each 22-byte line is short: 1000 lines take only 22000 bytes, so the line count, not the
        // block size, is what trips.
        s.play = Endless(kOk, "X-Filler: 0123456789\r\n", 64 * kMiB);
        s.expected = linesLimit;
        s.keep = kHeaderKeep + kServerBlock;
        s.offered = 64 * kMiB;
        add(s);
    }
    {
        Scenario s;
        s.name = "EndlessKilobyteHeaderLines";
        // Each line is 1012 bytes, so the 262144-byte block limit is reached after about 259
        // lines, long before the line count.
        s.play = Endless(kOk, "X-Filler: " + std::string(1000, 'f') + "\r\n", 64 * kMiB);
        s.expected = "Reply header block exceeds 262144 bytes";
        s.keep = kHeaderKeep + kServerBlock;
        s.offered = 64 * kMiB;
        add(s);
    }
    {
        Scenario s;
        s.name = "EndlessInterimReplies";
        // With an empty head the stream is nothing but complete interim replies, so only the
        // client's interim count can stop it.
        s.play = Endless("", "HTTP/1.1 100 Continue\r\n\r\n", 64 * kMiB);
        s.expected = "More than 100 interim replies";
        s.keep = kHeaderKeep + kServerBlock;
        s.offered = 64 * kMiB;
        add(s);
    }

    // --- chunked bodies
    {
        Scenario s;
        s.name = "LargeEndlessChunkedBody";
        // Each unit is a whole 0x8000-byte chunk with its size line. 1 GiB is offered, far past
        // the body limit.
        s.play = Endless(kChunked, "8000\r\n" + std::string(0x8000, 'c') + "\r\n", kGiB);
        s.expected = bodyLimit;
        s.keep = kHeaderKeep + kBodyKeep + kServerBlock;
        s.offered = kGiB;
        add(s);
    }
    {
        // 2^64 - 1 announced, a few bytes sent, then a close: nothing of the
        // announced size is allocated.
        Scenario s;
        s.name = "ChunkSizeAllOnesThenClose";
        s.play = Answer(kChunked + "ffffffffffffffff\r\nonly a few bytes");
        s.expected = "Connection Closed Gracefully.";
        s.arrived = "only a few bytes";
        s.keep = kHeaderKeep;
        add(s);
    }
    {
        // A size line that does not read as a hexadecimal number counts as
        // 0: the body ends there, without a close.
        Scenario s;
        s.name = "ChunkSizeMinusOne";
        s.play = AnswerHeldOpen(kChunked + "5\r\nhello\r\n-1\r\n\r\n");
        s.succeeds = true;
        s.expected = "hello";
        s.keep = kHeaderKeep;
        add(s);
    }
    {
        Scenario s;
        s.name = "ChunkSizeWithUnderscore";
        // Expecting only hello means the client ends the body at the 1_0 line and never reads the
        // 16-byte chunk that follows.
        s.play = AnswerHeldOpen(kChunked + "5\r\nhello\r\n1_0\r\n\r\n0123456789abcdef\r\n0\r\n\r\n");
        s.succeeds = true;
        s.expected = "hello";
        s.keep = kHeaderKeep;
        add(s);
    }
    {
        Scenario s;
        s.name = "ChunkSizeLineOf20000HexDigits";
        // The line does end in CRLF, so its 20000-character length is what must fail, even though
        // it reads as a hexadecimal number.
        s.play = AnswerHeldOpen(kChunked + "1" + std::string(19999, '0') + "\r\n");
        s.expected = "Max line length exceeded.";
        s.keep = kHeaderKeep;
        add(s);
    }

    // --- Content-Length
    {
        // Nothing is allocated for the announced length up front: the body
        // is what arrives before the close.
        Scenario s;
        s.name = "HugeContentLengthShortBody";
        s.play = Answer(kOk + "Content-Length: 999999999999999999\r\n\r\nshort body");
        s.succeeds = true;
        s.expected = "short body";
        s.keep = kHeaderKeep;
        add(s);
    }
    {
        Scenario s;
        s.name = "NegativeContentLength";
        // Like the non-numeric case below, a length that cannot be used is expected to be ignored,
        // with the body read to the close.
        s.play = Answer(kOk + "Content-Length: -5\r\n\r\nread to the close");
        s.succeeds = true;
        s.expected = "read to the close";
        s.keep = kHeaderKeep;
        add(s);
    }
    {
        Scenario s;
        s.name = "NonNumericContentLength";
        s.play = Answer(kOk + "Content-Length: twelve\r\n\r\nread to the close");
        s.succeeds = true;
        s.expected = "read to the close";
        s.keep = kHeaderKeep;
        add(s);
    }

    // --- pace and transport
    {
        Scenario s;
        s.name = "TrickledReply";
        s.play = [](LoopbackPeer& p) {
            p.ReadRequest();
            const std::string reply = kOk + "\r\nslow!!";  // 25 bytes, one every 200 ms
            // Stops as soon as a send fails or the client leaves during a pause. Otherwise 25
            // pauses of 200 ms make the reply last about 5 s.
            for (char c : reply)
                if (!p.Send(&c, 1) || !p.Pause(200)) break;
            p.Close();
        };
        s.succeeds = true;
        s.expected = "slow!!";
        s.keep = kHeaderKeep;
        add(s);
    }
    {
        Scenario s;
        s.name = "ResetInTheBody";
        s.play = [](LoopbackPeer& p) {
            p.ReadRequest();
            // 40000 of the announced 100000 bytes, then a 200 ms pause so the client can take them
            // before the reset.
            if (p.Send(kOk + "Content-Length: 100000\r\n\r\n" + std::string(40000, 'b'))) p.Pause(200);
            p.Reset();
        };
        s.expected = "Socket Error # 10054\r\nConnection reset by peer.";
        s.arrived = std::string(40000, 'b');
        s.keep = kHeaderKeep;
        add(s);
    }
    {
        // The request is larger than what the sockets buffer, so the close
        // (with unread bytes: a reset) meets the client still sending.
        Scenario s;
        s.name = "CloseWhileTheRequestIsSent";
        s.padding = 16 * kMiB;
        s.play = [](LoopbackPeer& p) {
            // Reads only the first 64 KiB of a request over 16 MiB, so the close leaves unread
            // bytes behind.
            p.ReadAtMost(64 * 1024);
            p.Close();
        };
        s.expected = "Socket Error # 10054\r\nConnection reset by peer.";
        s.keep = kHeaderKeep + 4 * s.padding;  // the test's text, its trimmed copy, the form's
        add(s);
    }
    {
        Scenario s;
        s.name = "RefusedConnection";
        // No server is started; Stage points the URL at the port from RefusingPort.
        s.where = Scenario::Refused;
        s.expected = "Socket Error # 10061\r\nConnection refused.";
        s.keep = kHeaderKeep;
        add(s);
    }
    {
        Scenario s;
        s.name = "UnresolvableName";
        s.where = Scenario::Unresolvable;
        s.expected = "Socket Error # 11001\r\nHost not found.";
        s.keep = kHeaderKeep;
        add(s);
    }

    // --- compressed replies
    {
        Scenario s;
        s.name = "LargeGzipBomb";
        s.play = [](LoopbackPeer& p) {
            p.ReadRequest();
            // The bomb is built on the server thread when the request arrives. Its 10 GiB of zeros
            // compress to about 10 MiB.
            const std::string bomb = GzipOfZeros(kBombZeros);
            if (p.Send(kOk + "Content-Type: application/x-gzip\r\nContent-Length: " + std::to_string(bomb.size()) +
                       "\r\n\r\n"))
                p.Send(bomb);
            p.Close();
        };
        s.expected = "Inflated reply exceeds 268435456 bytes";
        // The inflation bound for at most 12 MiB of compressed input, plus the server's own copy
        // of the bomb.
        s.keep = kHeaderKeep + InflatedKeep(kBombBytesAtMost) + kBombBytesAtMost;
        add(s);
    }
    {
        Scenario s;
        s.name = "ZlibWrongAdler32";
        std::string z = Zlib("<Tessavo><Sonuc>tamam</Sonuc></Tessavo>");
        // Flipping one bit of the final byte corrupts the checksum trailer but leaves the deflate
        // data intact, so the whole text is expected to arrive before the error.
        z.back() = static_cast<char>(z.back() ^ 0x01);
        s.play = Answer(Lengthed("application/x-gzip", z));
        s.expected = "error -3";
        s.arrived = "<Tessavo><Sonuc>tamam</Sonuc></Tessavo>";
        s.keep = kHeaderKeep;
        add(s);
    }
    {
        // The decoder stops at the end of the first member's deflate data
        // (its trailer checked) and leaves what follows unread.
        Scenario s;
        s.name = "GzipMemberFollowedByGarbage";
        const std::string text = "<Tessavo><Sonuc>tamam</Sonuc></Tessavo>";
        s.play = Answer(Lengthed("application/x-gzip", Gzip(text) + "\x1f\x8bgarbage after the member"));
        s.succeeds = true;
        s.expected = text;
        s.keep = kHeaderKeep;
        add(s);
    }

    {
        // Many windows of output, the body in chunks of odd sizes.
        Scenario s;
        s.name = "GzipInOddChunks";
        const std::string text = Records(70 * 1000 + 7);
        const std::string gz = Gzip(text);
        std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/x-gzip\r\nTransfer-Encoding: chunked\r\n\r\n";
        // Chunk sizes run 1, 4, 13, 40, 121, 364, 1093, 3280, 840, 2521 and so on, always from 1
        // to 9001. The last piece may be shorter, so its real size is what is written.
        for (size_t at = 0, n = 1; at < gz.size(); at += n, n = n * 3 % 9001 + 1) {
            const std::string piece = gz.substr(at, n);
            char size[32];
            std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
            reply += size + piece + "\r\n";
        }
        s.play = Answer(reply + "0\r\n\r\n");
        s.succeeds = true;
        s.expected = text;
        s.keep = kHeaderKeep + 4 * kMiB;
        add(s);
    }
    {
        // A gzip header of some 60 KiB (file name and comment, header CRC),
        // within the decoder's first piece of input: the probe must see all
        // of it however the reply arrives.
        Scenario s;
        s.name = "GzipWithLongNameAndComment";
        // 33000 bytes of text behind a header carrying 35000 name bytes and 25000 comment bytes.
        const std::string text = Records(33 * 1000);
        s.play = Answer(Lengthed("application/x-gzip", GzipWithHeader(text, std::string(35000, 'n'),
                                                                      std::string(25000, 'c'))));
        s.succeeds = true;
        s.expected = text;
        s.keep = kHeaderKeep + 4 * kMiB;
        add(s);
    }
    {
        // The body ends in the middle of the deflate data: whole windows
        // come out before the failure.
        Scenario s;
        s.name = "GzipCutShort";
        const std::string text = Records(70 * 1000);
        const std::string gz = Gzip(text);
        // Content-Length announces the whole member, but only its first half is sent before the
        // close.
        s.play = Answer(kOk + "Content-Type: application/x-gzip\r\nContent-Length: " + std::to_string(gz.size()) +
                        "\r\n\r\n" + gz.substr(0, gz.size() / 2));
        s.expected = "error -5";
        s.arrived = text;
        s.keep = kHeaderKeep + 4 * kMiB;
        add(s);
    }
    {
        // The whole text inflates; then the trailer's CRC-32 does not match.
        Scenario s;
        s.name = "GzipWrongCrcAfterManyWindows";
        const std::string text = Records(70 * 1000);
        std::string gz = Gzip(text);
        // In a gzip trailer the CRC-32 takes four bytes and the length the last four. Offset size
        // - 8 is therefore the CRC's first byte, and only the checksum is wrong.
        gz[gz.size() - 8] = static_cast<char>(gz[gz.size() - 8] ^ 0x10);
        s.play = Answer(Lengthed("application/x-gzip", gz));
        s.expected = "error -3";
        s.arrived = text;
        s.keep = kHeaderKeep + 4 * kMiB;
        add(s);
    }

    // --- cookies
    {
        Scenario s;
        s.name = "HundredThousandSetCookies";
        s.play = [](LoopbackPeer& p) {
            p.ReadRequest();
            std::string head = kOk;
            head.reserve(4 * kMiB);
            char line[64];
            // Each 31-byte line repeated 100000 times makes about 3.1 MB, which fits the 4 MiB
            // reserve. The 1000-line limit stops the reply long before, and after then checks that
            // no cookie was kept.
            for (int i = 0; i < 100000; ++i) {
                std::snprintf(line, sizeof line, "Set-Cookie: c%06d=v; Path=/\r\n", i);
                head += line;
            }
            head += "Content-Length: 2\r\n\r\nok";
            p.Send(head);
            p.Close();
        };
        s.expected = linesLimit;
        s.keep = kHeaderKeep + 4 * kMiB;
        s.after = NoCookieKept;
        add(s);
    }
    {
        Scenario s;
        s.name = "MegabyteCookieValue";
        s.play = [](LoopbackPeer& p) {
            p.ReadRequest();
            // The whole 1 MiB value sits on one header line.
            p.Send(kOk + "Set-Cookie: big=" + std::string(kMiB, 'v') + "\r\nContent-Length: 2\r\n\r\nok");
            p.Close();
        };
        s.expected = "Max line length exceeded.";
        s.keep = kHeaderKeep + 2 * kMiB;
        s.after = NoCookieKept;
        add(s);
    }

    // --- size
    {
        Scenario s;
        s.name = "LargeGigabyteBodyWithoutLength";
        // An HTTP/1.0 reply without Content-Length, so its body runs to the close unless the body
        // limit ends it first.
        s.play = Endless(kOk + "Content-Type: text/xml\r\n\r\n", "<Kayit>0123456789</Kayit>\n", kGiB);
        s.expected = bodyLimit;
        s.keep = kHeaderKeep + kBodyKeep + kServerBlock;
        s.offered = kGiB;
        add(s);
    }
    {
        // A failed reply's body is kept for the user within the body limit:
        // it ends at that limit too, and the failure then keeps none of it.
        Scenario s;
        s.name = "LargeGigabyteBodyOfAFailedReply";
        s.play = Endless("HTTP/1.0 500 Internal Server Error\r\n\r\n", "<Hata>0123456789</Hata>\n", kGiB);
        s.expected = bodyLimit;
        s.keep = kHeaderKeep + kBodyKeep + kServerBlock;
        s.offered = kGiB;
        add(s);
    }

    // --- bytes of any value
    {
        Scenario s;
        s.name = "NulAndHighBytesInStatusLine";
        // The explicit length of 20 keeps the NUL and the three bytes after it, which a plain
        // literal would cut at the \0.
        s.play = Answer(std::string("HTTP/1.0 500 Bad\0\x80\xfe\xff", 20) + "\r\nContent-Length: 0\r\n\r\n");
        s.expected = std::string("HTTP/1.0 500 Bad\0\x80\xfe\xff", 20);
        s.keep = kHeaderKeep;
        add(s);
    }
    {
        Scenario s;
        s.name = "NulAndHighBytesInHeadersAndBody";
        // 9 bytes of text, 3 high bytes and two runs of all 256 values make a 524-byte body.
        const std::string body = "Satir 1\r\n\x80\xfe\xff" + AllByteValues() + AllByteValues();
        // The counts 12 and 26 carry the embedded NULs into the header lines.
        s.play = Answer(kOk + std::string("X-Bin: \0\x80\xff\r\n", 12) + std::string("Content-Type: text/xml\0\x80\r\n", 26) +
                        "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        s.succeeds = true;
        s.expected = body;
        s.keep = kHeaderKeep;
        add(s);
    }
    return v;
}

}  // namespace

const std::vector<Scenario>& HostileScenarios() {
    // Built on first use; initialisation of a function-local static runs once, even with
    // concurrent callers.
    static const std::vector<Scenario> all = MakeScenarios();
    return all;
}

const Scenario& ScenarioNamed(const std::string& name) {
    for (const Scenario& s : HostileScenarios())
        if (s.name == name) return s;
    // An unknown name throws rather than returning a default scenario.
    throw std::out_of_range("no scenario " + name);
}

// The padding goes just after the first '>'. If there is none, npos + 1 wraps to 0 and the padding
// goes in front.
std::string RequestText(const Scenario& s) {
    if (s.padding == 0) return s.request;
    const size_t at = s.request.find('>') + 1;
    return s.request.substr(0, at) + std::string(s.padding, 'x') + s.request.substr(at);
}

// Only Served starts a server. The other cases get just a URL; a .invalid host name never
// resolves.
Staged Stage(const Scenario& s) {
    Staged p;
    switch (s.where) {
    case Scenario::Served:
        p.server = std::make_unique<LoopbackServer>(s.play);
        p.url = p.server->Url();
        break;
    case Scenario::Refused:
        p.url = LoopbackUrl(RefusingPort());
        break;
    case Scenario::Unresolvable:
        p.url = "http://hostile-service.invalid/XML/xml.php";
        break;
    }
    return p;
}

namespace {

// Appends v least significant byte first, the order of the gzip trailer.
void PutLE32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

std::string GzipOfZeros(uint64_t zeros) {
    // One run: 32 MiB of zeros ended by a full flush, so it ends on a byte
    // boundary and refers to nothing before it; copies of it decode in turn.
    constexpr size_t kRun = 32 * kMiB;
    const std::string block(kMiB, '\0');
    z_stream z{};
    // Raw deflate (negative window bits) writes no wrapper, so the header and trailer are added by
    // hand below.
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
    std::string run;
    std::vector<unsigned char> out(256 * 1024);
    // Repeats while deflate fills the whole buffer, which means it may have more to emit for this
    // flush.
    auto pump = [&](int flush) {
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, flush);
            run.append(reinterpret_cast<char*>(out.data()), out.size() - z.avail_out);
        } while (z.avail_out == 0);
    };
    for (size_t done = 0; done < kRun; done += block.size()) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.data()));
        z.avail_in = static_cast<uInt>(block.size());
        pump(Z_NO_FLUSH);
    }
    // The full flush ends the run on a byte boundary. The Z_FINISH output after it is split off
    // into last and written once, after every copy.
    pump(Z_FULL_FLUSH);
    const size_t runBytes = run.size();
    pump(Z_FINISH);  // the final, empty block
    const std::string last = run.substr(runBytes);
    run.resize(runBytes);
    deflateEnd(&z);

    // Zeros beyond a whole number of runs are dropped. For 10 GiB this gives exactly 320 runs.
    const uint64_t runs = zeros / kRun;
    // A fixed 10-byte member header, followed by the copies.
    std::string gz("\x1f\x8b\x08\0\0\0\0\0\x02\x03", 10);
    gz.reserve(gz.size() + runs * run.size() + last.size() + 8);
    // The CRC of one run is computed once from its 32 one-MiB blocks. crc32_combine then appends
    // it per run without rehashing any data.
    uLong crcOfRun = crc32(0L, Z_NULL, 0);
    for (size_t done = 0; done < kRun; done += block.size())
        crcOfRun = crc32(crcOfRun, reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(block.size()));
    uLong crc = crc32(0L, Z_NULL, 0);
    for (uint64_t i = 0; i < runs; ++i) {
        gz += run;
        crc = crc32_combine(crc, crcOfRun, static_cast<z_off_t>(kRun));
    }
    gz += last;
    PutLE32(gz, static_cast<uint32_t>(crc));
    // The trailer's length field keeps the size modulo 2^32, so 10 GiB is written as 2147483648.
    PutLE32(gz, static_cast<uint32_t>(runs * kRun));
    return gz;
}

// Printable ASCII is kept and every other byte becomes \xNN, so "a" followed by a NUL prints as
// a\x00. Only the first limit bytes are shown, followed by the total size when the string was
// longer.
std::string Printable(const std::string& s, size_t limit) {
    std::string out;
    for (unsigned char c : s.substr(0, limit)) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    if (s.size() > limit) out += "... (" + std::to_string(s.size()) + " bytes)";
    return out;
}
