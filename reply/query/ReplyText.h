#pragma once
// Conversions between the reply's own encoding (XmlTextEncoding: as its
// XML declaration names it) and the UTF-8 that queries and check files are
// written in.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/text/LineColumn.h"
#include "platform/text/XmlDeclaration.h"

// UTF-8 text in the reply's encoding. A character ISO-8859-9 lacks becomes
// U+0001, which no XML text holds, so it can never match.
std::string ToReplyEncoding(const std::string& utf8, TTextEncoding encoding);
// Bytes in the reply's encoding as UTF-8 (UTF-8 passes as it is).
std::string ReplyTextToUtf8(const std::string& bytes, TTextEncoding encoding);

bool IsValidUtf8(const std::string& s);

// At most maxChars characters of UTF-8 text, "..." appended when cut; never
// cuts inside a character.
std::string ShortenUtf8(const std::string& utf8, size_t maxChars);
