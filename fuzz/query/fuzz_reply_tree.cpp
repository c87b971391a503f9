// Arbitrary replies through both parsers of the reply's tree: the same
// verdict, and where the project's own parser takes a reply, expat takes it
// too and builds the same nodes, extents, names and values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "reply/query/ReplyTree.h"

namespace {

bool SameNode(const TReplyTree& a, const TReplyTree& b, uint32_t i) {
    const TTreeNode& x = a.Node(i);
    const TTreeNode& y = b.Node(i);
    if (x.Kind != y.Kind || x.Parent != y.Parent || x.End != y.End) return false;
    if (x.Kind != TTreeKind::Attribute && x.Kind != TTreeKind::Namespace &&
        (x.Begin != y.Begin || x.Length != y.Length))
        return false;
    uint64_t xb, xl, yb, yl;
    if (x.Kind == TTreeKind::Attribute || x.Kind == TTreeKind::Namespace) {
        a.AttributeExtent(i, xb, xl);
        b.AttributeExtent(i, yb, yl);
        if (xb != yb || xl != yl) return false;
    }
    if (x.Kind != TTreeKind::Text && x.Kind != TTreeKind::Comment && x.Kind != TTreeKind::Document &&
        a.Name(x.Name) != b.Name(y.Name))
        return false;
    std::string u, v;
    a.AppendValue(i, u);
    b.AppendValue(i, v);
    return u == v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto source = std::make_shared<const std::string>(reinterpret_cast<const char*>(data), size);
    const TReplyTree fast(source);
    const TReplyTree expat(source, TTreeParser::Expat);
    if (fast.Verdict().WellFormed != expat.Verdict().WellFormed) std::abort();
    if (fast.ByExpat()) return 0;
    if (fast.Size() != expat.Size()) std::abort();
    for (uint32_t i = 0; i < fast.Size(); ++i)
        if (!SameNode(fast, expat, i)) std::abort();
    return 0;
}
