#pragma once
// Indentation of the panes' XML, without Qt: what Enter puts after the
// line break, the name that "</" completes, and a selection's lines one
// level in or out. Each gives the change to make as one undo step.

#include <cstddef>

#include "editor/text/MemoText.h"
#include "editor/text/XmlLexer.h"

// One level of indentation: a TAB, or some spaces.
struct TXmlIndentUnit {
    char Byte = ' ';
    size_t Width = 2;  // spaces in a level (1 for a TAB)
    ByteString Bytes() const { return ByteString(Byte == '\t' ? 1 : Width, Byte); }
};

// The level a text is indented by: a TAB where its first indented line
// starts with one, else the smallest step between the leading spaces of
// neighbouring lines (1 to 8); two spaces when the text shows none.
TXmlIndentUnit XmlGuessIndentUnit(const TMemoDocument& document, size_t maxLines = 2000);

// A change of [Pos, Pos + Removed) to Inserted, and the selection after it.
struct TXmlEdit {
    size_t Pos = 0;
    size_t Removed = 0;
    ByteString Inserted;
    size_t Anchor = 0, Caret = 0;
    bool Empty() const noexcept { return Removed == 0 && Inserted.empty(); }
};

// Enter over the selection: a line break and the new line's leading blanks,
// those of the caret's line (as far as they reach before the caret) and one
// level more when a start tag on that line before the caret is left open
// there. When an end tag follows right after, it goes onto a line of its
// own at the first line's indentation, the caret on the line between.
TXmlEdit XmlEnter(const TMemoDocument& document, TXmlCheckpoints& checkpoints, const TXmlIndentUnit& unit,
                  TXmlBudget budget = {});

// After a '/' typed just before pos that makes "</" in character data: the
// name of the innermost open element and '>', to insert at pos. Empty when
// no element is open, the "</" stands in a comment, CDATA section or other
// construct, a name or '>' follows already, or the budget ran out.
ByteString XmlCloseTagCompletion(const TXmlText& text, TXmlCheckpoints& checkpoints, size_t pos,
                                 TXmlBudget budget = {});

// The lines the selection touches (the caret's line without one; a line
// the selection only reaches the start of is not touched) one level in,
// or out by at most one level of leading blanks; empty lines stay empty.
// A selection edge at a line's start stays there, others move with their
// text. Empty when nothing changes.
TXmlEdit XmlIndentLines(const TMemoDocument& document, const TXmlIndentUnit& unit, bool outdent);
