/*
 * Converts between pane text and ISO-8859-9 bytes, folding every line-break form to '\n' on the
 * way in and to CR LF on the way out; bytes other than CR become characters through the Latin5
 * table.
 */
#include "editor/view/Charset.h"

#include "platform/text/Latin5.h"
#include "editor/text/MemoText.h"

QChar Latin5ToChar(unsigned char byte) noexcept { return QChar(Latin5ToUnicode(byte)); }

unsigned char CharToLatin5(QChar ch) noexcept { return UnicodeToLatin5(ch.unicode()); }

QString BytesToPaneText(const char* bytes, size_t count) {
    // Sized for one character per byte, the most the output can hold; a CR LF pair writes one
    // '\n', so the string is truncated to what was written.
    QString out(static_cast<qsizetype>(count), Qt::Uninitialized);
    char16_t* dst = reinterpret_cast<char16_t*>(out.data());
    char16_t* const start = dst;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
    const unsigned char* const end = p + count;
    while (p < end) {
        const unsigned char b = *p++;
        if (b == '\r') {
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
    // Size plus breaks always suffices: "a\nb" (3 units) becomes "a\r\nb" (4 bytes), while "\r\n"
    // counts two breaks but writes two bytes, hence the final resize.
    size_t breaks = 0;  // each may grow by one byte
    for (const char16_t* q = p; q < end; ++q)
        if (*q == u'\r' || IsPaneLineBreak(*q)) ++breaks;
    ByteString out;
    ResizeLarge(out, static_cast<size_t>(text.size()) + breaks);
    char* dst = out.data();
    char* const start = dst;
    while (p < end) {
        const char16_t u = *p++;
        if (u >= 0x20 && u < 0x7F) {
            *dst++ = static_cast<char>(u);
        } else if (u == u'\r' || IsPaneLineBreak(u)) {
            if (u == u'\r' && p < end && *p == u'\n') ++p;
            *dst++ = '\r';
            *dst++ = '\n';
        } else if (QChar::isHighSurrogate(u) && p < end && QChar::isLowSurrogate(*p)) {
            // Both halves of a pair are consumed for one '?'; a lone surrogate goes through
            // UnicodeToLatin5.
            ++p;
            *dst++ = '?';
        } else {
            *dst++ = static_cast<char>(UnicodeToLatin5(u));
        }
    }
    out.resize(static_cast<size_t>(dst - start));
    return out;
}
