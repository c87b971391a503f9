#include "reply/format/XmlFormat.h"

#include "platform/streams/Classes.h"
#include "platform/text/LineColumn.h"
#include "platform/text/XmlDeclaration.h"
#include "reply/format/ExpatMessages.h"

#include <expat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

// Two passes. A quick scan of the markup records, for each element, whether
// it holds child markup and no text other than whitespace (laid out as a
// block); then expat tokenizes and the source spans of its events are laid
// out with that knowledge. Text is never taken from the parser: it is the
// source between two events, so entity references, character references
// and the bytes of CDATA stay exactly as written. Where the scan and the
// parser could disagree (past a parse error) only whitespace placement is
// at stake, never a byte of the source.

namespace {

bool IsXmlSpace(unsigned char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool AllSpace(const char* b, const char* e) noexcept {
    for (; b < e; ++b)
        if (!IsXmlSpace(static_cast<unsigned char>(*b))) return false;
    return true;
}

int XMLCALL UnknownEncoding(void*, const XML_Char* name, XML_Encoding* info) {
    if (name == nullptr) return XML_STATUS_ERROR;
    const char16_t* table = OneByteEncodingTable(name);
    if (table == nullptr) return XML_STATUS_ERROR;
    for (int i = 0; i < 256; ++i) info->map[i] = table[i];
    info->data = nullptr;
    info->convert = nullptr;
    info->release = nullptr;
    return XML_STATUS_OK;
}

// Where a start that expat would read as UTF-16 stops being ISO-8859-9 or
// UTF-8 XML: the first zero byte, or the byte-order mark FE FF / FF FE
// (bytes that UTF-8 never has); -1 for any other start.
int64_t Utf16LookingStart(const char* data, size_t size) {
    if (size < 2) return -1;
    const unsigned char b0 = static_cast<unsigned char>(data[0]), b1 = static_cast<unsigned char>(data[1]);
    if (b0 == 0) return 0;
    if ((b0 == 0xFE && b1 == 0xFF) || (b0 == 0xFF && b1 == 0xFE)) return 0;
    if (b1 == 0) return 1;
    return -1;
}

// Progress counts the scan as an eighth of the parse, about what it costs.
uint64_t ScanShare(uint64_t bytes) { return bytes / 8; }
uint64_t Total(uint64_t size) { return ScanShare(size) + size; }

// Which elements hold child markup (elements, comments, processing
// instructions) and no text but whitespace: those are laid out as blocks, one
// child a line. A scan of the markup alone, in the order expat reports start
// tags, so the n-th start tag of both is the same element. Returns false when
// cancelled.
class TBlockScan {
public:
    TBlockScan(const char* data, size_t size, const TFormatOptions& options)
        : Src(data), End(data + size), Options(options) {}

    bool Run(std::vector<bool>& block) {
        const char* p = Src;
        if (End - p >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
        const size_t piece = std::max<size_t>(Options.PieceBytes, 1);
        const char* check = p + piece;
        while (p < End) {
            if (p >= check) {
                if (Cancelled()) return false;
                if (Options.Progress) Options.Progress(ScanShare(p - Src), Total(End - Src));
                check = p + piece;
            }
            const char* lt = static_cast<const char*>(std::memchr(p, '<', End - p));
            if (lt == nullptr) lt = End;
            if (!Open.empty() && !Open.back().Text && !AllSpace(p, lt)) Open.back().Text = true;
            if (lt == End) break;
            p = Markup(lt, block);
            if (p == nullptr) break;  // cut short: the parser stops there too
        }
        while (!Open.empty()) Close(block);
        return !Cancelled();
    }

private:
    struct TOpen {
        size_t Ordinal;
        bool Markup;
        bool Text;
    };
    const char* const Src;
    const char* const End;
    const TFormatOptions& Options;
    std::vector<TOpen> Open;

    bool Cancelled() const {
        return Options.Cancel != nullptr && Options.Cancel->load(std::memory_order_relaxed);
    }
    bool At(const char* p, const char* lit, size_t n) const {
        return static_cast<size_t>(End - p) >= n && std::memcmp(p, lit, n) == 0;
    }
    // The byte after the first `lit` at or after p, or null.
    const char* After(const char* p, const char* lit, size_t n) const {
        if (p > End) return nullptr;
        const char* q = static_cast<const char*>(memmem(p, End - p, lit, n));
        return q == nullptr ? nullptr : q + n;
    }
    void ChildMarkup() {
        if (!Open.empty()) Open.back().Markup = true;
    }
    void Close(std::vector<bool>& block) {
        block[Open.back().Ordinal] = Open.back().Markup && !Open.back().Text;
        Open.pop_back();
    }

    // The construct at lt; returns the byte after it, or null if cut short.
    const char* Markup(const char* lt, std::vector<bool>& block) {
        if (At(lt, "<!--", 4)) {
            ChildMarkup();
            return After(lt + 4, "-->", 3);
        }
        if (At(lt, "<![CDATA[", 9)) {
            if (!Open.empty()) Open.back().Text = true;
            return After(lt + 9, "]]>", 3);
        }
        if (At(lt, "<?", 2)) {
            ChildMarkup();
            return After(lt + 2, "?>", 2);
        }
        if (At(lt, "<!", 2)) return Declaration(lt + 2);
        if (At(lt, "</", 2)) {
            const char* gt = static_cast<const char*>(std::memchr(lt, '>', End - lt));
            if (gt == nullptr) return nullptr;
            if (!Open.empty()) Close(block);
            return gt + 1;
        }
        // A start tag; ">" may stand inside a quoted value.
        for (const char* q = lt + 1; q < End; ++q) {
            const char c = *q;
            if (c == '"' || c == '\'') {
                q = static_cast<const char*>(std::memchr(q + 1, c, End - q - 1));
                if (q == nullptr) return nullptr;
            } else if (c == '>') {
                ChildMarkup();
                if (q[-1] != '/') {
                    Open.push_back({block.size(), false, false});
                    block.push_back(false);
                }
                return q + 1;
            } else if (c == '<') {
                return q;  // not a tag; the parser stops here
            }
        }
        return nullptr;
    }

    // A DOCTYPE, its internal subset with quoted values, comments and
    // processing instructions included.
    const char* Declaration(const char* p) {
        int brackets = 0;
        while (p < End) {
            const char c = *p;
            if (c == '"' || c == '\'') {
                p = static_cast<const char*>(std::memchr(p + 1, c, End - p - 1));
                if (p == nullptr) return nullptr;
                ++p;
            } else if (At(p, "<!--", 4)) {
                p = After(p + 4, "-->", 3);
                if (p == nullptr) return nullptr;
            } else if (At(p, "<?", 2)) {
                p = After(p + 2, "?>", 2);
                if (p == nullptr) return nullptr;
            } else if (c == '[') {
                ++brackets, ++p;
            } else if (c == ']') {
                --brackets, ++p;
            } else if (c == '>' && brackets <= 0) {
                return p + 1;
            } else {
                ++p;
            }
        }
        return nullptr;
    }
};

enum class TToken : uint8_t { XmlDecl, Doctype, Comment, PI, Start, Empty, End, CData };

class TFormatter {
public:
    TFormatter(const char* data, size_t size, const TFormatOptions& options)
        : Src(data), Size(size), Options(options) {}

    TFormattedXml Run() {
        TFormattedXml r;
        // Read from the source itself, so that it is known also when the
        // parser stops at the declaration.
        r.Encoding = XmlTextEncoding(Src, Size);
        if (!TBlockScan(Src, Size, Options).Run(Block) || !Lay(r)) {
            TFormattedXml cancelled;
            cancelled.Encoding = r.Encoding;
            cancelled.Stop = TFormatStop::Cancelled;
            return cancelled;
        }
        // Whatever the layout did not reach follows as it is.
        if (r.Stop != TFormatStop::None || !AllSpace(Src + Cursor, Src + Size))
            Out.append(Src + Cursor, Size - Cursor);
        if (r.Stop == TFormatStop::None && HadSubset) CheckEntities(r);
        r.Text = std::move(Out);
        r.Runs = std::move(Runs);
        if (r.Stop != TFormatStop::None) {
            LineAndColumn(Src, Size, r.StopOffset, r.Encoding, r.StopLine, r.StopColumn);
        }
        return r;
    }

private:
    const char* const Src;
    const size_t Size;
    const TFormatOptions& Options;
    std::vector<bool> Block;  // per non-empty start tag, in order
    XML_Parser Parser = nullptr;
    uint64_t Cursor = 0;  // end of the last event taken
    uint64_t DoctypeBegin = 0;
    uint64_t CDataBegin = 0;
    bool InDoctype = false;
    bool HadSubset = false;  // an internal subset, whose entities the layout leaves as written
    bool Stopped = false;  // the layout stopped itself (size limit)
    std::exception_ptr Failure;  // raised in a handler; expat's C frames are not unwound
    size_t Ordinal = 0;    // of the next non-empty start tag

    std::string Out;
    std::vector<TXmlColourRun> Runs;
    size_t Depth = 0;        // indentation level of the block context
    size_t InlineDepth = 0;  // open elements inside an element kept as it is
    bool AtLineStart = true;

    bool Lay(TFormattedXml& r) {
        // A byte-order mark stays in front, with nothing put before it.
        if (Size >= 3 && std::memcmp(Src, "\xEF\xBB\xBF", 3) == 0) {
            Cursor = 3;
            Out.append(Src, 3);
        }
        // Room up front, in huge pages where the system gives them: first
        // writes into fresh memory are the cost here, not the copying.
        Out.reserve(static_cast<size_t>(std::min<uint64_t>(Options.MaxBytes, 2 * uint64_t{Size} + 64)));
        AdviseHugePages(&Out[0], Out.capacity());
        Runs.reserve(Size / 4 + 16);
        AdviseHugePages(Runs.data(), Runs.capacity() * sizeof(TXmlColourRun));

        // expat takes a zero byte among the first two, or a UTF-16 byte-order
        // mark, for UTF-16 whatever it is told; when the first piece is a
        // single byte it may take it for UTF-8 instead. The panes hold
        // ISO-8859-9 or UTF-8, where such a start is not XML: said so here,
        // the same for any piece size, with the text as it is.
        const int64_t notXml = Utf16LookingStart(Src, Size);
        if (notXml >= 0) {
            r.Stop = TFormatStop::NotWellFormed;
            r.StopOffset = static_cast<uint64_t>(notXml);
            r.Message = ExpatMessage(XML_ERROR_INVALID_TOKEN);
            return true;
        }

        // expat's memory through the C heap's own functions, named here so
        // that a build counting the program's allocations sees expat's too.
        static const XML_Memory_Handling_Suite kMemory = {std::malloc, std::realloc, std::free};
        // Namespace processing on, so an unbound prefix is an error here as
        // it is for the queries (the names themselves are not used).
        std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> parser(
            XML_ParserCreate_MM(nullptr, &kMemory, "\x01"), XML_ParserFree);
        if (!parser) throw std::bad_alloc();
        Parser = parser.get();
        XML_SetUserData(Parser, this);
        XML_SetUnknownEncodingHandler(Parser, UnknownEncoding, nullptr);
        XML_SetXmlDeclHandler(Parser, OnXmlDecl);
        XML_SetDoctypeDeclHandler(Parser, OnDoctypeStart, OnDoctypeEnd);
        XML_SetElementHandler(Parser, OnStart, OnEnd);
        XML_SetCommentHandler(Parser, OnComment);
        XML_SetProcessingInstructionHandler(Parser, OnPI);
        XML_SetCdataSectionHandler(Parser, OnCDataStart, OnCDataEnd);

        const size_t piece = std::clamp<size_t>(Options.PieceBytes, 1, size_t{1} << 30);
        size_t off = 0;
        bool failed = false;
        do {
            if (Options.Cancel != nullptr && Options.Cancel->load(std::memory_order_relaxed)) return false;
            const size_t n = std::min(piece, Size - off);
            const bool last = off + n == Size;
            if (XML_Parse(Parser, Src + off, static_cast<int>(n), last) != XML_STATUS_OK) failed = true;
            off += n;
            if (Options.Progress) Options.Progress(ScanShare(Size) + off, Total(Size));
        } while (off < Size && !failed);
        if (Failure) std::rethrow_exception(Failure);
        // Out of memory is no property of the document.
        if (failed && XML_GetErrorCode(Parser) == XML_ERROR_NO_MEMORY) throw std::bad_alloc();
        if (Stopped) {
            r.Stop = TFormatStop::TooLarge;
            r.StopOffset = Cursor;
            r.Message = TMessage(kFormatTooLarge, {Options.MaxBytes});
        } else if (failed) {
            r.Stop = TFormatStop::NotWellFormed;
            r.StopOffset = static_cast<uint64_t>(std::max<XML_Index>(XML_GetCurrentByteIndex(Parser), 0));
            r.Message = ExpatMessage(XML_GetErrorCode(Parser));
        }
        Parser = nullptr;
        return true;
    }

    // The layout leaves the internal subset's entities unexpanded, so what
    // their text holds is checked by a parse that expands them, as the
    // queries' parser does: the same verdict for the same reply.
    void CheckEntities(TFormattedXml& r) {
        static const XML_Memory_Handling_Suite kMemory = {std::malloc, std::realloc, std::free};
        std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> parser(
            XML_ParserCreate_MM(nullptr, &kMemory, "\x01"), XML_ParserFree);
        if (!parser) throw std::bad_alloc();
        XML_SetUnknownEncodingHandler(parser.get(), UnknownEncoding, nullptr);
        XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
        constexpr size_t kPiece = size_t{1} << 30;
        size_t off = 0;
        do {
            const size_t n = std::min(kPiece, Size - off);
            if (XML_Parse(parser.get(), Src + off, static_cast<int>(n), off + n == Size) != XML_STATUS_OK) {
                const XML_Error code = XML_GetErrorCode(parser.get());
                if (code == XML_ERROR_NO_MEMORY) throw std::bad_alloc();
                r.Stop = TFormatStop::NotWellFormed;
                r.StopOffset = static_cast<uint64_t>(std::max<XML_Index>(XML_GetCurrentByteIndex(parser.get()), 0));
                r.Message = ExpatMessage(code);
                return;
            }
            off += n;
        } while (off < Size);
    }

    uint64_t Index() const { return static_cast<uint64_t>(XML_GetCurrentByteIndex(Parser)); }
    uint64_t Count() const { return static_cast<uint64_t>(XML_GetCurrentByteCount(Parser)); }
    static TFormatter& Self(void* u) { return *static_cast<TFormatter*>(u); }

    // Runs a handler's work; what it raises stops the parser and is raised
    // again once XML_Parse has returned.
    template <class F>
    static void Guarded(void* u, F&& work) noexcept {
        TFormatter& f = Self(u);
        if (f.Failure) return;
        try {
            work(f);
        } catch (...) {
            f.Failure = std::current_exception();
            XML_StopParser(f.Parser, XML_FALSE);
        }
    }

    static void XMLCALL OnXmlDecl(void* u, const XML_Char*, const XML_Char*, int) {
        Guarded(u, [](TFormatter& f) { f.Token(TToken::XmlDecl, f.Index(), f.Index() + f.Count()); });
    }
    static void XMLCALL OnDoctypeStart(void* u, const XML_Char*, const XML_Char*, const XML_Char*,
                                       int internalSubset) {
        TFormatter& f = Self(u);
        // Entities declared there are not expanded: with a default handler
        // their references stay text as written. Without a subset no handler
        // is set, so the parser skips text without handing it over.
        if (internalSubset) XML_SetDefaultHandler(f.Parser, OnDefault);
        if (internalSubset) f.HadSubset = true;
        // The parser reports the declaration late; it began at the first
        // byte after the last event that is not whitespace.
        uint64_t b = f.Cursor;
        const uint64_t limit = f.Index();
        while (b < limit && IsXmlSpace(static_cast<unsigned char>(f.Src[b]))) ++b;
        f.DoctypeBegin = b;
        f.InDoctype = true;
    }
    static void XMLCALL OnDoctypeEnd(void* u) {
        Guarded(u, [](TFormatter& f) {
            f.InDoctype = false;
            f.Token(TToken::Doctype, f.DoctypeBegin, f.Index() + f.Count());
        });
    }
    static void XMLCALL OnStart(void* u, const XML_Char*, const XML_Char**) {
        Guarded(u, [](TFormatter& f) {
            const uint64_t b = f.Index(), e = b + f.Count();
            const bool empty = e - b >= 2 && f.Src[e - 2] == '/' && f.Src[e - 1] == '>';
            f.Token(empty ? TToken::Empty : TToken::Start, b, e);
        });
    }
    static void XMLCALL OnEnd(void* u, const XML_Char*) {
        Guarded(u, [](TFormatter& f) {
            const uint64_t n = f.Count();
            if (n == 0) return;  // the end of an empty-element tag
            f.Token(TToken::End, f.Index(), f.Index() + n);
        });
    }
    static void XMLCALL OnComment(void* u, const XML_Char*) {
        Guarded(u, [](TFormatter& f) {
            if (!f.InDoctype) f.Token(TToken::Comment, f.Index(), f.Index() + f.Count());
        });
    }
    static void XMLCALL OnPI(void* u, const XML_Char*, const XML_Char*) {
        Guarded(u, [](TFormatter& f) {
            if (!f.InDoctype) f.Token(TToken::PI, f.Index(), f.Index() + f.Count());
        });
    }
    static void XMLCALL OnCDataStart(void* u) {
        TFormatter& f = Self(u);
        f.CDataBegin = f.Index();
    }
    static void XMLCALL OnCDataEnd(void* u) {
        Guarded(u, [](TFormatter& f) { f.Token(TToken::CData, f.CDataBegin, f.Index() + f.Count()); });
    }
    static void XMLCALL OnDefault(void*, const XML_Char*, int) {}

    void Token(TToken kind, uint64_t b, uint64_t e) {
        // Events come in source order; one that does not (text of an
        // expanded entity would not) is no span of the source.
        if (!Stopped && b >= Cursor && b <= e && e <= Size) Take(kind, b, e);
    }

    void Take(TToken kind, uint64_t b, uint64_t e) {
        if (InlineDepth > 0) {
            if (!Fits(0, e)) return;
            Out.append(Src + Cursor, b - Cursor);
            Emit(kind, b, e);
            if (kind == TToken::Start) {
                ++Ordinal;
                ++InlineDepth;
            } else if (kind == TToken::End) {
                --InlineDepth;
            }
            Cursor = e;
            return;
        }
        // Block context: whitespace between events gives way to the layout.
        // Other text cannot stand here in a well-formed document; should it,
        // it keeps its own line.
        const char* gb = Src + Cursor;
        const char* ge = Src + b;
        while (gb < ge && IsXmlSpace(static_cast<unsigned char>(*gb))) ++gb;
        while (ge > gb && IsXmlSpace(static_cast<unsigned char>(ge[-1]))) --ge;
        size_t depth = Depth;
        if (kind == TToken::End && depth > 0) --depth;
        const uint64_t lineCost = 2 + 2 * static_cast<uint64_t>(depth);
        if (!Fits((gb < ge ? lineCost + (ge - gb) : 0) + lineCost, e)) return;
        if (gb < ge) {
            NewLine(Depth);
            Out.append(gb, ge - gb);
        }
        Depth = depth;
        NewLine(Depth);
        Emit(kind, b, e);
        if (kind == TToken::Start) {
            const size_t ordinal = Ordinal++;
            if (ordinal < Block.size() && Block[ordinal])
                ++Depth;
            else
                InlineDepth = 1;
        }
        Cursor = e;
    }

    // Whether taking the event ending at e, with extra bytes of layout,
    // keeps the formatted text and the rest of the source within the limit.
    bool Fits(uint64_t extra, uint64_t e) {
        if (Out.size() + extra + (e - Cursor) + (Size - e) <= Options.MaxBytes) return true;
        Stopped = true;
        XML_StopParser(Parser, XML_FALSE);
        return false;
    }

    void NewLine(size_t depth) {
        if (!AtLineStart) Out.append("\r\n", 2);
        Out.append(2 * depth, ' ');
        AtLineStart = false;
    }

    void AddRun(uint64_t b, uint64_t e, TXmlRunKind kind, uint64_t outBase, uint64_t srcBase) {
        uint64_t at = outBase + (b - srcBase);
        uint64_t n = e > b ? e - b : 0;
        // "<name" and ">" of a tag without attributes make one run.
        if (n > 0 && !Runs.empty()) {
            TXmlColourRun& last = Runs.back();
            if (last.Kind == kind && last.Offset + last.Length == at && last.Length + n <= kMaxRunLength) {
                last.Length += n;
                return;
            }
        }
        while (n > 0) {
            const uint64_t piece = std::min(n, kMaxRunLength);
            Runs.push_back(XmlColourRun(at, piece, kind));
            at += piece;
            n -= piece;
        }
    }

    void Emit(TToken kind, uint64_t b, uint64_t e) {
        const uint64_t base = Out.size();
        Out.append(Src + b, e - b);
        AtLineStart = false;
        switch (kind) {
        case TToken::Start:
        case TToken::Empty: EmitStartTag(b, e, base); break;
        case TToken::End: AddRun(b, e, TXmlRunKind::Tag, base, b); break;
        case TToken::Comment: AddRun(b, e, TXmlRunKind::Comment, base, b); break;
        case TToken::XmlDecl:
        case TToken::PI: AddRun(b, e, TXmlRunKind::PI, base, b); break;
        case TToken::CData: AddRun(b, e, TXmlRunKind::CData, base, b); break;
        case TToken::Doctype: AddRun(b, e, TXmlRunKind::Doctype, base, b); break;
        }
    }

    // A start tag the parser has accepted: "<" name, then attributes
    // name = "value" or 'value' (">" may stand inside a value), then ">" or "/>".
    void EmitStartTag(uint64_t b, uint64_t e, uint64_t base) {
        auto space = [&](uint64_t i) { return IsXmlSpace(static_cast<unsigned char>(Src[i])); };
        uint64_t q = b + 1;
        while (q < e && !space(q) && Src[q] != '>' && Src[q] != '/') ++q;
        AddRun(b, q, TXmlRunKind::Tag, base, b);
        while (q < e) {
            while (q < e && space(q)) ++q;
            if (q >= e) break;
            if (Src[q] == '>' || Src[q] == '/') {
                AddRun(q, e, TXmlRunKind::Tag, base, b);
                break;
            }
            const uint64_t n = q;
            while (q < e && !space(q) && Src[q] != '=') ++q;
            AddRun(n, q, TXmlRunKind::AttrName, base, b);
            while (q < e && space(q)) ++q;
            if (q < e && Src[q] == '=') ++q;
            while (q < e && space(q)) ++q;
            if (q < e && (Src[q] == '"' || Src[q] == '\'')) {
                const char quote = Src[q];
                const uint64_t v = q++;
                while (q < e && Src[q] != quote) ++q;
                if (q < e) ++q;
                AddRun(v, q, TXmlRunKind::AttrValue, base, b);
            } else {
                ++q;  // not reached for a tag the parser accepted
            }
        }
    }
};

}  // namespace

TFormattedXml FormatXml(const char* data, size_t size, const TFormatOptions& options) {
    return TFormatter(data, size, options).Run();
}
