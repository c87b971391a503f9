#pragma once
// XPath 1.0 over a reply, with the values libxml2 gives (see XPath.h). The
// reply is parsed once into a tree (ReplyTree.h) that keeps every node's
// exact byte extent in the reply as received; its text is decoded to UTF-8,
// so values, literals and check values all compare as UTF-8. Names match as
// they are written, prefix included, and a default namespace changes
// nothing. No Qt here.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/streams/Message.h"
#include "reply/query/ReplyText.h"

#define REPLY_QUERY_FORMATS(F) F(kReplyNotWellFormedAt, "line %1, column %2: %3")
TESSAVO_FORMAT_LIST(kReplyQueryFormats, REPLY_QUERY_FORMATS)

class TReplyTree;

enum class TQueryNodeKind : uint8_t { Document, Element, Attribute, Text, CData, Comment, PI, Namespace };

struct TQueryNode {
    TQueryNodeKind Kind = TQueryNodeKind::Element;
    uint64_t Offset = 0;  // the node's first byte in the reply
    uint64_t Length = 0;  // up to and with its last byte
    uint64_t Line = 0, Column = 0;  // of Offset, from 1
    uint64_t Ref = 0;  // the node in its document's tree (see Corresponding)
};

// What a results list shows of a node besides its place.
struct TQueryNodeText {
    std::string Name;   // as written (prefix included); empty for text
    std::string Short;  // its string value, blanks collapsed, shortened, in UTF-8
};

enum class TQueryType : uint8_t { NodeSet, String, Number, Boolean };

struct TQueryResult {
    bool Ok = false;
    // Not Ok: the library's message and the character of the expression
    // where it stopped (from 0).
    TMessage Error;
    size_t ErrorPosition = 0;

    TQueryType Type = TQueryType::NodeSet;
    std::vector<TQueryNode> Nodes;      // in document order
    std::vector<TQueryNodeText> Texts;  // of the first Nodes, as many as asked for
    size_t NodeCount = 0;               // all of them, also past the limit asked for
    // A string result, or the first node's string value; UTF-8.
    std::string String;
    double Number = 0;
    bool Boolean = false;
};

// Shortened values keep this many characters.
constexpr size_t kQueryShortChars = 80;
// Nodes whose name and text a query gives unless told otherwise: as many as
// a results list shows at once, so a query matching every element of a
// large reply stays quick.
constexpr size_t kQueryTextNodes = 1000;

// Compiles an expression (UTF-8) without a reply: empty when it is valid,
// else the message, with the position in *position.
TMessage XPathSyntaxError(const std::string& utf8Expression, size_t* position);

class TReplyDocument {
public:
    // Parses the reply's bytes; the document keeps them.
    explicit TReplyDocument(std::shared_ptr<const std::string> source);
    explicit TReplyDocument(std::string source);
    ~TReplyDocument();
    TReplyDocument(const TReplyDocument&) = delete;
    TReplyDocument& operator=(const TReplyDocument&) = delete;

    bool WellFormed() const noexcept { return FWellFormed; }
    // Not well-formed: the parser's message and where it stopped.
    const TMessage& ParseError() const noexcept { return FError; }
    uint64_t ErrorOffset() const noexcept { return FErrorOffset; }
    uint64_t ErrorLine() const noexcept { return FErrorLine; }
    uint64_t ErrorColumn() const noexcept { return FErrorColumn; }

    // How the reply's lines count columns: characters of UTF-8, or bytes of
    // a one-byte encoding.
    TTextEncoding Encoding() const noexcept { return FEncoding; }
    // What the parsed tree takes, the reply itself not counted.
    uint64_t TreeBytes() const noexcept { return FTreeBytes; }
    const std::string& Source() const noexcept { return *FSource; }
    const std::shared_ptr<const std::string>& SharedSource() const noexcept { return FSource; }
    // The tree itself (empty when the reply is not well-formed).
    const TReplyTree& Tree() const noexcept { return *FTree; }

    // Runs an expression (UTF-8) over the reply. Nodes holds at most
    // maxNodes of the matches, with their extents and positions; Texts the
    // names and values of the first textNodes of them.
    TQueryResult Query(const std::string& utf8Expression, size_t maxNodes = SIZE_MAX,
                       size_t textNodes = kQueryTextNodes) const;

    // The nodes of a result of `from` where they lie in this document, when
    // this is the same reply laid out anew (the formatted view, which
    // changes only whitespace between markup): elements, attributes,
    // comments, processing instructions and text other than that whitespace
    // correspond in order. A node without a counterpart gets no bytes
    // (Length 0).
    std::vector<TQueryNode> Corresponding(const TReplyDocument& from, const std::vector<TQueryNode>& nodes) const;

private:
    void Parse();
    // The nodes that keep their place when whitespace between markup is
    // laid out anew, in document order (made at the first call).
    const std::vector<uint32_t>& Lasting() const;

    std::shared_ptr<const std::string> FSource;
    std::unique_ptr<TReplyTree> FTree;
    TTextEncoding FEncoding = TTextEncoding::Utf8;
    bool FWellFormed = false;
    TMessage FError;
    uint64_t FErrorOffset = 0, FErrorLine = 0, FErrorColumn = 0;
    uint64_t FTreeBytes = 0;
    struct TLasting;
    std::unique_ptr<TLasting> FLasting;
};

// The document of these bytes: one already made of equal bytes and still
// in use (by the XPath bar, the checks), else a new one that the next asker
// gets. Safe from several threads.
std::shared_ptr<const TReplyDocument> SharedReplyDocument(std::shared_ptr<const std::string> source);

// "line L, column C: message" of a reply that is not well-formed.
TMessage NotWellFormedText(const TReplyDocument& doc);
