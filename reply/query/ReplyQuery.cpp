/*
 * Parses a reply once into a TReplyTree and answers XPath queries over it, giving each matched
 * node's kind, byte extent, and line and column in the reply as received. The constructor runs
 * Parse, which keeps the tree, its size and, for a reply that is not well-formed, the parser's
 * message with the place it stopped, located through TLines. Query converts the XPath value into a
 * TQueryResult. SharedReplyDocument hands out one document per distinct byte content while any
 * holder keeps it alive. Corresponding maps nodes between two documents of one reply whose
 * whitespace differs, through the per-document Lasting list built once under a once_flag.
 */
#include "reply/query/ReplyQuery.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "reply/query/ReplyTree.h"
#include "reply/query/XPath.h"

namespace {

// Line and column of rising byte offsets in UTF-16 text: CR LF, CR and LF
// each end a line; a column counts characters (a surrogate pair is one).
class TUtf16Lines {
public:
    // Only a reference to the text is kept, so the string must outlive the locator.
    TUtf16Lines(const std::string& s, bool big) : S(s), Big(big) {}
    void Locate(uint64_t offset, uint64_t& line, uint64_t& column) {
        // An offset behind the last one restarts the scan from byte 0.
        if (offset < At) At = 0, Line = 1, Column = 1, PrevCr = false;
        // Only whole code units lying before the offset count; an odd trailing byte is never read.
        for (; At + 2 <= offset && At + 2 <= S.size(); At += 2) {
            const unsigned c = Unit(At);
            // The LF of a CR LF pair ends no second line.
            if (c == '\n' && PrevCr) {
                PrevCr = false;
                continue;
            }
            PrevCr = c == '\r';
            if (c == '\n' || c == '\r') {
                ++Line;
                Column = 1;
            } else if (!(c >= 0xDC00 && c < 0xE000)) {
                ++Column;
            }
        }
        line = Line;
        column = Column;
    }

private:
    // The caller keeps i + 2 within the text; the bytes are combined in the reply's byte order.
    unsigned Unit(uint64_t i) const {
        const auto* p = reinterpret_cast<const unsigned char*>(S.data() + i);
        return Big ? (unsigned{p[0]} << 8 | p[1]) : (unsigned{p[1]} << 8 | p[0]);
    }
    const std::string& S;
    const bool Big;
    // At is the byte scanned up to; Line and Column belong to that byte.
    uint64_t At = 0, Line = 1, Column = 1;
    // Whether the last unit counted was CR, so that a following LF can be skipped.
    bool PrevCr = false;
};

// Both locators are built, but only the one for the reply's charset is ever asked.
class TLines {
public:
    // Every charset other than UTF-8 gives the plain locator the one-byte encoding, so its columns
    // count bytes.
    TLines(const std::string& s, TXmlCharset cs)
        : Plain(s.data(), s.size(), cs == TXmlCharset::Utf8 ? TTextEncoding::Utf8 : TTextEncoding::Latin5),
          Wide(s, cs == TXmlCharset::Utf16BE),
          Utf16(cs == TXmlCharset::Utf16LE || cs == TXmlCharset::Utf16BE) {}
    void Locate(uint64_t offset, uint64_t& line, uint64_t& column) {
        if (Utf16)
            Wide.Locate(offset, line, column);
        else
            Plain.Locate(offset, line, column);
    }

private:
    TLineCursor Plain;
    TUtf16Lines Wide;
    bool Utf16;
};

// Runs of blanks as one space, none at either end.
std::string Collapsed(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    bool blank = false;
    for (char c : s) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            blank = !out.empty();
        } else {
            if (blank) out += ' ';
            blank = false;
            out += c;
        }
    }
    return out;
}

// UTF-8 cut at `cap` bytes without leaving half a character.
void CutUtf8(std::string& s, size_t cap) {
    // s[cap] exists here because the size exceeds cap.
    if (s.size() <= cap) return;
    // Walking back over continuation bytes lands on the lead byte of the split character, which is
    // then dropped whole. Example: cap 5 with a three-byte character at bytes 4 to 6: s[5] is a
    // continuation byte, so the string is cut to 4 bytes.
    size_t at = cap;
    while (at > 0 && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) --at;
    s.resize(at);
}

// Namespace refs are recognised before RefIndex is used to read a node.
TQueryNodeKind KindOf(const TReplyTree& tree, TNodeRef ref) {
    if (IsNamespaceRef(ref)) return TQueryNodeKind::Namespace;
    const TTreeNode& n = tree.Node(RefIndex(ref));
    switch (n.Kind) {
        case TTreeKind::Document: return TQueryNodeKind::Document;
        case TTreeKind::Element: return TQueryNodeKind::Element;
        case TTreeKind::Attribute: return TQueryNodeKind::Attribute;
        case TTreeKind::Namespace: return TQueryNodeKind::Namespace;
        case TTreeKind::Comment: return TQueryNodeKind::Comment;
        case TTreeKind::PI: return TQueryNodeKind::PI;
        case TTreeKind::Text: {
            // A text that is one CDATA section shows as such.
            const std::string& s = tree.Source();
            // Twelve bytes is the smallest section, "<![CDATA[]]>". The find makes sure the first
            // "]]>" after the opening is the final one, so text holding two sections stays Text.
            const bool cdata = n.Length >= 12 && s.compare(n.Begin, 9, "<![CDATA[") == 0 &&
                               s.compare(n.Begin + n.Length - 3, 3, "]]>") == 0 &&
                               s.find("]]>", n.Begin + 9) == n.Begin + n.Length - 3;
            return cdata ? TQueryNodeKind::CData : TQueryNodeKind::Text;
        }
    }
    // Reached only for a kind the switch does not name.
    return TQueryNodeKind::Text;
}

// For a namespace ref, low 32 bits of 2 or more name a node, low - 2, whose attribute extent is
// used; smaller values give zero bytes at the start of the node RefIndex names.
void ExtentOf(const TReplyTree& tree, TNodeRef ref, uint64_t& begin, uint64_t& length) {
    if (IsNamespaceRef(ref)) {
        const uint32_t low = static_cast<uint32_t>(ref & 0xFFFFFFFFu);
        if (low >= 2) {
            tree.AttributeExtent(low - 2, begin, length);
        } else {
            begin = tree.Node(RefIndex(ref)).Begin;
            length = 0;
        }
        return;
    }
    const uint32_t i = RefIndex(ref);
    const TTreeNode& n = tree.Node(i);
    if (n.Kind == TTreeKind::Attribute || n.Kind == TTreeKind::Namespace) {
        tree.AttributeExtent(i, begin, length);
        return;
    }
    begin = n.Begin;
    length = n.Length;
}

}  // namespace

// Constructing the expression compiles it, and a syntax error arrives as EXPathError. The position
// is written only on error, and only when the pointer is not null.
TMessage XPathSyntaxError(const std::string& utf8Expression, size_t* position) {
    try {
        TXPathExpression q(utf8Expression);
        return TMessage();
    } catch (const EXPathError& e) {
        if (position) *position = e.Position;
        return e.Words;
    }
}

// The once_flag lets Lasting fill Nodes exactly once, even from several threads reading one const
// document.
struct TReplyDocument::TLasting {
    std::once_flag Once;
    std::vector<uint32_t> Nodes;
};

TReplyDocument::TReplyDocument(std::shared_ptr<const std::string> source)
    : FSource(std::move(source)), FLasting(std::make_unique<TLasting>()) {
    // A null source becomes an empty string, so Source() can always dereference it.
    if (!FSource) FSource = std::make_shared<const std::string>();
    Parse();
}

TReplyDocument::TReplyDocument(std::string source)
    : TReplyDocument(std::make_shared<const std::string>(std::move(source))) {}

TReplyDocument::~TReplyDocument() = default;

// Runs from the constructor only; every other member reads the results it stores.
void TReplyDocument::Parse() {
    const std::string& s = *FSource;
    FEncoding = XmlTextEncoding(s);
    FTree = std::make_unique<TReplyTree>(FSource);
    FTreeBytes = FTree->Bytes();
    const TTreeVerdict& v = FTree->Verdict();
    FWellFormed = v.WellFormed;
    if (!FWellFormed) {
        FError = v.Message;
        // Clamped to the reply's size so that the locator never scans past the bytes.
        FErrorOffset = std::min<uint64_t>(v.Offset, s.size());
        TLines(s, FTree->Charset()).Locate(FErrorOffset, FErrorLine, FErrorColumn);
    }
}

// The expression is compiled before the well-formedness check, so a syntax error is reported even
// for a reply that is not well-formed; for such a reply Error holds the located parse message and
// Ok stays false.
TQueryResult TReplyDocument::Query(const std::string& utf8Expression, size_t maxNodes, size_t textNodes) const {
    TQueryResult r;
    try {
        const TXPathExpression q(utf8Expression);
        if (!FWellFormed) {
            r.Error = NotWellFormedText(*this);
            return r;
        }
        TXPathValue v = q.Evaluate(*FTree);
        switch (v.Type) {
            case TXPathType::Number:
                r.Type = TQueryType::Number;
                r.Number = v.Number;
                r.String = XPathNumberToString(v.Number);
                break;
            case TXPathType::String:
                r.Type = TQueryType::String;
                r.String = std::move(v.String);
                break;
            case TXPathType::Boolean:
                r.Type = TQueryType::Boolean;
                r.Boolean = v.Boolean;
                r.String = v.Boolean ? "true" : "false";
                break;
            case TXPathType::NodeSet: {
                r.Type = TQueryType::NodeSet;
                const TReplyTree& tree = *FTree;
                // NodeCount keeps the full count even when fewer nodes are returned.
                r.NodeCount = v.Nodes.size();
                // String is the first node's whole string value, with no cap.
                if (!v.Nodes.empty()) r.String = XPathStringValue(tree, v.Nodes[0]);
                TLines lines(*FSource, tree.Charset());
                const size_t shown = std::min(maxNodes, v.Nodes.size());
                r.Nodes.reserve(shown);
                r.Texts.reserve(std::min(shown, textNodes));
                for (size_t i = 0; i < shown; ++i) {
                    const TNodeRef ref = v.Nodes[i];
                    TQueryNode n;
                    n.Ref = ref;
                    n.Kind = KindOf(tree, ref);
                    ExtentOf(tree, ref, n.Offset, n.Length);
                    // Nodes come in document order, so their offsets mostly rise and the UTF-16
                    // locator seldom rescans.
                    lines.Locate(n.Offset, n.Line, n.Column);
                    r.Nodes.push_back(n);
                    if (i < textNodes) {
                        TQueryNodeText t;
                        if (n.Kind == TQueryNodeKind::Element || n.Kind == TQueryNodeKind::Attribute ||
                            n.Kind == TQueryNodeKind::PI || n.Kind == TQueryNodeKind::Namespace)
                            t.Name = XPathNodeName(tree, ref);
                        // With kQueryShortChars 80, cap is 640 bytes. Reading 644 and then cutting
                        // at 640 with CutUtf8 drops a character split by the byte cap instead of
                        // keeping half of it; ShortenUtf8 then adds "..." when more than 80
                        // characters remain.
                        const size_t cap = kQueryShortChars * 8;
                        std::string value = i == 0 ? r.String.substr(0, cap + 4) : XPathStringValue(tree, ref, cap + 4);
                        CutUtf8(value, cap);
                        t.Short = ShortenUtf8(Collapsed(value), kQueryShortChars);
                        r.Texts.push_back(std::move(t));
                    }
                }
                break;
            }
        }
        // Reached only when neither compiling nor evaluating threw.
        r.Ok = true;
    } catch (const EXPathError& e) {
        r.Error = e.Words;
        r.ErrorPosition = e.Position;
    }
    return r;
}

// The registry holds weak pointers only, so it never keeps a document alive; a match is the same
// source pointer or equal bytes.
std::shared_ptr<const TReplyDocument> SharedReplyDocument(std::shared_ptr<const std::string> source) {
    static std::mutex lock;
    static std::vector<std::weak_ptr<const TReplyDocument>> live;
    if (!source) source = std::make_shared<const std::string>();
    auto find = [&]() -> std::shared_ptr<const TReplyDocument> {
        for (const auto& w : live) {
            std::shared_ptr<const TReplyDocument> d = w.lock();
            if (!d) continue;
            const std::string& s = d->Source();
            if (d->SharedSource() == source ||
                (s.size() == source->size() && std::memcmp(s.data(), source->data(), s.size()) == 0))
                return d;
        }
        return nullptr;
    };
    {
        std::lock_guard<std::mutex> hold(lock);
        if (auto d = find()) return d;
    }
    // Parsed outside the lock: another reply's parse need not wait for it.
    auto made = std::make_shared<const TReplyDocument>(source);
    std::lock_guard<std::mutex> hold(lock);
    if (auto d = find()) return d;
    // Expired entries are pruned only when a new document is added.
    live.erase(std::remove_if(live.begin(), live.end(), [](const auto& w) { return w.expired(); }), live.end());
    live.push_back(made);
    return made;
}

// Keeps every node index except whitespace-only text that has a sibling other than text. Blank
// text that is its parent's only kind of child, as in "<a> </a>", is kept. The list is in rising
// index order, which Corresponding's binary search relies on.
const std::vector<uint32_t>& TReplyDocument::Lasting() const {
    std::call_once(FLasting->Once, [&] {
        const TReplyTree& t = *FTree;
        std::vector<uint32_t> out;
        out.reserve(t.Size());
        for (uint32_t i = 0; i < t.Size(); ++i) {
            const TTreeNode& n = t.Node(i);
            if (n.Kind == TTreeKind::Text) {
                // Whitespace beside other markup is what a layout changes.
                std::string v;
                t.AppendValue(i, v);
                const bool blank = v.find_first_not_of(" \t\r\n") == std::string::npos;
                if (blank) {
                    const TTreeNode& p = t.Node(n.Parent);
                    bool markup = false;
                    // Stepping to each child's End jumps over its subtree, so only direct children
                    // of the parent are visited.
                    for (uint32_t c = t.FirstChild(n.Parent); c < p.End && !markup; c = t.Node(c).End)
                        markup = t.Node(c).Kind != TTreeKind::Text;
                    if (markup) continue;
                }
            }
            out.push_back(i);
        }
        FLasting->Nodes = std::move(out);
    });
    return FLasting->Nodes;
}

std::vector<TQueryNode> TReplyDocument::Corresponding(const TReplyDocument& from,
                                                      const std::vector<TQueryNode>& nodes) const {
    std::vector<TQueryNode> out;
    out.reserve(nodes.size());
    // Either side not well-formed: one empty node, with Length 0, for each node asked about.
    if (!FWellFormed || !from.FWellFormed) {
        out.resize(nodes.size());
        return out;
    }
    const std::vector<uint32_t>& mine = Lasting();
    const std::vector<uint32_t>& theirs = from.Lasting();
    const TReplyTree& tree = *FTree;
    // The same place in this tree, or false.
    auto map = [&](uint32_t i, uint32_t& j) {
        // The node's ordinal among the other document's kept nodes picks the node with the same
        // ordinal here. Example: theirs [0, 1, 2, 4] and i 4 give ordinal 3, hence mine[3]; the
        // kinds must also agree.
        const auto it = std::lower_bound(theirs.begin(), theirs.end(), i);
        if (it == theirs.end() || *it != i) return false;
        const size_t ordinal = static_cast<size_t>(it - theirs.begin());
        if (ordinal >= mine.size()) return false;
        j = mine[ordinal];
        return tree.Node(j).Kind == from.FTree->Node(i).Kind;
    };
    TLines lines(*FSource, tree.Charset());
    for (const TQueryNode& n : nodes) {
        TQueryNode m;
        m.Kind = n.Kind;
        uint32_t j = 0;
        TNodeRef ref = 0;
        if (map(RefIndex(n.Ref), j)) {
            ref = NodeRef(j);
            // Low 32 bits of 2 or more hold a second node index plus 2, which must map as well;
            // smaller values are copied as they are.
            const uint32_t low = static_cast<uint32_t>(n.Ref & 0xFFFFFFFFu);
            uint32_t d = 0;
            bool ok = true;
            if (low >= 2) {
                ok = map(low - 2, d);
                ref |= TNodeRef{d} + 2;
            } else {
                ref |= low;
            }
            // When either mapping fails, the node stays default-built: Kind set, no Ref, no bytes.
            if (ok) {
                m.Ref = ref;
                ExtentOf(tree, ref, m.Offset, m.Length);
                lines.Locate(m.Offset, m.Line, m.Column);
            }
        }
        out.push_back(m);
    }
    return out;
}

// Fills "line %1, column %2: %3" with the stored error place and parse message.
TMessage NotWellFormedText(const TReplyDocument& doc) {
    return TMessage(kReplyNotWellFormedAt, {doc.ErrorLine(), doc.ErrorColumn(), doc.ParseError()});
}
