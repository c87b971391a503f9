/*
 * Converts between ISO-8859-9 byte strings and the UTF-16 text a pane holds, one byte per
 * character, with CR LF on the byte side and a single '\n' on the text side.
 */
#include "Charset.h"

#include "Latin5.h"

QChar Latin5ToChar(unsigned char byte) noexcept { return QChar(Latin5ToUnicode(byte)); }

unsigned char CharToLatin5(QChar ch) noexcept { return UnicodeToLatin5(ch.unicode()); }

QString BytesToPaneText(const ByteString& bytes) {
    // Sized to the byte count, the most characters the loop can write. A CR LF pair writes only
    // one, and the truncate below drops the unused tail.
    QString out(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    char16_t* dst = reinterpret_cast<char16_t*>(out.data());
    char16_t* const start = dst;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* const end = p + bytes.size();
    while (p < end) {
        const unsigned char b = *p++;
        if (b == '\r') {
            // A CR swallows a directly following LF, so "a\r\nb" gives three characters: a,
            // newline, b.
            if (p < end && *p == '\n') ++p;
            *dst++ = u'\n';
        } else {
            *dst++ = kLatin5ToUnicode[b];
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
    // This is an upper bound: each break writes two bytes and every other unit at most one. A
    // surrogate pair writes one byte for two units, and the resize at the end shrinks the string
    // to what was written.
    out.resize(static_cast<size_t>(text.size() + breaks));
    char* dst = out.data();
    char* const start = dst;
    while (p < end) {
        const char16_t u = *p++;
        if (u < 0x100 && u != u'\n') {
            *dst++ = static_cast<char>(UnicodeToLatin5(u));
        } else if (IsPaneLineBreak(u)) {
            *dst++ = '\r';
            *dst++ = '\n';
        } else if (QChar::isHighSurrogate(u) && p < end && QChar::isLowSurrogate(*p)) {
            ++p;
            *dst++ = '?';
        } else {
            *dst++ = static_cast<char>(UnicodeToLatin5(u));
        }
    }
    out.resize(static_cast<size_t>(dst - start));
    return out;
}
