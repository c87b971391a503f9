/*
 * Expands {{NAME}} and {{env:NAME}} places in a request in one left-to-right scan. The text
 * between places is copied unchanged. Each value comes from the run's captures or from the
 * environment (through GetEnv when set). It is converted to the request's declared encoding and
 * XML-escaped before it goes in. The first missing or disallowed value stops the expansion.
 */
#include "RunValues.h"

#include <cstdlib>

#include "ReplyText.h"
#include "SysUtils.h"

namespace {

bool IsNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '-';
}

}  // namespace

bool SubstituteValues(const std::string& request, const TRunValues& values, std::string& out, std::string* error) {
    // The encoding is read once, from the request as written, before any value is put in.
    const TReplyEncoding encoding = ReplyEncoding(request);
    out.clear();
    out.reserve(request.size());
    size_t at = 0;
    for (;;) {
        const size_t open = request.find("{{", at);
        if (open == std::string::npos) break;
        size_t p = open + 2;
        const bool env = request.compare(p, 4, "env:") == 0;
        if (env) p += 4;
        const size_t nameAt = p;
        while (p < request.size() && IsNameChar(request[p])) ++p;
        // Only the first '{' is copied and the scan resumes at the second. So in "{{{x}}" the
        // first brace stays and "{{x}}" starting one byte later is still taken as a place.
        if (p == nameAt || request.compare(p, 2, "}}") != 0) {
            // Not a value's place: the braces stay as they are.
            out.append(request, at, open + 1 - at);
            at = open + 1;
            continue;
        }
        const std::string name = request.substr(nameAt, p - nameAt);
        const std::string place = request.substr(open, p + 2 - open);
        std::string value;
        if (env) {
            // rfind at position 0 is a prefix test: names beginning with TESSAVO_ are always
            // allowed, other names only when listed in AllowedEnv.
            if (name.rfind("TESSAVO_", 0) != 0 && values.AllowedEnv.count(name) == 0) {
                if (error)
                    *error = place + ": only environment variables named TESSAVO_... or allowed with --env " +
                             name + " go into a request";
                return false;
            }
            const char* v = values.GetEnv ? values.GetEnv(name.c_str()) : std::getenv(name.c_str());
            if (v == nullptr) {
                if (error) *error = place + ": the environment variable " + name + " is not set";
                return false;
            }
            value = v;
        } else {
            const auto it = values.Captured.find(name);
            if (it == values.Captured.end()) {
                if (error) *error = place + ": no earlier request of the run captured " + name;
                return false;
            }
            value = it->second;
        }
        // Copies the text between the previous place, or the start, and this one.
        out.append(request, at, open - at);
        out += XmlEscapeText(ToReplyEncoding(value, encoding));
        at = p + 2;
    }
    // Copies whatever follows the last place; with no places, the whole request.
    out.append(request, at, std::string::npos);
    return true;
}
