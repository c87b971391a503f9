// Arbitrary bytes to the formatter, parsed whole and in small pieces (the
// first byte picks their size): no byte but whitespace may change, both
// runs must give the same text (expat may place an error a byte apart when
// fed in pieces, so the offsets are not compared), and the colour runs stay
// sorted inside it. A well-formed document's layout is its own layout.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "reply/format/XmlFormat.h"

namespace {

std::string WithoutSpace(const char* p, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i)
        if (p[i] != ' ' && p[i] != '\t' && p[i] != '\r' && p[i] != '\n') out += p[i];
    return out;
}

void Check(const std::string& source, const TFormattedXml& r) {
    if (r.Stop == TFormatStop::Cancelled) std::abort();
    if (WithoutSpace(r.Text.data(), r.Text.size()) != WithoutSpace(source.data(), source.size())) std::abort();
    uint64_t end = 0;
    for (const TXmlColourRun& run : r.Runs) {
        if (run.Offset < end || run.Length == 0) std::abort();
        end = run.Offset + run.Length;
    }
    if (end > r.Text.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string source(reinterpret_cast<const char*>(data) + 1, size - 1);
    const TFormattedXml whole = FormatXml(source);
    Check(source, whole);
    TFormatOptions small;
    small.PieceBytes = 1 + data[0] % 61;
    const TFormattedXml pieces = FormatXml(source, small);
    Check(source, pieces);
    if (pieces.Text != whole.Text || pieces.Stop != whole.Stop) std::abort();
    // A formatted document formats to itself.
    if (whole.Stop == TFormatStop::None) {
        const TFormattedXml again = FormatXml(whole.Text);
        if (again.Stop != TFormatStop::None || again.Text != whole.Text) std::abort();
    }
    return 0;
}
