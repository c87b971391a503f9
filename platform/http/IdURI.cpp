/*
 * Parses an http or https URL into host, port and request target, and raises EIdURIException
 * through Unsupported for anything else; the Host header and directory path are then rebuilt from
 * the parts. Parse checks the scheme and every byte, splits the rest at the first '/', '?' or '#'
 * into authority and target, and then splits the authority into host and port.
 */
#include "platform/http/IdURI.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstdint>

#include "platform/http/IdException.h"
#include "platform/text/AsciiCase.h"
#include "platform/text/Decimal.h"

namespace {

[[noreturn]] void Unsupported(const std::string& url, const TFormat& why) {
    throw EIdURIException(TMessage(kUnsupportedUrl, {url, why}));
}

}  // namespace

TIdURI TIdURI::Parse(const std::string& url) {
    const bool secure = TextIsSame(url.substr(0, 8), "https://");
    if (!secure && !TextIsSame(url.substr(0, 7), "http://"))
        Unsupported(url, kUrlNotHttp);
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7F) Unsupported(url, kUrlBlank);
    TIdURI u;
    u.Secure = secure;
    std::string rest = url.substr(secure ? 8 : 7);
    size_t slash = rest.find_first_of("/?#");
    std::string authority = rest.substr(0, slash);
    std::string target = slash == std::string::npos ? std::string() : rest.substr(slash);
    size_t hash = target.find('#');
    if (hash != std::string::npos) target.erase(hash);  // a fragment never goes on the wire
    if (target.empty() || target[0] != '/') target.insert(0, "/");
    u.Target = target;

    if (authority.find('@') != std::string::npos) Unsupported(url, kUrlUserInfo);
    std::string portText;
    bool hasPort = false;
    // Example: "[::1]:8080" gives Host "::1" and port text "8080"; nothing after ']' means the
    // default port.
    if (!authority.empty() && authority[0] == '[') {
        size_t close = authority.find(']');
        if (close == std::string::npos) Unsupported(url, kUrlUnclosedIPv6);
        u.Host = authority.substr(1, close - 1);
        in6_addr a6;
        if (inet_pton(AF_INET6, u.Host.c_str(), &a6) != 1) Unsupported(url, kUrlBadIPv6);
        u.IPv6 = true;
        std::string after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') Unsupported(url, kUrlBadPort);
            hasPort = true;
            portText = after.substr(1);
        }
    } else {
        // Only the first colon splits, so "h:1:2" leaves port text "1:2", which fails the port
        // check.
        size_t colon = authority.find(':');
        u.Host = authority.substr(0, colon);
        if (colon != std::string::npos) {
            hasPort = true;
            portText = authority.substr(colon + 1);
        }
        for (unsigned char c : u.Host)
            if (!(std::isalnum(c) || c == '-' || c == '.' || c == '_' || c >= 0x80))
                Unsupported(url, kUrlBadHost);
    }
    if (u.Host.empty()) Unsupported(url, kUrlNoHost);
    if (hasPort) {
        int64_t n = 0;
        if (!ParseDecimal(portText, n, 5, false) || n < 1 || n > 65535) Unsupported(url, kUrlBadPort);
        u.Port = portText;
        u.PortNumber = static_cast<int>(n);
    } else {
        u.Port = secure ? "443" : "80";
        u.PortNumber = secure ? 443 : 80;
    }
    return u;
}

std::string TIdURI::HostHeader() const {
    std::string h = IPv6 ? "[" + Host + "]" : Host;
    // This compares the port text, so "h:443" over https gives "h" alone.
    if (Port != (Secure ? "443" : "80")) h += ":" + Port;
    return h;
}

std::string TIdURI::DirectoryPath() const {
    // Example: "/a/b?x/y" drops the query to "/a/b" and returns "/a/".
    std::string path = Target.substr(0, Target.find('?'));
    size_t last = path.rfind('/');
    return last == std::string::npos ? std::string("/") : path.substr(0, last + 1);
}

bool IsIPAddress(const std::string& host) {
    in_addr a4;
    in6_addr a6;
    return inet_pton(AF_INET, host.c_str(), &a4) == 1 || inet_pton(AF_INET6, host.c_str(), &a6) == 1;
}
