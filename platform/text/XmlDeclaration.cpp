/*
 * Finds the encoding pseudo-attribute of an XML declaration by scanning bytes, without a parser.
 * It then turns that name into how a reply's text is read, and for the two known one-byte
 * encodings into their character tables. A UTF-8 byte-order mark settles the encoding before any
 * declaration is read. Names are compared with TextIsSame against each alias in turn.
 */
#include "platform/text/XmlDeclaration.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "platform/text/AsciiCase.h"
#include "platform/text/Latin5.h"

namespace {

bool IsXmlBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsAnyOf(std::string_view name, std::initializer_list<const char*> names) noexcept {
    for (const char* n : names)
        if (TextIsSame(name, n)) return true;
    return false;
}

bool HasByteOrderMark(const char* data, size_t size) noexcept {
    return size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0;
}

}  // namespace

std::optional<std::string_view> XmlDeclaredEncodingName(const char* data, size_t size) noexcept {
    const size_t at = HasByteOrderMark(data, size) ? 3 : 0;
    // At least "<?xml" and one blank must follow the optional mark, so "<?xmlx" or a text shorter
    // than 6 bytes has no declaration.
    if (size < at + 6 || std::memcmp(data + at, "<?xml", 5) != 0 || !IsXmlBlank(data[at + 5])) return std::nullopt;
    // The search for "?>" is capped at kXmlDeclarationReach bytes from the very start, mark
    // included, so a reply without one is not scanned to its end.
    const std::string_view s(data, std::min(size, at + kXmlDeclarationReach));
    const size_t close = s.find("?>", at + 5);
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view decl = s.substr(at, close - at);
    size_t p = decl.find("encoding");
    if (p == std::string_view::npos) return std::nullopt;
    // Steps past the 8 letters of "encoding" to the blanks before '='.
    p += 8;
    while (p < decl.size() && IsXmlBlank(decl[p])) ++p;
    if (p >= decl.size() || decl[p] != '=') return std::nullopt;
    ++p;
    while (p < decl.size() && IsXmlBlank(decl[p])) ++p;
    if (p >= decl.size() || (decl[p] != '"' && decl[p] != '\'')) return std::nullopt;
    // The closing quote must be the same kind as the opening one: encoding='UTF-8' yields UTF-8,
    // while encoding='UTF-8" yields none.
    const size_t end = decl.find(decl[p], p + 1);
    if (end == std::string_view::npos) return std::nullopt;
    return decl.substr(p + 1, end - p - 1);
}

TTextEncoding XmlTextEncoding(const char* data, size_t size) noexcept {
    if (HasByteOrderMark(data, size)) return TTextEncoding::Utf8;
    const std::optional<std::string_view> name = XmlDeclaredEncodingName(data, size);
    // Only an exact UTF-8 name (letter case aside) or no name keeps UTF-8, so an empty name or
    // "UTF8" gives Latin5.
    return !name || TextIsSame(*name, "UTF-8") ? TTextEncoding::Utf8 : TTextEncoding::Latin5;
}

bool IsLatin5EncodingName(std::string_view name) noexcept {
    return IsAnyOf(name, {"ISO-8859-9", "ISO8859-9", "ISO_8859-9", "ISO_8859-9:1989", "LATIN5", "L5", "ISO-IR-148",
                          "CSISOLATIN5"});
}

bool IsCp1254EncodingName(std::string_view name) noexcept { return IsAnyOf(name, {"WINDOWS-1254", "CP1254"}); }

// Latin5 names are tried before Windows-1254 names; the table returned is shared static data, not
// a copy.
const char16_t* OneByteEncodingTable(std::string_view name) noexcept {
    if (IsLatin5EncodingName(name)) return kLatin5ToUnicode.data();
    if (IsCp1254EncodingName(name)) return kCp1254ToUnicode.data();
    return nullptr;
}
