#pragma once
// Pane text <-> byte strings. One pane character is one byte of ISO-8859-9
// (the encoding the request template declares); line breaks inside a pane
// are CR LF.

#include <QString>

#include "SysUtils.h"

// A line break as a pane holds it: '\n', or the paragraph and line
// separators that pasted text may bring.
inline bool IsPaneLineBreak(char16_t u) noexcept { return u == u'\n' || u == 0x2029 || u == 0x2028; }

// The character a byte shows as.
QChar Latin5ToChar(unsigned char byte) noexcept;

// The byte a character is sent as; '?' for a character ISO-8859-9 lacks.
unsigned char CharToLatin5(QChar ch) noexcept;

// Bytes -> text for a pane or a label: CR LF (and a CR or LF alone) become
// one '\n', every other byte one character.
QString BytesToPaneText(const ByteString& bytes);

// Text as a pane holds it -> bytes: '\n', U+2029 and U+2028 become CR LF, a
// character outside ISO-8859-9 (a surrogate pair counting as one) '?'.
ByteString PaneTextToBytes(const QString& text);
