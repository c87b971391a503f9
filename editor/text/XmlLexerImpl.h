/*
 * Defines the lexer as a template over a sink, so files with sinks of their own get the same
 * lexing inlined. Lex is a state machine keyed on TXmlLexState::Mode. Each loop step either emits
 * the pending bytes of a delimiter already sorted, or handles the byte at i by mode, reporting
 * spans and tag events and setting the next mode. Byte classes are 256-entry tables built at
 * compile time, and ScanTo walks them over the gap buffer's two runs. Multi-byte delimiters emit
 * their first byte and queue the rest as Pending, so a stop at to can fall inside one and resume
 * exactly.
 */
#pragma once
// The lexer itself, for the files that lex with sinks of their own
// (XmlLexer.h says what it does).

#include <algorithm>

#include "editor/text/XmlLexer.h"

namespace XmlLexImpl {

// Stored in TXmlLexState::Mode. The tag modes, MStartName to MAfterEndName, must stay contiguous,
// since InTag tests that range.
enum TXmlMode : uint8_t {
    MText,
    MStartName,      // in the name of a start tag
    MInTag,          // in a start tag, between attributes
    MAttrName,
    MAfterAttrName,  // waiting for '='
    MAfterEq,        // waiting for the quote
    MAttrValue,      // Aux: the quote
    MBadValue,       // a value without quotes
    MEndName,        // in the name of an end tag
    MAfterEndName,   // after it, waiting for '>'
    MComment,        // Aux: the '-' just seen (up to 2)
    MCData,          // Aux: the ']' just seen (up to 2)
    MPI,             // Aux: 1 after a '?'
    MXmlDecl,        // Aux: 1 after a '?'
    // In MDoctype, Aux's two low bits hold the open quote, kSubset and kSubsetComment are flags,
    // and the high four bits count the '-' just seen in a subset comment, up to 2.
    MDoctype,        // Aux: kQuote*, kSubset, kSubsetComment and the '-' seen (<< 4)
};

constexpr uint8_t kQuoteMask = 3;       // 1: ', 2: "
constexpr uint8_t kSubset = 4;          // within [ ... ]
constexpr uint8_t kSubsetComment = 8;   // within a comment of the subset

// Indexed by the byte's value.
struct TByteTable {
    bool v[256] = {};
};

constexpr TByteTable NameStartTable() {
    TByteTable t{};
    for (int c = 'A'; c <= 'Z'; ++c) t.v[c] = true;
    for (int c = 'a'; c <= 'z'; ++c) t.v[c] = true;
    t.v[static_cast<unsigned char>('_')] = true;
    t.v[static_cast<unsigned char>(':')] = true;
    // Letters of ISO-8859-9 and the lead bytes of UTF-8 (× and ÷ are no
    // letters in the one and rare leads in the other).
    for (int c = 0xC0; c <= 0xFF; ++c) t.v[c] = true;
    return t;
}
// Name bytes add digits, '-', '.' and every byte from 0x80 on, so UTF-8 continuation bytes stay
// inside a name.
constexpr TByteTable NameTable() {
    TByteTable t = NameStartTable();
    for (int c = '0'; c <= '9'; ++c) t.v[c] = true;
    t.v[static_cast<unsigned char>('-')] = true;
    t.v[static_cast<unsigned char>('.')] = true;
    for (int c = 0x80; c <= 0xFF; ++c) t.v[c] = true;
    return t;
}
// stops is a C string, so byte 0 can never be a stop.
constexpr TByteTable StopTable(const char* stops) {
    TByteTable t{};
    for (const char* s = stops; *s; ++s) t.v[static_cast<unsigned char>(*s)] = true;
    return t;
}
constexpr TByteTable BlankTable() { return StopTable(" \t\r\n"); }
constexpr TByteTable NotBlankTable() {
    TByteTable t{};
    for (int c = 0; c < 256; ++c) t.v[c] = !(c == ' ' || c == '\t' || c == '\r' || c == '\n');
    return t;
}
constexpr TByteTable NotNameTable() {
    TByteTable t = NameTable();
    for (bool& b : t.v) b = !b;
    return t;
}

inline constexpr TByteTable kNameStart = NameStartTable();
inline constexpr TByteTable kNotName = NotNameTable();
inline constexpr TByteTable kNotBlank = NotBlankTable();
// Character data runs until a '<' or a '&'.
inline constexpr TByteTable kTextStop = StopTable("<&");
// A value stops at its closing quote, at a '<' that cuts the tag, or at a '&' that may begin a
// reference.
inline constexpr TByteTable kDquoteStop = StopTable("\"<&");
inline constexpr TByteTable kSquoteStop = StopTable("'<&");
inline constexpr TByteTable kDashStop = StopTable("-");
inline constexpr TByteTable kBracketStop = StopTable("]");
inline constexpr TByteTable kQmarkStop = StopTable("?");
// An unquoted value ends at a blank or a tag delimiter.
inline constexpr TByteTable kBadValueStop = StopTable(" \t\r\n<>");
// These are the doctype bytes that open or close a quote or the subset, or end the doctype.
inline constexpr TByteTable kDoctypeStop = StopTable("'\"[]<>");
inline constexpr TByteTable kDquote = StopTable("\"");
inline constexpr TByteTable kSquote = StopTable("'");

// The first position in [i, to) whose byte is in stop; to if none.
inline size_t ScanTo(const TXmlText& t, size_t i, size_t to, const TByteTable& stop) noexcept {
    // Run yields the contiguous bytes up to the gap or the end, clamped to to. When no stop is
    // found there, the scan goes on in the next run. Example: with the gap at 6 and to 10, [i, 6)
    // is scanned, then [6, 10).
    while (i < to) {
        size_t n = 0;
        const unsigned char* p = reinterpret_cast<const unsigned char*>(t.Run(i, &n));
        if (n > to - i) n = to - i;
        size_t k = 0;
        while (k < n && !stop.v[p[k]]) ++k;
        i += k;
        if (k < n) return i;
    }
    return to;
}

// The length of the reference at i (a '&'), 0 when none is there.
inline size_t ReferenceLength(const TXmlText& t, size_t i) noexcept {
    // A reference counts only when its ';' lies within kXmlLookahead bytes of the '&'. Examples:
    // "&amp;" gives 5, "&#x41;" gives 6, and "&#x;" or "& " gives 0.
    const size_t len = t.Length();
    const size_t end = std::min(len, i + kXmlLookahead);
    size_t k = i + 1;
    if (k >= end) return 0;
    auto hex = [](unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
    auto dec = [](unsigned char c) { return c >= '0' && c <= '9'; };
    if (t.At(k) == '#') {
        ++k;
        // Only a lowercase 'x' makes it hexadecimal: "&#X41;" stops at the 'X' with no digits and
        // gives 0.
        const bool isHex = k < end && t.At(k) == 'x';
        if (isHex) ++k;
        const size_t first = k;
        while (k < end && (isHex ? hex(t.At(k)) : dec(t.At(k)))) ++k;
        if (k == first) return 0;
    } else {
        if (!kNameStart.v[t.At(k)]) return 0;
        ++k;
        while (k < end && !kNotName.v[t.At(k)]) ++k;
    }
    // The name or digits must be followed by ';' before the limit; otherwise there is no
    // reference.
    return k < end && t.At(k) == ';' ? k + 1 - i : 0;
}

template <class Sink>
TXmlLexState Lex(const TXmlText& t, size_t i, size_t to, TXmlLexState s, Sink& sink) {
    // to is clamped to the text, while lookahead checks such as Has and ReferenceLength read up to
    // len, past to. span reports a stretch at i and advances i; pend only records the bytes still
    // to come.
    const size_t len = t.Length();
    if (to > len) to = len;
    auto span = [&](TXmlKind kind, size_t n) {
        sink.Span(kind, i, n);
        i += n;
    };
    auto pend = [&](TXmlKind kind, size_t n) {
        s.Pending = static_cast<uint8_t>(n);
        s.PendingKind = static_cast<uint8_t>(kind);
    };
    while (i < to) {
        // Pending bytes are emitted without being looked at. A stop at to may split them, and the
        // state carries the rest. Example: for "<!--" lexed only to just after "<!", the '<' is
        // spanned with 3 pending, then one more byte is emitted, and the state is returned with 2
        // pending.
        if (s.Pending > 0) {
            const size_t n = std::min<size_t>(s.Pending, to - i);
            s.Pending = static_cast<uint8_t>(s.Pending - n);
            span(static_cast<TXmlKind>(s.PendingKind), n);
            continue;
        }
        const unsigned char c = t.At(i);
        switch (s.Mode) {
        case MText: {
            const size_t j = ScanTo(t, i, to, kTextStop);
            if (j > i) span(TXmlKind::Text, j - i);
            if (i >= to) break;
            // A '&' that begins no reference is Invalid on its own, and the bytes after it lex as
            // text.
            if (t.At(i) == '&') {
                const size_t n = ReferenceLength(t, i);
                if (n == 0) {
                    span(TXmlKind::Invalid, 1);
                } else {
                    span(TXmlKind::Reference, 1);
                    pend(TXmlKind::Reference, n - 1);
                }
                break;
            }
            // A '<': what it opens is told by the bytes after it.
            const unsigned char n1 = i + 1 < len ? t.At(i + 1) : 0;
            // At the text's end n1 is 0, which is in no class, so a final '<' is Invalid.
            if (n1 == '!') {
                // Has may read past to, which is the lookahead that kXmlLookahead bounds for
                // edits.
                if (t.Has(i, "<!--", 4)) {
                    span(TXmlKind::Comment, 1);
                    pend(TXmlKind::Comment, 3);
                    s.Mode = MComment;
                } else if (t.Has(i, "<![CDATA[", 9)) {
                    span(TXmlKind::CData, 1);
                    pend(TXmlKind::CData, 8);
                    s.Mode = MCData;
                } else {
                    span(TXmlKind::Doctype, 1);
                    pend(TXmlKind::Doctype, 1);
                    s.Mode = MDoctype;
                }
                s.Aux = 0;
            } else if (n1 == '?') {
                // "<?xml" is a declaration only when followed by a blank, a '?' or the end, so
                // "<?xml-stylesheet" lexes as a PI.
                const bool decl = t.Has(i, "<?xml", 5) &&
                                  (i + 5 >= len || XmlBlank(t.At(i + 5)) || t.At(i + 5) == '?');
                const TXmlKind kind = decl ? TXmlKind::XmlDecl : TXmlKind::PI;
                span(kind, 1);
                pend(kind, 1);
                s.Mode = decl ? MXmlDecl : MPI;
                s.Aux = 0;
            } else if (n1 == '/') {
                // The tag is reported at the '<', before its span.
                sink.TagOpen(i, true);
                span(TXmlKind::Markup, 1);
                pend(TXmlKind::Markup, 1);
                s.Mode = MEndName;
            } else if (kNameStart.v[n1] && i + 1 < len) {
                // Only the '<' is spanned here; the name is lexed in MStartName.
                sink.TagOpen(i, false);
                span(TXmlKind::Markup, 1);
                s.Mode = MStartName;
            } else {
                span(TXmlKind::Invalid, 1);
            }
            break;
        }
        case MStartName:
        case MEndName:
        case MAttrName: {
            // When the scan stops at to, the mode stays, so a name split by a stop goes on in the
            // next call. MAttrName is entered from MInTag without consuming anything, so the byte
            // that started it is lexed here as part of the name.
            const size_t j = ScanTo(t, i, to, kNotName);
            if (j > i) span(s.Mode == MAttrName ? TXmlKind::AttrName : TXmlKind::ElementName, j - i);
            if (i < to) s.Mode = s.Mode == MStartName ? MInTag : s.Mode == MEndName ? MAfterEndName : MAfterAttrName;
            break;
        }
        case MInTag:
            if (XmlBlank(c)) {
                // A run of blanks inside a tag is one Markup span.
                span(TXmlKind::Markup, ScanTo(t, i, to, kNotBlank) - i);
            } else if (c == '>') {
                sink.TagEnd(i + 1, TXmlTagEnd::Closed);
                span(TXmlKind::Markup, 1);
                s.Mode = MText;
            } else if (c == '/' && i + 1 < len && t.At(i + 1) == '>') {
                // TagEnd reports the position just past the '>'.
                sink.TagEnd(i + 2, TXmlTagEnd::SelfClosing);
                span(TXmlKind::Markup, 1);
                pend(TXmlKind::Markup, 1);
                s.Mode = MText;
            } else if (c == '<') {
                // A '<' inside a tag ends the tag without being consumed; MText then lexes it as
                // the start of the next construct.
                sink.TagEnd(i, TXmlTagEnd::Cut);
                s.Mode = MText;
            } else if (kNameStart.v[c]) {
                s.Mode = MAttrName;
            } else if (c == '"' || c == '\'') {
                span(TXmlKind::AttrValue, 1);
                s.Mode = MAttrValue;
                s.Aux = c;
            } else {
                // Any other stray byte, such as a '=' or a '/' not followed by '>', is Invalid,
                // one at a time.
                span(TXmlKind::Invalid, 1);
            }
            break;
        case MAfterAttrName:
            if (XmlBlank(c)) {
                span(TXmlKind::Markup, ScanTo(t, i, to, kNotBlank) - i);
            } else if (c == '=') {
                span(TXmlKind::Markup, 1);
                s.Mode = MAfterEq;
            } else {
                // An attribute without '=' returns to MInTag without consuming, and the byte there
                // is sorted again.
                s.Mode = MInTag;
            }
            break;
        case MAfterEq:
            if (XmlBlank(c)) {
                span(TXmlKind::Markup, ScanTo(t, i, to, kNotBlank) - i);
            } else if (c == '"' || c == '\'') {
                span(TXmlKind::AttrValue, 1);
                s.Mode = MAttrValue;
                s.Aux = c;
            } else if (c == '>' || c == '<' || c == '/') {
                // These mean a missing value; MInTag handles the byte.
                s.Mode = MInTag;
            } else {
                // An unquoted value is lexed as Invalid up to a blank or a tag delimiter.
                s.Mode = MBadValue;
            }
            break;
        case MBadValue: {
            const size_t j = ScanTo(t, i, to, kBadValueStop);
            if (j > i) span(TXmlKind::Invalid, j - i);
            if (i < to) s.Mode = MInTag;
            break;
        }
        case MAttrValue: {
            // Here Aux holds the quote byte itself, unlike in MDoctype.
            const size_t j = ScanTo(t, i, to, s.Aux == '"' ? kDquoteStop : kSquoteStop);
            if (j > i) span(TXmlKind::AttrValue, j - i);
            if (i >= to) break;
            const unsigned char d = t.At(i);
            if (d == '<') {
                // A value cut by a '<': the tag ends there, and only it is lost.
                sink.TagEnd(i, TXmlTagEnd::Cut);
                s.Mode = MText;
                s.Aux = 0;
            } else if (d == '&') {
                const size_t n = ReferenceLength(t, i);
                if (n == 0) {
                    span(TXmlKind::Invalid, 1);
                } else {
                    span(TXmlKind::Reference, 1);
                    pend(TXmlKind::Reference, n - 1);
                }
            } else {
                // This is the closing quote.
                span(TXmlKind::AttrValue, 1);
                s.Mode = MInTag;
                s.Aux = 0;
            }
            break;
        }
        case MAfterEndName:
            if (XmlBlank(c)) {
                span(TXmlKind::Markup, ScanTo(t, i, to, kNotBlank) - i);
            } else if (c == '>') {
                sink.TagEnd(i + 1, TXmlTagEnd::Closed);
                span(TXmlKind::Markup, 1);
                s.Mode = MText;
            } else if (c == '<') {
                sink.TagEnd(i, TXmlTagEnd::Cut);
                s.Mode = MText;
            } else {
                span(TXmlKind::Invalid, 1);
            }
            break;
        case MComment:
        case MCData: {
            const bool comment = s.Mode == MComment;
            const TXmlKind kind = comment ? TXmlKind::Comment : TXmlKind::CData;
            const unsigned char mark = comment ? '-' : ']';
            // Aux counts consecutive marks, capped at 2, so "-->" or "]]>" closes after any longer
            // run of marks. Example: "a--->" closes at the '>'. Any other byte resets the count
            // and spans up to the next mark.
            if (c == '>' && s.Aux >= 2) {
                span(kind, 1);
                s.Mode = MText;
                s.Aux = 0;
            } else if (c == mark) {
                span(kind, 1);
                if (s.Aux < 2) ++s.Aux;
            } else {
                s.Aux = 0;
                // The scan starts at i + 1, since c itself is already known not to be a mark.
                span(kind, ScanTo(t, i + 1, to, comment ? kDashStop : kBracketStop) - i);
            }
            break;
        }
        case MPI:
        case MXmlDecl: {
            const TXmlKind kind = s.Mode == MPI ? TXmlKind::PI : TXmlKind::XmlDecl;
            // Aux is 1 right after a '?', so only "?>" closes.
            if (c == '>' && s.Aux) {
                span(kind, 1);
                s.Mode = MText;
                s.Aux = 0;
            } else if (c == '?') {
                span(kind, 1);
                s.Aux = 1;
            } else {
                s.Aux = 0;
                span(kind, ScanTo(t, i + 1, to, kQmarkStop) - i);
            }
            break;
        }
        case MDoctype: {
            const uint8_t quote = s.Aux & kQuoteMask;
            // Inside a subset comment each byte is its own span, and "-->" returns to the plain
            // subset.
            if (s.Aux & kSubsetComment) {
                uint8_t dashes = s.Aux >> 4;
                if (c == '>' && dashes >= 2) {
                    s.Aux = kSubset;
                } else {
                    dashes = c == '-' ? static_cast<uint8_t>(std::min(2, dashes + 1)) : 0;
                    s.Aux = static_cast<uint8_t>(kSubset | kSubsetComment | (dashes << 4));
                }
                span(TXmlKind::Doctype, 1);
            } else if (quote) {
                // A quoted string runs to its matching quote, and that quote clears the quote
                // bits.
                const size_t j = ScanTo(t, i, to, quote == 1 ? kSquote : kDquote);
                if (j > i) span(TXmlKind::Doctype, j - i);
                if (i < to) {
                    span(TXmlKind::Doctype, 1);
                    s.Aux = static_cast<uint8_t>(s.Aux & ~kQuoteMask);
                }
            } else if (c == '<' && (s.Aux & kSubset) && t.Has(i, "<!--", 4)) {
                // A comment inside the subset: its "!--" is pending, and the dash count starts at
                // zero.
                span(TXmlKind::Doctype, 1);
                pend(TXmlKind::Doctype, 3);
                s.Aux = kSubset | kSubsetComment;
            } else if (c == '<' && !(s.Aux & kSubset)) {
                // Unterminated: what the '<' opens starts here.
                s.Mode = MText;
                // The '<' is not consumed, so MText lexes it as a new construct.
                s.Aux = 0;
            } else if (c == '>' && !(s.Aux & kSubset)) {
                // A '>' closes only outside the subset; inside it, '>' belongs to the declarations
                // there.
                span(TXmlKind::Doctype, 1);
                s.Mode = MText;
                s.Aux = 0;
            } else {
                // A quote or '[' sets its bits, and ']' leaves the subset. Bytes other than these
                // stops are spanned as one run up to the next one.
                if (c == '\'') s.Aux |= 1;
                else if (c == '"') s.Aux |= 2;
                else if (c == '[') s.Aux |= kSubset;
                else if (c == ']') s.Aux = static_cast<uint8_t>(s.Aux & ~kSubset);
                const bool stop = c == '\'' || c == '"' || c == '[' || c == ']' || c == '<' || c == '>';
                span(TXmlKind::Doctype, stop ? 1 : ScanTo(t, i, to, kDoctypeStop) - i);
            }
            break;
        }
        // A Mode out of range, as from a state made elsewhere, is replaced without consuming
        // anything, and the next loop step lexes the byte as text.
        default:
            // Not a state the lexer makes: start over in text.
            s = TXmlLexState{};
            break;
        }
    }
    return s;
}

}  // namespace XmlLexImpl

template <class Sink>
TXmlLexState XmlLex(const TXmlText& text, size_t from, size_t to, TXmlLexState state, Sink& sink) {
    return XmlLexImpl::Lex(text, from, to, state, sink);
}
