#include "Charset.h"

#include <array>

namespace {

// ISO-8859-9 is Latin-1 with six Turkish letters in place of Icelandic ones.
constexpr std::array<char16_t, 256> MakeTable() {
    std::array<char16_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = static_cast<char16_t>(i);
    t[0xD0] = 0x011E;  // G breve
    t[0xDD] = 0x0130;  // I dot above
    t[0xDE] = 0x015E;  // S cedilla
    t[0xF0] = 0x011F;
    t[0xFD] = 0x0131;  // dotless i
    t[0xFE] = 0x015F;
    return t;
}

constexpr std::array<char16_t, 256> kToChar = MakeTable();

// The byte for each of U+0000..U+00FF: itself, or '?' where a Turkish letter
// took its place.
constexpr std::array<unsigned char, 256> MakeLatin1Table() {
    std::array<unsigned char, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = static_cast<unsigned char>(i);
    for (int i : {0xD0, 0xDD, 0xDE, 0xF0, 0xFD, 0xFE}) t[i] = '?';
    return t;
}

constexpr std::array<unsigned char, 256> kFromLatin1 = MakeLatin1Table();

inline unsigned char Encode(char16_t u) noexcept {
    if (u < 0x100) return kFromLatin1[u];
    switch (u) {
    case 0x011E: return 0xD0;
    case 0x0130: return 0xDD;
    case 0x015E: return 0xDE;
    case 0x011F: return 0xF0;
    case 0x0131: return 0xFD;
    case 0x015F: return 0xFE;
    default: return '?';
    }
}

}  // namespace

QChar Latin5ToChar(unsigned char byte) noexcept { return QChar(kToChar[byte]); }

unsigned char CharToLatin5(QChar ch) noexcept { return Encode(ch.unicode()); }

QString BytesToPaneText(const ByteString& bytes) {
    QString out(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    char16_t* dst = reinterpret_cast<char16_t*>(out.data());
    char16_t* const start = dst;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* const end = p + bytes.size();
    while (p < end) {
        const unsigned char b = *p++;
        if (b == '\r') {
            if (p < end && *p == '\n') ++p;
            *dst++ = u'\n';
        } else {
            *dst++ = kToChar[b];
        }
    }
    out.truncate(static_cast<qsizetype>(dst - start));
    return out;
}

ByteString PaneTextToBytes(const QString& text) {
    const char16_t* p = reinterpret_cast<const char16_t*>(text.constData());
    const char16_t* const end = p + text.size();
    qsizetype breaks = 0;
    for (const char16_t* q = p; q < end; ++q)
        if (IsPaneLineBreak(*q)) ++breaks;
    ByteString out;
    out.resize(static_cast<size_t>(text.size() + breaks));
    char* dst = out.data();
    char* const start = dst;
    while (p < end) {
        const char16_t u = *p++;
        if (u < 0x100 && u != u'\n') {
            *dst++ = static_cast<char>(kFromLatin1[u]);
        } else if (IsPaneLineBreak(u)) {
            *dst++ = '\r';
            *dst++ = '\n';
        } else if (QChar::isHighSurrogate(u) && p < end && QChar::isLowSurrogate(*p)) {
            ++p;
            *dst++ = '?';
        } else {
            *dst++ = static_cast<char>(Encode(u));
        }
    }
    out.resize(static_cast<size_t>(dst - start));
    return out;
}
