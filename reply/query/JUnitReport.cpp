#include "reply/query/JUnitReport.h"

#include <cstdio>

#include "reply/query/ReplyText.h"
#include "reply/query/RunValues.h"
#include "platform/streams/SysUtils.h"

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// Text as XML 1.0 can hold it, whatever a reply or a file name brought:
// UTF-8 where each byte sequence that is no character (not UTF-8, an
// overlong form, a surrogate written as UTF-8, past U+10FFFF) becomes one
// U+FFFD for each of its longest starts, as Unicode recommends, and so does
// each character XML does not allow (controls other than tab, LF and CR;
// U+FFFE and U+FFFF).
std::string XmlText(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
                out += kReplacement;
            else
                out += static_cast<char>(c);
            ++p;
            continue;
        }
        // The sequence's length and the range its second byte must lie in.
        int more = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) more = 1;
        else if (c == 0xE0) more = 2, lo = 0xA0;
        else if (c == 0xED) more = 2, hi = 0x9F;  // no surrogates
        else if (c >= 0xE1 && c <= 0xEF) more = 2;
        else if (c == 0xF0) more = 3, lo = 0x90;
        else if (c >= 0xF1 && c <= 0xF3) more = 3;
        else if (c == 0xF4) more = 3, hi = 0x8F;  // up to U+10FFFF
        const unsigned char* q = p + 1;
        int got = 0;
        for (; got < more && q < end; ++got, ++q) {
            const unsigned char lower = got == 0 ? lo : 0x80, upper = got == 0 ? hi : 0xBF;
            if (*q < lower || *q > upper) break;
        }
        if (more == 0 || got < more) {
            out += kReplacement;
            p = more == 0 ? p + 1 : q;
            continue;
        }
        // U+FFFE and U+FFFF: EF BF BE and EF BF BF.
        if (c == 0xEF && p[1] == 0xBF && (p[2] == 0xBE || p[2] == 0xBF))
            out += kReplacement;
        else
            out.append(reinterpret_cast<const char*>(p), static_cast<size_t>(q - p));
        p = q;
    }
    return out;
}

std::string Clean(const std::string& s) { return XmlEscapeText(XmlText(s)); }

// A message for an attribute: XML text, cut to its characters, on one line.
std::string Cut(const std::string& s) {
    const std::string t = XmlText(s);
    std::string shortened = ShortenUtf8(t, kJUnitMessageChars);
    if (shortened.size() != t.size()) shortened = ShortenUtf8(t, kJUnitMessageChars - 3);
    for (char& c : shortened)
        if (c == '\r' || c == '\n') c = ' ';
    return shortened;
}

std::string Seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", s < 0 ? 0.0 : s);
    return text;
}

}  // namespace

std::string JUnitXml(const std::string& suite, const std::vector<TJUnitCase>& cases, double seconds,
                     const std::string& timestamp) {
    size_t failures = 0, errors = 0, skipped = 0;
    for (const TJUnitCase& c : cases) {
        if (c.Kind == TJUnitCase::Failure) ++failures;
        if (c.Kind == TJUnitCase::Error) ++errors;
        if (c.Kind == TJUnitCase::Skipped) ++skipped;
    }
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    x += "<testsuite name=\"" + Clean(suite) + "\" tests=\"" + std::to_string(cases.size()) + "\" failures=\"" +
         std::to_string(failures) + "\" errors=\"" + std::to_string(errors) + "\" skipped=\"" +
         std::to_string(skipped) + "\" time=\"" + Seconds(seconds) + "\" timestamp=\"" + Clean(timestamp) + "\">\n";
    for (const TJUnitCase& c : cases) {
        x += "  <testcase classname=\"" + Clean(suite) + "\" name=\"" + Clean(c.Name) + "\" time=\"" +
             Seconds(c.Seconds) + "\"";
        if (c.Kind == TJUnitCase::Passed) {
            x += "/>\n";
            continue;
        }
        if (c.Kind == TJUnitCase::Skipped) {
            x += ">\n    <skipped";
            if (!c.Message.empty()) x += " message=\"" + Clean(Cut(c.Message)) + "\"";
            x += "/>\n  </testcase>\n";
            continue;
        }
        const char* tag = c.Kind == TJUnitCase::Failure ? "failure" : "error";
        x += ">\n    <" + std::string(tag) + " message=\"" + Clean(Cut(c.Message)) + "\" type=\"" +
             (c.Kind == TJUnitCase::Failure ? "check" : "exchange") + "\">" + Clean(c.Detail) + "</" + tag +
             ">\n  </testcase>\n";
    }
    x += "</testsuite>\n";
    return x;
}
