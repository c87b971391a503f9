#pragma once
// XPath 1.0 over a reply, through pugixml. The reply is parsed as the bytes
// it is, without converting its encoding, so every node keeps its byte
// offset in the source; a match's exact extent is found by scanning the
// source from there. Names match as they are written, prefix included, and
// a default namespace changes nothing; literals of a query are put into the
// reply's encoding before it is compiled, so text compares in that encoding.
// No Qt here.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "reply/query/ReplyText.h"

namespace pugi {
class xml_document;
}

enum class TQueryNodeKind : uint8_t { Document, Element, Attribute, Text, CData, Comment, PI };

struct TQueryNode {
    TQueryNodeKind Kind = TQueryNodeKind::Element;
    uint64_t Offset = 0;  // the node's first byte in the reply
    uint64_t Length = 0;  // up to and with its last byte
    uint64_t Line = 0, Column = 0;  // of Offset, from 1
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
    std::string Error;
    size_t ErrorPosition = 0;

    TQueryType Type = TQueryType::NodeSet;
    std::vector<TQueryNode> Nodes;      // in document order
    std::vector<TQueryNodeText> Texts;  // of the first Nodes, as many as asked for
    size_t NodeCount = 0;               // all of them, also past the limit asked for
    // A string result, or the first node's string value; in the reply's
    // encoding.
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
std::string XPathSyntaxError(const std::string& utf8Expression, size_t* position);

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
    const std::string& ParseError() const noexcept { return FError; }
    uint64_t ErrorOffset() const noexcept { return FErrorOffset; }
    uint64_t ErrorLine() const noexcept { return FErrorLine; }
    uint64_t ErrorColumn() const noexcept { return FErrorColumn; }

    TReplyEncoding Encoding() const noexcept { return FEncoding; }
    // What the parsed tree took (the parser's copy of the bytes included).
    uint64_t TreeBytes() const noexcept { return FTreeBytes; }
    const std::string& Source() const noexcept { return *FSource; }

    // Runs an expression (UTF-8) over the reply. Nodes holds at most
    // maxNodes of the matches, with their extents and positions; Texts the
    // names and values of the first textNodes of them.
    TQueryResult Query(const std::string& utf8Expression, size_t maxNodes = SIZE_MAX,
                       size_t textNodes = kQueryTextNodes) const;

private:
    void Parse();

    std::shared_ptr<const std::string> FSource;
    std::unique_ptr<pugi::xml_document> FDoc;
    TReplyEncoding FEncoding = TReplyEncoding::Utf8;
    bool FWellFormed = false;
    std::string FError;
    uint64_t FErrorOffset = 0, FErrorLine = 0, FErrorColumn = 0;
    uint64_t FTreeBytes = 0;
};

// "line L, column C: message" of a reply that is not well-formed.
std::string NotWellFormedText(const TReplyDocument& doc);
