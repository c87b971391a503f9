/*
 * Turns a request that has had its values put in into a bash command that pipes it through printf
 * into tessavo-post or curl. Pieces splits the sent bytes into literal runs and named references,
 * taken from secret and environment places and from known secret bytes. AppendFormat writes each
 * literal run into printf's single-quoted format. Each reference becomes a %s whose argument, from
 * ValueWords, reads and XML-escapes the variable. Each distinct name also gets one SetCheck,
 * joined by && ahead of printf, so nothing runs when a variable is missing.
 */
#include "workspace/ShellCommand.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "reply/query/ReplyText.h"
#include "workspace/SafeText.h"

namespace {

struct TPiece {
    // Offset and Length index into sent.
    size_t Offset, Length;
    std::string Name;  // empty: literal text
};

// Only such names can be written as ${NAME}; others, such as "my-key" or "1KEY", are read with
// printenv.
bool IsShellName(const std::string& name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

// A byte is at most 0377, so it always gives exactly three digits, as in 0x1B to \033, and the
// buffer holds the backslash, the digits and the NUL.
void Octal(std::string& out, unsigned char b) {
    char text[8];
    std::snprintf(text, sizeof text, "\\%03o", b);
    out += text;
}

// Bytes as a part of printf's format inside single quotes.
void AppendFormat(std::string& out, const std::string& bytes, size_t from, size_t length) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + from;
    const auto* end = p + length;
    while (p < end) {
        const unsigned char c = *p;
        switch (c) {
            // A quote closes the single quotes, adds an escaped quote and opens them again; '%'
            // and '\' are doubled so printf prints them once.
            case '\'': out += "'\\''"; ++p; continue;
            case '%': out += "%%"; ++p; continue;
            case '\\': out += "\\\\"; ++p; continue;
            // A line feed stays literal inside single quotes, while \r and \t are written as
            // printf escapes.
            case '\n': out += '\n'; ++p; continue;
            case '\r': out += "\\r"; ++p; continue;
            case '\t': out += "\\t"; ++p; continue;
            default: break;
        }
        char32_t cp = 0;
        const size_t n = Utf8CharLength(p, end, cp);
        if (n == 0 || IsMarkedChar(cp)) {
            // Byte by byte: one that starts no character, or a character
            // that would not survive or would mislead.
            const size_t k = n == 0 ? 1 : n;
            for (size_t i = 0; i < k; ++i) Octal(out, p[i]);
            p += k;
            continue;
        }
        // A whole, unmarked UTF-8 character is copied as its bytes.
        out.append(reinterpret_cast<const char*>(p), n);
        p += n;
    }
}

// The shell's words for a variable's value as it goes into the request.
std::string ValueWords(const std::string& name, bool latin5) {
    // printf '%s' prints the value without reading escapes in it. sed turns '&' into &amp; first,
    // so the '&' of the later &lt;, &gt;, &quot; and &apos; is not escaped again. For example,
    // a<b&"c becomes a&lt;b&amp;&quot;c.
    std::string read = IsShellName(name) ? "printf '%s' \"${" + name + "}\"" : "printenv " + ShellQuoted(name);
    std::string words = "\"$(" + read +
                        " | sed -e 's/&/\\&amp;/g' -e 's/</\\&lt;/g' -e 's/>/\\&gt;/g' -e 's/\"/\\&quot;/g'"
                        " -e \"s/'/\\&apos;/g\"";
    if (latin5) words += " | iconv -f UTF-8 -t ISO-8859-9";
    return words + ")\"";
}

// Stops the command, before anything is sent, when a variable is not set.
std::string SetCheck(const std::string& name) {
    // ${NAME?...} makes a script stop with that message when NAME is unset; printenv fails when
    // the variable is absent. A variable that is set but empty passes both checks.
    if (IsShellName(name)) return ": \"${" + name + "?is not set}\"";
    return "printenv " + ShellQuoted(name) + " >/dev/null";
}

// The pieces of sent: literal runs and the places to be references.
std::vector<TPiece> Pieces(const std::string& sent, const std::vector<TValuePlace>& places,
                           const std::vector<TSecretValue>& others) {
    // Secret and environment places become references; a place that reaches past the end of sent
    // is dropped.
    std::vector<TPiece> refs;
    for (const TValuePlace& p : places)
        if ((p.Kind == TValueKind::Secret || p.Kind == TValueKind::ProcessEnvironment) &&
            p.Offset + p.Length <= sent.size())
            refs.push_back({p.Offset, p.Length, p.Name});
    // Known values by their bytes, longer first, where no place lies.
    std::vector<const TSecretValue*> order;
    for (const TSecretValue& s : others)
        if (s.Bytes.size() >= 4 && !s.Name.empty()) order.push_back(&s);
    // With the longest first, a value such as "secret123" claims its bytes before "secret" inside
    // it, which then overlaps and is skipped. The stable sort keeps equal lengths in input order.
    std::stable_sort(order.begin(), order.end(),
                     [](const TSecretValue* a, const TSecretValue* b) { return a->Bytes.size() > b->Bytes.size(); });
    for (const TSecretValue* s : order) {
        // Searching again from at+1 tries every occurrence; the overlap test keeps only those
        // clear of references already taken.
        for (size_t at = sent.find(s->Bytes); at != std::string::npos; at = sent.find(s->Bytes, at + 1)) {
            const size_t end = at + s->Bytes.size();
            const bool overlaps = std::any_of(refs.begin(), refs.end(), [&](const TPiece& r) {
                return at < r.Offset + r.Length && r.Offset < end;
            });
            if (!overlaps) refs.push_back({at, s->Bytes.size(), s->Name});
        }
    }
    std::sort(refs.begin(), refs.end(), [](const TPiece& a, const TPiece& b) { return a.Offset < b.Offset; });
    std::vector<TPiece> pieces;
    size_t at = 0;
    for (const TPiece& r : refs) {
        // A reference that starts inside the previous one is left out, so pieces never overlap.
        if (r.Offset < at) continue;
        if (r.Offset > at) pieces.push_back({at, r.Offset - at, ""});
        pieces.push_back(r);
        at = r.Offset + r.Length;
    }
    if (at < sent.size()) pieces.push_back({at, sent.size() - at, ""});
    return pieces;
}

}  // namespace

std::string ShellQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

std::string ShellCommand(TShellForm form, const std::string& url, const std::string& sent,
                         const std::vector<TValuePlace>& places, const std::vector<TSecretValue>& others) {
    // The conversion to ISO-8859-9 is added only when XmlTextEncoding reports Latin5 for sent.
    const bool latin5 = XmlTextEncoding(sent) == TTextEncoding::Latin5;
    const std::vector<TPiece> pieces = Pieces(sent, places, others);
    std::string format, args, checks;
    std::set<std::string> checked;
    for (const TPiece& p : pieces) {
        if (p.Name.empty()) {
            AppendFormat(format, sent, p.Offset, p.Length);
            continue;
        }
        format += "%s";
        args += " \\\n  " + ValueWords(p.Name, latin5);
        // A name used many times gets one check.
        if (checked.insert(p.Name).second) checks += SetCheck(p.Name) + " &&\n";
    }
    std::string command = checks + "printf ";
    // A format starting with '-' would be read by printf as an option; "--" ends the options.
    if (!format.empty() && format[0] == '-') command += "-- ";
    command += "'" + format + "'" + args + " |\n";
    // For curl, -F 'XML=<-' posts stdin as the form field XML, over HTTP/1.0.
    if (form == TShellForm::TessavoPost) command += "tessavo-post " + ShellQuoted(url) + "\n";
    else command += "curl --http1.0 -F 'XML=<-' " + ShellQuoted(url) + "\n";
    return command;
}
