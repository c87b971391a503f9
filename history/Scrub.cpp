#include "history/Scrub.h"

#include <algorithm>
#include <array>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/http/IdHeads.h"
#include "platform/text/AsciiCase.h"
#include "platform/text/Latin5.h"

const char kPasswordMarker[] = "{{parola}}";
const char kMaskedValue[] = "{{gizli}}";

namespace {

constexpr uint64_t kNone = UINT64_MAX;
// A character no secret holds: a byte that is no character in that reading.
constexpr char32_t kNoChar = 0xFFFFFFFF;
// The input is taken in pieces of this size.
constexpr size_t kPiece = 64 * 1024;
// How far an element's text is followed into child elements, and how long a
// Parola start tag may be, before the scrub decides without seeing its end.
constexpr uint64_t kLookAhead = 1024 * 1024;
// A character reference with more digits is not read as one.
constexpr int kMostRefDigits = 1024;

bool NameChar(unsigned char u) {
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '-' ||
           u == '.' || u >= 0x80;
}

bool Blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool Digit(unsigned char c) { return c >= '0' && c <= '9'; }

int HexDigit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool Letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

size_t Utf8Length(const std::u32string& s) {
    size_t n = 0;
    for (char32_t c : s) n += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    return n;
}

// The characters of bytes read as UTF-8; false when they are not UTF-8.
bool DecodeUtf8(const ByteString& bytes, std::u32string& out) {
    out.clear();
    for (size_t i = 0; i < bytes.size();) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        int need;
        char32_t c, least;
        if (b < 0x80) {
            out += b;
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            need = 1, c = b & 0x1F, least = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            need = 2, c = b & 0x0F, least = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            need = 3, c = b & 0x07, least = 0x10000;
        } else {
            return false;
        }
        if (i + need >= bytes.size()) return false;
        for (int k = 1; k <= need; ++k) {
            const unsigned char t = static_cast<unsigned char>(bytes[i + k]);
            if ((t & 0xC0) != 0x80) return false;
            c = c << 6 | (t & 0x3F);
        }
        if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        out += c;
        i += need + 1;
    }
    return true;
}

std::u32string DecodeLatin5(const ByteString& bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    for (char b : bytes) out += Latin5ToUnicode(static_cast<unsigned char>(b));
    return out;
}

// The characters an XML text stands for, its bytes read as UTF-8 (utf8) or
// as ISO-8859-9: references resolved, CDATA sections taken as they are,
// comments and processing instructions left out. False when the bytes are
// not of that encoding.
bool XmlTextValue(const ByteString& text, bool utf8, std::u32string& out) {
    ByteString run;  // literal bytes not yet decoded
    out.clear();
    auto flush = [&]() -> bool {
        if (run.empty()) return true;
        std::u32string part;
        if (utf8) {
            if (!DecodeUtf8(run, part)) return false;
        } else {
            part = DecodeLatin5(run);
        }
        out += part;
        run.clear();
        return true;
    };
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '<') {
            size_t end;
            if (text.compare(i, 9, "<![CDATA[") == 0) {
                end = text.find("]]>", i + 9);
                run.append(text, i + 9, (end == ByteString::npos ? text.size() : end) - i - 9);
                i = end == ByteString::npos ? text.size() : end + 3;
                continue;
            }
            const char* close = text.compare(i, 4, "<!--") == 0 ? "-->" : text.compare(i, 2, "<?") == 0 ? "?>" : nullptr;
            if (close) {
                end = text.find(close, i + 2);
                i = end == ByteString::npos ? text.size() : end + std::strlen(close);
                continue;
            }
        }
        if (c == '&') {
            const size_t semi = text.find(';', i + 1);
            if (semi != ByteString::npos && semi - i <= kMostRefDigits + 3) {
                const ByteString name = text.substr(i + 1, semi - i - 1);
                char32_t value = kNoChar;
                if (name == "amp") value = '&';
                else if (name == "lt") value = '<';
                else if (name == "gt") value = '>';
                else if (name == "quot") value = '"';
                else if (name == "apos") value = '\'';
                else if (name.size() >= 2 && name[0] == '#') {
                    const bool hex = name[1] == 'x';
                    char32_t v = 0;
                    bool ok = name.size() > (hex ? 2u : 1u);
                    for (size_t k = hex ? 2 : 1; k < name.size() && ok; ++k) {
                        const int d = hex ? HexDigit(static_cast<unsigned char>(name[k]))
                                          : (Digit(static_cast<unsigned char>(name[k])) ? name[k] - '0' : -1);
                        ok = d >= 0;
                        v = std::min<char32_t>(v * (hex ? 16 : 10) + static_cast<char32_t>(d), 0x110000);
                    }
                    if (ok && v <= 0x10FFFF) value = v;
                }
                if (value != kNoChar) {
                    if (!flush()) return false;
                    out += value;
                    i = semi + 1;
                    continue;
                }
            }
        }
        run += c;
        ++i;
    }
    return flush();
}

std::u32string Trimmed(const std::u32string& s) {
    size_t from = 0, to = s.size();
    while (from < to && s[from] <= 0x20) ++from;
    while (to > from && s[to - 1] <= 0x20) --to;
    return s.substr(from, to - from);
}

}  // namespace

// --- the values looked for

void TSecretValues::Add(std::u32string value, bool setting) {
    if (Utf8Length(value) < kShortestMaskedValue) return;
    const auto at = std::find(FValues.begin(), FValues.end(), value);
    if (at != FValues.end()) {
        if (setting) FSetting[static_cast<size_t>(at - FValues.begin())] = true;
        return;
    }
    FValues.push_back(std::move(value));
    FSetting.push_back(setting);
}

void TSecretValues::AddPassword(const ByteString& value) {
    std::u32string chars;
    if (DecodeUtf8(value, chars)) Add(chars, true);
    Add(DecodeLatin5(value), true);
}

void TSecretValues::AddParolaTextsOf(const ByteString& document) {
    std::vector<std::pair<uint64_t, uint64_t>> spans;
    {
        TScrubber find(
            TSecretValues(), true, [](const char*, size_t) {},
            [&](uint64_t begin, uint64_t end) { spans.emplace_back(begin, end); });
        find.Write(document.data(), document.size());
        find.Finish();
    }
    for (const auto& [begin, end] : spans) {
        const ByteString text = document.substr(begin, end - begin);
        std::u32string chars;
        if (XmlTextValue(text, true, chars)) Add(Trimmed(chars), false);
        if (XmlTextValue(text, false, chars)) Add(Trimmed(chars), false);
    }
}

// --- the scrub

struct TScrubber::TImpl {
    TImpl(const TSecretValues& secrets, bool byName, TOut out, TNamed named)
        : Out(std::move(out)),
          Named(std::move(named)),
          ByName(byName),
          Values(secrets.Values()),
          Setting(secrets.Setting()) {
        size_t longest = 0;
        for (const std::u32string& v : Values) {
            longest = std::max(longest, v.size());
            // Knuth-Morris-Pratt: the longest proper border of each prefix.
            std::vector<uint32_t> fail(v.size(), 0);
            for (size_t i = 1, k = 0; i < v.size(); ++i) {
                while (k > 0 && v[i] != v[k]) k = fail[k - 1];
                if (v[i] == v[k]) ++k;
                fail[i] = static_cast<uint32_t>(k);
            }
            Fail.push_back(std::move(fail));
        }
        size_t ring = 1;
        while (ring < longest) ring *= 2;
        for (TReading& r : Readings) {
            r.Starts.assign(ring, 0);
            r.State.assign(Values.size(), 0);
        }
        Readings[0].Utf8 = true;
        // The bytes that may begin a value (its first character in either
        // reading) or a reference; while nothing is under way, the others
        // are passed over.
        for (bool& b : Inert) b = true;
        Inert[static_cast<unsigned char>('&')] = false;
        for (const std::u32string& v : Values) {
            const char32_t c = v[0];
            const unsigned char latin5 = UnicodeToLatin5(c);
            if (latin5 != '?' || c == '?') Inert[latin5] = false;
            Inert[c < 0x80 ? c : c < 0x800 ? 0xC0 | c >> 6 : c < 0x10000 ? 0xE0 | c >> 12 : 0xF0 | c >> 18] = false;
        }
        for (int b = 0; b < 256; ++b)
            if (!Inert[b]) {
                if (StopCount < 4) Stops[StopCount] = static_cast<unsigned char>(b);
                ++StopCount;
            }
        // An ASCII first character is one byte in both readings: the byte
        // after it tells at once whether a value may go on from there.
        for (int& f : FollowOf) f = -1;
        for (size_t i = 0; i < Values.size(); ++i) {
            const std::u32string& v = Values[i];
            if (v[0] >= 0x80 || v[0] == '&') continue;
            int& f = FollowOf[v[0]];
            if (f < 0) {
                f = static_cast<int>(Follow.size());
                Follow.emplace_back();
                for (int b = 0; b < 256; ++b) Follow.back()[b] = !Inert[b];
            }
            std::array<bool, 256>& follow = Follow[static_cast<size_t>(f)];
            if (v.size() < 2) {
                follow.fill(true);
                continue;
            }
            const char32_t c = v[1];
            const unsigned char latin5 = UnicodeToLatin5(c);
            if (latin5 != '?' || c == '?') follow[latin5] = true;
            follow[c < 0x80 ? c : c < 0x800 ? 0xC0 | c >> 6 : c < 0x10000 ? 0xE0 | c >> 12 : 0xF0 | c >> 18] = true;
        }
    }

    TOut Out;
    TNamed Named;
    const bool ByName;
    const std::vector<std::u32string> Values;
    const std::vector<bool> Setting;  // per value: the password setting's (else another secret)
    std::vector<std::vector<uint32_t>> Fail;
    bool Inert[256];
    unsigned char Stops[4] = {};  // the bytes not inert, when there are few
    int StopCount = 0;
    // Per byte that is the first character of a value: the bytes that may
    // come next in one (an index into Follow, or -1).
    int FollowOf[256];
    std::vector<std::array<bool, 256>> Follow;
    size_t Matching = 0;  // matchers part way through a value

    // The bytes from Base on that are not yet written out.
    ByteString Pending;
    uint64_t Base = 0;
    uint64_t Pos = 0;  // the next byte to read
    bool Finished = false;

    // Spans to mask, not yet written; and one open span (its end not yet
    // known). Password: the setting's place (kPasswordMarker), else another
    // secret's (kMaskedValue).
    struct TSpan {
        uint64_t Begin, End;
        bool Password;
        bool operator<(const TSpan& o) const { return Begin < o.Begin; }
    };
    std::vector<TSpan> Spans;
    uint64_t OpenAt = kNone;
    bool OpenPassword = false;
    bool InMask = false;     // the marker of the span at Base has gone out
    uint64_t MaskEnd = 0;
    bool MaskOpen = false;   // ... and that span takes in the open one
    bool MaskedAny = false;

    void AddSpan(uint64_t begin, uint64_t end, bool password) {
        if (end > begin) Spans.push_back({begin, end, password});
    }

    // --- the values: references read once for both readings of the bytes.
    enum class TRef { None, Amp, Named, Hash, Dec, HexX, Hex } Ref = TRef::None;
    uint64_t RefAt = 0;
    char32_t RefValue = 0;
    int RefDigits = 0;
    char RefName[5] = {};
    int RefNameLength = 0;

    // One reading of the bytes (UTF-8 or ISO-8859-9), with a matcher per value.
    struct TReading {
        bool Utf8 = false;
        int Need = 0;  // continuation bytes still due
        char32_t Partial = 0, Least = 0;
        uint64_t SeqAt = 0;
        uint64_t Count = 0;              // characters read
        std::vector<uint64_t> Starts;    // where the last ones began, a ring
        std::vector<uint32_t> State;     // matched length per value
    };
    TReading Readings[2];

    void Char(TReading& r, char32_t c, uint64_t begin, uint64_t end) {
        const size_t ring = r.Starts.size();
        r.Starts[r.Count & (ring - 1)] = begin;
        ++r.Count;
        for (size_t i = 0; i < Values.size(); ++i) {
            const std::u32string& v = Values[i];
            const uint32_t was = r.State[i];
            uint32_t k = was;
            while (k > 0 && v[k] != c) k = Fail[i][k - 1];
            if (v[k] == c) ++k;
            if (k == v.size()) {
                AddSpan(r.Starts[(r.Count - k) & (ring - 1)], end, Setting[i]);
                k = 0;
            }
            r.State[i] = k;
            Matching += (k > 0) - (was > 0);
        }
    }

    void Byte(TReading& r, unsigned char b, uint64_t at) {
        if (!r.Utf8) {
            Char(r, Latin5ToUnicode(b), at, at + 1);
            return;
        }
        if (r.Need > 0) {
            if ((b & 0xC0) == 0x80) {
                r.Partial = r.Partial << 6 | (b & 0x3F);
                if (--r.Need == 0) {
                    const char32_t c = r.Partial;
                    const bool ok = c >= r.Least && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
                    Char(r, ok ? c : kNoChar, r.SeqAt, at + 1);
                }
                return;
            }
            r.Need = 0;
            Char(r, kNoChar, r.SeqAt, at);
        }
        if (b < 0x80) {
            Char(r, b, at, at + 1);
            return;
        }
        r.SeqAt = at;
        if ((b & 0xE0) == 0xC0) r.Need = 1, r.Partial = b & 0x1F, r.Least = 0x80;
        else if ((b & 0xF0) == 0xE0) r.Need = 2, r.Partial = b & 0x0F, r.Least = 0x800;
        else if ((b & 0xF8) == 0xF0) r.Need = 3, r.Partial = b & 0x07, r.Least = 0x10000;
        else Char(r, kNoChar, at, at + 1);
    }

    void Literal(unsigned char b, uint64_t at) {
        for (TReading& r : Readings) Byte(r, b, at);
    }

    void Reference(char32_t c, uint64_t end) {
        Ref = TRef::None;
        for (TReading& r : Readings) {
            if (r.Need > 0) {
                r.Need = 0;
                Char(r, kNoChar, r.SeqAt, RefAt);
            }
            Char(r, c, RefAt, end);
        }
    }

    // What looked like a reference is not one: its bytes are read as they are
    // (none of them is '&', so none starts another).
    void NotAReference(uint64_t upTo) {
        Ref = TRef::None;
        for (uint64_t q = RefAt; q < upTo; ++q) Literal(static_cast<unsigned char>(Pending[q - Base]), q);
    }

    void ValueStep(unsigned char b, uint64_t at) {
        for (;;) {
            switch (Ref) {
            case TRef::None:
                if (b == '&') {
                    Ref = TRef::Amp;
                    RefAt = at;
                } else {
                    Literal(b, at);
                }
                return;
            case TRef::Amp:
                if (b == '#') {
                    Ref = TRef::Hash;
                    return;
                }
                if (Letter(b)) {
                    Ref = TRef::Named;
                    RefName[0] = static_cast<char>(b);
                    RefNameLength = 1;
                    return;
                }
                break;
            case TRef::Named:
                if (b == ';') {
                    const std::string name(RefName, static_cast<size_t>(RefNameLength));
                    char32_t c = kNoChar;
                    if (name == "amp") c = '&';
                    else if (name == "lt") c = '<';
                    else if (name == "gt") c = '>';
                    else if (name == "quot") c = '"';
                    else if (name == "apos") c = '\'';
                    if (c != kNoChar) {
                        Reference(c, at + 1);
                        return;
                    }
                } else if (Letter(b) && RefNameLength < 4) {
                    RefName[RefNameLength++] = static_cast<char>(b);
                    return;
                }
                break;
            case TRef::Hash:
                if (b == 'x') {
                    Ref = TRef::HexX;
                    return;
                }
                if (Digit(b)) {
                    Ref = TRef::Dec;
                    RefValue = static_cast<char32_t>(b - '0');
                    RefDigits = 1;
                    return;
                }
                break;
            case TRef::Dec:
            case TRef::Hex: {
                if (b == ';') {
                    if (RefValue <= 0x10FFFF) {
                        Reference(RefValue, at + 1);
                        return;
                    }
                    break;
                }
                const bool hex = Ref == TRef::Hex;
                const int d = hex ? HexDigit(b) : (Digit(b) ? b - '0' : -1);
                if (d >= 0 && RefDigits < kMostRefDigits) {
                    RefValue = std::min<char32_t>(RefValue * (hex ? 16 : 10) + static_cast<char32_t>(d), 0x110000);
                    ++RefDigits;
                    return;
                }
                break;
            }
            case TRef::HexX: {
                const int d = HexDigit(b);
                if (d >= 0) {
                    Ref = TRef::Hex;
                    RefValue = static_cast<char32_t>(d);
                    RefDigits = 1;
                    return;
                }
                break;
            }
            }
            // Not a reference: its bytes so far as they are, then b afresh.
            NotAReference(at);
        }
    }

    // --- the names: Parola elements and attributes.
    enum class TLex {
        Text, Lt, StartName, EndLt, EndName, EndTail, InTag, AttrName, AttrAfterName, AttrAfterEq, AttrQuoted,
        AttrBare, Bang, Cdata, Comment, Pi, Decl
    } Lex = TLex::Text;
    uint64_t TagAt = 0;            // the '<' of the markup being read
    // The last letters of the name being read (its local part), folded, one a
    // byte; and how long that local part is.
    uint64_t Tail = 0;
    size_t LocalLength = 0;
    bool Slash = false;            // a '/' just before the start tag's '>'
    bool TagParola = false;        // the start tag being read is a Parola element's
    bool TagExact = false;         // ... named Parola itself, so the password's place
    uint64_t NameEnd = 0;          // ... and where its name ends
    bool AttrParola = false;
    bool AttrExact = false;
    char Quote = 0;
    int Match = 0;                 // how much of a markup's opening or closing text has been seen
    bool Content = false;          // in a Parola element's text (the open span)
    uint64_t ContentAt = 0;        // where that text began
    bool ContentExact = false;
    bool Hold = false;             // that text met a start tag: does the end tag follow?
    uint64_t HoldAt = 0;
    int Depth = 0;

    void NameStart() {
        LocalLength = 0;
        Tail = 0;
    }
    void NameByte(unsigned char b) {
        if (b == ':') {
            NameStart();
            return;
        }
        Tail = Tail << 8 | static_cast<unsigned char>(AsciiLower(static_cast<char>(b)));
        ++LocalLength;
    }
    bool NameIsParola() const {
        constexpr uint64_t kParola = uint64_t{'p'} << 40 | uint64_t{'a'} << 32 | uint64_t{'r'} << 24 |
                                     uint64_t{'o'} << 16 | uint64_t{'l'} << 8 | uint64_t{'a'};
        return LocalLength >= 6 && (Tail & 0xFFFFFFFFFFFFull) == kParola;
    }

    void OpenSpan(uint64_t at, bool password) {
        OpenAt = at;
        OpenPassword = password;
    }
    void CloseSpan(uint64_t at) {
        if (OpenAt == kNone) return;
        if (Named && at > OpenAt) Named(OpenAt, at);
        if (InMask && MaskOpen) {
            // Its marker is out already: the mask now ends with it.
            MaskEnd = std::max(MaskEnd, at);
            MaskOpen = false;
        } else {
            AddSpan(OpenAt, at, OpenPassword);
        }
        OpenAt = kNone;
    }

    void EndContent(uint64_t at) {
        if (!Content) return;
        Content = false;
        CloseSpan(at);
    }

    void NameStep(unsigned char b, uint64_t at) {
        if (Hold && at - HoldAt > kLookAhead) Hold = false;
        if (TagParola && at - NameEnd > kLookAhead) {
            // A start tag without end in sight: what is read of it counts as text.
            AddSpan(NameEnd, at, TagExact);
            TagParola = false;
        }
        for (;;) {
            switch (Lex) {
            case TLex::Text:
                if (b == '<') {
                    Lex = TLex::Lt;
                    TagAt = at;
                }
                return;
            case TLex::Lt:
                if (b == '/') {
                    EndContent(TagAt);
                    Lex = TLex::EndLt;
                    return;
                }
                if ((b == '!' || b == '?') && (Content || Hold)) {
                    Lex = b == '!' ? TLex::Bang : TLex::Pi;
                    Match = 0;
                    return;
                }
                if (NameChar(b)) {
                    if (Content) {
                        EndContent(TagAt);
                        Hold = true;
                        HoldAt = TagAt;
                        Depth = 0;
                    }
                    Lex = TLex::StartName;
                    NameStart();
                    NameByte(b);
                    return;
                }
                // A '<' that opens nothing: text (in a Parola element's too).
                Lex = TLex::Text;
                continue;
            case TLex::Bang: {
                // "<!" then "[CDATA[" or "--"; anything else runs to '>'.
                static const char kCdata[] = "[CDATA[";
                if (Match >= 0 && b == static_cast<unsigned char>(kCdata[Match])) {
                    if (++Match == 7) Lex = TLex::Cdata, Match = 0;
                    return;
                }
                if (Match == 0 && b == '-') {
                    Match = -1;
                    return;
                }
                if (Match == -1 && b == '-') {
                    Lex = TLex::Comment;
                    Match = 0;
                    return;
                }
                Lex = TLex::Decl;
                continue;
            }
            case TLex::Cdata:
            case TLex::Comment: {
                // "]]>" or "-->": two of a kind, then '>'.
                const unsigned char twice = Lex == TLex::Cdata ? ']' : '-';
                if (b == '>' && Match >= 2) {
                    Lex = TLex::Text;
                } else if (b == twice) {
                    ++Match;
                } else {
                    Match = 0;
                }
                return;
            }
            case TLex::Pi:
                if (b == '>' && Match == 1) Lex = TLex::Text;
                Match = b == '?' ? 1 : 0;
                return;
            case TLex::Decl:
                if (b == '>') Lex = TLex::Text;
                return;
            case TLex::StartName:
                if (NameChar(b) || b == ':') {
                    NameByte(b);
                    return;
                }
                if (Blank(b) || b == '>' || b == '/') {
                    const bool parola = NameIsParola();
                    if (parola) Hold = false;  // not nested: it is a Parola element of its own
                    TagParola = parola;
                    TagExact = LocalLength == 6;
                    NameEnd = at;
                    Slash = false;
                    Lex = TLex::InTag;
                    continue;
                }
                Lex = TLex::Text;
                continue;
            case TLex::InTag:
                if (b == '>') {
                    Lex = TLex::Text;
                    if (TagParola) {
                        TagParola = false;
                        if (!Slash) {
                            Content = true;
                            ContentAt = at + 1;
                            ContentExact = TagExact;
                            OpenSpan(ContentAt, ContentExact);
                        }
                    } else if (Hold && !Slash) {
                        ++Depth;
                    }
                    return;
                }
                if (b == '<') {
                    // A start tag cut short: the rest of a Parola one is its text.
                    if (TagParola) {
                        if (Named && at > NameEnd) Named(NameEnd, at);
                        AddSpan(NameEnd, at, TagExact);
                        TagParola = false;
                    }
                    Lex = TLex::Text;
                    continue;
                }
                Slash = b == '/';
                if (NameChar(b) || b == ':') {
                    Lex = TLex::AttrName;
                    NameStart();
                    NameByte(b);
                }
                return;
            case TLex::AttrName:
                if (NameChar(b) || b == ':') {
                    NameByte(b);
                    return;
                }
                AttrParola = NameIsParola();
                AttrExact = LocalLength == 6;
                Lex = TLex::AttrAfterName;
                continue;
            case TLex::AttrAfterName:
                if (Blank(b)) return;
                if (b == '=') {
                    Lex = TLex::AttrAfterEq;
                    return;
                }
                Lex = TLex::InTag;
                continue;
            case TLex::AttrAfterEq:
                if (Blank(b)) return;
                if (b == '"' || b == '\'') {
                    Quote = static_cast<char>(b);
                    Lex = TLex::AttrQuoted;
                    if (AttrParola) OpenSpan(at + 1, AttrExact);
                    return;
                }
                if (b == '>' || b == '<') {
                    Lex = TLex::InTag;
                    continue;
                }
                Lex = TLex::AttrBare;
                if (AttrParola) OpenSpan(at, AttrExact);
                return;
            case TLex::AttrQuoted:
                if (b == static_cast<unsigned char>(Quote)) {
                    CloseSpan(at);
                    Lex = TLex::InTag;
                    Slash = false;
                }
                return;
            case TLex::AttrBare:
                if (Blank(b) || b == '>' || b == '<') {
                    CloseSpan(at);
                    Lex = TLex::InTag;
                    Slash = false;
                    continue;
                }
                return;
            case TLex::EndLt:
                if (NameChar(b)) {
                    Lex = TLex::EndName;
                    NameStart();
                    NameByte(b);
                    return;
                }
                Lex = TLex::Text;
                continue;
            case TLex::EndName:
                if (NameChar(b) || b == ':') {
                    NameByte(b);
                    return;
                }
                if (Hold) {
                    if (Depth > 0) {
                        --Depth;
                    } else {
                        // Its own end tag: the child elements were its text.
                        if (NameIsParola()) AddSpan(ContentAt, TagAt, ContentExact);
                        Hold = false;
                    }
                }
                Lex = TLex::EndTail;
                continue;
            case TLex::EndTail:
                if (b == '>') {
                    Lex = TLex::Text;
                    return;
                }
                if (b == '<') {
                    Lex = TLex::Text;
                    continue;
                }
                return;
            }
        }
    }

    void FinishNames() {
        if (TagParola && (Lex == TLex::InTag || Lex == TLex::AttrName || Lex == TLex::AttrAfterName ||
                          Lex == TLex::AttrAfterEq || Lex == TLex::AttrQuoted || Lex == TLex::AttrBare)) {
            if (Named && Pos > NameEnd) Named(NameEnd, Pos);
            AddSpan(NameEnd, Pos, TagExact);
            // Its attribute value, if open, lies inside that span (and
            // behind the horizon, so no marker of it is out).
            OpenAt = kNone;
        }
        TagParola = false;
        Hold = false;
        CloseSpan(Pos);
        Content = false;
    }

    // --- what may go out

    // Below this every byte is decided.
    uint64_t Horizon() const {
        uint64_t h = Pos;
        if (Ref != TRef::None) h = std::min(h, RefAt);
        for (const TReading& r : Readings) {
            if (r.Need > 0) h = std::min(h, r.SeqAt);
            const size_t ring = r.Starts.size();
            for (uint32_t k : r.State)
                if (k > 0) h = std::min(h, r.Starts[(r.Count - k) & (ring - 1)]);
        }
        if (TagParola) h = std::min(h, NameEnd);
        if (Hold) h = std::min(h, HoldAt);
        if (Content && Lex != TLex::Text && Lex != TLex::Cdata && Lex != TLex::Comment && Lex != TLex::Pi &&
            Lex != TLex::Decl)
            h = std::min(h, TagAt);
        return h;
    }

    void Emit(uint64_t upTo) {
        if (upTo <= Base) return;
        std::sort(Spans.begin(), Spans.end());
        size_t next = 0;
        uint64_t at = Base;
        auto out = [&](uint64_t from, uint64_t to) {
            if (to > from) Out(Pending.data() + (from - Base), static_cast<size_t>(to - from));
        };
        while (at < upTo) {
            if (InMask) {
                for (;;) {
                    while (next < Spans.size() && Spans[next].Begin < MaskEnd) {
                        MaskEnd = std::max(MaskEnd, Spans[next].End);
                        ++next;
                    }
                    if (!MaskOpen && OpenAt != kNone && OpenAt < MaskEnd) {
                        MaskOpen = true;
                        continue;
                    }
                    break;
                }
                if (MaskOpen || MaskEnd >= upTo) {
                    at = upTo;
                    break;
                }
                at = MaskEnd;
                InMask = false;
                continue;
            }
            uint64_t start = next < Spans.size() ? Spans[next].Begin : kNone;
            if (OpenAt != kNone) start = std::min(start, OpenAt);
            if (start >= upTo) {
                out(at, upTo);
                at = upTo;
                break;
            }
            out(at, start);
            // The setting's marker when any span starting here is its place.
            bool password = false;
            MaskEnd = start;
            for (; next < Spans.size() && Spans[next].Begin == start; ++next) {
                MaskEnd = std::max(MaskEnd, Spans[next].End);
                password |= Spans[next].Password;
            }
            MaskOpen = OpenAt == start;
            password |= MaskOpen && OpenPassword;
            if (password)
                Out(kPasswordMarker, sizeof kPasswordMarker - 1);
            else
                Out(kMaskedValue, sizeof kMaskedValue - 1);
            MaskedAny = true;
            InMask = true;
            at = start;
        }
        Spans.erase(Spans.begin(), Spans.begin() + static_cast<std::ptrdiff_t>(next));
        Pending.erase(0, static_cast<size_t>(at - Base));
        Base = at;
    }

    // The first byte from p on that may start something, or end.
    const unsigned char* NextStop(const unsigned char* p, const unsigned char* end) const {
#if defined(__SSE2__)
        if (StopCount > 0 && StopCount <= 4) {
            __m128i stops[4];
            for (int i = 0; i < StopCount; ++i) stops[i] = _mm_set1_epi8(static_cast<char>(Stops[i]));
            for (; end - p >= 16; p += 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                __m128i hit = _mm_cmpeq_epi8(v, stops[0]);
                for (int i = 1; i < StopCount; ++i) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, stops[i]));
                const int mask = _mm_movemask_epi8(hit);
                if (mask) return p + __builtin_ctz(static_cast<unsigned>(mask));
            }
        }
#endif
        while (p < end && Inert[*p]) ++p;
        return p;
    }

    // The bytes [from, to) of Pending, for the values.
    void ValuePass(uint64_t from, uint64_t to) {
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(Pending.data());
        for (uint64_t at = from; at < to;) {
            if (Matching == 0 && Ref == TRef::None && Readings[0].Need == 0) {
                // Nothing under way: on to the next byte that may start something.
                const unsigned char* p = bytes + (at - Base);
                const unsigned char* const end = bytes + (to - Base);
                p = NextStop(p, end);
                // A first character whose next byte goes on with no value.
                while (end - p >= 2 && FollowOf[*p] >= 0 && !Follow[static_cast<size_t>(FollowOf[*p])][p[1]])
                    p = NextStop(p + 2, end);
                at = Base + static_cast<uint64_t>(p - bytes);
                if (at == to) break;
            }
            ValueStep(bytes[at - Base], at);
            ++at;
        }
    }

    // The same bytes, for the names.
    void NamePass(uint64_t from, uint64_t to) {
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(Pending.data());
        const unsigned char* const end = bytes + (to - Base);
        for (uint64_t at = from; at < to;) {
            const unsigned char* p = bytes + (at - Base);
            switch (Lex) {
            case TLex::Text:
                if (!Content && !Hold) {
                    // Tags read whole where they end in this piece: the common case, fast.
                    for (;;) {
                        while (p < end && *p != '<') ++p;
                        if (p == end) return;
                        const unsigned char* past = WholeTag(p, end, Base + static_cast<uint64_t>(p - bytes));
                        if (!past) break;
                        p = past;
                    }
                } else {
                    while (p < end && *p != '<') ++p;
                    if (p == end) return;
                }
                at = Base + static_cast<uint64_t>(p - bytes);
                break;
            case TLex::StartName:
            case TLex::AttrName:
            case TLex::EndName:
                while (p < end && NameChar(*p)) NameByte(*p++);
                if (p == end) return;
                at = Base + static_cast<uint64_t>(p - bytes);
                break;
            case TLex::AttrQuoted:
                while (p < end && *p != static_cast<unsigned char>(Quote)) ++p;
                if (p == end) return;
                at = Base + static_cast<uint64_t>(p - bytes);
                break;
            default:
                break;
            }
            NameStep(bytes[at - Base], at);
            ++at;
        }
    }

    // A tag outside any Parola element read at once: p is its '<' (at, in
    // the input), end the piece's end. Where the tag ends and what it holds
    // is all known then, so only its Parola attributes' values are kept.
    // Null when the steps must read it instead: a Parola element's start tag,
    // or a tag that runs past the piece.
    const unsigned char* WholeTag(const unsigned char* p, const unsigned char* end, uint64_t at) {
        const unsigned char* const lt = p;
        auto offset = [&](const unsigned char* q) { return at + static_cast<uint64_t>(q - lt); };
        if (++p == end) return nullptr;
        if (*p == '/') {
            // An end tag: nothing in it counts here; it ends at '>' or '<'.
            ++p;
            while (p < end && *p != '>' && *p != '<') ++p;
            if (p == end) return nullptr;
            return *p == '>' ? p + 1 : p;
        }
        if (!NameChar(*p)) return p;  // no tag: text goes on from here
        uint64_t tail = 0;
        size_t length = 0;
        auto name = [&] {
            tail = 0;
            length = 0;
            for (; p < end && (NameChar(*p) || *p == ':'); ++p) {
                if (*p == ':') {
                    tail = 0;
                    length = 0;
                } else {
                    tail = tail << 8 | static_cast<unsigned char>(AsciiLower(static_cast<char>(*p)));
                    ++length;
                }
            }
        };
        constexpr uint64_t kParola = uint64_t{'p'} << 40 | uint64_t{'a'} << 32 | uint64_t{'r'} << 24 |
                                     uint64_t{'o'} << 16 | uint64_t{'l'} << 8 | uint64_t{'a'};
        auto parola = [&] { return length >= 6 && (tail & 0xFFFFFFFFFFFFull) == kParola; };
        name();
        if (p == end) return nullptr;
        if (!Blank(*p) && *p != '>' && *p != '/') return p;  // not a tag after all
        if (parola()) return nullptr;
        // Its attributes; the values of Parola ones are kept aside until the
        // tag is known to end here.
        TSpan found[8];
        size_t count = 0;
        for (;;) {
            while (p < end && (Blank(*p) || *p == '/')) ++p;
            if (p == end) return nullptr;
            if (*p == '>' || *p == '<') break;
            if (!NameChar(*p) && *p != ':') {
                ++p;
                continue;
            }
            name();
            while (p < end && Blank(*p)) ++p;
            if (p == end) return nullptr;
            if (*p != '=') continue;
            ++p;
            while (p < end && Blank(*p)) ++p;
            if (p == end) return nullptr;
            if (*p == '>' || *p == '<') continue;
            const unsigned char* value;
            const unsigned char* valueEnd;
            if (*p == '"' || *p == '\'') {
                const unsigned char quote = *p++;
                value = p;
                while (p < end && *p != quote) ++p;
                if (p == end) return nullptr;
                valueEnd = p++;
            } else {
                value = p;
                while (p < end && !Blank(*p) && *p != '>' && *p != '<') ++p;
                if (p == end) return nullptr;
                valueEnd = p;
            }
            if (parola() && valueEnd > value) {
                if (count == sizeof found / sizeof found[0]) return nullptr;
                found[count++] = {offset(value), offset(valueEnd), length == 6};
            }
        }
        for (size_t i = 0; i < count; ++i) {
            if (Named) Named(found[i].Begin, found[i].End);
            Spans.push_back(found[i]);
        }
        return *p == '>' ? p + 1 : p;
    }
};

TScrubber::TScrubber(const TSecretValues& secrets, bool byName, TOut out, TNamed named)
    : F(std::make_unique<TImpl>(secrets, byName, std::move(out), std::move(named))) {}

TScrubber::~TScrubber() = default;

bool TScrubber::Masked() const noexcept { return F->MaskedAny; }

void TScrubber::Write(const char* data, size_t size) {
    TImpl& f = *F;
    while (size > 0) {
        const size_t take = std::min(size, kPiece);
        f.Pending.append(data, take);
        const uint64_t end = f.Base + f.Pending.size();
        // Two passes over the piece, each with a state of its own.
        if (!f.Values.empty()) f.ValuePass(f.Pos, end);
        if (f.ByName) f.NamePass(f.Pos, end);
        f.Pos = end;
        f.Emit(f.Horizon());
        data += take;
        size -= take;
    }
}

void TScrubber::Finish() {
    TImpl& f = *F;
    if (f.Finished) return;
    f.Finished = true;
    if (f.Ref != TImpl::TRef::None) f.NotAReference(f.Pos);
    for (auto& r : f.Readings) r.Need = 0;
    if (f.ByName) f.FinishNames();
    f.Emit(f.Pos);
}

ByteString Scrub(const ByteString& text, const TSecretValues& secrets, bool byName, bool* masked) {
    ByteString out;
    bool any;
    {
        TScrubber s(secrets, byName, [&](const char* p, size_t n) { out.append(p, n); });
        out.reserve(text.size());
        s.Write(text.data(), text.size());
        s.Finish();
        any = s.Masked();
    }
    if (masked) *masked = any;
    return any ? out : text;
}

ByteString MaskParolaElements(const ByteString& text) { return Scrub(text, TSecretValues(), true); }

ByteString MaskPassword(const ByteString& text, const ByteString& password) {
    TSecretValues secrets;
    secrets.AddPassword(password);
    if (secrets.Empty()) return text;
    return Scrub(text, secrets, false);
}

namespace {

// "a=1; b=2" -> "a={{gizli}}; b={{gizli}}". In a Set-Cookie, the attributes
// keep their values, and a comma followed by name= starts another cookie
// (as an old server folds several into one line). Every byte but a masked
// value stays, line breaks of continuation lines too.
ByteString MaskCookieValue(const ByteString& value, bool setCookie) {
    static const char* const kAttributes[] = {"path",    "domain",   "expires", "max-age", "secure",  "httponly",
                                              "samesite", "version", "comment", "commenturl", "discard", "port",
                                              "priority", "partitioned"};
    auto isAttribute = [](const ByteString& name) {
        for (const char* a : kAttributes)
            if (TextIsSame(name, a)) return true;
        return false;
    };
    // Where each piece ends: at ';', or (Set-Cookie) at a ',' that opens "name=".
    auto opensCookie = [&](size_t comma) {
        size_t i = comma + 1;
        while (i < value.size() && Blank(static_cast<unsigned char>(value[i]))) ++i;
        const size_t nameAt = i;
        while (i < value.size() && value[i] != '=' && value[i] != ';' && value[i] != ',' &&
               !Blank(static_cast<unsigned char>(value[i])))
            ++i;
        return i > nameAt && i < value.size() && value[i] == '=';
    };
    ByteString out;
    out.reserve(value.size());
    size_t from = 0;
    bool first = true;
    while (from <= value.size()) {
        size_t end = from;
        while (end < value.size() && value[end] != ';' && !(setCookie && value[end] == ',' && opensCookie(end))) ++end;
        // The piece's text without the blanks around it.
        size_t a = from, b = end;
        while (a < b && Blank(static_cast<unsigned char>(value[a]))) ++a;
        while (b > a && Blank(static_cast<unsigned char>(value[b - 1]))) --b;
        const size_t eq = value.find('=', a);
        const bool hasValue = eq != ByteString::npos && eq < b;
        size_t nameEnd = hasValue ? eq : b;
        while (nameEnd > a && Blank(static_cast<unsigned char>(value[nameEnd - 1]))) --nameEnd;
        const ByteString name = value.substr(a, nameEnd - a);
        const bool keep = setCookie && !first && isAttribute(name);
        if (b == a || keep) {
            out.append(value, from, end - from);
        } else if (hasValue) {
            size_t v = eq + 1;
            while (v < b && Blank(static_cast<unsigned char>(value[v]))) ++v;
            out.append(value, from, v - from);
            if (b > v) out += kMaskedValue;
            out.append(value, b, end - b);
        } else {
            out.append(value, from, a - from);
            out += kMaskedValue;
            out.append(value, b, end - b);
        }
        if (end == value.size()) break;
        // A ',' that opens a cookie starts a first piece again.
        first = value[end] == ',';
        if (first && !setCookie) first = false;
        out += value[end];
        from = end + 1;
    }
    return out;
}

}  // namespace

ByteString MaskHeaderSecrets(const ByteString& heads) {
    // Parsed as the client reads a head, a last line cut short counted too:
    // whatever the bytes hold of a field is masked.
    const THttpHeads parsed = ParseHttpHeads(heads, true);
    ByteString out;
    size_t copied = 0;
    for (const THttpHead& head : parsed.Heads()) {
        for (const THeaderField& f : head.Fields) {
            if (!f.HasColon) continue;
            // Blanks around the name do not save it: " Set-Cookie" is masked too.
            const ByteString name = TrimBlanks(f.Name);
            const bool cookie = TextIsSame(name, "cookie");
            const bool setCookie = TextIsSame(name, "set-cookie") || TextIsSame(name, "set-cookie2");
            const bool credentials = TextIsSame(name, "authorization") || TextIsSame(name, "proxy-authorization");
            if (!cookie && !setCookie && !credentials) continue;
            if (out.empty()) out.reserve(heads.size());
            out.append(heads, copied, f.Colon + 1 - copied);
            const ByteString value = heads.substr(f.Colon + 1, f.End - f.Colon - 1);
            if (credentials)
                out += TrimBlanks(value).empty() ? value : ByteString(" ") + kMaskedValue;
            else
                out += MaskCookieValue(value, setCookie);
            copied = f.End;
        }
    }
    if (copied == 0) return heads;
    out.append(heads, copied, ByteString::npos);
    return out;
}

ByteString ScrubRequest(const ByteString& document, const ByteString& password) {
    TSecretValues secrets;
    secrets.AddPassword(password);
    secrets.AddParolaTextsOf(document);
    return Scrub(document, secrets, true);
}

ByteString RestorePassword(const ByteString& stored, const ByteString& password) {
    const ByteString with = XmlEscapeText(password);
    ByteString out;
    size_t from = 0, at;
    while ((at = stored.find(kPasswordMarker, from)) != ByteString::npos) {
        out.append(stored, from, at - from);
        out += with;
        from = at + sizeof kPasswordMarker - 1;
    }
    if (from == 0) return stored;
    out.append(stored, from, ByteString::npos);
    return out;
}

bool HasPasswordMarker(const ByteString& stored) { return stored.find(kPasswordMarker) != ByteString::npos; }

namespace {

// Where a tag named local (an optional prefix allowed) starts at text[at],
// which is the byte after '<' (or after "</"): the offset just past the
// name, or npos when the name there is another.
size_t MatchTagName(const ByteString& text, size_t at, const char* local) {
    size_t end = at;
    while (end < text.size() && (NameChar(static_cast<unsigned char>(text[end])) || text[end] == ':')) ++end;
    const size_t n = std::strlen(local);
    if (end - at < n || text.compare(end - n, n, local) != 0) return ByteString::npos;
    // Either the whole name, or a prefix ending in ':' before it.
    if (end - n != at && text[end - n - 1] != ':') return ByteString::npos;
    return end;
}

// The content span [begin, end) of the first element named local.
bool FirstElementText(const ByteString& text, const char* local, size_t& begin, size_t& end) {
    size_t pos = 0;
    while ((pos = text.find('<', pos)) != ByteString::npos) {
        const size_t nameEnd = MatchTagName(text, pos + 1, local);
        if (nameEnd == ByteString::npos ||
            (nameEnd < text.size() && !Blank(static_cast<unsigned char>(text[nameEnd])) && text[nameEnd] != '>' &&
             text[nameEnd] != '/')) {
            ++pos;
            continue;
        }
        // The start tag's end; attribute values may hold '>' only quoted.
        size_t i = nameEnd;
        char quote = 0;
        for (; i < text.size(); ++i) {
            const char c = text[i];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>' || c == '<') {
                break;
            }
        }
        if (i >= text.size() || text[i] == '<') {
            // An unfinished start tag: what follows it is treated as its text.
            begin = nameEnd;
            end = i >= text.size() ? text.size() : i;
            return true;
        }
        if (i > 0 && text[i - 1] == '/') {  // empty element
            pos = i + 1;
            continue;
        }
        begin = i + 1;
        // The matching end tag; without one, the text runs to the next tag.
        end = ByteString::npos;
        for (size_t j = begin; (j = text.find("</", j)) != ByteString::npos; j += 2) {
            const size_t e = MatchTagName(text, j + 2, local);
            if (e != ByteString::npos && (e >= text.size() || text[e] == '>' || Blank(static_cast<unsigned char>(text[e])))) {
                end = j;
                break;
            }
        }
        if (end == ByteString::npos) {
            end = text.find('<', begin);
            if (end == ByteString::npos) end = text.size();
        }
        return true;
    }
    return false;
}

}  // namespace

ByteString OperationOf(const ByteString& document) {
    size_t begin, end;
    if (!FirstElementText(document, "Islem", begin, end)) return ByteString();
    ByteString op = TrimBlanks(document.substr(begin, end - begin));
    if (op.size() > 200) op.resize(200);
    return op;
}
