#pragma once
// The parsed tree of a reply: one array of node records in document order
// (an element, then its namespace declarations and attributes, then its
// children), each with its exact byte extent in the reply as received. Text
// is kept as the data model has it: whitespace-only text too, CDATA joined
// with the text beside it, references and internal entities replaced, line
// breaks made LF. A value that is the reply's own bytes (decoded and with its
// line breaks made LF) is not copied: it is read from the reply when asked
// for; any other value is kept, in UTF-8, in the tree's pool.
//
// The tree is built by a parser of the project's own that reads well-formed
// replies without a document type declaration in their own encoding; any
// other reply, and every reply that parser turns down, goes through expat,
// whose verdict (in namespace mode, as libxml2 has it) is the one told. No
// reply makes the parser read a file or a URL: no external entity or DTD is
// loaded, and entity expansion is held to expat's amplification limits.
// No Qt here.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/streams/Message.h"

// What the tree says of a reply it cannot hold; the parser's messages are
// expat's (reply/format/ExpatMessages.h).
#define REPLY_TREE_FORMATS(F) F(kReplyTooLarge, "reply too large to query")
TESSAVO_FORMAT_LIST(kReplyTreeFormats, REPLY_TREE_FORMATS)

// The reply's character encoding, as its byte-order mark or XML
// declaration says.
enum class TXmlCharset : uint8_t { Utf8, Ascii, Latin1, Latin5, Cp1254, Utf16LE, Utf16BE, Other };

// The charset a reply is read in (Other: a name neither parser knows).
TXmlCharset DetectCharset(const char* data, size_t size);

enum class TTreeKind : uint8_t { Document, Element, Namespace, Attribute, Text, Comment, PI };

// A node record: 32 bytes, as a large reply has tens of millions.
struct TTreeNode {
    uint32_t Parent = 0;
    uint32_t End = 0;     // one past its last descendant (itself + 1 for a leaf)
    uint32_t Begin = 0;   // its first byte in the reply
    uint32_t Length = 0;  // of its bytes (an element with its end tag)
    uint32_t Name = 0;    // into Names(): element, attribute, PI target, namespace prefix
    uint32_t Value = 0;   // pooled: offset in the pool; else the raw value's first byte in the reply
    uint32_t ValueLength = 0;
    TTreeKind Kind = TTreeKind::Element;
    uint8_t Flags = 0;
    uint16_t Spare = 0;
};
static_assert(sizeof(TTreeNode) == 32, "a node record packs into 32 bytes");

// How a value is had.
enum : uint8_t {
    kValuePooled = 1,  // in the pool, UTF-8
    kValueVerbatim = 2,  // the reply's UTF-8 bytes as they are
    // else read from the reply's bytes by the node's kind: text (references,
    // CDATA, line breaks), attribute (references, blanks as spaces) or
    // verbatim with line breaks made LF (comment, PI)
};

struct TTreeVerdict {
    bool WellFormed = false;
    TMessage Message;     // expat's, or kReplyTooLarge
    uint64_t Offset = 0;  // of the error in the reply
};

// Which parser builds a tree: the fast one where it takes the reply, or
// expat always (to compare the two).
enum class TTreeParser : uint8_t { Any, Expat };

class TReplyTree {
public:
    // Parses the reply (which the tree shares). Out of memory raises
    // std::bad_alloc.
    explicit TReplyTree(std::shared_ptr<const std::string> source, TTreeParser parser = TTreeParser::Any);
    ~TReplyTree();
    TReplyTree(const TReplyTree&) = delete;
    TReplyTree& operator=(const TReplyTree&) = delete;

    const TTreeVerdict& Verdict() const noexcept { return FVerdict; }
    TXmlCharset Charset() const noexcept { return FCharset; }
    const std::string& Source() const noexcept { return *FSource; }
    // Which parser made the tree: the project's own (false) or expat (true).
    bool ByExpat() const noexcept { return FByExpat; }

    size_t Size() const noexcept { return FNodes.size(); }
    const TTreeNode& Node(uint32_t i) const noexcept { return FNodes[i]; }
    const std::vector<TTreeNode>& Nodes() const noexcept { return FNodes; }
    const std::string& Name(uint32_t id) const noexcept { return FNames[id]; }
    // The id of a name as written; kNoName when no node has it.
    uint32_t FindName(std::string_view name) const;
    static constexpr uint32_t kNoName = UINT32_MAX;
    // The part after a prefix.
    std::string_view LocalName(uint32_t id) const;
    std::string_view Prefix(uint32_t id) const;

    // The node's own value (text, attribute, comment, PI data, namespace
    // URI) appended, UTF-8; nothing for an element or the document.
    void AppendValue(uint32_t i, std::string& out) const;
    // A view of the value where it needs no decoding, else false.
    bool ValueView(uint32_t i, std::string_view& out) const;
    // XPath's string value: an element's and the document's is all the text
    // below it.
    void AppendStringValue(uint32_t i, std::string& out, size_t cap = SIZE_MAX) const;
    std::string StringValue(uint32_t i) const {
        std::string s;
        AppendStringValue(i, s);
        return s;
    }

    // The first child (or End when it has none) of an element or the document.
    uint32_t FirstChild(uint32_t i) const noexcept {
        uint32_t c = i + 1;
        const uint32_t end = FNodes[i].End;
        while (c < end && (FNodes[c].Kind == TTreeKind::Attribute || FNodes[c].Kind == TTreeKind::Namespace)) ++c;
        return c;
    }

    // The exact bytes of an attribute or a namespace declaration within its
    // element's start tag (found when asked: the parser does not keep them).
    void AttributeExtent(uint32_t i, uint64_t& begin, uint64_t& length) const;

    // The bytes the tree holds (records, names and pool).
    uint64_t Bytes() const noexcept;

    // The elements of a name, in document order (built at the first call,
    // once, for every name; safe from several threads).
    const uint32_t* ElementsNamed(uint32_t name, size_t& count) const;

    // Whether an attribute of that name is an ID of such elements: xml:id,
    // or one the internal subset declares so.
    bool IsIdAttribute(uint32_t element, uint32_t attribute) const;

    // Builders' access.
    struct TBuild;

private:
    friend struct TBuild;
    std::shared_ptr<const std::string> FSource;
    TXmlCharset FCharset = TXmlCharset::Utf8;
    TTreeVerdict FVerdict;
    bool FByExpat = false;
    std::vector<TTreeNode> FNodes;
    std::vector<std::string> FNames;
    std::string FPool;
    struct TNameIndex;
    std::unique_ptr<TNameIndex> FNameIndex;
    struct TNameLists;
    mutable std::unique_ptr<TNameLists> FNameLists;
};

// The reply's bytes as UTF-8 text, read in charset cs (as DetectCharset
// gives it), a byte-order mark left out: the text the checks compare and
// search. A byte that is no character of the charset (above 0x7F in
// US-ASCII, a lone surrogate or half a unit in UTF-16) becomes U+FFFD; UTF-8
// is taken as it is. Appended to out.
void AppendReplyText(std::string& out, const char* data, size_t size, TXmlCharset cs);
// UTF-8 text as the bytes of a one-byte charset (ISO-8859-9, windows-1254,
// ISO-8859-1; Other as ISO-8859-9), so that the reply's bytes can be
// searched for it undecoded. False when the charset lacks one of its
// characters (or is none of these, or the text is not UTF-8).
bool EncodeReplyText(std::string_view utf8, TXmlCharset cs, std::string& out);
// True when the bytes are UTF-8 as Unicode has it: no overlong form, no
// surrogate, nothing past U+10FFFF.
bool IsUtf8Text(const char* data, size_t size);

// UTF-8 of one code point.
void AppendUtf8(std::string& out, char32_t cp);
// Characters of UTF-8 text (each lead byte counts).
size_t Utf8Length(std::string_view s);
