#pragma once
// The heads of an exchange as they came: a reply's interim heads and its
// final one, one after another, or a request's one head. Each head is a
// start line (a reply's status line), its header fields, then an empty
// line; a line ends with LF, a CR right before it dropped, and a line that
// begins with SP or TAB continues the field above it (obsolete line
// folding, still met). The one parse of a head: the client's reply reader
// builds it line by line as the bytes arrive, and whoever reads a head from
// stored bytes parses it the same way, so both see the same fields, values
// and status codes. Fields keep where they stand in the bytes, so a scrub
// can rewrite a value and keep every other byte.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct THeaderField {
    std::string Name;   // the text before the line's first ":", as it stands
    std::string Value;  // after it: each line's piece trimmed, continuation pieces joined by one space
    bool HasColon = false;  // a line without ":" matches no name
    size_t Begin = 0;                  // its first line's first byte, in the heads' bytes
    size_t Colon = std::string::npos;  // its first line's ':'
    size_t End = 0;                    // just past its last line's text, before that line's CR LF or LF
};
using THeaderBlock = std::vector<THeaderField>;

// The first field with this name (letter case ignored); null when none.
const THeaderField* FindHeader(const THeaderBlock& block, std::string_view name);
std::string HeaderValue(const THeaderBlock& block, std::string_view name);

// A status line's status code: its second field, the text after the first
// space with blanks (bytes of 0x20 or less) trimmed from both ends, up to
// the next space, read as a decimal integer (a sign allowed, at most 18
// digits, leading zeros among them) that fits an int; -1 when that text is
// not such a number ("200\tOK", "2OO", "", a bare document's first line).
// The exchange judges a reply by it, and every reader of a status line
// uses it.
int ParseStatusCode(std::string_view statusLine);

struct THttpHead {
    size_t Begin = 0;       // its start line's first byte
    size_t End = 0;         // just past its last line's line end (its empty line's, once complete)
    bool Complete = false;  // its empty line has come
    std::string StartLine;  // without its line end
    int StatusCode = -1;    // of the start line, read as a status line
    THeaderBlock Fields;
};

class THttpHeads {
public:
    const std::string& Bytes() const noexcept { return FBytes; }
    bool Empty() const noexcept { return FBytes.empty(); }
    // Every head begun, in order.
    const std::vector<THttpHead>& Heads() const noexcept { return FHeads; }

    // An interim reply: a complete head with status 100; the final head
    // follows it.
    static bool Interim(const THttpHead& head) noexcept { return head.Complete && head.StatusCode == 100; }
    // Where the final head begins in Bytes: just past the last interim one.
    size_t FinalAt() const noexcept;
    // The final head, or null while it has not begun (no status line, or
    // none since the last interim head).
    const THttpHead* Final() const noexcept;
    // The final head's bytes as they came (what of them arrived): the one
    // place the final head is cut out of the heads.
    std::string FinalBytes() const;
    // The final head alone, its positions counted from its own start.
    THttpHeads FinalHead() const;

    // Building, as the bytes arrive: Append takes them; Line tells that the
    // line [begin, end) of Bytes is complete (its LF, and a CR before the
    // LF, left out).
    void Append(const char* data, size_t size) { FBytes.append(data, size); }
    void Line(size_t begin, size_t end);

private:
    std::string FBytes;
    std::vector<THttpHead> FHeads;
    bool FOpen = false;  // the last head still takes lines
};

// Heads parsed from their bytes, line by line as the reply reader reads
// them. A last line without its LF (the bytes stopped inside it) is no
// line to the reader; unfinishedLineToo takes it as one all the same.
THttpHeads ParseHttpHeads(std::string bytes, bool unfinishedLineToo = false);
