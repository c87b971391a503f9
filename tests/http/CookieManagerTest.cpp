// The cookie store's rules at the unit level, with hosts that tests
// cannot reach and a clock of their own.
#include "platform/http/IdCookieManager.h"

#include <string>

#include <gtest/gtest.h>

namespace {

// Fixed clock that every AddCookie and RemoveExpired call below is given, so expiry results never
// depend on the machine's time; the expectations treat the 2015 dates as past and the 2062 and
// "-60" dates as future relative to it.
const time_t kNow = 1800000000;

// Domain attribute rules: it is accepted when it equals the host or is a tail of the host at a
// dot, a leading dot is dropped first, and the letters are compared exactly. A numeric address
// host accepts only its own exact text. A cookie with an empty name is refused.
TEST(CookieManager, DomainRules) {
    struct {
        const char* host;
        const char* setCookie;
        bool stored;
    } cases[] = {
        {"www.tessavo.example", "a=1", true},
        {"www.tessavo.example", "a=1; domain=tessavo.example", true},
        {"www.tessavo.example", "a=1; Domain=.tessavo.example", true},
        {"www.tessavo.example", "a=1; domain=www.tessavo.example", true},
        {"www.tessavo.example", "a=1; domain=other.example", false},
        {"www.tessavo.example", "a=1; domain=TESSAVO.example", false},  // compared exactly
        {"tessavo.example", "a=1; domain=www.tessavo.example", false},
        {"10.0.0.1", "a=1; domain=10.0.0.1", true},
        {"10.0.0.1", "a=1; domain=0.0.1", false},  // a tail, but the host is an address
        {"10.0.0.1", "a=1", true},
        {"www.tessavo.example", "=1", false},
    };
    // Each case gets a fresh store, so a refused cookie shows up as an empty store rather than as
    // one left over from an earlier case.
    for (const auto& c : cases) {
        TIdCookieManager m;
        // "/XML/" is the request path, which becomes the default path of a cookie that has no path
        // attribute.
        EXPECT_EQ(m.AddCookie(c.setCookie, c.host, "/XML/", kNow), c.stored) << c.host << " " << c.setCookie;
        EXPECT_EQ(m.Cookies().size(), c.stored ? 1u : 0u);
    }
}

TEST(CookieManager, MatchingAndOrder) {
    TIdCookieManager m;
    const std::string host = "www.tessavo.example";
    const char* set[] = {
        "root=1; path=/",
        "xml=2; path=\"/XML/\"",
        "nopath=3",                        // gets /XML/
        "emptypath=31; path=",             // an explicit empty path never matches
        "quotedempty=32; path=\"\"",
        "barepath=33; Path",
        "deeper=4; path=/XML/sub/",        // not a prefix of /XML/
        "upper=5; path=/xml/",             // path compared with letter case
        "secure=6; path=/; secure",
        "empty=; path=/",
        "dom=7; domain=tessavo.example; path=/",
        " spaced = 8 ;  PATH=/  ",
    };
    // Every cookie is offered for the same host with default path /XML/; secure=6 and empty= never
    // appear in any header below.
    for (const char* s : set) m.AddCookie(s, host, "/XML/", kNow);
    for (const TIdCookie& c : m.Cookies()) {
        const std::string name = c.Name;
        // An empty path, a quoted empty path and a bare Path attribute all store Path "", which
        // matches no request path.
        if (name == "emptypath" || name == "quotedempty" || name == "barepath") {
            EXPECT_EQ(c.Path, "") << name;
        }
        if (name == "nopath") {
            EXPECT_EQ(c.Path, "/XML/");
        }
    }
    // Longer paths come first (/XML/ before /), and equal paths keep the order they were stored
    // in. deeper=4 and upper=5 are absent because their paths are not a prefix of /XML/ when
    // compared with letter case. The blanks inside "spaced = 8" survive, and only the outer ones
    // are trimmed.
    EXPECT_EQ(m.CookieHeader(host, "/XML/"), "xml=2; nopath=3; root=1; dom=7; spaced = 8");
    // The request host is matched without regard to letter case, unlike the domain attribute in
    // DomainRules.
    EXPECT_EQ(m.CookieHeader("WWW.Tessavo.Example", "/XML/"), "xml=2; nopath=3; root=1; dom=7; spaced = 8");
    // At "/" only the cookies whose path is "/" match.
    EXPECT_EQ(m.CookieHeader(host, "/"), "root=1; dom=7; spaced = 8");
    EXPECT_EQ(m.CookieHeader("api.tessavo.example", "/XML/"), "dom=7");
}

// A cookie's identity is its name, domain and path, so a=3 at /XML/ lives beside a=2 at /. The
// header lists a=3 first because its path is longer.
TEST(CookieManager, ReplacementAndExpiry) {
    TIdCookieManager m;
    const std::string host = "h.example";
    m.AddCookie("a=1; path=/", host, "/XML/", kNow);
    m.AddCookie("a=2; path=/", host, "/XML/", kNow);  // same name, domain and path: replaced
    m.AddCookie("a=3; path=/XML/", host, "/XML/", kNow);
    EXPECT_EQ(m.CookieHeader(host, "/XML/"), "a=3; a=2");

    m.AddCookie("short=1; path=/; max-age=10", host, "/XML/", kNow);
    m.AddCookie("now=1; path=/; max-age=0", host, "/XML/", kNow);
    m.AddCookie("past=1; path=/; expires=Thu, 01 Jan 2015 00:00:00 GMT", host, "/XML/", kNow);
    m.AddCookie("future=1; path=/; Expires=Thursday, 01-Jan-60 00:00:00 GMT; max-age=0", host, "/XML/", kNow);
    m.AddCookie("later=1; path=/; expires=Sun Jan  1 00:00:00 2062", host, "/XML/", kNow);
    // "+0" is not taken as a max-age, so plus=1 has no lifetime limit at all.
    m.AddCookie("plus=1; path=/; max-age=+0", host, "/XML/", kNow);  // not a max-age: kept
    // At kNow, now=1 (max-age 0) and past=1 go. future=1 stays despite max-age=0 because it also
    // has an expires date.
    m.RemoveExpired(kNow);
    EXPECT_EQ(m.CookieHeader(host, "/"), "a=2; short=1; future=1; later=1; plus=1");  // expires wins over max-age
    // short=1 got kNow+10 as its deadline and is removed at exactly kNow+10, so a deadline equal
    // to the given time counts as expired.
    m.RemoveExpired(kNow + 10);
    EXPECT_EQ(m.CookieHeader(host, "/"), "a=2; future=1; later=1; plus=1");

    // Replacing a=2 with an expired cookie of the same identity, then removing expired ones, is
    // how a server deletes a cookie.
    m.AddCookie("a=x; path=/; max-age=0", host, "/XML/", kNow);  // deleting by expiry
    m.RemoveExpired(kNow);
    EXPECT_EQ(m.CookieHeader(host, "/"), "future=1; later=1; plus=1");
}

// The same instant 1420070400 is written in three date layouts (day-name comma form, the long day
// name with two-digit year, and the asctime form). Text that matches none of them makes
// ParseHttpDate return false.
TEST(CookieManager, Dates) {
    struct {
        const char* text;
        time_t when;  // 0: unreadable
    } cases[] = {
        {"Thu, 01 Jan 2015 00:00:00 GMT", 1420070400},
        {"Thursday, 01-Jan-15 00:00:00 GMT", 1420070400},
        {"Thu Jan  1 00:00:00 2015", 1420070400},
        {"Sat, 16 Dec 2026 05:04:03 GMT", 1797397443},
        {"yesterday", 0},
        {"", 0},
    };
    for (const auto& c : cases) {
        time_t t = 0;
        // t is compared only when parsing succeeded, so its value after a failure is left
        // unchecked.
        bool ok = TIdCookieManager::ParseHttpDate(c.text, t);
        EXPECT_EQ(ok, c.when != 0) << c.text;
        if (ok) {
            EXPECT_EQ(t, c.when) << c.text;
        }
    }
}

// The store is built with limits 2 and 64; the first bounds how many cookies are held at once.
TEST(CookieManager, Bounds) {
    TIdCookieManager m(2, 64);
    const std::string host = "h.example";
    EXPECT_TRUE(m.AddCookie("a=1", host, "/", kNow));
    EXPECT_TRUE(m.AddCookie("b=1", host, "/", kNow));
    EXPECT_FALSE(m.AddCookie("c=1", host, "/", kNow));  // the store is full
    EXPECT_TRUE(m.AddCookie("a=2", host, "/", kNow));   // a replacement still fits
    EXPECT_FALSE(m.AddCookie("d=" + std::string(63, 'x'), host, "/", kNow));
    // b is replaced by an already-expired cookie. At kNow+1 that slot is free again, so c fits
    // while a full store refuses it at kNow.
    m.AddCookie("b=; max-age=0", host, "/", kNow);
    EXPECT_TRUE(m.AddCookie("c=1", host, "/", kNow + 1));  // the expired one made room
    // a=2 and c=1 share path "/", so they appear in the order they were stored.
    EXPECT_EQ(m.CookieHeader(host, "/"), "a=2; c=1");
}

}  // namespace
