/*
 * Puts run values into a request's {{NAME}} and {{env:NAME}} places, and turns each value into the
 * bytes that the request's declared encoding needs. SubstituteValues scans the places left to
 * right, picks each value's source and refuses a missing or disallowed one. It passes each value
 * through RequestValueBytes, which XML-escapes it and re-encodes it, and it can record where each
 * value landed. When re-encoding, NextCodePoint reads a byte that starts no valid UTF-8 sequence
 * as one ISO-8859-9 character. A character with no ISO-8859-9 byte is written as a hexadecimal
 * character reference.
 */
#include "reply/query/RunValues.h"

#include <cstdio>
#include <cstdlib>

#include "platform/text/Latin5.h"
#include "platform/streams/SysUtils.h"

namespace {

// These are the characters a value name may hold. Any other character ends the name.
bool IsNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '-';
}

// The next code point of UTF-8 text; a byte that starts no character
// stands for itself, read as ISO-8859-9, as everywhere in the project.
char32_t NextCodePoint(const unsigned char*& p, const unsigned char* end) {
    const unsigned char c = *p++;
    if (c < 0x80) return c;
    // Gives the count of continuation bytes for each lead byte: 0xC2..0xDF take one, 0xE0..0xEF
    // two, and 0xF0..0xF4 three. Bytes 0x80..0xC1 and 0xF5 and above start no character.
    const int more = c >= 0xF0 && c < 0xF5 ? 3 : c >= 0xE0 && c < 0xF0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : -1;
    // A lead byte with too few bytes after it, or a bad continuation byte, is read as one
    // ISO-8859-9 character, and only that byte is consumed.
    if (more < 0 || end - p < more) return Latin5ToUnicode(c);
    // The lead byte keeps only its payload bits. For example, 0xC3 0xA9 gives (0x03 << 6) | 0x29 =
    // 0xE9.
    char32_t cp = c & (0x3Fu >> more);
    for (int i = 0; i < more; ++i) {
        if ((p[i] & 0xC0) != 0x80) return Latin5ToUnicode(c);
        cp = (cp << 6) | (p[i] & 0x3Fu);
    }
    p += more;
    return cp;
}

std::string MissingText(const std::string& place, const std::string& name, const TRunValues& values) {
    std::string text = place + ": no earlier request of the run captured " + name;
    // The message names each source that was searched. The row is named only when a row is being
    // run, and the environment only when one was chosen.
    if (values.HasRow) text += ", the data rows have no column " + name;
    if (!values.EnvironmentName.empty())
        text += (values.HasRow ? " and" : ", and") + std::string(" the environment ") + values.EnvironmentName +
                " does not set it";
    return text;
}

}  // namespace

bool EnvironmentVariableAllowed(const std::string& name, const std::set<std::string>& allowed) {
    // rfind with position 0 looks for the prefix only at the start of the name.
    return name.rfind("TESSAVO_", 0) == 0 || allowed.count(name) != 0;
}

std::string RequestValueBytes(const std::string& utf8, TTextEncoding encoding) {
    // Escaping comes first. The entities it adds are ASCII, so they pass through the encoding
    // unchanged.
    const std::string escaped = XmlEscapeText(utf8);
    if (encoding == TTextEncoding::Utf8) return escaped;
    std::string out;
    out.reserve(escaped.size());
    const auto* p = reinterpret_cast<const unsigned char*>(escaped.data());
    const auto* end = p + escaped.size();
    while (p < end) {
        const char32_t cp = NextCodePoint(p, end);
        const unsigned char b = UnicodeToLatin5(cp);
        // UnicodeToLatin5 answers '?' for a character it lacks. So '?' stands for a missing
        // character, unless the input really was '?'.
        if (b != '?' || cp == U'?') {
            out += static_cast<char>(b);
        } else {
            char ref[16];
            // For example, U+20AC becomes "&#x20AC;". The longest reference, for U+10FFFF, fits
            // the 16-byte buffer.
            std::snprintf(ref, sizeof ref, "&#x%X;", static_cast<unsigned>(cp));
            out += ref;
        }
    }
    return out;
}

bool SubstituteValues(const std::string& request, const TRunValues& values, std::string& out, std::string* error,
                      std::vector<TValuePlace>* places) {
    // The encoding comes from the request's own declaration, read once before any values go in.
    const TTextEncoding encoding = XmlTextEncoding(request);
    out.clear();
    out.reserve(request.size());
    if (places) places->clear();
    size_t at = 0;
    for (;;) {
        const size_t open = request.find("{{", at);
        if (open == std::string::npos) break;
        size_t p = open + 2;
        // With fewer than four characters left, compare returns nonzero, so the place is not taken
        // as env.
        const bool env = request.compare(p, 4, "env:") == 0;
        if (env) p += 4;
        const size_t nameAt = p;
        while (p < request.size() && IsNameChar(request[p])) ++p;
        // An empty name, or no "}}" right after the name, means this is not a value's place. For
        // example, "{{ a }}" and "{{a b}}" are both left alone.
        if (p == nameAt || request.compare(p, 2, "}}") != 0) {
            // Not a value's place: the braces stay as they are.
            out.append(request, at, open + 1 - at);
            at = open + 1;
            continue;
        }
        const std::string name = request.substr(nameAt, p - nameAt);
        const std::string place = request.substr(open, p + 2 - open);
        std::string value;
        TValueKind kind = TValueKind::Capture;
        if (env) {
            kind = TValueKind::ProcessEnvironment;
            // The name is checked before the variable is read, so a disallowed name is refused
            // even when it is set.
            if (!EnvironmentVariableAllowed(name, values.AllowedEnv)) {
                if (error)
                    *error = place + ": only environment variables named TESSAVO_... or allowed with --env " +
                             name + " go into a request";
                return false;
            }
            // When GetEnv is set, it takes the place of getenv.
            const char* v = values.GetEnv ? values.GetEnv(name.c_str()) : std::getenv(name.c_str());
            if (v == nullptr) {
                if (error) *error = place + ": the environment variable " + name + " is not set";
                return false;
            }
            value = v;
        } else if (values.HasRow && values.Row.count(name) != 0) {
            kind = TValueKind::Row;
            value = values.Row.at(name);
        } else if (values.Captured.count(name) != 0) {
            value = values.Captured.at(name);
        } else if (values.SecretNames.count(name) != 0) {
            kind = TValueKind::Secret;
            std::string why;
            // A secret name with no ReadSecret also fails. When the reader gives a reason, that
            // reason replaces the generic text.
            if (!values.ReadSecret || !values.ReadSecret(name, value, &why)) {
                if (error) *error = place + ": " + (why.empty() ? "the secret " + name + " has no value" : why);
                return false;
            }
        } else if (values.Environment.count(name) != 0) {
            kind = TValueKind::Environment;
            value = values.Environment.at(name);
        } else {
            if (error) *error = MissingText(place, name, values);
            return false;
        }
        // This copies the request text between the previous place and this one.
        out.append(request, at, open - at);
        const size_t valueAt = out.size();
        out += RequestValueBytes(value, encoding);
        // Offset and Length count bytes of out after escaping and encoding, so a view that masks a
        // secret lines up with what is sent.
        if (places) places->push_back({valueAt, out.size() - valueAt, name, kind});
        at = p + 2;
    }
    // This copies the text after the last place, or the whole request when it has no places.
    out.append(request, at, std::string::npos);
    return true;
}
