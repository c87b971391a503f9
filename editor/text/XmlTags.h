#pragma once
// The tags of the panes' XML, without Qt: the tag at the caret and its
// partner, and the element open at a place. Both read the text through the
// lexer, so tags inside comments, CDATA sections, processing instructions
// and attribute values are no tags; both are bounded by a budget, so a
// search over a large reply can run on a worker and be called off.

#include <cstddef>

#include "editor/text/XmlLexer.h"

// One start or end tag as it stands in the text.
struct TXmlTag {
    size_t Start = 0;        // its '<'
    size_t End = 0;          // after its '>', or where it was cut or the text ends
    size_t NameStart = 0, NameEnd = 0;  // empty for "</>"
    bool EndTag = false;
    TXmlTagEnd How = TXmlTagEnd::Closed;
    bool Unterminated = false;  // the text ends inside it
};

enum class TXmlMatchResult : unsigned char {
    NotInTag,     // the caret is in no start or end tag
    Found,        // Tag and its Partner
    SelfClosing,  // Tag is an empty-element tag: the element is Tag alone
    NoPartner,    // none: the element is not closed, or the tags between do not nest
    Stopped,      // the budget ran out or was cancelled first
};

struct TXmlMatch {
    TXmlMatchResult Result = TXmlMatchResult::NotInTag;
    TXmlTag Tag;      // set but for NotInTag (and Stopped before it was found)
    TXmlTag Partner;  // set for Found
    // The whole element: from its start tag's '<' to after its end tag.
    size_t ElementStart() const noexcept;
    size_t ElementEnd() const noexcept;
};

// The tag the caret is in and its partner. The caret is in a tag from
// before its '<' to after its '>'; where one tag ends and the next begins,
// the one after the caret. Partners nest by name: a tag between them that
// closes another name than the one open makes NoPartner.
TXmlMatch XmlMatchTag(const TXmlText& text, TXmlCheckpoints& checkpoints, size_t caret, TXmlBudget budget = {});

// The innermost element whose start tag ends before pos and is not closed
// before pos (end tags close by depth, names aside, as one types): its
// name's extent. False when there is none or the budget ran out.
bool XmlOpenElementAt(const TXmlText& text, TXmlCheckpoints& checkpoints, size_t pos, TXmlBudget budget,
                      size_t* nameStart, size_t* nameEnd);

// True when the names of two tags are the same bytes.
bool XmlSameName(const TXmlText& text, size_t aStart, size_t aEnd, size_t bStart, size_t bEnd) noexcept;
