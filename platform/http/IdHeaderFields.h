#pragma once
// The header fields of a head as they stand in its bytes: a request's head,
// or a reply's interim heads and its final one, one after another. Each head
// is a start line (request or status line), its fields, then an empty line;
// a line that begins with SP or TAB continues the field above it (obsolete
// line folding, still met). Positions, not copies, so a caller can rewrite
// a value and keep every other byte.

#include <cstddef>
#include <string>
#include <vector>

struct THeadField {
    size_t Begin = 0;  // the field's first byte
    size_t Colon = std::string::npos;  // its first line's ':' (npos: a line without one)
    size_t End = 0;    // just past its last line's text, before that line's CR LF or LF
};

// Every field of heads, in order; start lines and empty lines are none. A
// continuation line with no field above it (straight after a start line)
// is a field of its own.
std::vector<THeadField> HeadFields(const std::string& heads);

// The field's name, blanks around it trimmed (the reply reader keeps such
// blanks; a scrub masks " Set-Cookie" all the same); empty for a line
// without ':'.
std::string HeadFieldName(const std::string& heads, const THeadField& field);

// The field's value as the reply reader takes it: each line's piece
// trimmed, continuation pieces joined by one space.
std::string HeadFieldValue(const std::string& heads, const THeadField& field);
