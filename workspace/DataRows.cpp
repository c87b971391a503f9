/*
 * Reads a CSV-style data file row by row from a byte source through a fixed 64 KiB buffer, after
 * checking its header. Open resets all state and reads the header; Next then calls Record for each
 * row, which pulls bytes through Peek and Fill. Once Fail or a read error sets FFailed, Next
 * returns false without reading more. RowName, UseRow and ClearRow turn a row into a display name
 * and into values for substitution.
 */
#include "workspace/DataRows.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "workspace/Environment.h"
#include "workspace/FileText.h"
#include "reply/query/ReplyText.h"

namespace {

constexpr size_t kBlock = 64 * 1024;

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

bool TDataRows::Open(const std::string& path, std::string* error) {
    std::string why;
    const int fd = OpenRegularFile(path, &why);
    if (fd < 0) {
        if (error) *error = "cannot read " + path + ": " + why;
        return false;
    }
    // The source owns the file.
    const std::shared_ptr<int> held(new int(fd), [](int* p) {
        close(*p);
        delete p;
    });
    return Open(
        [held](char* buf, size_t n, std::string* why) -> long {
            for (;;) {
                // Retries reads cut short by a signal; any other failure reports strerror and
                // returns -1, as TSource requires.
                const ssize_t got = read(*held, buf, n);
                if (got >= 0) return static_cast<long>(got);
                if (errno == EINTR) continue;
                if (why) *why = std::strerror(errno);
                return -1;
            }
        },
        path, error);
}

bool TDataRows::Open(TSource source, const std::string& name, std::string* error) {
    FSource = std::move(source);
    FName = name;
    FBuf.assign(kBlock, '\0');
    FAt = FEnd = 0;
    FEof = FFailed = false;
    FLine = 1;
    FRows = 0;
    FColumns.clear();
    FNameColumn = -1;
    // At least three bytes are gathered when the source has them, so a leading byte-order mark is
    // seen even from a source that returns one byte at a time.
    while (FEnd - FAt < 3 && !FEof)
        if (!Fill(error)) return false;
    if (FEnd - FAt >= 3 && std::memcmp(FBuf.data() + FAt, "\xEF\xBB\xBF", 3) == 0) FAt += 3;
    int line = 0;
    if (!Record(FColumns, line, error)) {
        // Record leaves error empty when it reached the end with nothing read, so an empty file or
        // one of only blank lines gets this message.
        if (error && error->empty()) *error = FName + ": line 1: no header row naming the columns";
        FFailed = true;
        return false;
    }
    std::set<std::string> seen;
    // Column names must be non-empty, pass IsValueName and be unique; a column named exactly
    // "name" is remembered for RowName.
    for (size_t i = 0; i < FColumns.size(); ++i) {
        const std::string& c = FColumns[i];
        if (c.empty()) return Fail(line, "column " + std::to_string(i + 1) + " of the header has no name", error);
        if (!IsValueName(c))
            return Fail(line, "the column name " + Quoted(c) + " may hold only letters, digits, _ . and -", error);
        if (!seen.insert(c).second) return Fail(line, "the column " + c + " is named twice", error);
        if (c == "name") FNameColumn = static_cast<int>(i);
    }
    return true;
}

bool TDataRows::Fail(int line, const std::string& message, std::string* error) {
    FFailed = true;
    if (error) *error = FName + ": line " + std::to_string(line) + ": " + message;
    return false;
}

bool TDataRows::Fill(std::string* error) {
    if (FEof) return true;
    // Once every byte read has been used, the buffer restarts at 0 so the next read can fill the
    // whole block.
    if (FAt > 0 && FAt == FEnd) FAt = FEnd = 0;
    if (FEnd == FBuf.size()) {
        // Keep what is left and make room behind it.
        std::memmove(FBuf.data(), FBuf.data() + FAt, FEnd - FAt);
        FEnd -= FAt;
        FAt = 0;
    }
    std::string why;
    const long got = FSource(FBuf.data() + FEnd, FBuf.size() - FEnd, &why);
    if (got < 0) {
        FFailed = true;
        if (error) *error = "cannot read " + FName + ": " + why;
        return false;
    }
    if (got == 0) FEof = true;
    FEnd += static_cast<size_t>(got);
    return true;
}

int TDataRows::Peek(std::string* error) {
    while (FAt == FEnd) {
        if (FEof) return -1;
        if (!Fill(error)) return -2;
    }
    // The cast through unsigned char returns bytes above 127 as 128 to 255, so they never collide
    // with -1 or -2.
    return static_cast<unsigned char>(FBuf[FAt]);
}

bool TDataRows::Record(std::vector<std::string>& fields, int& line, std::string* error) {
    fields.clear();
    if (error) error->clear();
    // Empty lines are passed over.
    for (;;) {
        const int c = Peek(error);
        if (c == -2) return false;
        // Here -1 means the end came before any field, which Next passes on as the normal end with
        // error left empty.
        if (c == -1) return false;
        if (c == '\n') {
            ++FAt, ++FLine;
        } else if (c == '\r') {
            ++FAt, ++FLine;
            if (Peek(error) == '\n') ++FAt;
        } else {
            break;
        }
    }
    // The record's line is that of its first byte, after any skipped blank lines.
    line = FLine;
    size_t bytes = 0;
    std::string field;
    for (;;) {
        // One field.
        field.clear();
        const int fieldLine = FLine;
        int c = Peek(error);
        if (c == -2) return false;
        if (c == '"') {
            ++FAt;
            for (;;) {
                // A run of plain bytes at once.
                const char* b = FBuf.data() + FAt;
                const char* e = FBuf.data() + FEnd;
                const char* q = b;
                while (q < e && *q != '"' && *q != '\n' && *q != '\r') ++q;
                field.append(b, q);
                FAt += static_cast<size_t>(q - b);
                // bytes holds the sizes of this record's earlier fields, so the limit applies to
                // the whole row; kMaxRowBytes >> 20 prints 16 in the message.
                if (bytes + field.size() > kMaxRowBytes)
                    return Fail(line, "a row longer than " + std::to_string(kMaxRowBytes >> 20) + " MiB", error);
                c = Peek(error);
                if (c == -2) return false;
                if (c == -1) return Fail(fieldLine, "the quoted field that starts here is not closed", error);
                ++FAt;
                if (c == '"') {
                    const int next = Peek(error);
                    if (next == -2) return false;
                    // A quote followed by another quote is one literal quote, and any other byte
                    // ends the field, so "a""b" gives a"b.
                    if (next != '"') break;
                    ++FAt;
                    field += '"';
                } else {
                    // A line break in quotes is part of the value, as it came.
                    if (c == '\n' || (c == '\r' && Peek(error) != '\n')) ++FLine;
                    field += static_cast<char>(c);
                }
            }
            c = Peek(error);
            if (c == -2) return false;
            // Only a comma, a line end or the end of data may follow the closing quote, so "ab"c
            // is an error.
            if (c != ',' && c != '\n' && c != '\r' && c != -1)
                return Fail(FLine, "text after the closing quote of a field", error);
        } else {
            for (;;) {
                const char* b = FBuf.data() + FAt;
                const char* e = FBuf.data() + FEnd;
                const char* q = b;
                while (q < e && *q != ',' && *q != '"' && *q != '\n' && *q != '\r') ++q;
                field.append(b, q);
                FAt += static_cast<size_t>(q - b);
                if (bytes + field.size() > kMaxRowBytes)
                    return Fail(line, "a row longer than " + std::to_string(kMaxRowBytes >> 20) + " MiB", error);
                c = Peek(error);
                if (c == -2) return false;
                if (c == '"')
                    return Fail(FLine, "a quote inside a field that does not start with one (write it as \"\" in a quoted field)",
                                error);
                if (c == ',' || c == '\n' || c == '\r' || c == -1) break;
            }
        }
        // These checks run on the finished field, so a NUL byte or bad UTF-8 is reported at the
        // line where the field starts.
        if (field.find('\0') != std::string::npos) return Fail(fieldLine, "a NUL byte in a field", error);
        if (!IsValidUtf8(field)) return Fail(fieldLine, "not UTF-8 text", error);
        bytes += field.size();
        fields.push_back(field);
        if (c == ',') {
            ++FAt;
            continue;
        }
        // The line ending is consumed here so that the next Record starts on the next line; the
        // end of data needs nothing.
        if (c == '\r') {
            ++FAt, ++FLine;
            if (Peek(error) == '\n') ++FAt;
        } else if (c == '\n') {
            ++FAt, ++FLine;
        }
        return true;
    }
}

bool TDataRows::Next(TDataRow& row, std::string* error) {
    if (error) error->clear();
    if (FFailed || !FSource) return false;
    int line = 0;
    if (!Record(row.Values, line, error)) return false;
    // Every row must have as many fields as the header names; with 3 columns, the row a,b fails as
    // "2 fields where the header names 3".
    if (row.Values.size() != FColumns.size())
        return Fail(line,
                    std::to_string(row.Values.size()) + (row.Values.size() == 1 ? " field" : " fields") +
                        " where the header names " + std::to_string(FColumns.size()),
                    error);
    // Number counts only the rows returned, so the first data row is 1 whatever line it is on.
    row.Number = ++FRows;
    row.Line = line;
    return true;
}

std::string TDataRows::RowName(const std::string& request, const TDataRow& row) const {
    // An empty name field falls back to the row number, giving "Login [alice]" or "Login [4]".
    if (FNameColumn >= 0 && static_cast<size_t>(FNameColumn) < row.Values.size() && !row.Values[FNameColumn].empty())
        return request + " [" + row.Values[FNameColumn] + "]";
    return request + " [" + std::to_string(row.Number) + "]";
}

void TDataRows::UseRow(const TDataRow& row, TRunValues& values) const {
    values.HasRow = true;
    values.Row.clear();
    // Row is cleared first so no value from an earlier row lingers; HasRow stays true until
    // ClearRow.
    for (size_t i = 0; i < FColumns.size() && i < row.Values.size(); ++i) values.Row[FColumns[i]] = row.Values[i];
}

void TDataRows::ClearRow(TRunValues& values) {
    values.HasRow = false;
    values.Row.clear();
}
