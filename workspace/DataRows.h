#pragma once
// Data rows: NAME.csv beside NAME.xml runs the request once per row, with
// the row's values as {{COLUMN}}. The file is RFC 4180 text in UTF-8 (a
// byte-order mark is skipped): a header row naming the columns, then one
// row a line; fields are split by ',', a field in double quotes may hold
// ',', line breaks and "" for a quote. CR LF, LF and a CR alone end a
// line; empty lines are skipped. Rows are read as they are asked for, so a
// file of any length is run in the memory of one row. No Qt here.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "reply/query/RunValues.h"

struct TDataRow {
    size_t Number = 0;  // 1 for the first row below the header
    int Line = 0;       // where it starts in the file
    std::vector<std::string> Values;
};

class TDataRows {
public:
    // Where the bytes come from: reads up to n into buf, returns the count,
    // 0 at the end, -1 on failure with *error set.
    using TSource = std::function<long(char* buf, size_t n, std::string* error)>;

    // A file, read in blocks.
    bool Open(const std::string& path, std::string* error);
    // Any source, for tests and fuzzing; name stands for the file in errors.
    bool Open(TSource source, const std::string& name, std::string* error);

    const std::vector<std::string>& Columns() const { return FColumns; }
    // The index of the "name" column, or -1.
    int NameColumn() const { return FNameColumn; }

    // The next row: false at the end (error empty) or, with *error
    // "NAME: line N: message", at a row that cannot be read; nothing is
    // read after that.
    bool Next(TDataRow& row, std::string* error);

    // "REQUEST [3]", or "REQUEST [alice]" with the row's name column.
    std::string RowName(const std::string& request, const TDataRow& row) const;

    // Puts the row's values into values, for SubstituteValues.
    void UseRow(const TDataRow& row, TRunValues& values) const;
    // Takes them out again, for the requests after the last row.
    static void ClearRow(TRunValues& values);

    // A row longer than this is an error rather than a memory hog.
    static constexpr size_t kMaxRowBytes = 16u << 20;

private:
    bool Fill(std::string* error);
    int Peek(std::string* error);  // the next byte, -1 at the end, -2 on failure
    // One record's fields; false at the end (nothing read) or on an error.
    bool Record(std::vector<std::string>& fields, int& line, std::string* error);
    bool Fail(int line, const std::string& message, std::string* error);

    TSource FSource;
    std::string FName;
    std::vector<char> FBuf;
    size_t FAt = 0, FEnd = 0;
    bool FEof = false;
    bool FFailed = false;
    int FLine = 1;
    size_t FRows = 0;
    std::vector<std::string> FColumns;
    int FNameColumn = -1;
};
