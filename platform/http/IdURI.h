#pragma once
// The URLs the client takes: http://host[:port]/path[?query] and the same
// with https://, the host a name, an IPv4 address or an IPv6 address in
// brackets.

#include <string>

#include "platform/streams/Message.h"

#define URI_FORMATS(F)                                                        \
    F(kUnsupportedUrl, "Unsupported URL: %1 (%2)")                            \
    F(kUrlNotHttp, "only http(s)://host[:port]/path is supported")           \
    F(kUrlBlank, "blank or control byte")                                     \
    F(kUrlUserInfo, "user information")                                      \
    F(kUrlUnclosedIPv6, "unclosed IPv6 literal")                              \
    F(kUrlBadIPv6, "bad IPv6 literal")                                        \
    F(kUrlBadPort, "bad port")                                                \
    F(kUrlBadHost, "bad host name")                                           \
    F(kUrlNoHost, "missing host")
TESSAVO_FORMAT_LIST(kUriFormats, URI_FORMATS)

struct TIdURI {
    std::string Host;      // without brackets
    std::string Port;      // as written in the URL, the scheme's default ("80", "443") when none is
    int PortNumber = 80;
    bool Secure = false;   // https://
    std::string Target;    // path and query as they stand, "/" when the URL has no path
    bool IPv6 = false;

    // Raises EIdURIException ("Unsupported URL: URL (why)", its words
    // kUnsupportedUrl) for anything else.
    static TIdURI Parse(const std::string& url);

    // The "Host" header's value: the host, with ":port" unless the port is
    // the scheme's default ("80" for http, "443" for https).
    std::string HostHeader() const;
    // The path up to and including its last "/" (the query left out).
    std::string DirectoryPath() const;
};

// True when host is an IPv4 or IPv6 address rather than a name.
bool IsIPAddress(const std::string& host);
