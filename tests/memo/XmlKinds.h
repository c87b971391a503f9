#pragma once
// The kinds of a text as one letter a byte, for tables a reader can check
// by eye:
//   T text, M markup, E element name, A attribute name, V attribute value,
//   C comment, D CDATA, P processing instruction, X XML declaration,
//   Y DOCTYPE or other declaration, R reference, I invalid.

#include <string>
#include <vector>

#include "editor/text/XmlLexer.h"

inline char KindLetter(TXmlKind k) {
    static const char kLetters[] = "TMEAVCDPXYRI";
    return kLetters[static_cast<int>(k)];
}

// The letters of spans over [from, from + count), '?' where none lies.
inline std::string Letters(const std::vector<TXmlSpan>& spans, size_t from, size_t count) {
    std::string s(count, '?');
    for (const TXmlSpan& sp : spans)
        for (size_t i = sp.Pos; i < sp.Pos + sp.Length; ++i)
            if (i >= from && i < from + count) s[i - from] = KindLetter(sp.Kind);
    return s;
}

// The kinds of the whole text lexed in one go.
inline std::string LexLetters(const TXmlText& t) {
    std::vector<TXmlSpan> spans;
    XmlSpans(t, 0, t.Length(), TXmlLexState{}, spans);
    return Letters(spans, 0, t.Length());
}

inline std::string LexLetters(const std::string& s) { return LexLetters(TXmlText::Of(s)); }
