/*
 * Builds a reply's TReplyTree and serves its names, values and extents. The constructor detects
 * the charset and tries BuildTreeFast; when that is not used or fails, TBuild is reset and
 * TExpatBuilder runs expat over the reply, adding each node with its byte extent through TBuild. A
 * value is pooled in FPool, a verbatim slice of the source, or raw bytes that DecodeRange decodes
 * on demand. Names are interned once, as ids into FNames. The per-name element lists are built on
 * first use, and attribute extents the parser did not keep are found by rescanning the start tag.
 * The file also converts whole texts between the reply's encoding and UTF-8.
 */
#include "reply/query/ReplyTree.h"

// Debian's expat is built with XML_DTD; its header shows the amplification
// limits only when told so.
#ifndef XML_DTD
#define XML_DTD
#endif
#include <expat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "platform/text/AsciiCase.h"
#include "platform/text/Latin5.h"
#include "platform/text/XmlDeclaration.h"
#include "reply/format/ExpatMessages.h"
#include "reply/query/ReplyTreeBuild.h"

namespace {

// The encodings expat is taught beyond its own (the formatted view teaches it
// the same ones).
int XMLCALL UnknownEncoding(void*, const XML_Char* name, XML_Encoding* info) {
    // expat maps each byte through info->map; with no convert function, only one-byte encodings
    // can be taught.
    if (name == nullptr) return XML_STATUS_ERROR;
    const char16_t* table = OneByteEncodingTable(name);
    if (table == nullptr) return XML_STATUS_ERROR;
    for (int i = 0; i < 256; ++i) info->map[i] = table[i];
    info->data = nullptr;
    info->convert = nullptr;
    info->release = nullptr;
    return XML_STATUS_OK;
}

}  // namespace

TXmlCharset DetectCharset(const char* data, size_t size) {
    if (size >= 2) {
        const unsigned char b0 = static_cast<unsigned char>(data[0]), b1 = static_cast<unsigned char>(data[1]);
        // A byte order mark, or a zero in just one of the first two bytes, decides UTF-16.
        // Example: "<\0" is little-endian, "\0<" big-endian.
        if ((b0 == 0xFF && b1 == 0xFE) || (b0 != 0 && b1 == 0)) return TXmlCharset::Utf16LE;
        if ((b0 == 0xFE && b1 == 0xFF) || (b0 == 0 && b1 != 0)) return TXmlCharset::Utf16BE;
    }
    // No declared encoding means UTF-8.
    const std::string_view name = XmlDeclaredEncodingName(data, size).value_or(std::string_view());
    if (name.empty() || TextIsSame(name, "UTF-8")) return TXmlCharset::Utf8;
    if (TextIsSame(name, "US-ASCII")) return TXmlCharset::Ascii;
    if (TextIsSame(name, "ISO-8859-1")) return TXmlCharset::Latin1;
    if (IsLatin5EncodingName(name)) return TXmlCharset::Latin5;
    if (IsCp1254EncodingName(name)) return TXmlCharset::Cp1254;
    return TXmlCharset::Other;  // UTF-16 declared but not so written among them
}

// Writes one to four bytes by the size of the code point. Example: U+00E7 becomes C3 A7.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        const char b[2] = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
        out.append(b, 2);
    } else if (cp < 0x10000) {
        const char b[3] = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                           static_cast<char>(0x80 | (cp & 0x3F))};
        out.append(b, 3);
    } else {
        const char b[4] = {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
                           static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
        out.append(b, 4);
    }
}

size_t Utf8Length(std::string_view s) {
    size_t n = 0;
    // Counts lead bytes, that is, bytes not of the form 10xxxxxx.
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// ---------------------------------------------------------------------------
// Names

struct TReplyTree::TNameIndex {
    std::deque<std::string> Store;  // stable, so the keys may point into it
    // Keys are views into Store, so a lookup by string_view never copies the name.
    std::unordered_map<std::string_view, uint32_t> Ids;
    // Filled from ATTLIST declarations of type ID; IsIdAttribute looks up element name, \x01,
    // attribute name.
    std::unordered_set<std::string> IdDecls;  // "element \x01 attribute"
};

std::unordered_set<std::string>& TReplyTree::TBuild::IdDecls() { return Tree.FNameIndex->IdDecls; }

// Swapping with empty containers frees what a failed fast build took before expat starts again.
// The fresh name index drops every interned name, so FNames and the ids agree again.
void TReplyTree::TBuild::Reset() {
    std::vector<TTreeNode>().swap(Tree.FNodes);
    Tree.FNames.clear();
    std::string().swap(Tree.FPool);
    Tree.FNameIndex = std::make_unique<TNameIndex>();
}

struct TReplyTree::TNameLists {
    std::once_flag Once;
    // Start[k]..Start[k+1] are name k's positions in Elements.
    std::vector<uint32_t> Start;     // per name, into Elements; one more at the end
    std::vector<uint32_t> Elements;  // grouped by name, each group in document order
};

// A counting sort, run once. Example: names 0 to 2 and elements named 1, 0, 1 give counts [0, 1,
// 2, 0] and prefix sums [0, 1, 3, 3]; name 1's group is Elements[1..3). An id outside the names
// gives null and count 0.
const uint32_t* TReplyTree::ElementsNamed(uint32_t name, size_t& count) const {
    TNameLists& l = *FNameLists;
    std::call_once(l.Once, [&] {
        std::vector<uint32_t> start(FNames.size() + 1, 0);
        for (const TTreeNode& n : FNodes)
            if (n.Kind == TTreeKind::Element) ++start[n.Name + 1];
        for (size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
        std::vector<uint32_t> elements(start.back());
        // The next free slot of each name's group, starting at its Start.
        std::vector<uint32_t> fill(start.begin(), start.end() - 1);
        for (uint32_t i = 0; i < FNodes.size(); ++i)
            if (FNodes[i].Kind == TTreeKind::Element) elements[fill[FNodes[i].Name]++] = i;
        l.Start = std::move(start);
        l.Elements = std::move(elements);
    });
    if (name + 1 >= l.Start.size()) {
        count = 0;
        return nullptr;
    }
    count = l.Start[name + 1] - l.Start[name];
    return l.Elements.data() + l.Start[name];
}

bool TReplyTree::IsIdAttribute(uint32_t element, uint32_t attribute) const {
    const std::string& a = FNames[attribute];
    // xml:id is always an ID; any other attribute is one only when a DTD declared it so for this
    // element.
    if (a == "xml:id") return true;
    const auto& decls = FNameIndex->IdDecls;
    return !decls.empty() && decls.count(FNames[element] + '\x01' + a) != 0;
}

// kNoName when the name was never interned.
uint32_t TReplyTree::FindName(std::string_view name) const {
    const auto it = FNameIndex->Ids.find(name);
    return it == FNameIndex->Ids.end() ? kNoName : it->second;
}

// Everything after the first colon, or the whole name.
std::string_view TReplyTree::LocalName(uint32_t id) const {
    const std::string_view n = FNames[id];
    const size_t colon = n.find(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

std::string_view TReplyTree::Prefix(uint32_t id) const {
    const std::string_view n = FNames[id];
    const size_t colon = n.find(':');
    return colon == std::string_view::npos ? std::string_view() : n.substr(0, colon);
}

// Ids are assigned in first-seen order as positions in FNames; a name seen before returns its old
// id.
uint32_t TReplyTree::TBuild::Intern(std::string_view name) {
    TNameIndex& index = *Tree.FNameIndex;
    const auto it = index.Ids.find(name);
    if (it != index.Ids.end()) return it->second;
    index.Store.emplace_back(name);
    const uint32_t id = static_cast<uint32_t>(Tree.FNames.size());
    Tree.FNames.push_back(index.Store.back());
    index.Ids.emplace(index.Store.back(), id);
    return id;
}

// ---------------------------------------------------------------------------
// Values

namespace {

// One character of a single-byte charset as UTF-8.
inline void AppendByte(std::string& out, unsigned char c, TXmlCharset cs) {
    if (c < 0x80) {
        out += static_cast<char>(c);
        return;
    }
    char16_t u = c;
    if (cs == TXmlCharset::Latin5) u = kLatin5ToUnicode[c];
    else if (cs == TXmlCharset::Cp1254) u = kCp1254ToUnicode[c];
    if (cs == TXmlCharset::Utf8) {
        out += static_cast<char>(c);
        return;
    }
    AppendUtf8(out, u);
}

// A run of a one-byte encoding as UTF-8, at most two bytes a character.
void AppendSingleBytes(std::string& out, const char* s, const char* e, TXmlCharset cs) {
    const size_t at = out.size();
    out.resize(at + 3 * static_cast<size_t>(e - s));
    char* w = &out[at];
    for (; s < e; ++s) {
        const unsigned char c = static_cast<unsigned char>(*s);
        if (c < 0x80) {
            *w++ = static_cast<char>(c);
            continue;
        }
        char32_t u = c;
        if (cs == TXmlCharset::Latin5) u = kLatin5ToUnicode[c];
        else if (cs == TXmlCharset::Cp1254) u = kCp1254ToUnicode[c];
        if (u < 0x800) {
            *w++ = static_cast<char>(0xC0 | (u >> 6));
            *w++ = static_cast<char>(0x80 | (u & 0x3F));
        } else {
            *w++ = static_cast<char>(0xE0 | (u >> 12));
            *w++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            *w++ = static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    out.resize(static_cast<size_t>(w - out.data()));
}

// A reference at s[0] == '&' (already checked by the parser): its text
// appended; returns the bytes it took.
size_t AppendReference(const char* s, const char* end, std::string& out) {
    // Without a ';' nothing is appended and one byte is skipped. A named reference other than the
    // five predefined ones is skipped without text.
    const char* semi = static_cast<const char*>(std::memchr(s, ';', static_cast<size_t>(end - s)));
    if (semi == nullptr) return 1;
    const std::string_view name(s + 1, static_cast<size_t>(semi - s - 1));
    if (!name.empty() && name[0] == '#') {
        char32_t cp = 0;
        if (name.size() > 1 && name[1] == 'x') {
            for (size_t i = 2; i < name.size(); ++i) {
                const char c = name[i];
                // c | 0x20 lowers a hex letter. Example: "&#x41;" gives 0x41, 'A'.
                cp = cp * 16 + static_cast<char32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
            }
        } else {
            for (size_t i = 1; i < name.size(); ++i) cp = cp * 10 + static_cast<char32_t>(name[i] - '0');
        }
        AppendUtf8(out, cp);
    } else if (name == "lt") {
        out += '<';
    } else if (name == "gt") {
        out += '>';
    } else if (name == "amp") {
        out += '&';
    } else if (name == "apos") {
        out += '\'';
    } else if (name == "quot") {
        out += '"';
    }
    return static_cast<size_t>(semi - s) + 1;
}

// Raw bytes of a value decoded: line breaks made LF (or, in an attribute,
// every blank a space), references replaced where they count.
void DecodeRange(const char* s, const char* end, TXmlCharset cs, TTreeKind kind, std::string& out) {
    // Comments and processing instructions keep '&' as written; only text and attribute-like
    // values resolve references.
    const bool refs = kind == TTreeKind::Text || kind == TTreeKind::Attribute || kind == TTreeKind::Namespace;
    const bool attr = kind == TTreeKind::Attribute || kind == TTreeKind::Namespace;
    while (s < end) {
        // The plain run up to the next byte that needs a look.
        const char* p = s;
        while (p < end && *p != '&' && *p != '\r' && *p != '<' && (!attr || (*p != '\n' && *p != '\t'))) ++p;
        if (cs == TXmlCharset::Utf8 || cs == TXmlCharset::Ascii) {
            out.append(s, static_cast<size_t>(p - s));
        } else {
            AppendSingleBytes(out, s, p, cs);
        }
        s = p;
        if (s >= end) break;
        const char c = *s;
        if (c == '\r') {
            out += attr ? ' ' : '\n';
            // A CR LF pair becomes a single LF, or a space in an attribute. Example: text "a\r\nb"
            // decodes to "a\nb".
            s += (s + 1 < end && s[1] == '\n') ? 2 : 1;
        } else if (c == '\n' || c == '\t') {
            out += ' ';
            ++s;
        } else if (c == '&') {
            if (!refs) {
                out += '&';
                ++s;
            } else {
                s += AppendReference(s, end, out);
            }
        } else {  // '<': a CDATA section inside a text
            // Decoded as a Comment, the section resolves no references and only its line breaks
            // change.
            if (kind == TTreeKind::Text && end - s >= 9 && std::memcmp(s, "<![CDATA[", 9) == 0) {
                s += 9;
                const char* close = s;
                while (close + 2 < end && !(close[0] == ']' && close[1] == ']' && close[2] == '>')) ++close;
                // Inside CDATA only line breaks change.
                DecodeRange(s, close, cs, TTreeKind::Comment, out);
                s = close + 3;
            } else {
                // Any other '<' is copied as it is.
                out += '<';
                ++s;
            }
        }
    }
}

}  // namespace

// Pooled and verbatim values are viewed without copying; false means the value must be decoded
// from the source.
bool TReplyTree::ValueView(uint32_t i, std::string_view& out) const {
    const TTreeNode& n = FNodes[i];
    if (n.Flags & kValuePooled) {
        out = std::string_view(FPool).substr(n.Value, n.ValueLength);
        return true;
    }
    if (n.Flags & kValueVerbatim) {
        out = std::string_view(*FSource).substr(n.Value, n.ValueLength);
        return true;
    }
    return false;
}

void TReplyTree::AppendValue(uint32_t i, std::string& out) const {
    const TTreeNode& n = FNodes[i];
    // Elements and the document have no value of their own.
    if (n.Kind == TTreeKind::Element || n.Kind == TTreeKind::Document) return;
    std::string_view v;
    if (ValueView(i, v)) {
        out.append(v.data(), v.size());
        return;
    }
    const char* s = FSource->data() + n.Value;
    DecodeRange(s, s + n.ValueLength, FCharset, n.Kind, out);
}

// An element's or the document's string value is its descendant text nodes, indexes i + 1 to End -
// 1, joined in order. Appending stops once cap bytes are reached, and the result is cut to cap
// bytes.
void TReplyTree::AppendStringValue(uint32_t i, std::string& out, size_t cap) const {
    const TTreeNode& n = FNodes[i];
    if (n.Kind != TTreeKind::Element && n.Kind != TTreeKind::Document) {
        AppendValue(i, out);
        if (out.size() > cap) out.resize(cap);
        return;
    }
    for (uint32_t j = i + 1; j < n.End && out.size() < cap; ++j)
        if (FNodes[j].Kind == TTreeKind::Text) AppendValue(j, out);
    if (out.size() > cap) out.resize(cap);
}

// Converts the whole reply to UTF-8. UTF-16 drops its byte order mark, joins surrogate pairs and
// turns lone surrogates into U+FFFD. Example: D83D DE00 becomes U+1F600. UTF-8 loses its byte
// order mark and is copied unchecked; one-byte encodings go through the Latin5 or CP1254 tables.
void AppendReplyText(std::string& out, const char* data, size_t size, TXmlCharset cs) {
    const char* s = data;
    const char* e = data + size;
    const bool utf16 = cs == TXmlCharset::Utf16LE || cs == TXmlCharset::Utf16BE;
    if (utf16) {
        const bool big = cs == TXmlCharset::Utf16BE;
        auto unit = [&](const char* p) {
            const auto a = static_cast<unsigned char>(p[0]), b = static_cast<unsigned char>(p[1]);
            return static_cast<char32_t>(big ? (a << 8 | b) : (b << 8 | a));
        };
        if (e - s >= 2 && unit(s) == 0xFEFF) s += 2;
        out.reserve(out.size() + static_cast<size_t>(e - s) / 2 * 3 / 2);
        for (; e - s >= 2; s += 2) {
            char32_t u = unit(s);
            if (u >= 0xD800 && u < 0xDC00 && e - s >= 4 && unit(s + 2) >= 0xDC00 && unit(s + 2) < 0xE000) {
                u = 0x10000 + ((u - 0xD800) << 10) + (unit(s + 2) - 0xDC00);
                s += 2;
            } else if (u >= 0xD800 && u < 0xE000) {
                u = 0xFFFD;
            }
            AppendUtf8(out, u);
        }
        if (s < e) AppendUtf8(out, 0xFFFD);  // half a code unit at the end
        return;
    }
    if (cs == TXmlCharset::Utf8) {
        if (e - s >= 3 && std::memcmp(s, "\xEF\xBB\xBF", 3) == 0) s += 3;
        out.append(s, static_cast<size_t>(e - s));
        return;
    }
    // One byte a character: the text's size is known before it is written,
    // so it is written once, ASCII runs as blocks.
    size_t high = 0;
    for (const char* p = s; p < e; ++p) high += static_cast<unsigned char>(*p) >> 7;
    const size_t at = out.size();
    // A high byte becomes at most three bytes of UTF-8, so size + 2 * high is enough; the final
    // resize trims the rest.
    out.resize(at + static_cast<size_t>(e - s) + 2 * high);
    char* w = &out[at];
    while (s < e) {
        const char* run = s;
        for (;;) {  // to the next byte above 0x7F, eight at a time
            uint64_t word;
            if (e - s < 8) {
                while (s < e && static_cast<unsigned char>(*s) < 0x80) ++s;
                break;
            }
            std::memcpy(&word, s, 8);
            // Keeps the top bit of each of the eight bytes; non-zero means a high byte lies among
            // them.
            word &= 0x8080808080808080ull;
            if (word != 0) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
                // On little-endian the lowest set bit belongs to the first high byte; dividing its
                // bit index by 8 gives that byte's index.
                s += __builtin_ctzll(word) / 8;  // the first byte is the lowest
#else
                while (static_cast<unsigned char>(*s) < 0x80) ++s;
#endif
                break;
            }
            s += 8;
        }
        std::memcpy(w, run, static_cast<size_t>(s - run));
        w += s - run;
        if (s == e) break;
        const unsigned char c = static_cast<unsigned char>(*s++);
        char32_t u = c;
        // ASCII turns any high byte into U+FFFD; Latin-1 keeps the byte as its code point.
        if (cs == TXmlCharset::Latin5 || cs == TXmlCharset::Other) u = kLatin5ToUnicode[c];  // Other: as the pane shows it
        else if (cs == TXmlCharset::Cp1254) u = kCp1254ToUnicode[c];
        else if (cs == TXmlCharset::Ascii) u = 0xFFFD;
        if (u < 0x800) {
            *w++ = static_cast<char>(0xC0 | (u >> 6));
            *w++ = static_cast<char>(0x80 | (u & 0x3F));
        } else {
            *w++ = static_cast<char>(0xE0 | (u >> 12));
            *w++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            *w++ = static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    out.resize(static_cast<size_t>(w - out.data()));
}

// Only the one-byte encodings named here are targets. out is cleared first; false means the input
// is not UTF-8 or holds a character the encoding lacks.
bool EncodeReplyText(std::string_view utf8, TXmlCharset cs, std::string& out) {
    if (cs != TXmlCharset::Latin5 && cs != TXmlCharset::Cp1254 && cs != TXmlCharset::Latin1 &&
        cs != TXmlCharset::Other)
        return false;
    out.clear();
    out.reserve(utf8.size());
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* end = p + utf8.size();
    while (p < end) {
        const unsigned char c = *p;
        char32_t u;
        int more;
        if (c < 0x80) u = c, more = 0;
        else if (c >= 0xC2 && c < 0xE0) u = c & 0x1F, more = 1;
        else if (c >= 0xE0 && c < 0xF0) u = c & 0x0F, more = 2;
        else if (c >= 0xF0 && c < 0xF5) u = c & 0x07, more = 3;
        else return false;
        // The lead byte and all its continuation bytes must lie before end.
        if (end - p <= more) return false;
        for (int k = 1; k <= more; ++k) {
            if ((p[k] & 0xC0) != 0x80) return false;
            u = (u << 6) | (p[k] & 0x3F);
        }
        p += more + 1;
        int byte = -1;
        if (u < 0x80) {
            byte = static_cast<int>(u);
        } else if (cs == TXmlCharset::Latin1) {
            if (u < 0x100) byte = static_cast<int>(u);
        } else {
            // A linear search of the table's upper half for the byte that maps to this character.
            for (int b = 0x80; b < 0x100 && byte < 0; ++b)
                if ((cs == TXmlCharset::Cp1254 ? static_cast<char32_t>(kCp1254ToUnicode[b]) : kLatin5ToUnicode[b]) == u)
                    byte = b;
        }
        if (byte < 0) return false;
        out += static_cast<char>(byte);
    }
    return true;
}

// Strict UTF-8: the second byte's range rules out overlong forms, surrogates and anything past
// U+10FFFF. Example: ED A0 80 fails because A0 exceeds 9F.
bool IsUtf8Text(const char* data, size_t size) {
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    const auto* end = p + size;
    while (p < end) {
        // ASCII eight bytes at a time.
        while (end - p >= 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            if (w & 0x8080808080808080ull) break;
            p += 8;
        }
        if (p == end) break;
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int more = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) more = 1;
        else if (c == 0xE0) more = 2, lo = 0xA0;
        else if (c == 0xED) more = 2, hi = 0x9F;
        else if (c >= 0xE1 && c <= 0xEF) more = 2;
        else if (c == 0xF0) more = 3, lo = 0x90;
        else if (c >= 0xF1 && c <= 0xF3) more = 3;
        else if (c == 0xF4) more = 3, hi = 0x8F;
        else return false;
        if (end - p <= more) return false;
        if (p[1] < lo || p[1] > hi) return false;
        for (int k = 2; k <= more; ++k)
            if ((p[k] & 0xC0) != 0x80) return false;
        p += more + 1;
    }
    return true;
}

uint64_t TReplyTree::Bytes() const noexcept {
    uint64_t names = 0;
    // Each name is counted as its capacity, two string objects and a fixed 32 more bytes.
    for (const std::string& n : FNames) names += n.capacity() + 2 * sizeof(std::string) + 32;
    // Room reserved and never written takes no memory: the records in use.
    return FNodes.size() * sizeof(TTreeNode) + FPool.capacity() + names;
}

// ---------------------------------------------------------------------------
// Attribute extents: the start tag scanned in its own code units.

namespace {

struct TUnits {
    const unsigned char* Data;
    size_t Size;   // bytes
    int Width;     // 1 or 2
    bool Big;      // big-endian UTF-16
    // i is a byte offset; in UTF-16 the unit takes bytes i and i + 1.
    char32_t At(size_t i) const {  // the code unit at byte i
        if (Width == 1) return Data[i];
        return Big ? (char32_t{Data[i]} << 8 | Data[i + 1]) : (char32_t{Data[i + 1]} << 8 | Data[i]);
    }
    static bool Blank(char32_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
};

}  // namespace

// A length the parser kept is used as it is. Otherwise the element's start tag is rescanned: past
// its name, through each name = quoted value pair, decoding the name in the tag's encoding until
// it equals the name written for this node. The extent runs from the name to past the closing
// quote. Example: in <a x="1" y='2'>, y gives 5 units. Any unexpected character ends the scan with
// zero bytes.
void TReplyTree::AttributeExtent(uint32_t i, uint64_t& begin, uint64_t& length) const {
    begin = length = 0;
    const TTreeNode& a = FNodes[i];
    if (a.Length != 0) {  // kept by the parser
        begin = a.Begin;
        length = a.Length;
        return;
    }
    const TTreeNode& e = FNodes[a.Parent];
    const bool utf16 = FCharset == TXmlCharset::Utf16LE || FCharset == TXmlCharset::Utf16BE;
    const TUnits u{reinterpret_cast<const unsigned char*>(FSource->data()), FSource->size(), utf16 ? 2 : 1,
                   FCharset == TXmlCharset::Utf16BE};
    const size_t w = static_cast<size_t>(u.Width);
    size_t p = e.Begin;
    const size_t end = std::min<size_t>(u.Size, size_t{e.Begin} + e.Length);
    if (p + w > end || u.At(p) != '<') return;  // from an entity's text: no bytes of its own
    // The name written for this node: "xmlns", "xmlns:p" or the attribute's.
    std::string want;
    if (a.Kind == TTreeKind::Namespace) {
        // A namespace node with an empty prefix was declared by a bare "xmlns".
        want = FNames[a.Name].empty() ? "xmlns" : "xmlns:" + FNames[a.Name];
    } else {
        want = FNames[a.Name];
    }
    p += w;
    while (p + w <= end && !TUnits::Blank(u.At(p)) && u.At(p) != '/' && u.At(p) != '>') p += w;
    for (;;) {
        while (p + w <= end && TUnits::Blank(u.At(p))) p += w;
        if (p + w > end || u.At(p) == '/' || u.At(p) == '>') return;
        const size_t nameAt = p;
        while (p + w <= end && !TUnits::Blank(u.At(p)) && u.At(p) != '=') p += w;
        const size_t nameEnd = p;
        while (p + w <= end && TUnits::Blank(u.At(p))) p += w;
        if (p + w > end || u.At(p) != '=') return;
        p += w;
        while (p + w <= end && TUnits::Blank(u.At(p))) p += w;
        if (p + w > end) return;
        const char32_t quote = u.At(p);
        if (quote != '"' && quote != '\'') return;
        p += w;
        while (p + w <= end && u.At(p) != quote) p += w;
        if (p + w > end) return;
        p += w;
        // Compare the name as decoded.
        std::string name;
        if (utf16) {
            for (size_t k = nameAt; k < nameEnd; k += w) {
                char32_t c = u.At(k);
                // A high surrogate is joined to the next unit only while both lie inside the name.
                if (c >= 0xD800 && c < 0xDC00 && k + 2 * w <= nameEnd) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (u.At(k + w) - 0xDC00);
                    k += w;
                }
                AppendUtf8(name, c);
            }
        } else {
            for (size_t k = nameAt; k < nameEnd; ++k) AppendByte(name, u.Data[k], FCharset);
        }
        if (name == want) {
            begin = nameAt;
            length = p - nameAt;
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// expat's tree

namespace {

// Must match the separator passed to XML_ParserCreate_MM, which with triplets gives names as "uri
// \x01 local \x01 prefix".
constexpr char kNsSeparator = '\x01';

class TExpatBuilder {
public:
    TExpatBuilder(TReplyTree::TBuild& b) : B(b) {}

    // Parses the whole source once, adding nodes through TBuild from the handlers. A handler's
    // exception is rethrown after parsing; running out of memory becomes bad_alloc; any other
    // expat error is handed to Fail with the byte index, and the document is then not ended.
    void Run() {
        const std::string& s = B.Tree.Source();
        static const XML_Memory_Handling_Suite kMemory = {std::malloc, std::realloc, std::free};
        std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> parser(
            XML_ParserCreate_MM(nullptr, &kMemory, "\x01"), XML_ParserFree);
        if (!parser) throw std::bad_alloc();
        P = parser.get();
        // Triplets keep the prefix, so names can be stored as written.
        XML_SetReturnNSTriplet(P, XML_TRUE);
        XML_SetUserData(P, this);
        XML_SetUnknownEncodingHandler(P, UnknownEncoding, nullptr);
        XML_SetElementHandler(P, OnStart, OnEnd);
        XML_SetCharacterDataHandler(P, OnText);
        XML_SetCdataSectionHandler(P, OnCDataStart, OnCDataEnd);
        XML_SetCommentHandler(P, OnComment);
        XML_SetProcessingInstructionHandler(P, OnPI);
        XML_SetNamespaceDeclHandler(P, OnNamespace, nullptr);
        XML_SetAttlistDeclHandler(P, OnAttlist);
        // Entity expansion may not outgrow the document by more than this,
        // once past the threshold (expat's own defaults, stated).
        XML_SetBillionLaughsAttackProtectionMaximumAmplification(P, 100.0f);
        XML_SetBillionLaughsAttackProtectionActivationThreshold(P, 8u << 20);
        // No parameter entity and no external DTD is ever read.
        XML_SetParamEntityParsing(P, XML_PARAM_ENTITY_PARSING_NEVER);

        B.BeginDocument();
        // Node 0 stands as the document, the parent of top-level nodes.
        Open.push_back(0);
        bool ok = true;
        // expat takes an int length: the reply in pieces.
        constexpr size_t kPiece = size_t{1} << 30;
        size_t off = 0;
        do {
            const size_t n = std::min(kPiece, s.size() - off);
            const bool last = off + n == s.size();
            if (XML_Parse(P, s.data() + off, static_cast<int>(n), last) != XML_STATUS_OK) ok = false;
            off += n;
        } while (ok && off < s.size());
        if (Failure) std::rethrow_exception(Failure);
        if (!ok) {
            const XML_Error code = XML_GetErrorCode(P);
            if (code == XML_ERROR_NO_MEMORY) throw std::bad_alloc();
            B.Fail(ExpatMessage(code), static_cast<uint64_t>(std::max<XML_Index>(XML_GetCurrentByteIndex(P), 0)));
            return;
        }
        // Ends any open text before the document is closed.
        CloseText();
        B.EndDocument();
    }

private:
    TReplyTree::TBuild& B;
    XML_Parser P = nullptr;
    std::vector<uint32_t> Open;  // the open elements, the document first
    std::vector<uint64_t> TagEnd;  // where each open element's start tag ended
    int64_t TextNode = -1;  // the text node being written
    std::vector<std::pair<std::string, std::string>> PendingNs;
    std::exception_ptr Failure;
    std::string Scratch;

    // Handlers are called from C code, so exceptions must not escape them. The first exception is
    // stored and parsing stopped; handlers called after it do nothing.
    template <class F>
    static void Guarded(void* u, F&& work) noexcept {
        auto& self = *static_cast<TExpatBuilder*>(u);
        if (self.Failure) return;
        try {
            work(self);
        } catch (...) {
            self.Failure = std::current_exception();
            XML_StopParser(self.P, XML_FALSE);
        }
    }

    // Both clamp expat's position and byte count at 0.
    uint64_t Index() const { return static_cast<uint64_t>(std::max<XML_Index>(XML_GetCurrentByteIndex(P), 0)); }
    uint64_t Count() const { return static_cast<uint64_t>(std::max(XML_GetCurrentByteCount(P), 0)); }

    // Any event other than character data ends the current text node; the next characters start a
    // new one.
    void CloseText() { TextNode = -1; }

    // "uri \x01 local \x01 prefix" as written: "prefix:local".
    std::string_view Written(const char* name) {
        // No separator: no namespace, and the name is as written. One separator: no prefix, so the
        // local name. Two: "prefix:local", built in Scratch, so the view lasts only until the next
        // call. Example: "urn:x\x01item\x01p" gives "p:item".
        const char* sep = std::strchr(name, kNsSeparator);
        if (sep == nullptr) return name;
        const char* local = sep + 1;
        const char* sep2 = std::strchr(local, kNsSeparator);
        if (sep2 == nullptr) return local;
        Scratch.assign(sep2 + 1);
        Scratch += ':';
        Scratch.append(local, static_cast<size_t>(sep2 - local));
        return Scratch;
    }

    static void XMLCALL OnStart(void* u, const XML_Char* name, const XML_Char** atts) {
        Guarded(u, [&](TExpatBuilder& f) {
            f.CloseText();
            const uint64_t at = f.Index(), count = f.Count();
            // Intern copies the name at once, before Written is called again.
            const uint32_t id = f.B.Intern(f.Written(name));
            const uint32_t e = f.B.Add(TTreeKind::Element, f.Open.back(), at, count, id);
            // Namespace declarations arrive before their element's start and are attached to it
            // here. Like attributes, they get zero length, left to AttributeExtent.
            for (const auto& [prefix, uri] : f.PendingNs) {
                const uint32_t n = f.B.Add(TTreeKind::Namespace, e, at, 0, f.B.Intern(prefix));
                f.B.Pool(n, uri);
            }
            f.PendingNs.clear();
            // Defaulted attributes (from an ATTLIST) are left out, as
            // libxml2 leaves them.
            const int specified = XML_GetSpecifiedAttributeCount(f.P);
            // The specified count counts names and values both, matching the step of 2.
            for (int i = 0; atts[i] != nullptr && i < specified; i += 2) {
                const uint32_t a = f.B.Add(TTreeKind::Attribute, e, at, 0, f.B.Intern(f.Written(atts[i])));
                f.B.Pool(a, atts[i + 1]);
            }
            f.Open.push_back(e);
            f.TagEnd.push_back(at + count);
        });
    }

    static void XMLCALL OnEnd(void* u, const XML_Char*) {
        Guarded(u, [&](TExpatBuilder& f) {
            f.CloseText();
            const uint32_t e = f.Open.back();
            f.Open.pop_back();
            const uint64_t at = f.Index(), count = f.Count();
            const uint64_t tagEnd = f.TagEnd.back();
            f.TagEnd.pop_back();
            // An empty-element tag ends where it started; an element of an
            // entity's text has the reference's bytes.
            uint64_t end = count == 0 ? tagEnd : at + count;
            f.B.Close(e, std::max(end, tagEnd));
        });
    }

    // The first piece creates the text node and starts its pooled value; each later piece only
    // moves its end.
    void ExtendText(uint64_t at, uint64_t count) {
        if (TextNode < 0) {
            TextNode = B.Add(TTreeKind::Text, Open.back(), at, count, 0);
            B.PoolBegin(static_cast<uint32_t>(TextNode));
        }
        B.Extend(static_cast<uint32_t>(TextNode), at + count);
    }

    static void XMLCALL OnText(void* u, const XML_Char* s, int len) {
        Guarded(u, [&](TExpatBuilder& f) {
            f.ExtendText(f.Index(), f.Count());
            f.B.PoolAppend(static_cast<uint32_t>(f.TextNode), std::string_view(s, static_cast<size_t>(len)));
        });
    }

    // The section markers widen the text node's extent but add no value, so a CDATA section joins
    // the surrounding text node.
    static void XMLCALL OnCDataStart(void* u) {
        Guarded(u, [&](TExpatBuilder& f) { f.ExtendText(f.Index(), f.Count()); });
    }
    static void XMLCALL OnCDataEnd(void* u) {
        Guarded(u, [&](TExpatBuilder& f) { f.ExtendText(f.Index(), f.Count()); });
    }

    static void XMLCALL OnComment(void* u, const XML_Char* data) {
        Guarded(u, [&](TExpatBuilder& f) {
            f.CloseText();
            const uint32_t c = f.B.Add(TTreeKind::Comment, f.Open.back(), f.Index(), f.Count(), 0);
            f.B.Pool(c, data);
        });
    }

    static void XMLCALL OnPI(void* u, const XML_Char* target, const XML_Char* data) {
        Guarded(u, [&](TExpatBuilder& f) {
            f.CloseText();
            const uint32_t p = f.B.Add(TTreeKind::PI, f.Open.back(), f.Index(), f.Count(), f.B.Intern(target));
            f.B.Pool(p, data);
        });
    }

    static void XMLCALL OnNamespace(void* u, const XML_Char* prefix, const XML_Char* uri) {
        // A default namespace has a null prefix, stored empty; null URIs are stored empty too.
        Guarded(u, [&](TExpatBuilder& f) { f.PendingNs.emplace_back(prefix ? prefix : "", uri ? uri : ""); });
    }

    static void XMLCALL OnAttlist(void* u, const XML_Char* element, const XML_Char* name, const XML_Char* type,
                                  const XML_Char*, int) {
        Guarded(u, [&](TExpatBuilder& f) {
            // Only attributes declared of type ID are passed on.
            if (type != nullptr && std::strcmp(type, "ID") == 0) f.B.DeclareId(element, name);
        });
    }
};

}  // namespace

void BuildTreeWithExpat(TReplyTree::TBuild& build) { TExpatBuilder(build).Run(); }

// ---------------------------------------------------------------------------

TReplyTree::TReplyTree(std::shared_ptr<const std::string> source, TTreeParser parser)
    : FSource(std::move(source)), FNameIndex(std::make_unique<TNameIndex>()),
      FNameLists(std::make_unique<TNameLists>()) {
    if (!FSource) FSource = std::make_shared<const std::string>();
    // The charset is found before either builder runs, and both read it.
    FCharset = DetectCharset(FSource->data(), FSource->size());
    TBuild build(*this);
    // The fast build is tried only when any parser is allowed and the size fits in 32 bits; if it
    // declines or fails, its partial tree is discarded.
    if (parser == TTreeParser::Any && FSource->size() < UINT32_MAX && BuildTreeFast(build)) return;
    build.Reset();
    FByExpat = true;
    if (FSource->size() >= UINT32_MAX) {
        // Too large for either builder: a failure at offset 0, with an empty tree.
        build.Fail(kReplyTooLarge, 0);
        return;  // nothing held
    }
    BuildTreeWithExpat(build);
}

TReplyTree::~TReplyTree() = default;
