#pragma once
// Pane text <-> byte strings, the one conversion the editor, the pane
// helpers, the labels and the request use. One pane character is one byte of
// ISO-8859-9 (the encoding the request template declares). One rule for line
// breaks: CR LF, a CR alone and a LF alone are each one line break, CR LF in
// the bytes and '\n' in text (as a reply's breaks are made uniform).

#include <QString>

#include "platform/streams/SysUtils.h"

// A line break as a pane holds it: '\n', or the paragraph and line
// separators that pasted text may bring.
inline bool IsPaneLineBreak(char16_t u) noexcept { return u == u'\n' || u == 0x2029 || u == 0x2028; }

// The character a byte shows as.
QChar Latin5ToChar(unsigned char byte) noexcept;

// The byte a character is sent as; '?' for a character ISO-8859-9 lacks.
unsigned char CharToLatin5(QChar ch) noexcept;

// Bytes -> text for a pane, the clipboard or a label: CR LF, a CR alone and
// a LF alone each become one '\n', every other byte one character.
QString BytesToPaneText(const char* bytes, size_t count);
inline QString BytesToPaneText(const ByteString& bytes) { return BytesToPaneText(bytes.data(), bytes.size()); }

// Text -> bytes: CR LF, a CR alone, a LF alone, U+2028 and U+2029 each become
// CR LF; a character outside ISO-8859-9 (a surrogate pair counting as one)
// '?'.
ByteString PaneTextToBytes(const QString& text);
