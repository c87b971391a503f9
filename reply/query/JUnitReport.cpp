#include "reply/query/JUnitReport.h"

#include <cstdio>

#include "reply/query/ReplyText.h"
#include "reply/query/RunValues.h"
#include "platform/streams/SysUtils.h"

namespace {

// Escaped for XML 1.0: characters it cannot hold become '?'; text that is
// not UTF-8 is read as ISO-8859-9.
std::string Clean(const std::string& s) {
    std::string t = IsValidUtf8(s) ? s : ReplyTextToUtf8(s, TTextEncoding::Latin5);
    for (char& c : t) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 && c != '\t' && c != '\n' && c != '\r') c = '?';
    }
    return XmlEscapeText(t);
}

std::string Cut(const std::string& s) {
    std::string t = IsValidUtf8(s) ? s : ReplyTextToUtf8(s, TTextEncoding::Latin5);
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
