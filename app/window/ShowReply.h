#pragma once
// The way a reply is put into the reply pane, and the pane's bytes.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/http/IdLimits.h"
#include "platform/streams/SysUtils.h"

class TMemo;

// The most text the reply pane takes, counted in the pane's own bytes (after
// every line break became CR LF): a body of LF breaks alone doubles, so
// every reply the exchange accepts can be shown.
constexpr size_t kPaneCapacity = 512u * 1024u * 1024u;
static_assert(kPaneCapacity >= 2 * kMaxReplyBody && kPaneCapacity >= 2 * kMaxInflatedReply,
              "the reply pane must take any reply the exchange accepts");

// Raised when a reply does not fit into the pane.
class EOutOfResources : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "EOutOfResources"; }
};

// Every CR LF, lone CR and lone LF as one CR LF.
ByteString UniformLineBreaks(ByteString text);

// The pane's whole text, lines joined by CR LF: the pane's own bytes.
ByteString PaneBytes(const TMemo& pane);
void SetPaneBytes(TMemo& pane, ByteString bytes);

// Puts a reply into the pane: line breaks made uniform; an equal text leaves
// the pane alone (caret, selection, scroll), any other replaces it up to its
// first zero byte with the caret at the start and the view at the top.
// A counting pass decides, before the pane is touched; the write pass then
// makes the new text beside the old one (the reply's own memory where no
// line break grows), and only a text that could be made replaces the old
// one. A cancel (EAbort) during the counting pass leaves the pane as it
// was; once the write pass has made the text, the pane takes it even when
// the wait for it was abandoned. A text that cannot be made raises "Text
// exceeds memo capacity" and leaves the old one. The pane is read-only, and
// says so, meanwhile. True when the pane took a new text.
using TRunWork = std::function<void(const std::function<void()>& work)>;
class TMemoDocument;
// How much of a reply the pane shows: all of it, or its bytes before its
// first zero byte.
struct TReplyCut {
    bool Cut = false;
    uint64_t ReplyBytes = 0;  // the reply, as received (inflated)
    uint64_t ShownBytes = 0;  // of them, those shown: before the zero byte
};
struct TShowSteps {
    TRunWork Run;                    // runs each pass (the window: off its thread)
    std::function<void()> Counting;  // before the counting pass
    std::function<void()> Writing;   // before the write pass, once it is sure to come
    size_t Capacity = kPaneCapacity; // the most text the pane takes
    // On the worker, once the pane's fate is known and before the reply's
    // bytes go: the reply as received, and whether the pane's text is (or
    // stays) exactly those bytes. Also for a reply equal to the pane's text.
    std::function<void(const ByteString& reply, bool shownAsIs)> Keep;
    // On the window's thread, right before the pane takes the new text (or
    // when it keeps its own, equal one): how much of the reply it shows, and
    // the text the pane is to hold.
    std::function<void(const TReplyCut& cut, const TMemoDocument& text)> Showing;
};
bool ShowReply(TMemo& pane, ByteString reply, const TShowSteps& steps = {});

// What a read-only reply pane says to a refused edit while a reply is written
// (its Turkish; translated in the context TShowReply).
extern const char* const kWritingReplyNote;
