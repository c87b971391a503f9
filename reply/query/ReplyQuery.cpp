#include "reply/query/ReplyQuery.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string_view>

#include <pugixml.hpp>

#include "reply/query/TreeMemory.h"

namespace {

// Comments and processing instructions are kept so comment() and
// processing-instruction() find them; nothing converts the encoding.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_comments | pugi::parse_pi;

// Characters of the expression before byte offset `at`.
size_t CharPosition(const std::string& expr, size_t at, TReplyEncoding encoding) {
    if (at > expr.size()) at = expr.size();
    if (encoding == TReplyEncoding::Latin5) return at;
    size_t chars = 0;
    for (size_t i = 0; i < at; ++i)
        if ((static_cast<unsigned char>(expr[i]) & 0xC0) != 0x80) ++chars;
    return chars;
}

// The source scanned for a node's extent. The parser took the document as
// well-formed, so every tag found here closes.
class TSourceScan {
public:
    explicit TSourceScan(const std::string& s) : S(s), N(s.size()) {}

    // Past the '>' of the tag that begins at `at` ('<'), quoted values skipped.
    size_t TagEnd(size_t at) const {
        for (size_t i = at + 1; i < N; ++i) {
            const char c = S[i];
            if (c == '"' || c == '\'') {
                const size_t q = S.find(c, i + 1);
                if (q == std::string::npos) return N;
                i = q;
            } else if (c == '>') {
                return i + 1;
            }
        }
        return N;
    }

    size_t After(std::string_view what, size_t from) const {
        const size_t at = std::string_view(S).find(what, from);
        return at == std::string_view::npos ? N : at + what.size();
    }

    // Past the end tag of the element whose start tag begins at `at`.
    size_t ElementEnd(size_t at) const {
        size_t i = TagEnd(at);
        if (i >= 2 && S[i - 2] == '/') return i;
        size_t depth = 1;
        while (i < N) {
            const void* hit = std::memchr(S.data() + i, '<', N - i);
            if (hit == nullptr) return N;
            const size_t j = static_cast<size_t>(static_cast<const char*>(hit) - S.data());
            const std::string_view rest = std::string_view(S).substr(j);
            if (rest.compare(0, 4, "<!--") == 0) {
                i = After("-->", j + 4);
            } else if (rest.compare(0, 9, "<![CDATA[") == 0) {
                i = After("]]>", j + 9);
            } else if (rest.compare(0, 2, "<?") == 0) {
                i = After("?>", j + 2);
            } else if (rest.compare(0, 2, "</") == 0) {
                i = TagEnd(j);
                if (--depth == 0) return i;
            } else {
                i = TagEnd(j);
                if (!(i >= 2 && S[i - 2] == '/')) ++depth;
            }
        }
        return N;
    }

    // The extent of the index-th attribute (from 0) of the start tag at `at`:
    // its name, '=' and quoted value.
    bool Attribute(size_t at, size_t index, size_t& begin, size_t& end) const {
        size_t i = at + 1;
        while (i < N && !IsBlank(S[i]) && S[i] != '/' && S[i] != '>') ++i;
        for (size_t k = 0;; ++k) {
            while (i < N && IsBlank(S[i])) ++i;
            if (i >= N || S[i] == '/' || S[i] == '>') return false;
            const size_t name = i;
            while (i < N && !IsBlank(S[i]) && S[i] != '=') ++i;
            while (i < N && IsBlank(S[i])) ++i;
            if (i >= N || S[i] != '=') return false;
            ++i;
            while (i < N && IsBlank(S[i])) ++i;
            if (i >= N || (S[i] != '"' && S[i] != '\'')) return false;
            const size_t close = S.find(S[i], i + 1);
            if (close == std::string::npos) return false;
            i = close + 1;
            if (k == index) {
                begin = name;
                end = i;
                return true;
            }
        }
    }

    static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

private:
    const std::string& S;
    const size_t N;
};

// The node's string value (XPath's), stopping once `cap` bytes are kept.
void StringValue(const pugi::xml_node& node, size_t cap, std::string& out) {
    switch (node.type()) {
        case pugi::node_pcdata:
        case pugi::node_cdata:
        case pugi::node_comment:
        case pugi::node_pi:
            out.append(node.value(), std::min(cap, std::strlen(node.value())));
            return;
        case pugi::node_element:
        case pugi::node_document:
            break;
        default:
            return;
    }
    pugi::xml_node cur = node.first_child();
    while (cur && out.size() < cap) {
        if (cur.type() == pugi::node_pcdata || cur.type() == pugi::node_cdata) {
            const char* v = cur.value();
            out.append(v, std::min(cap - out.size(), std::strlen(v)));
        }
        if (cur.first_child()) {
            cur = cur.first_child();
            continue;
        }
        while (cur && cur != node && !cur.next_sibling()) cur = cur.parent();
        if (!cur || cur == node) break;
        cur = cur.next_sibling();
    }
}

std::string StringValue(const pugi::xpath_node& xn, size_t cap) {
    std::string out;
    if (xn.attribute()) {
        const char* v = xn.attribute().value();
        out.assign(v, std::min(cap, std::strlen(v)));
    } else {
        StringValue(xn.node(), cap, out);
    }
    return out;
}

// Runs of blanks as one space, none at either end.
std::string Collapsed(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    bool blank = false;
    for (char c : s) {
        if (TSourceScan::IsBlank(c)) {
            blank = !out.empty();
        } else {
            if (blank) out += ' ';
            blank = false;
            out += c;
        }
    }
    return out;
}

// XPath's string form of a number.
std::string NumberText(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
    char text[64];
    if (d == std::floor(d) && std::fabs(d) < 1e15) {
        std::snprintf(text, sizeof text, "%.0f", d == 0 ? 0.0 : d);
    } else {
        std::snprintf(text, sizeof text, "%.15g", d);
    }
    return text;
}

}  // namespace

std::string XPathSyntaxError(const std::string& utf8Expression, size_t* position) {
    try {
        pugi::xpath_query q(utf8Expression.c_str());
        return std::string();
    } catch (const pugi::xpath_exception& e) {
        if (position) *position = CharPosition(utf8Expression, static_cast<size_t>(e.result().offset),
                                               TReplyEncoding::Utf8);
        return e.result().description();
    }
}

TReplyDocument::TReplyDocument(std::shared_ptr<const std::string> source) : FSource(std::move(source)) {
    if (!FSource) FSource = std::make_shared<const std::string>();
    Parse();
}

TReplyDocument::TReplyDocument(std::string source)
    : TReplyDocument(std::make_shared<const std::string>(std::move(source))) {}

TReplyDocument::~TReplyDocument() = default;

void TReplyDocument::Parse() {
    const std::string& s = *FSource;
    FEncoding = ReplyEncoding(s);
    FDoc = std::make_unique<pugi::xml_document>();
    const uint64_t before = QueryTreeBytes();
    const pugi::xml_parse_result result = FDoc->load_buffer(s.data(), s.size(), kParseOptions, pugi::encoding_utf8);
    // Other trees may be built meanwhile on other threads: a close figure.
    const uint64_t after = QueryTreeBytes();
    FTreeBytes = after > before ? after - before : 0;
    // The heap running out says nothing of the reply.
    if (result.status == pugi::status_out_of_memory) throw std::bad_alloc();
    FWellFormed = static_cast<bool>(result);
    if (!FWellFormed) {
        FError = result.description();
        FErrorOffset = result.offset < 0 ? 0 : static_cast<uint64_t>(result.offset);
        TLineCursor(s.data(), s.size(), FEncoding).Locate(FErrorOffset, FErrorLine, FErrorColumn);
        FDoc.reset();
    }
}

TQueryResult TReplyDocument::Query(const std::string& utf8Expression, size_t maxNodes, size_t textNodes) const {
    TQueryResult r;
    const std::string expr = ToReplyEncoding(utf8Expression, FEncoding);
    try {
        pugi::xpath_query q(expr.c_str());
        if (!FWellFormed) {
            r.Error = NotWellFormedText(*this);
            return r;
        }
        switch (q.return_type()) {
            case pugi::xpath_type_number:
                r.Type = TQueryType::Number;
                r.Number = q.evaluate_number(*FDoc);
                r.String = NumberText(r.Number);
                break;
            case pugi::xpath_type_string:
                r.Type = TQueryType::String;
                r.String = q.evaluate_string(*FDoc);
                break;
            case pugi::xpath_type_boolean:
                r.Type = TQueryType::Boolean;
                r.Boolean = q.evaluate_boolean(*FDoc);
                r.String = r.Boolean ? "true" : "false";
                break;
            default: {
                r.Type = TQueryType::NodeSet;
                pugi::xpath_node_set set = q.evaluate_node_set(*FDoc);
                set.sort();
                r.NodeCount = set.size();
                if (!set.empty()) r.String = StringValue(set[0], SIZE_MAX);
                const TSourceScan scan(*FSource);
                TLineCursor lines(FSource->data(), FSource->size(), FEncoding);
                const size_t shown = std::min(maxNodes, set.size());
                r.Nodes.reserve(shown);
                r.Texts.reserve(std::min(shown, textNodes));
                for (size_t i = 0; i < shown; ++i) {
                    const pugi::xpath_node& xn = set[i];
                    TQueryNode n;
                    TQueryNodeText t;
                    const pugi::xml_node node = xn.attribute() ? xn.parent() : xn.node();
                    const ptrdiff_t at = node.offset_debug();
                    size_t begin = 0, end = 0;
                    if (xn.attribute()) {
                        n.Kind = TQueryNodeKind::Attribute;
                        t.Name = xn.attribute().name();
                        size_t index = 0;
                        for (pugi::xml_attribute a = node.first_attribute(); a && a != xn.attribute();
                             a = a.next_attribute())
                            ++index;
                        if (at > 0 && !scan.Attribute(static_cast<size_t>(at) - 1, index, begin, end)) begin = end = 0;
                    } else {
                        switch (node.type()) {
                            case pugi::node_document:
                                n.Kind = TQueryNodeKind::Document;
                                end = FSource->size();
                                break;
                            case pugi::node_element:
                                n.Kind = TQueryNodeKind::Element;
                                t.Name = node.name();
                                if (at > 0) {
                                    begin = static_cast<size_t>(at) - 1;
                                    end = scan.ElementEnd(begin);
                                }
                                break;
                            case pugi::node_pcdata:
                                n.Kind = TQueryNodeKind::Text;
                                if (at >= 0) {
                                    begin = static_cast<size_t>(at);
                                    const void* lt = std::memchr(FSource->data() + begin, '<', FSource->size() - begin);
                                    end = lt ? static_cast<size_t>(static_cast<const char*>(lt) - FSource->data())
                                             : FSource->size();
                                }
                                break;
                            case pugi::node_cdata:
                                n.Kind = TQueryNodeKind::CData;
                                if (at >= 9) {
                                    begin = static_cast<size_t>(at) - 9;
                                    end = scan.After("]]>", static_cast<size_t>(at));
                                }
                                break;
                            case pugi::node_comment:
                                n.Kind = TQueryNodeKind::Comment;
                                if (at >= 4) {
                                    begin = static_cast<size_t>(at) - 4;
                                    end = scan.After("-->", static_cast<size_t>(at));
                                }
                                break;
                            case pugi::node_pi:
                                n.Kind = TQueryNodeKind::PI;
                                t.Name = node.name();
                                if (at >= 2) {
                                    begin = static_cast<size_t>(at) - 2;
                                    end = scan.After("?>", static_cast<size_t>(at));
                                }
                                break;
                            default:
                                break;
                        }
                    }
                    n.Offset = begin;
                    n.Length = end > begin ? end - begin : 0;
                    lines.Locate(n.Offset, n.Line, n.Column);
                    r.Nodes.push_back(n);
                    if (i < textNodes) {
                        const size_t cap = kQueryShortChars * 8;
                        const std::string value = i == 0 ? r.String.substr(0, cap) : StringValue(xn, cap);
                        t.Short = ShortenUtf8(ReplyTextToUtf8(Collapsed(value), FEncoding), kQueryShortChars);
                        r.Texts.push_back(std::move(t));
                    }
                }
                break;
            }
        }
        r.Ok = true;
    } catch (const pugi::xpath_exception& e) {
        r.Error = e.result().description();
        r.ErrorPosition = CharPosition(expr, static_cast<size_t>(e.result().offset), FEncoding);
    } catch (const std::bad_alloc&) {
        throw;  // no property of the expression: raised as anywhere else
    } catch (const std::exception& e) {
        r.Error = e.what();
    }
    return r;
}

std::string NotWellFormedText(const TReplyDocument& doc) {
    return "line " + std::to_string(doc.ErrorLine()) + ", column " + std::to_string(doc.ErrorColumn()) + ": " +
           doc.ParseError();
}
