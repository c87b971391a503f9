#pragma once
// The formatted view of a reply: the parser's events laid out by nesting,
// every byte of the source kept except whitespace-only text between
// elements. No Qt here, so it builds and runs without a display.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/streams/Message.h"
#include "platform/text/TextEncoding.h"

// Why the layout stops besides the parser's own messages (ExpatMessages.h).
#define FORMAT_FORMATS(F) F(kFormatTooLarge, "Formatted text would exceed %1 bytes")
TESSAVO_FORMAT_LIST(kFormatFormats, FORMAT_FORMATS)

// What a coloured run of the formatted text is.
enum class TXmlRunKind : uint8_t { Tag, AttrName, AttrValue, Comment, CData, PI, Doctype };

// A coloured run, in bytes of the formatted text; eight bytes, as a large
// reply has tens of millions of them. A stretch longer than kMaxRunLength
// takes several runs.
struct TXmlColourRun {
    uint64_t Offset : 40;
    uint64_t Length : 20;
    TXmlRunKind Kind : 4;
    bool operator==(const TXmlColourRun& o) const {
        return Offset == o.Offset && Length == o.Length && Kind == o.Kind;
    }
};
static_assert(sizeof(TXmlColourRun) == 8, "a run packs into eight bytes");
constexpr uint64_t kMaxRunLength = (uint64_t{1} << 20) - 1;

inline TXmlColourRun XmlColourRun(uint64_t offset, uint64_t length, TXmlRunKind kind) {
    TXmlColourRun r;
    r.Offset = offset;
    r.Length = length;
    r.Kind = kind;
    return r;
}

// Why the layout stopped before the end.
enum class TFormatStop : uint8_t {
    None,          // laid out to the end
    NotWellFormed, // the parser's first error; the rest follows as it is
    TooLarge,      // the formatted text reached the size limit; the rest follows as it is
    Cancelled      // Text and Runs are empty
};

struct TFormattedXml {
    std::string Text;               // CR LF line breaks
    std::vector<TXmlColourRun> Runs;   // sorted, not overlapping
    TTextEncoding Encoding = TTextEncoding::Utf8;  // how the text is drawn
    TFormatStop Stop = TFormatStop::None;
    // Where the layout stopped, in the source bytes; line and column count
    // from 1 in the source text (characters of Encoding).
    uint64_t StopOffset = 0;
    uint64_t StopLine = 0;
    uint64_t StopColumn = 0;
    TMessage Message;               // the parser's message, or the size limit's
};

// The most bytes of formatted text; where the layout would pass it, the rest
// of the source follows unformatted, so the result stays within it (or
// within the source's own size).
constexpr uint64_t kMaxFormattedBytes = 512ull * 1024 * 1024;

struct TFormatOptions {
    // Called between pieces with the work done of the work in all.
    std::function<void(uint64_t done, uint64_t total)> Progress;
    // Checked between pieces; set from another thread to stop.
    const std::atomic<bool>* Cancel = nullptr;
    size_t PieceBytes = 1u << 20;
    uint64_t MaxBytes = kMaxFormattedBytes;
};

// Formats the source bytes (as a pane holds them). ISO-8859-9 or UTF-8 as
// the XML declaration says; no declaration means UTF-8.
TFormattedXml FormatXml(const char* data, size_t size, const TFormatOptions& options = {});
inline TFormattedXml FormatXml(const std::string& source, const TFormatOptions& options = {}) {
    return FormatXml(source.data(), source.size(), options);
}
