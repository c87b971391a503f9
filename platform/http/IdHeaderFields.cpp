/*
 * Scans a head's bytes line by line and records each field's positions, then reads the name and
 * value back from those positions. A start line is expected after each empty line, so several
 * heads in one buffer are split correctly. A continuation line extends the previous field's End,
 * and HeadFieldValue walks those lines again to join them.
 */
#include "platform/http/IdHeaderFields.h"

namespace {

bool Blank(char c) noexcept { return c == ' ' || c == '\t'; }

// [from, to) without the blanks (SP, TAB, CR, LF) at either end.
void Trim(const std::string& s, size_t& from, size_t& to) {
    auto white = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (from < to && white(s[from])) ++from;
    while (to > from && white(s[to - 1])) --to;
}

}  // namespace

std::vector<THeadField> HeadFields(const std::string& heads) {
    std::vector<THeadField> fields;
    // Starts true because the first line is a start line.
    bool startLine = true;      // the next line opens a head
    bool fieldAbove = false;    // a continuation line has a field to join
    size_t at = 0;
    while (at < heads.size()) {
        const size_t lf = heads.find('\n', at);
        const size_t next = lf == std::string::npos ? heads.size() : lf + 1;
        size_t end = lf == std::string::npos ? heads.size() : lf;
        // Both CR LF and a bare LF end a line; end excludes the CR.
        if (end > at && heads[end - 1] == '\r') --end;
        // An empty line resets both flags, so the next line is read as a start line.
        if (end == at) {
            // The empty line that ends a head; another may follow.
            startLine = true;
            fieldAbove = false;
        } else if (startLine) {
            startLine = false;
        } else if (Blank(heads[at]) && fieldAbove) {
            fields.back().End = end;
        } else {
            THeadField f;
            f.Begin = at;
            f.End = end;
            // Only a colon on the field's first line counts; one on a later continuation line is
            // ignored.
            const size_t colon = heads.find(':', at);
            if (colon != std::string::npos && colon < end) f.Colon = colon;
            fields.push_back(f);
            fieldAbove = true;
        }
        at = next;
    }
    return fields;
}

std::string HeadFieldName(const std::string& heads, const THeadField& field) {
    if (field.Colon == std::string::npos) return std::string();
    size_t from = field.Begin, to = field.Colon;
    Trim(heads, from, to);
    return heads.substr(from, to - from);
}

std::string HeadFieldValue(const std::string& heads, const THeadField& field) {
    std::string value;
    // Without a colon the value starts at End, so the loop never runs and the value is empty.
    size_t at = field.Colon == std::string::npos ? field.End : field.Colon + 1;
    while (at < field.End) {
        size_t lf = heads.find('\n', at);
        // Each line of a folded field is one piece; an lf past End means this is the last line.
        if (lf == std::string::npos || lf > field.End) lf = field.End;
        size_t from = at, to = lf;
        Trim(heads, from, to);
        if (to > from) {
            if (!value.empty()) value += ' ';
            value.append(heads, from, to - from);
        }
        at = lf + 1;
    }
    return value;
}
