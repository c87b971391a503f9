#pragma once
// XPath 1.0 over a reply's tree, with the values libxml2's XPath gives: node
// sets in document order, string functions by character, numbers read and
// written as libxml2 reads and writes them. Names match as written in the
// reply, prefix included (`soap:Body`, `soap:*`), and a default namespace
// does not stop an unprefixed name: the reply's own prefixes are the ones
// an expression uses, with nothing to register. No Qt here.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/streams/Message.h"
#include "reply/query/ReplyTree.h"

// A node of a result: a tree node's index in the high half; a namespace
// node has its element there and, in the low half, 1 for the xml
// namespace or 2 + the index of the declaration it stands for. Ordered as
// documents are.
using TNodeRef = uint64_t;
inline TNodeRef NodeRef(uint32_t index) { return TNodeRef{index} << 32; }
inline uint32_t RefIndex(TNodeRef r) { return static_cast<uint32_t>(r >> 32); }
inline bool IsNamespaceRef(TNodeRef r) { return (r & 0xFFFFFFFFu) != 0; }

enum class TXPathType : uint8_t { NodeSet, String, Number, Boolean };

struct TXPathValue {
    TXPathType Type = TXPathType::NodeSet;
    std::vector<TNodeRef> Nodes;  // in document order, each once
    std::string String;           // UTF-8
    double Number = 0;
    bool Boolean = false;
};

// What the engine says of an expression it cannot compile or run.
#define XPATH_FORMATS(F) \
    F(kXPathNotAnOperator, "'!' is not an operator (!= is)")                   \
    F(kXPathNameAfterColon, "a name is expected after ':'")                    \
    F(kXPathNodeTestExpected, "a node test is expected")                       \
    F(kXPathNumberExpected, "a number is expected")                            \
    F(kXPathStepAfterSlashes, "a step is expected after '//'")                 \
    F(kXPathStepExpected, "a step is expected")                                \
    F(kXPathExpressionExpected, "an expression is expected")                   \
    F(kXPathOperatorExpected, "an operator is expected")                       \
    F(kXPathNoVariables, "no variables are defined")                           \
    F(kXPathEndsTooSoon, "the expression ends too soon")                       \
    F(kXPathTooDeep, "the expression nests too deeply")                        \
    F(kXPathLiteralNotClosed, "the string literal is not closed")              \
    F(kXPathUnexpectedColon, "unexpected ':'")                                 \
    F(kXPathUnexpectedCharacter, "unexpected character")                       \
    F(kXPathTextAfter, "unexpected text after the expression")                 \
    F(kXPathCloseNodeTest, "expected ')' to close the node test")              \
    F(kXPathClosePredicate, "expected ']' to close the predicate")             \
    F(kXPathCloseParen, "expected ')'")                                        \
    F(kXPathCloseArguments, "expected ')' to close the function's arguments")  \
    F(kXPathUnknownAxis, "unknown axis '%1'")                                  \
    F(kXPathUnknownNodeType, "unknown node type '%1'")                         \
    F(kXPathUnknownFunction, "unknown function '%1'")                          \
    F(kXPathTakesOne, "%1() takes %2 argument")                                \
    F(kXPathTakes, "%1() takes %2 arguments")                                  \
    F(kXPathTakesAtLeast, "%1() takes at least %2 arguments")                  \
    F(kXPathTakesEither, "%1() takes %2 or %3 arguments")                      \
    F(kXPathUnionOfNodeSets, "'|' joins node sets only")                       \
    F(kXPathNeedsNodeSet, "a path or a predicate needs a node set")            \
    F(kXPathArgumentNodeSet, "the argument must be a node set")                \
    F(kXPathNotWellFormed, "the reply is not well-formed")                    
TESSAVO_FORMAT_LIST(kXPathFormats, XPATH_FORMATS)

// A syntax or evaluation error, with the character of the expression where
// it was found (from 0).
class EXPathError : public std::runtime_error {
public:
    EXPathError(TMessage words, size_t position)
        : std::runtime_error(words.English()), Position(position), Words(std::move(words)) {}
    size_t Position;
    TMessage Words;
};

class TXPathExpression {
public:
    // Compiles an expression (UTF-8); raises EXPathError.
    explicit TXPathExpression(const std::string& utf8);
    ~TXPathExpression();
    TXPathExpression(const TXPathExpression&) = delete;
    TXPathExpression& operator=(const TXPathExpression&) = delete;

    // The type the expression gives, as far as it is known without a tree.
    TXPathType StaticType() const;
    // Evaluates it with the document as the context node; raises EXPathError.
    TXPathValue Evaluate(const TReplyTree& tree) const;

    struct TProgram;

private:
    std::unique_ptr<TProgram> F;
};

// What a node of a result is, as XPath sees it.
std::string XPathNodeName(const TReplyTree& tree, TNodeRef node);   // name(): as written
std::string XPathStringValue(const TReplyTree& tree, TNodeRef node, size_t cap = SIZE_MAX);
TTreeKind XPathNodeKind(const TReplyTree& tree, TNodeRef node);

// libxml2's conversions between numbers and strings.
std::string XPathNumberToString(double d);
double XPathStringToNumber(const std::string& s);
