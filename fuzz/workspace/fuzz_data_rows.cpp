// Arbitrary CSV: read whole and read a byte at a time, the same rows and
// the same error come out; every row has the header's number of fields.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "workspace/DataRows.h"

namespace {

// Holds everything a read produces and is compared as a whole, so two reads must agree on whether
// the file opened, on its columns, on every row and on the error text.
struct TOutcome {
    bool Opened = false;
    std::vector<std::string> Columns;
    std::vector<std::vector<std::string>> Rows;
    std::string Error;
    bool operator==(const TOutcome& o) const {
        return Opened == o.Opened && Columns == o.Columns && Rows == o.Rows && Error == o.Error;
    }
};

// The reader callback hands TDataRows at most piece bytes per call and returns 0 once the text is
// used up; each row must carry the header's field count and be numbered from 1 with no gap.
TOutcome Read(const std::string& text, size_t piece) {
    size_t at = 0;
    TDataRows rows;
    TOutcome out;
    out.Opened = rows.Open(
        [&](char* buf, size_t n, std::string*) -> long {
            // k is the least of the size asked for, the piece size and the bytes left, so it is 0
            // at the end.
            const size_t k = std::min({n, piece, text.size() - at});
            std::memcpy(buf, text.data() + at, k);
            at += k;
            return static_cast<long>(k);
        },
        "f.csv", &out.Error);
    if (!out.Opened) return out;
    out.Columns = rows.Columns();
    TDataRow row;
    while (rows.Next(row, &out.Error)) {
        if (row.Values.size() != out.Columns.size()) std::abort();
        if (row.Number != out.Rows.size() + 1) std::abort();
        out.Rows.push_back(row.Values);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const TOutcome whole = Read(text, 1 << 20);
    // One call of up to 1 MiB and one byte per call must give an equal outcome.
    if (!(Read(text, 1) == whole)) std::abort();
    // Any error must begin with the file name followed by "line ".
    if (!whole.Error.empty() && whole.Error.rfind("f.csv: line ", 0) != 0) std::abort();
    return 0;
}
