// Random edit sequences on a pane's document against a plain string: after
// every step the bytes, the line starts and the line of every position must
// match.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "editor/text/MemoText.h"

namespace {

void Check(const TMemoDocument& doc, const std::string& model) {
    if (doc.Bytes() != model) std::abort();
    std::vector<size_t> starts{0};
    for (size_t i = 0; i + 1 < model.size(); ++i)
        if (model[i] == '\r' && model[i + 1] == '\n') starts.push_back(i + 2);
    if (doc.Lines().LineCount() != starts.size()) std::abort();
    size_t line = 0;
    for (size_t p = 0; p <= model.size(); ++p) {
        while (line + 1 < starts.size() && starts[line + 1] <= p) ++line;
        if (doc.LineOf(p) != line || doc.LineStart(line) != starts[line]) std::abort();
        if (doc.Snap(p) != (p > 0 && p < model.size() && model[p - 1] == '\r' && model[p] == '\n' ? p - 1 : p))
            std::abort();
    }
}

// The steps of showing a reply against the plain rule: every CR LF, lone CR
// and lone LF as CR LF; equal to the pane before the cut; cut at the first
// zero byte. Written with and without room for the growth.
void CheckReply(const std::string& reply, const std::string& pane) {
    std::string uniform;
    for (size_t i = 0; i < reply.size(); ++i) {
        if (reply[i] == '\r' || reply[i] == '\n') {
            if (reply[i] == '\r' && i + 1 < reply.size() && reply[i + 1] == '\n') ++i;
            uniform += "\r\n";
        } else {
            uniform += reply[i];
        }
    }
    const TReplyCount count = CountReply(reply.data(), reply.size(), pane.data(), pane.size());
    if (count.EqualsPane != (uniform == pane) || count.UniformLength != uniform.size()) std::abort();
    const std::string shown = uniform.substr(0, uniform.find('\0'));
    if (count.ShownLength() != shown.size()) std::abort();
    std::string roomy = reply;
    roomy.reserve(reply.size() * 2 + 16);
    std::string tight = reply;
    tight.shrink_to_fit();
    if (UniformReplyText(std::move(roomy), count) != shown || UniformReplyText(std::move(tight), count) != shown)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t i = 0;
    auto next = [&]() -> unsigned { return i < size ? data[i++] : 0; };
    TMemoDocument doc;
    std::string model;
    std::vector<std::string> history{model};  // the text after each undo step
    size_t step = 0;
    for (int op = 0; op < 64 && i < size; ++op) {
        const unsigned kind = next();
        if (kind < 200) {
            const size_t pos = model.empty() ? 0 : next() * 7 % (model.size() + 1);
            const size_t count = std::min<size_t>(next() % 8, model.size() - pos);
            std::string ins;
            for (unsigned n = next() % 8; n > 0; --n) {
                const unsigned c = next();
                ins += c < 96 ? '\r' : c < 192 ? '\n' : static_cast<char>(c);
            }
            if (count == 0 && ins.empty()) continue;
            if (kind < 100) {
                doc.Replace(pos, count, ins);
            } else {
                doc.Select(pos, pos + count);
                if (doc.SelectionEnd() - doc.SelectionStart() != count || doc.SelectionStart() != pos) continue;
                doc.ReplaceSelection(ins, kind & 1);
            }
            model.replace(pos, count, ins);
            // A typed character that continues a typing run joins its step.
            history.resize(step + 1);
            if (doc.UndoDepth() == step) {
                history[step] = model;
            } else {
                if (doc.UndoDepth() != step + 1) std::abort();
                history.push_back(model);
                ++step;
            }
        } else if (kind < 230) {
            if (!doc.CanUndo()) continue;
            doc.Undo();
            model = history[--step];
        } else {
            if (!doc.CanRedo()) continue;
            doc.Redo();
            model = history[++step];
        }
        Check(doc, model);
    }
    CheckReply(std::string(reinterpret_cast<const char*>(data), size), model);
    CheckReply(model + std::string(reinterpret_cast<const char*>(data), size % 7), model);
    return 0;
}
