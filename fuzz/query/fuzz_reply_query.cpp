// The first line is an expression, the rest a reply: every match must lie
// within the reply, an element's extent from '<' to '>', and the places
// must rise in document order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "reply/query/ReplyQuery.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t nl = input.find('\n');
    const std::string expr = nl == std::string::npos ? std::string("//*|//@*|//text()|//comment()") : input.substr(0, nl);
    const std::string reply = nl == std::string::npos ? input : input.substr(nl + 1);
    TReplyDocument doc(reply);
    for (const std::string& e : {expr, std::string("//*|//@*|//text()|//comment()|//processing-instruction()")}) {
        const TQueryResult r = doc.Query(e, 10000, 100);
        if (!r.Ok) continue;
        uint64_t line = 0, column = 0;
        for (const TQueryNode& n : r.Nodes) {
            if (n.Offset + n.Length > reply.size()) std::abort();
            if (n.Kind == TQueryNodeKind::Element && n.Length > 0 &&
                (reply[n.Offset] != '<' || reply[n.Offset + n.Length - 1] != '>'))
                std::abort();
            if (n.Line < line || (n.Line == line && n.Column < column && n.Kind != TQueryNodeKind::Document)) std::abort();
            line = n.Line;
            column = n.Column;
        }
        if (r.Texts.size() > r.Nodes.size()) std::abort();
    }
    return 0;
}
