// The project's own parser of a reply into its tree: one pass over the bytes
// as received (UTF-8, US-ASCII or a one-byte Latin encoding), every
// well-formedness rule of XML 1.0 and of namespaces checked, no value copied
// (the tree reads values from the reply when asked). It takes only what it
// is sure of: a document type declaration, another encoding, an entity
// other than the five predefined ones, a name outside the Latin letters and
// every error hand the reply to expat, whose verdict and message are then
// the ones told. So this parser never says a reply is well-formed where
// expat would not, and where both take a reply they build the same tree.

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/text/Latin5.h"
#include "reply/query/ReplyTreeBuild.h"
#include "reply/query/XmlChars.h"

namespace {

// Large records in transparent huge pages, where the system has them: the
// first write to fresh memory is the cost here, a fault every 4 KiB.
void AdviseHugePages(void* data, size_t bytes) {
    constexpr uintptr_t kHuge = 2u << 20;
    if (bytes < 2 * kHuge) return;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHuge - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// The reply is not one this parser takes, or not well-formed: over to expat.
struct TDecline {};

constexpr const char* kXmlUri = "http://www.w3.org/XML/1998/namespace";
constexpr const char* kXmlnsUri = "http://www.w3.org/2000/xmlns/";

// Byte classes for the text scan.
enum : uint8_t {
    kPlain = 0,
    kStop = 1,   // '<' '&' ']' '\r'
    kHigh = 2,   // above ASCII: a lead byte of UTF-8, or a letter that needs decoding
    kBad = 3,    // a byte no XML text holds
};

struct TClasses {
    uint8_t Text[256];
    TClasses(TXmlCharset cs) {
        for (int i = 0; i < 256; ++i) {
            uint8_t c = kPlain;
            if (i < 0x20 && i != 0x9 && i != 0xA && i != 0xD) c = kBad;
            if (i == '<' || i == '&' || i == ']' || i == '\r') c = kStop;
            if (i >= 0x80) c = cs == TXmlCharset::Ascii ? kBad : kHigh;
            Text[i] = c;
        }
    }
};

// A name seen before: its bytes and its id.
struct TNameSlot {
    const char* Bytes = nullptr;
    uint32_t Length = 0;
    uint32_t Id = 0;
};

struct TAttr {
    size_t Begin, End;            // name="value" in the source
    size_t NameAt, NameLength;    // the name
    size_t ValueAt, ValueLength;  // inside the quotes
    size_t Colon;                 // in the name, or npos
    bool Simple;                  // no reference and no blank but spaces in the value
    bool Plain;                   // the value needs no decoding
};

struct TBinding {
    std::string_view Prefix;
    std::string_view Uri;  // raw, as written (checked to need no decoding)
    size_t Depth;
};

class TFastParser {
public:
    TFastParser(TReplyTree::TBuild& b, TXmlCharset cs)
        : B(b), S(b.Tree.Source().data()), N(b.Tree.Source().size()), Cs(cs), Classes(cs),
          Utf8(cs == TXmlCharset::Utf8 || cs == TXmlCharset::Ascii) {}

    void Run() {
        // Room for the most nodes the reply can have, so the records are
        // never moved: each element, comment, PI and CDATA section begins
        // with '<', each attribute holds '=', and text lies between them.
        // Room not written to takes no memory.
        size_t lt = 0, eq = 0;
        CountMarks(lt, eq);
        std::vector<TTreeNode>& nodes = B.Nodes();
        nodes.reserve(2 * lt + eq + 2);
        AdviseHugePages(nodes.data(), nodes.capacity() * sizeof(TTreeNode));
        B.BeginDocument();
        P = 0;
        if (N >= 3 && std::memcmp(S, "\xEF\xBB\xBF", 3) == 0) {
            if (Cs != TXmlCharset::Utf8) throw TDecline{};
            P = 3;
        }
        if (Starts("<?xml") && P + 5 < N && IsS(S[P + 5])) XmlDecl();
        Misc();
        if (P >= N || S[P] != '<') throw TDecline{};
        Element();
        Misc();
        if (P != N) throw TDecline{};
        B.EndDocument();
    }

private:
    TReplyTree::TBuild& B;
    const char* const S;
    const size_t N;
    const TXmlCharset Cs;
    const TClasses Classes;
    const bool Utf8;
    size_t P = 0;
    std::vector<TBinding> Bindings;
    std::vector<TAttr> Attrs;
    TNameSlot Slots[4096];
    std::string Decoded;

    // The '<' and '=' of the reply, eight bytes at a time.
    void CountMarks(size_t& lt, size_t& eq) const {
        constexpr uint64_t kLow = 0x7F7F7F7F7F7F7F7Full, kOnes = 0x0101010101010101ull;
        auto zeros = [](uint64_t t) { return ~(((t & kLow) + kLow) | t | kLow); };  // high bit of each zero byte
        size_t i = 0;
        for (; i + 8 <= N; i += 8) {
            uint64_t w;
            std::memcpy(&w, S + i, 8);
            // One bit a matching byte, summed by a multiply.
            lt += static_cast<size_t>(((zeros(w ^ (kOnes * '<')) >> 7) * kOnes) >> 56);
            eq += static_cast<size_t>(((zeros(w ^ (kOnes * '=')) >> 7) * kOnes) >> 56);
        }
        for (; i < N; ++i) {
            lt += S[i] == '<';
            eq += S[i] == '=';
        }
    }

    static bool IsS(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    bool Starts(const char* lit) const {
        const size_t n = std::strlen(lit);
        return N - P >= n && std::memcmp(S + P, lit, n) == 0;
    }
    void SkipS() {
        while (P < N && IsS(S[P])) ++P;
    }
    void Expect(char c) {
        if (P >= N || S[P] != c) throw TDecline{};
        ++P;
    }

    // --- characters

    // The code point at i (valid UTF-8 or one byte), moving i past it;
    // declines on anything XML does not allow.
    char32_t CharAt(size_t& i) const {
        const unsigned char c = static_cast<unsigned char>(S[i]);
        if (c < 0x80) {
            if (Classes.Text[c] == kBad) throw TDecline{};
            ++i;
            return c;
        }
        if (!Utf8) {
            ++i;
            if (Cs == TXmlCharset::Latin5 || Cs == TXmlCharset::Cp1254) {
                if (Cs == TXmlCharset::Cp1254 && c >= 0x80 && c < 0xA0) return 0x80;  // not a name letter
                return kLatin5ToUnicode[c];
            }
            return c;
        }
        if (Cs == TXmlCharset::Ascii) throw TDecline{};
        char32_t cp;
        int more;
        if (c >= 0xC2 && c <= 0xDF) cp = c & 0x1F, more = 1;
        else if (c >= 0xE0 && c <= 0xEF) cp = c & 0x0F, more = 2;
        else if (c >= 0xF0 && c <= 0xF4) cp = c & 0x07, more = 3;
        else throw TDecline{};
        if (i + static_cast<size_t>(more) >= N) throw TDecline{};
        for (int k = 1; k <= more; ++k) {
            const unsigned char d = static_cast<unsigned char>(S[i + static_cast<size_t>(k)]);
            if ((d & 0xC0) != 0x80) throw TDecline{};
            cp = (cp << 6) | (d & 0x3F);
        }
        // Overlong forms, surrogates and what lies past the last plane.
        if ((more == 2 && cp < 0x800) || (more == 3 && (cp < 0x10000 || cp > 0x10FFFF))) throw TDecline{};
        if (!IsXmlChar(cp)) throw TDecline{};
        i += static_cast<size_t>(more) + 1;
        return cp;
    }

    // Characters up to a byte that stops the scan, all checked; returns the
    // stopping byte's place (N at the end). `decode` is set where a CR or a
    // byte of a one-byte encoding above ASCII makes the text differ from
    // its bytes.
    size_t ScanText(size_t i, bool& decode) const {
        const uint8_t* cls = Classes.Text;
        constexpr uint64_t kOnes = 0x0101010101010101ull, kHighBits = 0x8080808080808080ull;
        auto zero = [](uint64_t x) { return (x - kOnes) & ~x & kHighBits; };  // some byte is zero
        size_t plainRun = 0;  // bytes in a row that needed nothing
        while (i < N) {
            // In a long run, eight bytes at once while none of them needs a
            // look: no '<', '&', ']', no byte below a space, and (in UTF-8)
            // none above ASCII. Short texts never get here.
            while (plainRun >= 16 && i + 8 <= N) {
                uint64_t w;
                std::memcpy(&w, S + i, 8);
                const uint64_t below = (w - kOnes * 0x20) & ~w & kHighBits;
                uint64_t look = zero(w ^ (kOnes * '<')) | zero(w ^ (kOnes * '&')) | zero(w ^ (kOnes * ']')) | below;
                if (Utf8) {
                    look |= w & kHighBits;
                } else if (w & kHighBits) {
                    decode = true;
                }
                if (look) {
                    plainRun = 0;
                    break;
                }
                i += 8;
            }
            if (i >= N) break;
            const unsigned char c = static_cast<unsigned char>(S[i]);
            const uint8_t k = cls[c];
            if (k == kPlain) {
                ++i;
                ++plainRun;
                continue;
            }
            if (k == kHigh && !Utf8) {  // every byte a character
                decode = true;
                ++i;
                continue;
            }
            if (k == kHigh) {
                size_t j = i;
                (void)CharAt(j);
                i = j;
                if (!Utf8) decode = true;
                continue;
            }
            if (k == kBad) throw TDecline{};
            if (c == '\r') {
                decode = true;
                ++i;
                continue;
            }
            return i;
        }
        return i;
    }

    // --- names

    // A name from P: its length; declines on one this parser does not take.
    size_t Name(size_t& colon) {
        const size_t start = P;
        colon = std::string_view::npos;
        bool first = true;
        while (P < N) {
            const unsigned char c = static_cast<unsigned char>(S[P]);
            if (c < 0x80) {
                const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
                const bool other = (c >= '0' && c <= '9') || c == '-' || c == '.';
                if (c == ':') {
                    // One colon, between two non-empty parts.
                    if (colon != std::string_view::npos || P == start) throw TDecline{};
                    colon = P - start;
                    ++P;
                    first = true;
                    continue;
                }
                if (letter || (!first && other)) {
                    ++P;
                    first = false;
                    continue;
                }
                break;
            }
            size_t j = P;
            const char32_t cp = CharAt(j);
            if (!IsPlainLatinNameChar(cp)) throw TDecline{};
            P = j;
            first = false;
        }
        if (P == start || first) throw TDecline{};  // empty, or ending in ':'
        return P - start;
    }

    uint32_t Intern(const char* bytes, size_t length) {
        // A few bytes and the length tell the names of one reply apart
        // well enough; the slot is checked in full.
        const auto* b = reinterpret_cast<const unsigned char*>(bytes);
        const uint32_t h = static_cast<uint32_t>(length) * 2654435761u ^ b[0] * 40503u ^ b[length - 1] * 9973u ^
                           b[length / 2] * 131u;
        TNameSlot& slot = Slots[(h ^ (h >> 12)) & 4095];
        if (slot.Bytes != nullptr && slot.Length == length && std::memcmp(slot.Bytes, bytes, length) == 0)
            return slot.Id;
        Decoded.clear();
        if (Utf8) {
            Decoded.assign(bytes, length);
        } else {
            for (size_t k = 0; k < length; ++k) {
                const unsigned char c = static_cast<unsigned char>(bytes[k]);
                AppendUtf8(Decoded, Cs == TXmlCharset::Latin1 ? char32_t{c} : char32_t{kLatin5ToUnicode[c]});
            }
        }
        const uint32_t id = B.Intern(Decoded);
        slot = {bytes, static_cast<uint32_t>(length), id};
        return id;
    }

    // --- references

    // A reference at P ('&'): checked, P past it.
    void Reference() {
        ++P;
        if (P < N && S[P] == '#') {
            ++P;
            char32_t cp = 0;
            bool hex = false, digits = false;
            if (P < N && S[P] == 'x') {
                hex = true;
                ++P;
            }
            while (P < N && S[P] != ';') {
                const char c = S[P];
                int v;
                if (c >= '0' && c <= '9') v = c - '0';
                else if (hex && c >= 'a' && c <= 'f') v = c - 'a' + 10;
                else if (hex && c >= 'A' && c <= 'F') v = c - 'A' + 10;
                else throw TDecline{};
                cp = cp * (hex ? 16 : 10) + static_cast<char32_t>(v);
                if (cp > 0x10FFFF) throw TDecline{};
                digits = true;
                ++P;
            }
            if (!digits || P >= N || !IsXmlChar(cp)) throw TDecline{};
            ++P;
            return;
        }
        const size_t at = P;
        while (P < N && S[P] != ';' && P - at < 5) ++P;
        if (P >= N || S[P] != ';') throw TDecline{};
        const std::string_view name(S + at, P - at);
        if (name != "lt" && name != "gt" && name != "amp" && name != "apos" && name != "quot") throw TDecline{};
        ++P;
    }

    // --- the prolog and what may follow the root

    void XmlDecl() {
        P += 5;
        SkipS();
        auto pseudo = [&](const char* name) {
            if (!Starts(name)) return false;
            P += std::strlen(name);
            SkipS();
            Expect('=');
            SkipS();
            return true;
        };
        auto quoted = [&](std::string_view& out) {
            if (P >= N || (S[P] != '"' && S[P] != '\'')) throw TDecline{};
            const char q = S[P++];
            const size_t at = P;
            while (P < N && S[P] != q && S[P] != '<' && S[P] != '>') ++P;
            if (P >= N || S[P] != q) throw TDecline{};
            out = std::string_view(S + at, P - at);
            ++P;
        };
        std::string_view v;
        if (!pseudo("version")) throw TDecline{};
        quoted(v);
        if (v != "1.0") throw TDecline{};
        bool blank = P < N && IsS(S[P]);
        SkipS();
        if (blank && pseudo("encoding")) {
            quoted(v);
            if (v.empty() || !((v[0] >= 'A' && v[0] <= 'Z') || (v[0] >= 'a' && v[0] <= 'z'))) throw TDecline{};
            for (char c : v)
                if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '_' || c == '-'))
                    throw TDecline{};
            blank = P < N && IsS(S[P]);
            SkipS();
        }
        if (blank && pseudo("standalone")) {
            quoted(v);
            if (v != "yes" && v != "no") throw TDecline{};
            SkipS();
        }
        if (!Starts("?>")) throw TDecline{};
        P += 2;
    }

    void Misc() {
        for (;;) {
            SkipS();
            if (Starts("<!--")) {
                Comment(0);
            } else if (Starts("<?")) {
                PI(0);
            } else {
                return;
            }
        }
    }

    void Comment(uint32_t parent) {
        const size_t begin = P;
        P += 4;
        const size_t inner = P;
        bool cr = false;
        for (;;) {
            // '-' is not a stop byte of the scan: look for it between.
            const void* dash = std::memchr(S + P, '-', N - P);
            const size_t to = dash ? static_cast<size_t>(static_cast<const char*>(dash) - S) : N;
            CheckChars(P, to, cr);
            P = to;
            if (P >= N) throw TDecline{};
            if (P + 1 < N && S[P + 1] == '-') {
                if (P + 2 < N && S[P + 2] == '>') break;
                throw TDecline{};  // "--" inside a comment
            }
            ++P;
        }
        const size_t innerEnd = P;
        P += 3;
        const uint32_t c = B.Add(TTreeKind::Comment, parent, begin, P - begin, 0);
        SetValue(c, inner, innerEnd - inner, !cr);
    }

    // Every character of [from, to) is one XML allows.
    void CheckChars(size_t from, size_t to, bool& cr) const {
        size_t i = from;
        while (i < to) {
            const unsigned char c = static_cast<unsigned char>(S[i]);
            const uint8_t k = Classes.Text[c];
            if (k == kBad) throw TDecline{};
            if (k == kHigh) {
                (void)CharAt(i);
                if (!Utf8) cr = true;
                continue;
            }
            if (c == '\r') cr = true;
            ++i;
        }
    }

    void PI(uint32_t parent) {
        const size_t begin = P;
        P += 2;
        size_t colon;
        const size_t nameAt = P;
        const size_t length = Name(colon);
        if (colon != std::string_view::npos) throw TDecline{};  // a target has no colon
        if (length == 3 && (S[nameAt] | 0x20) == 'x' && (S[nameAt + 1] | 0x20) == 'm' && (S[nameAt + 2] | 0x20) == 'l')
            throw TDecline{};
        size_t data = P, dataEnd = P;
        bool cr = false;
        if (Starts("?>")) {
            P += 2;
        } else {
            if (P >= N || !IsS(S[P])) throw TDecline{};
            SkipS();
            data = P;
            const char* close = static_cast<const char*>(memmem(S + P, N - P, "?>", 2));
            if (close == nullptr) throw TDecline{};
            dataEnd = static_cast<size_t>(close - S);
            CheckChars(data, dataEnd, cr);
            P = dataEnd + 2;
        }
        const uint32_t pi = B.Add(TTreeKind::PI, parent, begin, P - begin, Intern(S + nameAt, length));
        SetValue(pi, data, dataEnd - data, !cr);
    }

    void SetValue(uint32_t i, size_t at, size_t length, bool verbatim) {
        TTreeNode& n = B.Nodes()[i];
        n.Value = static_cast<uint32_t>(at);
        n.ValueLength = static_cast<uint32_t>(length);
        n.Flags = verbatim ? kValueVerbatim : 0;
    }

    // --- elements

    // The URI a prefix is bound to, as written; declines when unbound.
    std::string_view Lookup(std::string_view prefix) const {
        for (size_t k = Bindings.size(); k-- > 0;)
            if (Bindings[k].Prefix == prefix) return Bindings[k].Uri;
        if (prefix == "xml") return kXmlUri;
        throw TDecline{};
    }

    struct TOpen {
        uint32_t Node;
        size_t NameAt, NameLength;
    };

    void Element() {
        std::vector<TOpen> open;
        uint32_t parent = 0;
        for (;;) {
            // At '<' of a start tag.
            const size_t begin = P;
            ++P;
            size_t colon;
            const size_t nameAt = P;
            const size_t nameLength = Name(colon);
            Attrs.clear();
            bool empty = false;
            for (;;) {
                const bool blank = P < N && IsS(S[P]);
                SkipS();
                if (P >= N) throw TDecline{};
                if (S[P] == '>') {
                    ++P;
                    break;
                }
                if (S[P] == '/') {
                    ++P;
                    Expect('>');
                    empty = true;
                    break;
                }
                if (!blank) throw TDecline{};
                Attribute();
            }
            // Each name written once.
            for (size_t k = 1; k < Attrs.size(); ++k)
                for (size_t j = 0; j < k; ++j)
                    if (Attrs[k].NameLength == Attrs[j].NameLength &&
                        std::memcmp(S + Attrs[k].NameAt, S + Attrs[j].NameAt, Attrs[k].NameLength) == 0)
                        throw TDecline{};
            // Namespace declarations first, as they bind the tag's own names.
            const size_t depth = open.size() + 1;
            size_t declared = 0;
            for (const TAttr& a : Attrs) {
                const std::string_view name(S + a.NameAt, a.NameLength);
                std::string_view prefix;
                if (name == "xmlns") {
                    prefix = {};
                } else if (a.Colon == 5 && name.compare(0, 6, "xmlns:") == 0) {
                    prefix = name.substr(6);
                    if (a.ValueLength == 0 || prefix == "xmlns" || prefix == "xml") throw TDecline{};
                } else {
                    continue;
                }
                if (!a.Simple) throw TDecline{};
                const std::string_view uri(S + a.ValueAt, a.ValueLength);
                if (uri == kXmlUri || uri == kXmlnsUri) throw TDecline{};
                Bindings.push_back({prefix, uri, depth});
                ++declared;
            }
            if (colon != std::string_view::npos) {
                const std::string_view prefix(S + nameAt, colon);
                if (prefix == "xml" || prefix == "xmlns") throw TDecline{};
                (void)Lookup(prefix);
            }
            const uint32_t e = B.Add(TTreeKind::Element, parent, begin, P - begin, Intern(S + nameAt, nameLength));
            if (declared > 0) {
                for (const TAttr& a : Attrs) {
                    const std::string_view name(S + a.NameAt, a.NameLength);
                    const bool isDefault = name == "xmlns";
                    if (!isDefault && !(a.Colon == 5 && name.compare(0, 6, "xmlns:") == 0)) continue;
                    const uint32_t prefixId = isDefault ? B.Intern("") : Intern(S + a.NameAt + 6, a.NameLength - 6);
                    const uint32_t d = B.Add(TTreeKind::Namespace, e, a.Begin, a.End - a.Begin, prefixId);
                    SetValue(d, a.ValueAt, a.ValueLength, a.Plain);
                }
            }
            for (size_t k = 0; k < Attrs.size(); ++k) {
                const TAttr& a = Attrs[k];
                const std::string_view name(S + a.NameAt, a.NameLength);
                if (name == "xmlns" || (a.Colon == 5 && name.compare(0, 6, "xmlns:") == 0)) continue;
                std::string_view uri;
                if (a.Colon != std::string_view::npos) {
                    const std::string_view prefix = name.substr(0, a.Colon);
                    if (prefix == "xmlns") throw TDecline{};
                    uri = Lookup(prefix);
                }
                // Each name once also as namespace and local name.
                for (size_t j = 0; j < k && a.Colon != std::string_view::npos; ++j) {
                    const TAttr& b = Attrs[j];
                    const std::string_view other(S + b.NameAt, b.NameLength);
                    if (b.Colon != std::string_view::npos &&
                        name.substr(a.Colon) == other.substr(b.Colon) && other.compare(0, 6, "xmlns:") != 0 &&
                        Lookup(other.substr(0, b.Colon)) == uri)
                        throw TDecline{};
                }
                const uint32_t at = B.Add(TTreeKind::Attribute, e, a.Begin, a.End - a.Begin, Intern(S + a.NameAt, a.NameLength));
                SetValue(at, a.ValueAt, a.ValueLength, a.Plain);
            }
            if (empty) {
                B.Close(e, P);
                PopBindings(depth);
                if (open.empty()) return;
            } else {
                open.push_back({e, nameAt, nameLength});
                parent = e;
            }
            // Content up to the next start tag (or the root's end).
            for (;;) {
                Content(parent);
                // At '<' of a start or an end tag.
                if (S[P + 1] != '/') break;
                const TOpen& o = open.back();
                P += 2;
                if (N - P < o.NameLength || std::memcmp(S + P, S + o.NameAt, o.NameLength) != 0) throw TDecline{};
                P += o.NameLength;
                SkipS();
                Expect('>');
                B.Close(o.Node, P);
                open.pop_back();
                PopBindings(open.size() + 1);
                if (open.empty()) return;
                parent = open.back().Node;
            }
        }
    }

    void PopBindings(size_t depth) {
        while (!Bindings.empty() && Bindings.back().Depth >= depth) Bindings.pop_back();
    }

    void Attribute() {
        TAttr a;
        a.Begin = a.NameAt = P;
        a.NameLength = Name(a.Colon);
        SkipS();
        Expect('=');
        SkipS();
        if (P >= N || (S[P] != '"' && S[P] != '\'')) throw TDecline{};
        const char q = S[P++];
        a.ValueAt = P;
        bool plain = true, high = false;
        for (;;) {
            P = ScanAttr(P, q, high);
            if (P >= N) throw TDecline{};
            const char c = S[P];
            if (c == q) break;
            if (c == '<') throw TDecline{};
            if (c == '&') {
                plain = false;
                Reference();
                continue;
            }
            // A blank that becomes a space.
            plain = false;
            ++P;
        }
        a.ValueLength = P - a.ValueAt;
        ++P;
        a.End = P;
        a.Simple = plain;
        a.Plain = plain && !high;
        Attrs.push_back(a);
    }

    // An attribute value's characters up to the quote, '<', '&' or a blank
    // other than a space.
    size_t ScanAttr(size_t i, char quote, bool& high) const {
        while (i < N) {
            const unsigned char c = static_cast<unsigned char>(S[i]);
            if (c == static_cast<unsigned char>(quote) || c == '<' || c == '&' || c == '\t' || c == '\n' || c == '\r')
                return i;
            const uint8_t k = Classes.Text[c];
            if (k == kBad) throw TDecline{};
            if (k == kHigh) {
                (void)CharAt(i);
                if (!Utf8) high = true;
                continue;
            }
            ++i;
        }
        return i;
    }

    // Text, references, CDATA, comments and PIs up to the next tag (P then
    // at its '<').
    void Content(uint32_t parent) {
        int64_t text = -1;
        bool plain = true;
        auto extend = [&](size_t from, size_t to) {
            if (text < 0) {
                text = B.Add(TTreeKind::Text, parent, from, to - from, 0);
            } else {
                B.Extend(static_cast<uint32_t>(text), to);
            }
        };
        auto close = [&] {
            if (text < 0) return;
            TTreeNode& t = B.Nodes()[static_cast<size_t>(text)];
            SetValue(static_cast<uint32_t>(text), t.Begin, t.Length, plain);
            text = -1;
            plain = true;
        };
        for (;;) {
            const size_t from = P;
            bool cr = false;
            P = ScanText(P, cr);
            if (cr) plain = false;
            if (P > from) extend(from, P);
            if (P >= N) throw TDecline{};
            const char c = S[P];
            if (c == ']') {
                if (P + 2 < N && S[P + 1] == ']' && S[P + 2] == '>') throw TDecline{};
                extend(P, P + 1);
                ++P;
                continue;
            }
            if (c == '&') {
                const size_t at = P;
                Reference();
                extend(at, P);
                plain = false;
                continue;
            }
            // '<'
            if (P + 1 >= N) throw TDecline{};
            const char d = S[P + 1];
            if (d == '!') {
                if (Starts("<![CDATA[")) {
                    const size_t at = P;
                    const char* end = static_cast<const char*>(memmem(S + P + 9, N - P - 9, "]]>", 3));
                    if (end == nullptr) throw TDecline{};
                    bool cdCr = false;
                    CheckChars(P + 9, static_cast<size_t>(end - S), cdCr);
                    P = static_cast<size_t>(end - S) + 3;
                    extend(at, P);
                    plain = false;
                    continue;
                }
                if (Starts("<!--")) {
                    close();
                    Comment(parent);
                    continue;
                }
                throw TDecline{};
            }
            if (d == '?') {
                close();
                PI(parent);
                continue;
            }
            close();
            return;
        }
    }
};

}  // namespace

bool BuildTreeFast(TReplyTree::TBuild& build) {
    const TXmlCharset cs = build.Tree.Charset();
    if (cs != TXmlCharset::Utf8 && cs != TXmlCharset::Ascii && cs != TXmlCharset::Latin1 &&
        cs != TXmlCharset::Latin5 && cs != TXmlCharset::Cp1254)
        return false;
    try {
        TFastParser(build, cs).Run();
        return true;
    } catch (const TDecline&) {
        return false;
    }
}
