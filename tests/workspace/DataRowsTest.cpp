// The data rows' CSV grammar, read whole and in pieces of every size.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "workspace/DataRows.h"
#include "tests/workspace/TempTree.h"

namespace {

using namespace std::string_literals;
using TTable = std::vector<std::vector<std::string>>;

// A source over text, handing out at most `piece` bytes a call.
TDataRows::TSource Over(const std::string& text, size_t piece) {
    // The position sits behind a shared pointer so every copy of the returned callable reads on
    // from the same place; the lambda itself only copies the pointer.
    auto at = std::make_shared<size_t>(0);
    return [text, piece, at](char* buf, size_t n, std::string*) -> long {
        // Takes the smallest of the caller's room, the piece size and what is left. With a 10-byte
        // text and pieces of 3, the fourth call gets 1 byte and every later call gets 0, which
        // marks the end.
        const size_t k = std::min({n, piece, text.size() - *at});
        text.copy(buf, k, *at);
        *at += k;
        return static_cast<long>(k);
    };
}

// The header and rows, or the error.
TTable Read(const std::string& text, size_t piece, std::string& error, std::vector<int>* lines = nullptr) {
    TDataRows rows;
    TTable out;
    // When Open fails the table stays empty, with not even a header, so callers count rows as size
    // minus one only when it is not empty.
    if (!rows.Open(Over(text, piece), "d.csv", &error)) return out;
    out.push_back(rows.Columns());
    TDataRow row;
    size_t number = 0;
    while (rows.Next(row, &error)) {
        // Number counts the data rows from 1 with no gaps, whatever empty lines lie between them.
        EXPECT_EQ(row.Number, ++number);
        out.push_back(row.Values);
        // Line is the file line on which the row starts, which differs from Number once empty
        // lines or quoted line breaks come before the row.
        if (lines) lines->push_back(row.Line);
    }
    return out;
}

TEST(DataRowsGrammar, ReadsRfc4180Rows) {
    struct Case {
        std::string text;
        TTable table;
        std::vector<int> lines = {};
    };
    const std::vector<Case> cases = {
        {"a,b\n1,2\n3,4\n", {{"a", "b"}, {"1", "2"}, {"3", "4"}}, {2, 3}},
        {"a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}},
        {"a,b\r1,2\r3,4", {{"a", "b"}, {"1", "2"}, {"3", "4"}}},
        {"a,b\n1,2", {{"a", "b"}, {"1", "2"}}},
        {"\xEF\xBB\xBF" "a\nx\n", {{"a"}, {"x"}}},
        {"a\n", {{"a"}}},
        // Empty fields, and blanks kept as they are.
        {"a,b,c\n,,\n x , y,\n", {{"a", "b", "c"}, {"", "", ""}, {" x ", " y", ""}}},
        // Quotes: ',' and "" inside, line breaks of every kind kept.
        {"a,b\n\"1,2\",\"say \"\"hi\"\"\"\n", {{"a", "b"}, {"1,2", "say \"hi\""}}},
        {"a,b\n\"x\r\ny\",\"p\nq\rr\"\n2,3\n", {{"a", "b"}, {"x\r\ny", "p\nq\rr"}, {"2", "3"}}, {2, 6}},
        {"a\n\"\"\n", {{"a"}, {""}}},
        {"\"a\",\"b\"\n1,2\n", {{"a", "b"}, {"1", "2"}}},
        // Empty lines are passed over.
        {"\n\na,b\n\n1,2\n\r\n\n3,4\n\n", {{"a", "b"}, {"1", "2"}, {"3", "4"}}, {5, 8}},
        {"a,name\n\xC5\x9Eule,\xC3\x96mer\n", {{"a", "name"}, {"\xC5\x9Eule", "\xC3\x96mer"}}},
    };
    for (const Case& c : cases) {
        // Pieces of 1, 2 and 3 bytes split CR LF pairs, the byte-order mark, doubled quotes and
        // multi-byte characters across reads. A piece of 1 MiB hands over each text in one call.
        for (size_t piece : {size_t(1), size_t(2), size_t(3), size_t(7), size_t(1) << 20}) {
            SCOPED_TRACE(c.text + " in pieces of " + std::to_string(piece));
            std::string error;
            std::vector<int> lines;
            EXPECT_EQ(Read(c.text, piece, error, &lines), c.table);
            // A clean end leaves the error empty, which is how the end is told apart from a
            // failure.
            EXPECT_EQ(error, "");
            if (!c.lines.empty()) {
                EXPECT_EQ(lines, c.lines);
            }
        }
    }
}

TEST(DataRowsGrammar, AMalformedFileIsAnErrorWithItsLine) {
    struct Case {
        std::string text;
        std::string error;
        size_t rowsBefore = 0;
    };
    const std::vector<Case> cases = {
        {"", "d.csv: line 1: no header row naming the columns"},
        {"\n\r\n", "d.csv: line 1: no header row naming the columns"},
        {"a,,b\n", "d.csv: line 1: column 2 of the header has no name"},
        {"a,\n", "d.csv: line 1: column 2 of the header has no name"},
        {"a, b\n", "d.csv: line 1: the column name \" b\" may hold only letters, digits, _ . and -"},
        {"a,env:b\n", "d.csv: line 1: the column name \"env:b\" may hold only letters, digits, _ . and -"},
        {"a,b,a\n", "d.csv: line 1: the column a is named twice"},
        {"a,b\n1,2\n3\n", "d.csv: line 3: 1 field where the header names 2", 1},
        {"a,b\n1,2,3\n", "d.csv: line 2: 3 fields where the header names 2"},
        {"a,b\n1,x\"y\n", "d.csv: line 2: a quote inside a field that does not start with one"},
        {"a,b\n\"1\"x,2\n", "d.csv: line 2: text after the closing quote of a field"},
        {"a,b\n\"1\" ,2\n", "d.csv: line 2: text after the closing quote of a field"},
        {"a,b\n1,2\n\"open,\n\n\n", "d.csv: line 3: the quoted field that starts here is not closed", 1},
        {"a,b\n\"x\ny\"z,2\n", "d.csv: line 3: text after the closing quote of a field"},
        {"a\n\xFD\n", "d.csv: line 2: not UTF-8 text"},
        {"a\n\"ok\"\n\"\xC3\"\n", "d.csv: line 3: not UTF-8 text", 1},
        {"\xFD\n", "d.csv: line 1: not UTF-8 text"},
        {"a\nx\0y\n"s, "d.csv: line 2: a NUL byte in a field"},
    };
    for (const Case& c : cases) {
        for (size_t piece : {size_t(1), size_t(5), size_t(1) << 20}) {
            SCOPED_TRACE(c.text + " in pieces of " + std::to_string(piece));
            std::string error;
            const TTable table = Read(c.text, piece, error);
            // Only the start of the error is compared, so the message may carry more after it.
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
            // One is taken away for the header row; a failed Open yields no table and counts as
            // zero rows.
            EXPECT_EQ(table.empty() ? 0 : table.size() - 1, c.rowsBefore);
        }
    }
}

TEST(DataRows, ARowIsNamedByItsNameColumnOrItsNumber) {
    std::string error;
    TDataRows rows;
    ASSERT_TRUE(rows.Open(Over("AD,name\nAli,ilk\nVeli,\n", 64), "d.csv", &error));
    // The header "name" is in column 1, counting from 0, so its value names each row.
    EXPECT_EQ(rows.NameColumn(), 1);
    TDataRow row;
    ASSERT_TRUE(rows.Next(row, &error));
    EXPECT_EQ(rows.RowName("01-giris", row), "01-giris [ilk]");
    ASSERT_TRUE(rows.Next(row, &error));
    // This row's name field is empty, so its row number 2 is used in its place.
    EXPECT_EQ(rows.RowName("01-giris", row), "01-giris [2]");
    // At the end Next returns false and leaves the error empty.
    EXPECT_FALSE(rows.Next(row, &error));
    EXPECT_EQ(error, "");
    // Nothing more once the end is reached.
    EXPECT_FALSE(rows.Next(row, &error));

    TDataRows plain;
    ASSERT_TRUE(plain.Open(Over("AD\nAli\n", 64), "d.csv", &error));
    // With no name column, NameColumn is -1 and every row is named by its number.
    EXPECT_EQ(plain.NameColumn(), -1);
    ASSERT_TRUE(plain.Next(row, &error));
    EXPECT_EQ(plain.RowName("x", row), "x [1]");
}

TEST(DataRows, AFileIsStreamedAndAReadFailureIsTold) {
    TempTree t;
    std::string csv = "n,v\n";
    // Every row's quoted value holds a line break, so each row spans two lines and the file is far
    // larger than one read.
    for (int i = 1; i <= 5000; ++i) csv += std::to_string(i) + ",\"line\nbreak " + std::to_string(i) + "\"\n";
    t.Write("d.csv", csv);
    TDataRows rows;
    std::string error;
    ASSERT_TRUE(rows.Open(t / "d.csv", &error)) << error;
    TDataRow row;
    size_t n = 0;
    while (rows.Next(row, &error)) {
        ++n;
        ASSERT_EQ(row.Values[1], "line\nbreak " + std::to_string(n));
        ASSERT_EQ(row.Line, static_cast<int>(2 * n));
    }
    EXPECT_EQ(error, "");
    EXPECT_EQ(n, 5000u);

    // The same object is opened again after a finished read; a failed open reports the path
    // followed by the system's error text.
    EXPECT_FALSE(rows.Open(t / "yok.csv", &error));
    EXPECT_EQ(error, "cannot read " + t.Path() + "/yok.csv: No such file or directory");
    EXPECT_FALSE(rows.Open(t.Path(), &error));
    EXPECT_EQ(error, "cannot read " + t.Path() + ": Is a directory");
    mkfifo((t / "pipe.csv").c_str(), 0600);  // would wait for a writer
    EXPECT_FALSE(rows.Open(t / "pipe.csv", &error));
    // Opening a FIFO fails with this message and does not block, so the test ends.
    EXPECT_EQ(error, "cannot read " + t.Path() + "/pipe.csv: not a regular file");

    bool first = true;
    // The source hands over "a\n1\n2" once, then fails with a reason that the reader puts after
    // "cannot read" and the file name.
    ASSERT_TRUE(rows.Open(
        [&](char* buf, size_t, std::string* why) -> long {
            if (!first) {
                *why = "Input/output error";
                return -1;
            }
            first = false;
            std::memcpy(buf, "a\n1\n2", 5);
            return 5;
        },
        "d.csv", &error));
    ASSERT_TRUE(rows.Next(row, &error));
    // The last row has no line break after it, so reaching its end takes another read, which
    // fails; that row is not returned, and Next returns false with the error.
    EXPECT_FALSE(rows.Next(row, &error));
    EXPECT_EQ(error, "cannot read d.csv: Input/output error");
}

TEST(DataRows, ARowOverTheLimitIsAnError) {
    // Ten bytes over the limit, tried both as a bare field and as a quoted one; the message names
    // the limit as 16 MiB.
    const std::string big(TDataRows::kMaxRowBytes + 10, 'x');
    for (const std::string& text : {"a\n" + big + "\n", "a\n\"" + big + "\"\n"}) {
        std::string error;
        const TTable table = Read(text, 1 << 20, error);
        EXPECT_EQ(error, "d.csv: line 2: a row longer than 16 MiB");
    }
}

}  // namespace
