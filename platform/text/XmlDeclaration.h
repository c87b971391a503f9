#pragma once
// The one reading of an XML declaration's encoding. The declaration is
// "<?xml" and a blank at the very start (after a UTF-8 byte-order mark
// too) up to its "?>", looked for within the first kXmlDeclarationReach
// bytes; its encoding is the quoted value of the pseudo-attribute
// "encoding", blanks allowed around the "=".

#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/text/TextEncoding.h"

constexpr size_t kXmlDeclarationReach = 1024;

// The encoding name as written, without its quotes (it may be empty:
// encoding=""); none when there is no declaration or it names none. The
// view points into data.
std::optional<std::string_view> XmlDeclaredEncodingName(const char* data, size_t size) noexcept;

// How a reply's text is read: UTF-8 when it begins with a UTF-8 byte-order
// mark, declares no encoding or declares "UTF-8" (letter case aside); any
// other declared name, an empty one too, is read through the ISO-8859-9
// table.
TTextEncoding XmlTextEncoding(const char* data, size_t size) noexcept;
inline TTextEncoding XmlTextEncoding(std::string_view s) noexcept { return XmlTextEncoding(s.data(), s.size()); }

// The one-byte encodings read besides UTF-8, by the names a declaration may
// give them (letter case aside): ISO-8859-9 and Windows-1254. The table of
// the characters their bytes stand for; null for any other name.
const char16_t* OneByteEncodingTable(std::string_view name) noexcept;
bool IsLatin5EncodingName(std::string_view name) noexcept;
bool IsCp1254EncodingName(std::string_view name) noexcept;
