#pragma once
// The client's own cookie store: cookies that replies set, sent back with
// later requests that they match. Nothing of it reaches the disk.

#include <ctime>
#include <string>
#include <vector>

#include "platform/http/IdLimits.h"
#include "platform/http/IdHeads.h"

struct TIdCookie {
    std::string Name;
    std::string Value;
    std::string Domain;
    std::string Path;
    bool Secure = false;
    bool HasExpiry = false;
    time_t Expires = 0;
};

class TIdCookieManager {
public:
    explicit TIdCookieManager(size_t maxCookies = kMaxCookies, size_t maxCookieBytes = kMaxCookieBytes)
        : FMaxCookies(maxCookies), FMaxCookieBytes(maxCookieBytes) {}

    // Each "Set-cookie" and "Set-cookie2" field of a reply to a request for
    // host and directory path dirPath ("/XML/").
    void AddFromHeaders(const THeaderBlock& block, const std::string& host, const std::string& dirPath,
                        time_t now);
    // One such field's value; false when the cookie is dropped.
    bool AddCookie(const std::string& setCookie, const std::string& host, const std::string& dirPath,
                   time_t now);

    // Drops every cookie whose expiry time has come.
    void RemoveExpired(time_t now);
    // The "Cookie" header's value for a request, or "" when no cookie matches.
    // A cookie marked secure goes only over an encrypted connection.
    std::string CookieHeader(const std::string& host, const std::string& dirPath, bool secure = false) const;

    const std::vector<TIdCookie>& Cookies() const noexcept { return FCookies; }
    void Clear() noexcept { FCookies.clear(); }

    // RFC 1123, RFC 850 and asctime dates, GMT; false when unreadable.
    static bool ParseHttpDate(const std::string& text, time_t& out);

private:
    size_t FMaxCookies;
    size_t FMaxCookieBytes;
    std::vector<TIdCookie> FCookies;
};
