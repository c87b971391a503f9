#pragma once
// How the bytes of a reply (or a pane) are read as characters.

#include <cstdint>

// UTF-8, or one byte a character through the ISO-8859-9 table (which the
// panes show every other one-byte encoding through as well).
enum class TTextEncoding : uint8_t { Utf8, Latin5 };
