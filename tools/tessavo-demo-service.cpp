// tessavo-demo-service: a stand-in for the Tessavo XML service on loopback.
//
// Answers POST /XML/xml.php with a form-data field "XML". The operation
// "KullaniciListe" gets a user list in ISO-8859-9, gzip-compressed and
// declared "application/x-gzip" unless told otherwise; anything else gets an
// error document. One connection at a time, HTTP/1.0, closed after the reply.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "DemoTls.h"

namespace {

// Set only by OnSignal, which main installs for SIGTERM and SIGINT. The accept loop, WaitFd and
// SendAll poll it, so a signal ends the current exchange and then the service within about 250 ms.
volatile sig_atomic_t gStop = 0;

void OnSignal(int) { gStop = 1; }

// How the reply body is encoded. Gzip, Zlib and Raw are all declared "application/x-gzip" by
// ContentTypeOf; only Plain is sent as text/xml.
enum class Form { Gzip, Zlib, Raw, Plain };

struct Options {
    int port = 8080;
    Form form = Form::Gzip;
    // -1 means the fixed twenty-user list; any other value, from 0 to 2^30 as main allows, is the
    // exact length UserList aims for before compression.
    long long size = -1;  // generated list of about that many bytes
    int delayMs = 0;
    // Both are empty unless --tls was given. When --tls-generate is also given, tlsDir wins in
    // main and these are ignored.
    std::string tlsCert, tlsKey;  // --tls
    std::string tlsDir;           // --tls-generate
};

// Checked before each recv, so a header block can grow past this by up to one 64 KiB chunk before
// ReadRequest gives up with 431.
constexpr size_t kMaxHeaderBlock = 64 * 1024;
constexpr size_t kMaxRequestBody = 64 * 1024 * 1024;
// Each WaitFd call gets this whole limit, so it bounds the silence between two reads, not the time
// the whole request takes.
constexpr int kReadLimitMs = 10000;
// Applied as SO_SNDTIMEO in whole seconds; a send that stalls this long fails with EAGAIN, and
// SendAll gives up.
constexpr int kSendLimitMs = 30000;

// ---- ISO-8859-9 text ---------------------------------------------------

// The source is written in UTF-8; the service speaks ISO-8859-9.
std::string Latin5(const char* utf8) {
    // A byte below 0x80 is copied unchanged. A two-byte UTF-8 sequence is decoded to a code point.
    // Any other byte of 0x80 or more gives code point 0, which becomes '?'. So a three-byte
    // character comes out as three '?', since each of its continuation bytes is handled the same
    // way.
    std::string out;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
    while (*p) {
        unsigned c = *p++;
        if (c >= 0x80) {
            unsigned cp = 0;
            if ((c & 0xE0) == 0xC0 && *p) {
                cp = ((c & 0x1F) << 6) | (*p++ & 0x3F);
            }
            switch (cp) {
                case 0x011E: c = 0xD0; break;  // Ğ
                case 0x011F: c = 0xF0; break;  // ğ
                case 0x0130: c = 0xDD; break;  // İ
                case 0x0131: c = 0xFD; break;  // ı
                case 0x015E: c = 0xDE; break;  // Ş
                case 0x015F: c = 0xFE; break;  // ş
                // Code points 0xA0 to 0xFF keep their value as the output byte; anything else not
                // listed above becomes '?'.
                default: c = (cp >= 0xA0 && cp <= 0xFF) ? cp : '?';
            }
        }
        out += static_cast<char>(c);
    }
    return out;
}

// Lower-case ASCII form of an ISO-8859-9 name, for e-mail addresses.
std::string AsciiFold(const std::string& latin5) {
    // Each listed upper/lower byte pair folds to one ASCII letter, upper-case ASCII is lowered,
    // and a space becomes '.'. Every other byte passes through, so the result is as long as the
    // input.
    std::string out;
    for (unsigned char c : latin5) {
        switch (c) {
            case 0xD0: case 0xF0: c = 'g'; break;
            case 0xDD: case 0xFD: c = 'i'; break;
            case 0xDE: case 0xFE: c = 's'; break;
            case 0xDC: case 0xFC: c = 'u'; break;
            case 0xD6: case 0xF6: c = 'o'; break;
            case 0xC7: case 0xE7: c = 'c'; break;
            default:
                if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
                else if (c == ' ') c = '.';
        }
        out += static_cast<char>(c);
    }
    return out;
}

std::string XmlEscape(const std::string& s) {
    std::string out;
    // Escapes the characters a text node or a double-quoted attribute cannot hold. An apostrophe
    // is left alone, which is enough for the element text ErrorDocument builds.
    for (char c : s) {
        switch (c) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

const char* const kFirstNames[] = {
    "Ayşe", "Mehmet", "Fatma", "Ahmet", "Zeynep", "Mustafa", "Elif", "Hüseyin", "Özlem", "İbrahim",
    "Gülşen", "Çağlar", "Şükrü", "Ümit", "Ömer", "Gökçe", "İsmail", "Çiğdem", "Şule", "Ümran"};
const char* const kLastNames[] = {
    "Yılmaz", "Öztürk", "Şahin", "Çelik", "Doğan", "Güneş", "Kılıç", "Aydın", "Arslan", "Koç",
    "Yıldız", "Erdoğan", "Polat", "Kaya", "Çakır", "Şimşek", "Özdemir", "Aktaş", "Kurt", "Güler"};
const char* const kCities[] = {
    "İSTANBUL", "MUĞLA", "İZMİR", "ÇORUM", "ŞANLIURFA", "ANKARA", "ÖDEMİŞ", "UŞAK", "DÜZCE", "ÇANKIRI",
    "ESKİŞEHİR", "TEKİRDAĞ", "KÜTAHYA", "NİĞDE", "AĞRI", "BİTLİS", "GÜMÜŞHANE", "ÇANAKKALE", "ÜRGÜP", "ERZİNCAN"};
// The length of each of the three tables above; UserRecord indexes all of them modulo this value.
constexpr int kNames = 20;

const char* const kProlog = "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>\n";

// Converts the UTF-8 tables to ISO-8859-9 once per UserList call, so UserRecord only indexes ready
// strings.
struct NameTables {
    std::vector<std::string> first, last, city;
    NameTables() {
        for (int i = 0; i < kNames; ++i) {
            first.push_back(Latin5(kFirstNames[i]));
            last.push_back(Latin5(kLastNames[i]));
            city.push_back(Latin5(kCities[i]));
        }
    }
};

std::string UserRecord(const NameTables& t, long long i) {
    // The last-name index moves on by one for each full round of first names, so pairs repeat only
    // after 400 records. Worked example, i = 21: first[1], last[(21 + 1) % 20] = last[2], city[147
    // % 20] = city[7], KulID 1022, and the mail gets the suffix "21".
    const std::string& first = t.first[i % kNames];
    const std::string& last = t.last[(i + i / kNames) % kNames];
    const std::string& city = t.city[(i * 7) % kNames];
    std::string mail = AsciiFold(first) + "." + AsciiFold(last);
    // The first twenty records get plain addresses. From then on first/last pairs can repeat, so
    // the record number keeps each address apart.
    if (i >= kNames) mail += std::to_string(i);
    mail += "@tessavo.example";
    std::string r;
    r += "    <Kullanici>\n      <KulID>" + std::to_string(1001 + i) + "</KulID>\n";
    r += "      <Ad>" + first + "</Ad>\n      <Soyad>" + last + "</Soyad>\n";
    r += "      <Eposta>" + mail + "</Eposta>\n      <Sehir>" + city + "</Sehir>\n";
    r += "    </Kullanici>\n";
    return r;
}

// The user list: twenty users, or as many as fill sizeHint bytes exactly
// (padded with a comment) when sizeHint is given.
std::string UserList(long long sizeHint) {
    NameTables t;
    const std::string head = std::string(kProlog) +
                             "<Tessavo>\n  <Islem>KullaniciListe</Islem>\n  <Sonuc>Tamam</Sonuc>\n"
                             "  <Kullanicilar>\n";
    const std::string tail = "  </Kullanicilar>\n</Tessavo>\n";
    std::string doc = head;
    // Without a size hint the reply is the fixed twenty-user list.
    if (sizeHint < 0) {
        for (int i = 0; i < kNames; ++i) doc += UserRecord(t, i);
        return doc + tail;
    }
    const size_t target = static_cast<size_t>(sizeHint);
    // Records are added while the record and the closing tail still fit within target, so the
    // document never passes the target before padding.
    doc.reserve(target + 1024);
    for (long long i = 0;; ++i) {
        std::string rec = UserRecord(t, i);
        if (doc.size() + rec.size() + tail.size() > target) break;
        doc += rec;
    }
    // The bytes still missing to reach target exactly. Eight or more are filled with a comment:
    // "<!--" and "-->\n" take eight bytes, and spaces fill the rest. Fewer are filled with
    // newlines. Example: room 5 gives five newlines; room 20 gives "<!--", 12 spaces and "-->\n".
    size_t room = target > doc.size() + tail.size() ? target - doc.size() - tail.size() : 0;
    if (room >= 8) {
        doc += "<!--";
        doc.append(room - 8, ' ');
        doc += "-->\n";
    } else {
        doc.append(room, '\n');
    }
    return doc + tail;
}

// The error reply keeps the same prolog and root element as the user list, so a client parses both
// the same way.
std::string ErrorDocument(const std::string& text) {
    return std::string(kProlog) + "<Tessavo>\n  <Hata>" + XmlEscape(text) + "</Hata>\n</Tessavo>\n";
}

// ---- compression -------------------------------------------------------

std::string Compress(const std::string& data, Form form) {
    if (form == Form::Plain) return data;
    // zlib windowBits: 31 is a 15-bit window with a gzip wrapper, 15 is a zlib wrapper, and
    // negative 15 is raw deflate with no wrapper.
    int bits = form == Form::Gzip ? 31 : form == Form::Zlib ? 15 : -15;
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, bits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        std::fprintf(stderr, "tessavo-demo-service: deflateInit2 failed\n");
        std::exit(1);
    }
    std::string out;
    // deflateBound covers the whole output, so the single Z_FINISH call below must return
    // Z_STREAM_END. Any other result ends the process, since there is no partial reply to fall
    // back on.
    out.resize(deflateBound(&z, static_cast<uLong>(data.size())) + 64);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&z, Z_FINISH);
    if (rc != Z_STREAM_END) {
        std::fprintf(stderr, "tessavo-demo-service: deflate failed (%d)\n", rc);
        std::exit(1);
    }
    // total_out is the compressed length; the slack from deflateBound is cut off here.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

const char* ContentTypeOf(Form form) {
    return form == Form::Plain ? "text/xml; charset=ISO-8859-9" : "application/x-gzip";
}

// ---- the request document ----------------------------------------------

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// Strips every byte up to 0x20 (the control bytes as well as space) from both ends, as IsBlank
// defines blanks.
std::string Trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && IsBlank(s[a])) ++a;
    while (b > a && IsBlank(s[b - 1])) --b;
    return s.substr(a, b - a);
}

// Only the five named entities are decoded. Numeric references and any other '&' are copied as
// they stand, so "&#65;" stays "&#65;".
std::string DecodeEntities(const std::string& s) {
    static const struct { const char* name; char c; } kEntities[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    for (size_t i = 0; i < s.size();) {
        bool done = false;
        if (s[i] == '&') {
            for (const auto& e : kEntities) {
                size_t n = std::strlen(e.name);
                if (s.compare(i, n, e.name) == 0) {
                    out += e.c;
                    i += n;
                    done = true;
                    break;
                }
            }
        }
        if (!done) out += s[i++];
    }
    return out;
}

// wellFormed is set only when the scan reaches the end with the root closed. islem and kullanici
// may be filled even when it stays false.
struct RequestDoc {
    bool wellFormed = false;
    std::string islem;      // text of Tessavo/Islem
    std::string kullanici;  // text of Tessavo/Oturum/Kullanici
};

// A small well-formedness check: one root element Tessavo, balanced tags,
// no text outside it. Picks out the operation and the user name on the way.
RequestDoc ReadRequestDoc(const std::string& s) {
    // Any early return leaves wellFormed false; only the final line can set it.
    RequestDoc doc;
    std::vector<std::string> stack;
    bool rootDone = false;
    std::string text;
    size_t i = 0;
    const size_t n = s.size();
    auto path = [&] {
        std::string p;
        for (const auto& e : stack) p += (p.empty() ? "" : "/") + e;
        return p;
    };
    auto skipTo = [&](const char* end) {
        size_t at = s.find(end, i);
        if (at == std::string::npos) return false;
        i = at + std::strlen(end);
        return true;
    };
    while (i < n) {
        // Text between tags goes into text for the open element. Outside the root, only blanks are
        // allowed, and any other character ends the scan.
        if (s[i] != '<') {
            size_t at = s.find('<', i);
            if (at == std::string::npos) at = n;
            std::string chunk = s.substr(i, at - i);
            if (stack.empty()) {
                if (!Trim(chunk).empty()) return doc;
            } else {
                text += chunk;
            }
            i = at;
            continue;
        }
        if (s.compare(i, 4, "<!--") == 0) {
            if (!skipTo("-->")) return doc;
        } else if (s.compare(i, 9, "<![CDATA[") == 0) {
            size_t start = i + 9;
            if (!skipTo("]]>")) return doc;
            if (stack.empty()) return doc;
            // skipTo has left i just past "]]>", so the CDATA content ends three bytes before i.
            // Example: "<![CDATA[ab]]>" at i = 0 gives start 9 and i 14, so it takes s.substr(9,
            // 2) = "ab".
            text += s.substr(start, i - 3 - start);
        } else if (s.compare(i, 2, "<?") == 0 || s.compare(i, 2, "<!") == 0) {
            // Processing instructions are allowed anywhere. Other "<!" markup, such as a doctype,
            // is allowed only before the root element opens.
            if (!stack.empty() || rootDone) {
                if (s[i + 1] == '!') return doc;
            }
            if (!skipTo(s[i + 1] == '?' ? "?>" : ">")) return doc;
        } else if (s.compare(i, 2, "</") == 0) {
            size_t close = s.find('>', i);
            if (close == std::string::npos) return doc;
            std::string name = Trim(s.substr(i + 2, close - i - 2));
            // A close tag must match the innermost open element; any other name, or a close tag
            // with nothing open, fails the document.
            if (stack.empty() || stack.back() != name) return doc;
            std::string p = path();
            // text holds what came since the last tag (it is cleared at each start tag and each
            // close), so for a leaf element it is that element's content. Only the first match of
            // each path is kept.
            std::string value = Trim(DecodeEntities(text));
            if (p == "Tessavo/Islem" && doc.islem.empty()) doc.islem = value;
            if (p == "Tessavo/Oturum/Kullanici" && doc.kullanici.empty()) doc.kullanici = value;
            text.clear();
            stack.pop_back();
            if (stack.empty()) rootDone = true;
            i = close + 1;
        } else {
            // Start tag: name, attributes (quoted values may hold '>'), '/'?
            size_t j = i + 1;
            while (j < n && !IsBlank(s[j]) && s[j] != '>' && s[j] != '/') ++j;
            // The name runs to the first blank, '>' or '/'. "<>" or "< x>" gives an empty name and
            // fails the document.
            std::string name = s.substr(i + 1, j - i - 1);
            if (name.empty()) return doc;
            char quote = 0;
            // Scans to the closing '>' while skipping quoted attribute values, so a '>' inside
            // quotes does not end the tag. A bare '<' fails the document.
            while (j < n && (quote || s[j] != '>')) {
                if (quote) {
                    if (s[j] == quote) quote = 0;
                } else if (s[j] == '"' || s[j] == '\'') {
                    quote = s[j];
                } else if (s[j] == '<') {
                    return doc;
                }
                ++j;
            }
            if (j >= n) return doc;
            // A tag ending in "/>" is self-closing: it is checked like any start tag but never
            // pushed. A self-closing root alone makes a well-formed document.
            bool selfClosing = s[j - 1] == '/';
            if (stack.empty()) {
                // The only element allowed at the top is a single Tessavo; a second root, or any
                // other name, fails the document.
                if (rootDone || name != "Tessavo") return doc;
            }
            text.clear();
            if (selfClosing) {
                if (stack.empty()) rootDone = true;
            } else {
                stack.push_back(name);
            }
            i = j + 1;
        }
    }
    doc.wellFormed = rootDone && stack.empty();
    return doc;
}

// ---- form data ---------------------------------------------------------

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Only a multipart/form-data type has a boundary. Lower keeps the length, so positions found in
// the lowered copy index the original, and the boundary keeps its case. Example:
// "Multipart/Form-Data; boundary=\"AbC\"; x=1" gives AbC.
std::string Boundary(const std::string& contentType) {
    std::string lower = Lower(contentType);
    if (lower.compare(0, 19, "multipart/form-data") != 0) return {};
    size_t at = lower.find("boundary=");
    if (at == std::string::npos) return {};
    std::string b = contentType.substr(at + 9);
    size_t semi = b.find(';');
    if (semi != std::string::npos) b.resize(semi);
    b = Trim(b);
    if (b.size() >= 2 && b.front() == '"' && b.back() == '"') b = b.substr(1, b.size() - 2);
    return b;
}

// The value of the form field name, or false when there is none.
bool FormField(const std::string& body, const std::string& boundary, const std::string& name,
               std::string& value) {
    if (boundary.empty()) return false;
    const std::string delim = "--" + boundary;
    // The first delimiter is either at the very start of the body or after a CRLF; any preamble
    // before it is skipped.
    size_t at = body.compare(0, delim.size(), delim) == 0 ? 0 : body.find("\r\n" + delim);
    if (at == std::string::npos) return false;
    if (at != 0) at += 2;
    for (;;) {
        at += delim.size();
        // A delimiter followed by "--" is the closing one: no part of that name was found.
        if (body.compare(at, 2, "--") == 0) return false;
        size_t eol = body.find("\r\n", at);
        if (eol == std::string::npos) return false;
        size_t headersEnd = body.find("\r\n\r\n", eol);
        if (headersEnd == std::string::npos) return false;
        // headers keeps the CRLF of its last line, so the search for a line end below always finds
        // one.
        std::string headers = body.substr(eol + 2, headersEnd + 2 - (eol + 2));
        size_t start = headersEnd + 4;
        // A part's content ends at the CRLF before the next delimiter; a body with no further
        // delimiter yields nothing.
        size_t end = body.find("\r\n" + delim, start);
        if (end == std::string::npos) return false;
        std::string partName;
        std::string lower = Lower(headers);
        size_t cd = lower.find("content-disposition:");
        if (cd != std::string::npos) {
            size_t lineEnd = headers.find("\r\n", cd);
            std::string line = headers.substr(cd, lineEnd - cd);
            size_t nm = Lower(line).find("name=\"");
            if (nm != std::string::npos) {
                size_t q = line.find('"', nm + 6);
                if (q != std::string::npos) partName = line.substr(nm + 6, q - nm - 6);
            }
        }
        if (partName == name) {
            value = body.substr(start, end - start);
            return true;
        }
        // Moves back to the start of that next delimiter, which the loop then steps over.
        at = end + 2;
    }
}

// ---- HTTP --------------------------------------------------------------

struct Request {
    std::string method, target, path, contentType;
    std::string body;
    long long contentLength = -1;
};

// Waits for fd; false on time-out, error or a stop request.
bool WaitFd(int fd, short events, int limitMs) {
    // Polls in slices of at most 250 ms so that gStop is seen soon. An EINTR from the signal
    // handler just loops round to that check.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        if (gStop) return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, events, 0};
        int rc = poll(&p, 1, static_cast<int>(left < 250 ? left : 250));
        if (rc > 0) return true;
        if (rc < 0 && errno != EINTR) return false;
    }
}

// Reads one request; returns an HTTP status (0 = fine).
int ReadRequest(int fd, Request& req) {
    // Returns -1 when the peer closes or fails before the header block is complete, so Serve sends
    // nothing. The positive values are the status of the error reply.
    std::string buf;
    size_t headerEnd = std::string::npos;
    char chunk[65536];
    while (headerEnd == std::string::npos) {
        if (buf.size() > kMaxHeaderBlock) return 431;
        if (!WaitFd(fd, POLLIN, kReadLimitMs)) return 408;
        ssize_t got = recv(fd, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return -1;
        buf.append(chunk, static_cast<size_t>(got));
        headerEnd = buf.find("\r\n\r\n");
    }
    std::string head = buf.substr(0, headerEnd);
    // Bytes that came with the header block are the start of the body.
    req.body = buf.substr(headerEnd + 4);
    size_t eol = head.find("\r\n");
    std::string line = head.substr(0, eol);
    size_t sp1 = line.find(' ');
    size_t sp2 = sp1 == std::string::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp2 == std::string::npos) return 400;
    req.method = line.substr(0, sp1);
    req.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    req.path = req.target.substr(0, req.target.find('?'));
    size_t pos = eol == std::string::npos ? head.size() : eol + 2;
    while (pos < head.size()) {
        size_t e = head.find("\r\n", pos);
        if (e == std::string::npos) e = head.size();
        std::string h = head.substr(pos, e - pos);
        pos = e + 2;
        size_t colon = h.find(':');
        if (colon == std::string::npos) continue;
        std::string name = Lower(Trim(h.substr(0, colon)));
        std::string value = Trim(h.substr(colon + 1));
        // The first Content-Type and the first Content-Length win; later copies are ignored.
        if (name == "content-type" && req.contentType.empty()) req.contentType = value;
        if (name == "content-length" && req.contentLength < 0) {
            char* end = nullptr;
            long long v = std::strtoll(value.c_str(), &end, 10);
            if (end == value.c_str() || *end != '\0' || v < 0) return 400;
            req.contentLength = v;
        }
    }
    // Without a Content-Length the body is taken as empty. Otherwise reading goes on until that
    // many bytes have arrived, and extra bytes beyond it are cut off below.
    long long want = req.contentLength < 0 ? 0 : req.contentLength;
    if (want > static_cast<long long>(kMaxRequestBody)) return 413;
    while (static_cast<long long>(req.body.size()) < want) {
        if (!WaitFd(fd, POLLIN, kReadLimitMs)) return 408;
        ssize_t got = recv(fd, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR) continue;
        // A peer that closes before the declared length has arrived gets 400.
        if (got <= 0) return 400;
        req.body.append(chunk, static_cast<size_t>(got));
    }
    req.body.resize(static_cast<size_t>(want));
    return 0;
}

bool SendAll(int fd, const char* data, size_t size, int delayMs) {
    // With a delay the reply goes out in 512-byte blocks, with a sleep before each block including
    // the first. Without one, the whole buffer is a single block.
    const size_t block = delayMs > 0 ? 512 : size;
    while (size > 0) {
        if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        size_t part = size < block ? size : block;
        while (part > 0) {
            if (gStop) return false;
            // MSG_NOSIGNAL keeps a peer that has gone away from raising SIGPIPE; the send fails
            // with an error instead, though main also ignores SIGPIPE.
            ssize_t sent = send(fd, data, part, MSG_NOSIGNAL);
            if (sent < 0) {
                if (errno == EINTR && !gStop) continue;
                return false;  // also EAGAIN: the send time limit passed
            }
            data += sent;
            part -= static_cast<size_t>(sent);
            size -= static_cast<size_t>(sent);
        }
    }
    return true;
}

const char* StatusText(int status) {
    switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 413: return "Payload Too Large";
        case 431: return "Request Header Fields Too Large";
        // Covers only the statuses Serve produces; any other number reads "Error".
        default: return "Error";
    }
}

// Printable form of a request value for the log.
std::string ForLog(const std::string& s) {
    // Keeps a log line to one line and a bounded width. Only the first 64 bytes are shown, with
    // control bytes, space and DEL as '?' and "..." when cut. An empty value shows as "-".
    if (s.empty()) return "-";
    std::string out;
    for (unsigned char c : s.substr(0, 64)) out += (c < 0x21 || c == 0x7F) ? '?' : static_cast<char>(c);
    if (s.size() > 64) out += "...";
    return out;
}

struct Reply {
    int status = 200;
    std::string contentType;
    // Points either at ownBody or at Service::list_; Serve reads it on every path. Once it points
    // at ownBody, the Reply must not be copied or moved.
    const std::string* body = nullptr;
    std::string ownBody;
};

class Service {
public:
    // The user list is built and compressed once here. Every successful KullaniciListe reply sends
    // the same bytes.
    explicit Service(const Options& o)
        : opt_(o), list_(Compress(UserList(o.size), o.form)) {}

    void Serve(int fd, const std::string& peer) {
        Request req;
        int rc = ReadRequest(fd, req);
        if (rc < 0) return;  // closed before a request
        Reply reply;
        std::string islem, kullanici;
        // The checks run in order: a read failure, then the path, then the method. So a GET to
        // another path gets 404, not 405.
        if (rc > 0) {
            Text(reply, rc);
        } else if (req.path != "/XML/xml.php") {
            Text(reply, 404);
        } else if (req.method != "POST") {
            Text(reply, 405);
        } else {
            Answer(req, reply, islem, kullanici);
        }
        // Content-Length is always exact and the connection is always closed, so the client can
        // read to either end. A 405 names the only method allowed.
        std::string head = "HTTP/1.0 " + std::to_string(reply.status) + " " + StatusText(reply.status) +
                           "\r\nServer: tessavo-demo-service\r\nContent-Type: " + reply.contentType +
                           "\r\nContent-Length: " + std::to_string(reply.body->size()) +
                           (reply.status == 405 ? "\r\nAllow: POST" : "") +
                           "\r\nConnection: close\r\n\r\n";
        // A small reply goes out in one send: header and body apart would
        // meet the peer's delayed acknowledgement.
        bool sent;
        if (reply.body->size() <= 64 * 1024) {
            head += *reply.body;
            sent = SendAll(fd, head.data(), head.size(), opt_.delayMs);
        } else {
            sent = SendAll(fd, head.data(), head.size(), opt_.delayMs) &&
                   SendAll(fd, reply.body->data(), reply.body->size(), opt_.delayMs);
        }
        // The line is written after the send, so it can mark a reply that did not go out.
        Log(peer, req, islem, kullanici, reply, sent);
    }

private:
    static void Text(Reply& reply, int status) {
        reply.status = status;
        reply.contentType = "text/plain";
        reply.ownBody = std::to_string(status) + " " + StatusText(status) + "\n";
        reply.body = &reply.ownBody;
    }

    void Answer(const Request& req, Reply& reply, std::string& islem, std::string& kullanici) {
        // An error document keeps status 200 and the same encoding as the list; only its content
        // tells the client that something failed.
        reply.contentType = ContentTypeOf(opt_.form);
        std::string xml;
        std::string error;
        if (!FormField(req.body, Boundary(req.contentType), "XML", xml)) {
            error = Latin5("İstekte XML alanı yok.");
        } else {
            // Blanks around the field value are dropped before the check, so leading newlines
            // before the prolog do not fail it.
            RequestDoc doc = ReadRequestDoc(Trim(xml));
            islem = doc.islem;
            kullanici = doc.kullanici;
            if (!doc.wellFormed)
                error = Latin5("XML çözümlenemedi.");
            else if (doc.islem.empty())
                error = Latin5("İşlem belirtilmemiş.");
            else if (doc.islem != "KullaniciListe")
                error = Latin5("Bilinmeyen işlem: ") + doc.islem;
        }
        if (error.empty()) {
            reply.body = &list_;
        } else {
            reply.ownBody = Compress(ErrorDocument(error), opt_.form);
            reply.body = &reply.ownBody;
        }
    }

    static void Log(const std::string& peer, const Request& req, const std::string& islem,
                    const std::string& kullanici, const Reply& reply, bool sent) {
        char when[32];
        std::time_t now = std::time(nullptr);
        std::tm tm{};
        gmtime_r(&now, &tm);
        // Time in UTC; the 32-byte buffer holds the 20 characters this format produces.
        std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &tm);
        std::fprintf(stderr, "%s %s %s %s islem=%s kullanici=%s status=%d bytes=%zu%s\n", when,
                     peer.c_str(), ForLog(req.method).c_str(), ForLog(req.target).c_str(),
                     ForLog(islem).c_str(), ForLog(kullanici).c_str(), reply.status,
                     reply.body->size(), sent ? "" : " (not sent)");
    }

    Options opt_;
    std::string list_;
};

// Half-closes, lets the client read to the end, then closes.
void Finish(int fd) {
    // Shutting down only the writing side sends end-of-file but keeps reading. The client's
    // leftover bytes are drained, so closing with unread data does not reset the connection before
    // the client has read the reply. At most 64 reads, each waiting up to 500 ms.
    shutdown(fd, SHUT_WR);
    char sink[4096];
    for (int i = 0; i < 64 && WaitFd(fd, POLLIN, 500); ++i) {
        ssize_t got = recv(fd, sink, sizeof sink, 0);
        if (got <= 0 && !(got < 0 && errno == EINTR)) break;
    }
    close(fd);
}

void Usage(FILE* to) {
    std::fputs(
        "usage: tessavo-demo-service [--port N] [--plain | --zlib | --raw] [--size BYTES] [--delay-ms N]\n"
        "                            [--tls CERT KEY | --tls-generate DIR]\n"
        "\n"
        "A stand-in for the Tessavo XML service on 127.0.0.1. It answers\n"
        "POST /XML/xml.php whose form field \"XML\" asks for the operation\n"
        "KullaniciListe with a user list in ISO-8859-9; other requests get an\n"
        "error document <Tessavo><Hata>...</Hata></Tessavo>.\n"
        "\n"
        "  --port N        port to listen on (default 8080; 0 picks a free one)\n"
        "  (default)       gzip-compressed reply, Content-Type application/x-gzip\n"
        "  --zlib, --raw   zlib-wrapped or raw deflate reply, still application/x-gzip\n"
        "  --plain         uncompressed reply, Content-Type text/xml; charset=ISO-8859-9\n"
        "  --size BYTES    answer with a generated user list of exactly BYTES bytes\n"
        "                  (before compression)\n"
        "  --delay-ms N    send the reply in 512-byte blocks, N ms apart\n"
        "  --tls CERT KEY  serve https with the PEM certificate (chain after it) and key\n"
        "  --tls-generate DIR\n"
        "                  make a CA (DIR/ca.pem) and a certificate for localhost and\n"
        "                  127.0.0.1 signed by it (DIR/server.pem, DIR/server.key),\n"
        "                  and serve https with them; point TESSAVO_CA_FILE at DIR/ca.pem\n"
        "\n"
        "The first line on standard output is \"tessavo-demo-service listening on\n"
        "127.0.0.1:PORT\". One line per request goes to standard error; passwords\n"
        "and request bodies are never logged. SIGINT or SIGTERM ends the service.\n",
        to);
}

// The whole string must be a number within [lo, hi]. Trailing characters, an empty string and an
// out-of-range value (errno set by strtoll) are all refused.
bool ParseNumber(const char* s, long long lo, long long hi, long long& out) {
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(s, &end, 10);
    if (end == s || *end != '\0' || errno != 0 || v < lo || v > hi) return false;
    out = v;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        long long v = 0;
        // Takes the next argument as a number within the bounds, or ends the process with status
        // 2.
        auto value = [&](long long lo, long long hi) {
            if (i + 1 >= argc || !ParseNumber(argv[i + 1], lo, hi, v)) {
                std::fprintf(stderr, "tessavo-demo-service: %s needs a number from %lld to %lld\n",
                             a.c_str(), lo, hi);
                std::exit(2);
            }
            ++i;
            return v;
        };
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 0;
        } else if (a == "--port") {
            opt.port = static_cast<int>(value(0, 65535));
        } else if (a == "--plain") {
            opt.form = Form::Plain;
        } else if (a == "--zlib") {
            opt.form = Form::Zlib;
        } else if (a == "--raw") {
            opt.form = Form::Raw;
        } else if (a == "--gzip") {
            opt.form = Form::Gzip;
        } else if (a == "--size") {
            opt.size = value(0, 1LL << 30);
        } else if (a == "--delay-ms") {
            opt.delayMs = static_cast<int>(value(0, 60000));
        } else if (a == "--tls" && i + 2 < argc) {
            opt.tlsCert = argv[++i];
            opt.tlsKey = argv[++i];
        } else if (a == "--tls-generate" && i + 1 < argc) {
            opt.tlsDir = argv[++i];
        } else {
            std::fprintf(stderr, "tessavo-demo-service: unknown argument %s\n", a.c_str());
            Usage(stderr);
            return 2;
        }
    }

    signal(SIGPIPE, SIG_IGN);
    // The handler only sets gStop; the loops below see it at their next poll.
    struct sigaction sa{};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    TDemoTls tls;
    const bool https = !opt.tlsCert.empty() || !opt.tlsDir.empty();
    std::string tlsError;
    // With a directory, a certificate is generated and used even if --tls was given too; otherwise
    // the files are loaded only when https was asked for.
    if (!opt.tlsDir.empty() ? !tls.Generate(opt.tlsDir, tlsError)
                            : https && !tls.Load(opt.tlsCert, opt.tlsKey, tlsError)) {
        std::fprintf(stderr, "tessavo-demo-service: %s\n", tlsError.c_str());
        return 1;
    }
    if (!opt.tlsDir.empty())
        std::fprintf(stderr, "tessavo-demo-service: https; clients trust %s/ca.pem (TESSAVO_CA_FILE)\n",
                     opt.tlsDir.c_str());

    Service service(opt);  // builds (and compresses) the user list once

    int lfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (lfd < 0) {
        std::perror("tessavo-demo-service: socket");
        return 1;
    }
    int one = 1;
    setsockopt(lfd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(opt.port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(lfd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(lfd, 64) != 0) {
        std::fprintf(stderr, "tessavo-demo-service: cannot listen on 127.0.0.1:%d: %s\n", opt.port,
                     std::strerror(errno));
        return 1;
    }
    socklen_t len = sizeof addr;
    // With --port 0 the system picks the port; it is read back so the first line on standard
    // output names the port actually used. The flush lets a program reading through a pipe see it
    // at once.
    getsockname(lfd, reinterpret_cast<sockaddr*>(&addr), &len);
    std::printf("tessavo-demo-service listening on 127.0.0.1:%d\n", ntohs(addr.sin_port));
    std::fflush(stdout);

    while (!gStop) {
        pollfd p{lfd, POLLIN, 0};
        // A 250 ms wait, so a stop request is seen even when no client connects.
        int rc = poll(&p, 1, 250);
        if (rc <= 0) continue;
        sockaddr_in peer{};
        socklen_t plen = sizeof peer;
        int fd = accept4(lfd, reinterpret_cast<sockaddr*>(&peer), &plen, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Each accepted connection gets no send delay (Nagle off) and a 30-second send limit
        // before it is served.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        timeval sendLimit{kSendLimitMs / 1000, 0};
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
        char ip[INET_ADDRSTRLEN] = "?";
        inet_ntop(AF_INET, &peer.sin_addr, ip, sizeof ip);
        std::string from = std::string(ip) + ":" + std::to_string(ntohs(peer.sin_port));
        if (https) {
            // From here on Serve and Finish work on the descriptor Wrap returns, not on the
            // accepted socket.
            fd = tls.Wrap(fd);  // the plain end of the relay
            if (fd < 0) {
                std::fprintf(stderr, "%s TLS handshake failed\n", from.c_str());
                continue;
            }
            from += " " + tls.Negotiated();
        }
        // Connections are handled one after another; the next accept waits until this reply and
        // Finish are done.
        service.Serve(fd, from);
        Finish(fd);
        tls.Done();
    }
    close(lfd);
    std::fprintf(stderr, "tessavo-demo-service: stopped\n");
    return 0;
}
