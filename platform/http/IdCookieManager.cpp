/*
 * Keeps the cookies taken from reply heads and builds the Cookie header for later requests.
 * AddFromHeaders hands each Set-Cookie or Set-Cookie2 field to AddCookie. AddCookie splits the
 * value on semicolons, reads the path, domain, expires, max-age and secure attributes, and fills
 * the domain and path from the request when they are absent. It then replaces a stored cookie with
 * the same name, domain and path, or appends the cookie while fewer than FMaxCookies are held.
 * CookieHeader picks the cookies matching a host and directory and joins them, longest path first;
 * ParseHttpDate reads an expires value as UTC seconds.
 */
#include "platform/http/IdCookieManager.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/text/AsciiCase.h"
#include "platform/text/Decimal.h"
#include "platform/http/IdURI.h"
#include "platform/streams/SysUtils.h"

namespace {

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

void TIdCookieManager::AddFromHeaders(const THeaderBlock& block, const std::string& host,
                                      const std::string& dirPath, time_t now) {
    for (const THeaderField& f : block) {
        if (!f.HasColon) continue;
        if (TextIsSame(f.Name, "set-cookie") || TextIsSame(f.Name, "set-cookie2"))
            AddCookie(f.Value, host, dirPath, now);
    }
}

bool TIdCookieManager::AddCookie(const std::string& setCookie, const std::string& host,
                                 const std::string& dirPath, time_t now) {
    // An oversized value is refused before any splitting; false means nothing was stored.
    if (setCookie.size() > FMaxCookieBytes) return false;
    std::vector<std::string> pieces;
    size_t start = 0;
    // The loop pushes at least once, so pieces[0] always exists. For "a=1; Path=/x" it gives "a=1"
    // and "Path=/x"; a trailing semicolon adds an empty piece, and its empty attribute name
    // matches nothing below.
    for (;;) {
        size_t semi = setCookie.find(';', start);
        pieces.push_back(TrimBlanks(setCookie.substr(start, semi == std::string::npos ? std::string::npos : semi - start)));
        if (semi == std::string::npos) break;
        start = semi + 1;
    }
    TIdCookie c;
    // With no '=', the whole piece is the name and the value stays empty; such a cookie is stored
    // but CookieHeader never sends it.
    size_t eq = pieces[0].find('=');
    c.Name = pieces[0].substr(0, eq);
    if (eq != std::string::npos) c.Value = pieces[0].substr(eq + 1);
    if (c.Name.empty()) return false;

    bool hasDomain = false, hasPath = false, hasExpires = false, hasMaxAge = false;
    long long maxAge = 0;
    for (size_t i = 1; i < pieces.size(); ++i) {
        size_t e = pieces[i].find('=');
        std::string attr = LowerCase(TrimBlanks(pieces[i].substr(0, e)));
        std::string value = e == std::string::npos ? std::string() : TrimBlanks(pieces[i].substr(e + 1));
        if (attr == "path") {
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
            c.Path = value;
            hasPath = true;
        } else if (attr == "domain") {
            if (!value.empty()) {
                c.Domain = value;
                hasDomain = true;
            }
        } else if (attr == "expires") {
            time_t t;
            if (ParseHttpDate(value, t)) {
                c.Expires = t;
                hasExpires = true;
            }
        } else if (attr == "max-age") {
            // Digits with an optional minus, as cookies write it; no plus.
            int64_t v = 0;
            if (!value.empty() && value[0] != '+' && ParseDecimal(value, v, 12)) {
                maxAge = v;
                hasMaxAge = true;
            }
        } else if (attr == "secure") {
            c.Secure = true;
        }
    }
    if (!hasDomain) c.Domain = host;
    // Only a cookie without a path attribute takes the request's directory;
    // an explicit empty path stays empty and never matches.
    if (!hasPath) c.Path = dirPath;
    // Expires wins over Max-Age whatever their order. Without Expires, Max-Age=60 at now=1000
    // gives Expires=1060, and a zero or negative Max-Age is already expired.
    if (hasExpires) {
        c.HasExpiry = true;
    } else if (hasMaxAge) {
        c.HasExpiry = true;
        c.Expires = now + static_cast<time_t>(maxAge);
    }

    const bool allowed = IsIPAddress(host) ? c.Domain == host : EndsWith(host, c.Domain);
    if (!allowed) return false;

    // A replacement keeps its place in the list, so the order of CookieHeader's equal-length paths
    // is unchanged.
    for (TIdCookie& old : FCookies) {
        if (old.Name == c.Name && old.Domain == c.Domain && old.Path == c.Path) {
            old = std::move(c);
            return true;
        }
    }
    // Expired cookies are purged only when the list is full; if it is still full, the new cookie
    // is dropped.
    if (FCookies.size() >= FMaxCookies) RemoveExpired(now);
    if (FCookies.size() >= FMaxCookies) return false;
    FCookies.push_back(std::move(c));
    return true;
}

// A cookie without an expiry is never removed here.
void TIdCookieManager::RemoveExpired(time_t now) {
    FCookies.erase(std::remove_if(FCookies.begin(), FCookies.end(),
                                  [now](const TIdCookie& c) { return c.HasExpiry && c.Expires <= now; }),
                   FCookies.end());
}

std::string TIdCookieManager::CookieHeader(const std::string& host, const std::string& dirPath, bool secure) const {
    const std::string where = LowerCase(host + dirPath);
    std::vector<const TIdCookie*> matching;
    for (const TIdCookie& c : FCookies) {
        if ((c.Secure && !secure) || c.Value.empty() || c.Path.empty()) continue;
        // The stored path must be a prefix of dirPath: "/a/" matches "/a/b/" but not "/b/".
        if (dirPath.compare(0, c.Path.size(), c.Path) != 0 || c.Path.size() > dirPath.size()) continue;
        if (where.find(LowerCase(c.Domain + c.Path)) == std::string::npos) continue;
        matching.push_back(&c);
    }
    // stable_sort keeps the list order among cookies whose paths are equally long.
    std::stable_sort(matching.begin(), matching.end(),
                     [](const TIdCookie* a, const TIdCookie* b) { return a->Path.size() > b->Path.size(); });
    std::string header;
    for (const TIdCookie* c : matching) {
        if (!header.empty()) header += "; ";
        header += c->Name + "=" + c->Value;
    }
    return header;
}

bool TIdCookieManager::ParseHttpDate(const std::string& text, time_t& out) {
    static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                          "jul", "aug", "sep", "oct", "nov", "dec"};
    int day = -1, month = -1, year = -1, hour = -1, minute = 0, second = 0;
    std::string token;
    auto take = [&]() {
        if (token.empty()) return;
        if (token.find(':') != std::string::npos) {
            int h, m, s;
            if (std::sscanf(token.c_str(), "%d:%d:%d", &h, &m, &s) == 3) {
                hour = h;
                minute = m;
                second = s;
            }
        } else if (std::isalpha(static_cast<unsigned char>(token[0]))) {
            std::string t = LowerCase(token.substr(0, 3));
            for (int i = 0; i < 12; ++i)
                if (t == kMonths[i] && token.size() >= 3) month = i;
        } else if (int64_t n = 0; ParseDecimal(token, n, 4, false)) {
            const int v = static_cast<int>(n);
            if (day < 0 && token.size() <= 2 && v >= 1 && v <= 31)
                day = v;
            else if (year < 0)
                year = token.size() <= 2 ? (v < 70 ? 2000 + v : 1900 + v) : v;
        }
        token.clear();
    };
    // Space, comma, hyphen and tab all end a token, so both the hyphenated and the spaced date
    // forms split into a weekday, a day, a month name, a year, h:m:s and a zone.
    for (char ch : text) {
        if (ch == ' ' || ch == ',' || ch == '-' || ch == '\t')
            take();
        else
            token += ch;
    }
    take();
    // A missing time leaves hour at -1 and fails the check; a second of 60 is let through for a
    // leap second.
    if (day < 0 || month < 0 || year < 1601 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
        second > 60)
        return false;
    tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // timegm reads the fields as UTC and carries an out-of-range day, such as 31 in a 30-day
    // month, over into the next month.
    out = timegm(&t);
    return true;
}
