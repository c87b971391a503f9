/*
 * Parses HTTP heads into THttpHeads. Line takes one line at a time: it opens a head on a start
 * line, adds or continues fields, and closes the head on an empty line, with FOpen telling whether
 * a head is open. FinalAt, Final and FinalBytes locate the head after the last interim one, and
 * FinalHead copies it with every position shifted to start at zero. ParseHttpHeads feeds a whole
 * buffer through Line.
 */
#include "platform/http/IdHeads.h"

#include <cstring>
#include <limits>

#include "platform/streams/SysUtils.h"
#include "platform/text/AsciiCase.h"
#include "platform/text/Decimal.h"

namespace {

// Every byte from 0x00 to 0x20 counts as blank here, a wider set than SP and TAB.
bool Low(char c) noexcept { return static_cast<unsigned char>(c) <= 0x20; }

// s without the bytes of 0x20 or less at either end.
std::string_view Trimmed(std::string_view s) noexcept {
    size_t from = 0, to = s.size();
    while (from < to && Low(s[from])) ++from;
    while (to > from && Low(s[to - 1])) --to;
    return s.substr(from, to - from);
}

}  // namespace

const THeaderField* FindHeader(const THeaderBlock& block, std::string_view name) {
    for (const THeaderField& f : block)
        if (f.HasColon && TextIsSame(f.Name, name)) return &f;
    return nullptr;
}

std::string HeaderValue(const THeaderBlock& block, std::string_view name) {
    const THeaderField* f = FindHeader(block, name);
    return f ? f->Value : std::string();
}

int ParseStatusCode(std::string_view statusLine) {
    const size_t space = statusLine.find(' ');
    // For "HTTP/1.1 404 Not Found" the text after the first space is "404 Not Found", cut at the
    // next space to "404", giving 404; a line with no space, or "HTTP/1.1 OK", gives -1.
    if (space == std::string_view::npos) return -1;
    std::string_view field = Trimmed(statusLine.substr(space + 1));
    field = field.substr(0, field.find(' '));
    int64_t v;
    // ParseDecimal allows up to 18 digits, so this range check is what rejects values outside int.
    if (!ParseDecimal(field, v) || v > std::numeric_limits<int>::max() || v < std::numeric_limits<int>::min())
        return -1;
    return static_cast<int>(v);
}

size_t THttpHeads::FinalAt() const noexcept {
    // The final head begins right after the last interim head; 0 when there is none.
    for (size_t i = FHeads.size(); i-- > 0;)
        if (Interim(FHeads[i])) return FHeads[i].End;
    return 0;
}

const THttpHead* THttpHeads::Final() const noexcept {
    // Null when there are no heads or when the last head is interim.
    if (FHeads.empty() || Interim(FHeads.back())) return nullptr;
    return &FHeads.back();
}

std::string THttpHeads::FinalBytes() const {
    const size_t at = FinalAt();
    return at < FBytes.size() ? FBytes.substr(at) : std::string();
}

THttpHeads THttpHeads::FinalHead() const {
    THttpHeads out;
    const size_t at = FinalAt();
    if (at < FBytes.size()) out.FBytes = FBytes.substr(at);
    if (const THttpHead* f = Final()) {
        THttpHead head = *f;
        // Positions are shifted by the final head's start so they index the copied bytes; a Colon
        // of npos stays npos.
        head.Begin -= at;
        head.End -= at;
        for (THeaderField& field : head.Fields) {
            field.Begin -= at;
            field.End -= at;
            if (field.Colon != std::string::npos) field.Colon -= at;
        }
        out.FHeads.push_back(std::move(head));
        out.FOpen = FOpen;
    }
    return out;
}

void THttpHeads::Line(size_t begin, size_t end) {
    const std::string_view line(FBytes.data() + begin, end - begin);
    // Just past the line's end: its CR LF or LF, where they have come.
    size_t after = end;
    // Line ends are counted only as far as they have arrived: a trailing CR without its LF is not
    // counted yet.
    if (after + 1 < FBytes.size() && FBytes[after] == '\r' && FBytes[after + 1] == '\n') ++after;
    if (after < FBytes.size() && FBytes[after] == '\n') ++after;
    // With no head open, any line, an empty one too, opens a new head as its start line.
    if (!FOpen) {
        // A start line, an empty one too.
        THttpHead head;
        head.Begin = begin;
        head.End = after;
        head.StartLine = std::string(line);
        head.StatusCode = ParseStatusCode(line);
        FHeads.push_back(std::move(head));
        FOpen = true;
        return;
    }
    THttpHead& head = FHeads.back();
    head.End = after;
    if (line.empty()) {
        head.Complete = true;
        FOpen = false;
        return;
    }
    // A continuation line in a head with no field yet falls through and becomes a field of its
    // own.
    if ((line[0] == ' ' || line[0] == '\t') && !head.Fields.empty()) {
        THeaderField& field = head.Fields.back();
        const std::string_view piece = Trimmed(line);
        // An empty piece adds nothing, so a blank continuation line leaves the value as it is,
        // though field.End still moves.
        if (field.Value.empty())
            field.Value = std::string(piece);
        else if (!piece.empty())
            (field.Value += ' ').append(piece);
        field.End = end;
        return;
    }
    THeaderField f;
    f.Begin = begin;
    f.End = end;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
        f.Name = std::string(line);
    } else {
        // The name keeps any blanks around it; only the value is trimmed.
        f.Name = std::string(line.substr(0, colon));
        f.Value = std::string(Trimmed(line.substr(colon + 1)));
        f.HasColon = true;
        f.Colon = begin + colon;
    }
    head.Fields.push_back(std::move(f));
}

THttpHeads ParseHttpHeads(std::string bytes, bool unfinishedLineToo) {
    THttpHeads heads;
    // Lines are parsed from the heads' own copy, so every position indexes Bytes().
    heads.Append(bytes.data(), bytes.size());
    bytes.clear();
    const std::string& s = heads.Bytes();
    size_t at = 0;
    while (at < s.size()) {
        const size_t lf = s.find('\n', at);
        // Without unfinishedLineToo, a trailing line with no LF is left unparsed, as still
        // arriving.
        if (lf == std::string::npos && !unfinishedLineToo) break;
        const size_t stop = lf == std::string::npos ? s.size() : lf;
        size_t end = stop;
        if (end > at && s[end - 1] == '\r') --end;
        heads.Line(at, end);
        at = stop + 1;
    }
    return heads;
}
