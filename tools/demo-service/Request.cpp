// Reading the request: the HTTP head and body, the form data, the XML
// document in the field "XML".
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/text/AsciiCase.h"
#include "tools/demo-service/DemoService.h"
#include "tools/demo-service/Socket.h"

namespace {

// The header block may grow to 64 KiB before a 431, the declared body may reach 64 MiB before a
// 413, and each wait for more input lasts 10 s before a 408.
constexpr size_t kMaxHeaderBlock = 64 * 1024;
constexpr size_t kMaxRequestBody = 64 * 1024 * 1024;
constexpr int kReadLimitMs = 10000;

// Replaces only the five predefined XML entities; numeric references, other names and a lone '&'
// are copied through unchanged.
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

}  // namespace

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

std::string Trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && IsBlank(s[a])) ++a;
    while (b > a && IsBlank(s[b - 1])) --b;
    return s.substr(a, b - a);
}

// Reads in two phases. The first runs until the blank line after the headers and keeps any body
// bytes that arrived in the same reads. The second runs until Content-Length body bytes are held.
// Only the first Content-Type and the first Content-Length header count. Without Content-Length
// the body is empty, and the final resize drops any bytes beyond the declared length.
int ReadRequest(int fd, Request& req) {
    std::string buf;
    size_t headerEnd = std::string::npos;
    char chunk[65536];
    while (headerEnd == std::string::npos) {
        if (buf.size() > kMaxHeaderBlock) return 431;
        if (!WaitFd(fd, POLLIN, kReadLimitMs)) return 408;
        ssize_t got = recv(fd, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR) continue;
        // A close or error before the header ends means no request (-1), and Serve answers that
        // with nothing.
        if (got <= 0) return -1;
        buf.append(chunk, static_cast<size_t>(got));
        headerEnd = buf.find("\r\n\r\n");
    }
    std::string head = buf.substr(0, headerEnd);
    req.body = buf.substr(headerEnd + 4);
    size_t eol = head.find("\r\n");
    std::string line = head.substr(0, eol);
    size_t sp1 = line.find(' ');
    // The request line needs two spaces, so a line without a version gets 400; whatever follows
    // the second space is ignored.
    size_t sp2 = sp1 == std::string::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp2 == std::string::npos) return 400;
    req.method = line.substr(0, sp1);
    req.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    // path drops the query, so '/XML/xml.php?a=1' still matches in Serve.
    req.path = req.target.substr(0, req.target.find('?'));
    size_t pos = eol == std::string::npos ? head.size() : eol + 2;
    while (pos < head.size()) {
        size_t e = head.find("\r\n", pos);
        if (e == std::string::npos) e = head.size();
        std::string h = head.substr(pos, e - pos);
        pos = e + 2;
        size_t colon = h.find(':');
        if (colon == std::string::npos) continue;
        std::string name = LowerCase(Trim(h.substr(0, colon)));
        std::string value = Trim(h.substr(colon + 1));
        if (name == "content-type" && req.contentType.empty()) req.contentType = value;
        if (name == "content-length" && req.contentLength < 0) {
            char* end = nullptr;
            long long v = std::strtoll(value.c_str(), &end, 10);
            // Rejects an empty, partly numeric or negative value with 400; for example '12abc'
            // stops at 'a' and fails.
            if (end == value.c_str() || *end != '\0' || v < 0) return 400;
            req.contentLength = v;
        }
    }
    long long want = req.contentLength < 0 ? 0 : req.contentLength;
    if (want > static_cast<long long>(kMaxRequestBody)) return 413;
    while (static_cast<long long>(req.body.size()) < want) {
        if (!WaitFd(fd, POLLIN, kReadLimitMs)) return 408;
        ssize_t got = recv(fd, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR) continue;
        // Here a close before the declared length is a bad request (400), unlike a close before
        // any header.
        if (got <= 0) return 400;
        req.body.append(chunk, static_cast<size_t>(got));
    }
    req.body.resize(static_cast<size_t>(want));
    return 0;
}

// Matches the media type without regard to case but takes the boundary from the original string,
// using offsets found in the lowered copy. A later parameter after ';' is cut off and surrounding
// quotes are removed; for example 'multipart/form-data; boundary="ab"; x=1' gives ab.
std::string Boundary(const std::string& contentType) {
    std::string lower = LowerCase(contentType);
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

// Walks the parts in order. Each starts at a '--boundary' line, its headers end at the first blank
// line, and its content runs to the CRLF before the next delimiter. The name comes from name="..."
// on the Content-Disposition line and must match exactly. The first matching part wins; reaching
// the closing '--boundary--', or a part that lacks its CRLFs, gives false.
bool FormField(const std::string& body, const std::string& boundary, const std::string& name,
               std::string& value) {
    if (boundary.empty()) return false;
    const std::string delim = "--" + boundary;
    // The first delimiter may open the body or follow a CRLF after a preamble; at is then moved
    // past that CRLF onto the delimiter.
    size_t at = body.compare(0, delim.size(), delim) == 0 ? 0 : body.find("\r\n" + delim);
    if (at == std::string::npos) return false;
    if (at != 0) at += 2;
    for (;;) {
        at += delim.size();
        if (body.compare(at, 2, "--") == 0) return false;
        size_t eol = body.find("\r\n", at);
        if (eol == std::string::npos) return false;
        size_t headersEnd = body.find("\r\n\r\n", eol);
        if (headersEnd == std::string::npos) return false;
        std::string headers = body.substr(eol + 2, headersEnd + 2 - (eol + 2));
        size_t start = headersEnd + 4;
        size_t end = body.find("\r\n" + delim, start);
        if (end == std::string::npos) return false;
        std::string partName;
        std::string lower = LowerCase(headers);
        size_t cd = lower.find("content-disposition:");
        if (cd != std::string::npos) {
            size_t lineEnd = headers.find("\r\n", cd);
            std::string line = headers.substr(cd, lineEnd - cd);
            size_t nm = LowerCase(line).find("name=\"");
            if (nm != std::string::npos) {
                size_t q = line.find('"', nm + 6);
                if (q != std::string::npos) partName = line.substr(nm + 6, q - nm - 6);
            }
        }
        if (partName == name) {
            value = body.substr(start, end - start);
            return true;
        }
        at = end + 2;
    }
}

// Scans once, keeping the open element names on a stack and collecting text since the last start
// tag. At each end tag the slash-joined path of open elements is compared, and the first value
// found for each wanted path is kept after entity decoding and trimming. Any failure returns at
// once with wellFormed still false, but values found so far are kept.
RequestDoc ReadRequestDoc(const std::string& s) {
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
            text += s.substr(start, i - 3 - start);
        } else if (s.compare(i, 2, "<?") == 0 || s.compare(i, 2, "<!") == 0) {
            // Declarations and processing instructions before the root are skipped; inside or
            // after the root, a '<!' form ends the scan, while '<?...?>' is still skipped.
            if (!stack.empty() || rootDone) {
                if (s[i + 1] == '!') return doc;
            }
            if (!skipTo(s[i + 1] == '?' ? "?>" : ">")) return doc;
        } else if (s.compare(i, 2, "</") == 0) {
            size_t close = s.find('>', i);
            if (close == std::string::npos) return doc;
            std::string name = Trim(s.substr(i + 2, close - i - 2));
            if (stack.empty() || stack.back() != name) return doc;
            std::string p = path();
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
            std::string name = s.substr(i + 1, j - i - 1);
            if (name.empty()) return doc;
            char quote = 0;
            // Looks for the closing '>' outside quoted attribute values; a bare '<' before it
            // makes the tag broken.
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
            // An empty element ('/' before '>') is never pushed, so it has no end tag and yields
            // no value.
            bool selfClosing = s[j - 1] == '/';
            if (stack.empty()) {
                if (rootDone || name != "Tessavo") return doc;
            }
            // Text is reset at every start tag, so a parent's value holds only the text after its
            // last child.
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
