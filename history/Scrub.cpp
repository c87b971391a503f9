#include "Scrub.h"

#include <cstring>

const char kPasswordMarker[] = "{{parola}}";
const char kMaskedValue[] = "{{gizli}}";

namespace {

bool NameChar(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || c == '_' || c == '-' ||
           c == '.' || u >= 0x80;
}

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Where a tag named local (an optional prefix allowed) starts at text[at],
// which is the byte after '<' (or after "</"): the offset just past the
// name, or npos when the name there is another.
size_t MatchTagName(const ByteString& text, size_t at, const char* local) {
    size_t end = at;
    while (end < text.size() && (NameChar(text[end]) || text[end] == ':')) ++end;
    const size_t n = std::strlen(local);
    if (end - at < n || text.compare(end - n, n, local) != 0) return ByteString::npos;
    // Either the whole name, or a prefix ending in ':' before it.
    if (end - n != at && text[end - n - 1] != ':') return ByteString::npos;
    return end;
}

// The content span [begin, end) of each element named local, in order.
template <class F>
void ForEachElementText(const ByteString& text, const char* local, F&& f) {
    size_t pos = 0;
    while ((pos = text.find('<', pos)) != ByteString::npos) {
        const size_t nameEnd = MatchTagName(text, pos + 1, local);
        if (nameEnd == ByteString::npos || (nameEnd < text.size() && !Blank(text[nameEnd]) && text[nameEnd] != '>' &&
                                            text[nameEnd] != '/')) {
            ++pos;
            continue;
        }
        // The start tag's end; attribute values may hold '>' only quoted.
        size_t i = nameEnd;
        char quote = 0;
        for (; i < text.size(); ++i) {
            const char c = text[i];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>' || c == '<') {
                break;
            }
        }
        if (i >= text.size() || text[i] == '<') {
            // An unfinished start tag: what follows it is treated as its text.
            const size_t begin = i >= text.size() ? text.size() : i;
            f(nameEnd, begin);
            pos = begin;
            continue;
        }
        if (i > 0 && text[i - 1] == '/') {  // empty element
            pos = i + 1;
            continue;
        }
        const size_t begin = i + 1;
        // The matching end tag; without one, the text runs to the next tag.
        size_t end = ByteString::npos;
        for (size_t j = begin; (j = text.find("</", j)) != ByteString::npos; j += 2) {
            const size_t e = MatchTagName(text, j + 2, local);
            if (e != ByteString::npos && (e >= text.size() || text[e] == '>' || Blank(text[e]))) {
                end = j;
                break;
            }
        }
        if (end == ByteString::npos) {
            end = text.find('<', begin);
            if (end == ByteString::npos) end = text.size();
        }
        f(begin, end);
        pos = end;
    }
}

ByteString ReplaceAll(const ByteString& text, const ByteString& what, const char* with) {
    if (what.empty() || text.find(what) == ByteString::npos) return text;
    ByteString out;
    out.reserve(text.size());
    size_t from = 0, at;
    while ((at = text.find(what, from)) != ByteString::npos) {
        out.append(text, from, at - from);
        out += with;
        from = at + what.size();
    }
    out.append(text, from, ByteString::npos);
    return out;
}

bool HeaderIs(const char* line, size_t nameLength, const char* name) {
    if (std::strlen(name) != nameLength) return false;
    for (size_t i = 0; i < nameLength; ++i) {
        char a = line[i], b = name[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

// "a=1; b=2" -> "a={{gizli}}; b={{gizli}}"; a Set-Cookie's attributes after
// the first piece stay.
ByteString MaskCookieValue(const ByteString& value, bool setCookie) {
    ByteString out;
    size_t from = 0;
    bool first = true;
    while (from <= value.size()) {
        size_t semi = value.find(';', from);
        if (semi == ByteString::npos) semi = value.size();
        ByteString piece = value.substr(from, semi - from);
        if (first || !setCookie) {
            const size_t eq = piece.find('=');
            if (eq != ByteString::npos && eq + 1 < piece.size())
                piece = piece.substr(0, eq + 1) + kMaskedValue;
            else if (eq == ByteString::npos && !TrimBlanks(piece).empty())
                piece = kMaskedValue;
        }
        out += piece;
        first = false;
        if (semi == value.size()) break;
        out += ';';
        from = semi + 1;
    }
    return out;
}

}  // namespace

ByteString MaskParolaElements(const ByteString& text) {
    ByteString out;
    size_t copied = 0;
    ForEachElementText(text, "Parola", [&](size_t begin, size_t end) {
        if (begin < copied) return;
        out.append(text, copied, begin - copied);
        if (end > begin) out += kPasswordMarker;
        copied = end;
    });
    if (copied == 0) return text;
    out.append(text, copied, ByteString::npos);
    return out;
}

ByteString MaskPassword(const ByteString& text, const ByteString& password) {
    if (password.size() < 4) return text;
    ByteString out = ReplaceAll(text, password, kPasswordMarker);
    const ByteString escaped = XmlEscapeText(password);
    if (escaped != password) out = ReplaceAll(out, escaped, kPasswordMarker);
    return out;
}

ByteString MaskHeaderSecrets(const ByteString& heads) {
    ByteString out;
    out.reserve(heads.size());
    size_t from = 0;
    while (from < heads.size()) {
        size_t eol = heads.find('\n', from);
        const size_t next = eol == ByteString::npos ? heads.size() : eol + 1;
        size_t end = eol == ByteString::npos ? heads.size() : eol;
        if (end > from && heads[end - 1] == '\r') --end;
        const char* line = heads.data() + from;
        const size_t colon = heads.find(':', from);
        if (colon != ByteString::npos && colon < end) {
            const size_t nameLength = colon - from;
            const bool cookie = HeaderIs(line, nameLength, "cookie");
            const bool setCookie = HeaderIs(line, nameLength, "set-cookie") || HeaderIs(line, nameLength, "set-cookie2");
            const bool credentials =
                HeaderIs(line, nameLength, "authorization") || HeaderIs(line, nameLength, "proxy-authorization");
            if (cookie || setCookie || credentials) {
                out.append(heads, from, colon + 1 - from);
                const ByteString value = heads.substr(colon + 1, end - colon - 1);
                if (credentials)
                    out += TrimBlanks(value).empty() ? value : ByteString(" ") + kMaskedValue;
                else
                    out += MaskCookieValue(value, setCookie);
                out.append(heads, end, next - end);
                from = next;
                continue;
            }
        }
        out.append(heads, from, next - from);
        from = next;
    }
    return out;
}

ByteString ScrubRequest(const ByteString& document, const ByteString& password) {
    return MaskPassword(MaskParolaElements(document), password);
}

ByteString RestorePassword(const ByteString& stored, const ByteString& password) {
    return ReplaceAll(stored, kPasswordMarker, XmlEscapeText(password).c_str());
}

bool HasPasswordMarker(const ByteString& stored) { return stored.find(kPasswordMarker) != ByteString::npos; }

ByteString OperationOf(const ByteString& document) {
    ByteString op;
    bool found = false;
    ForEachElementText(document, "Islem", [&](size_t begin, size_t end) {
        if (found) return;
        found = true;
        op = TrimBlanks(document.substr(begin, end - begin));
    });
    if (op.size() > 200) op.resize(200);
    return op;
}
