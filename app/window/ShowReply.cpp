/*
 * Turns every line break into CR LF, moves bytes in and out of a memo pane, and places a reply
 * into the pane. ShowReply first runs a counting pass that compares the reply with the pane's
 * current text. It then either keeps the pane as it is, when the text is equal, or builds a new
 * document beside the old one and has the pane adopt it. Both passes go through steps.Run when it
 * is set. The pane stays read-only, with a note, for the whole call, and a guard puts its state
 * back on every exit, including a throw.
 */
#include "app/window/ShowReply.h"

#include "editor/view/Memo.h"

#include <QCoreApplication>

#include <cstring>

#include "editor/view/Charset.h"

// The output's growth is counted first: one byte for each lone CR and one for each lone LF. A text
// with neither comes back as it was, with no copy. Example: "a\rb\nc\r\n" is 7 bytes, with one
// lone CR and one lone LF, so lone is 2 and the result is 9 bytes.
ByteString UniformLineBreaks(ByteString text) {
    const char* const src = text.data();
    const size_t n = text.size();
    size_t lone = 0;
    // A CR counts as lone when it is the last byte or the next byte is not LF. The search length
    // shrinks as p advances, so memchr never reads past n.
    for (const char* p = src; (p = static_cast<const char*>(std::memchr(p, '\r', n - (p - src)))) != nullptr; ++p)
        if (p + 1 == src + n || p[1] != '\n') ++lone;
    size_t crlf = 0, lf = 0;
    // Every LF is counted here. Those preceded by a CR are then subtracted, which leaves only the
    // lone LFs.
    for (const char* p = src; (p = static_cast<const char*>(std::memchr(p, '\n', n - (p - src)))) != nullptr; ++p) {
        ++lf;
        if (p > src && p[-1] == '\r') ++crlf;
    }
    lone += lf - crlf;
    if (lone == 0) return text;

    ByteString out;
    // The size is exact: each lone break grows by one byte and each CR LF stays two bytes, so dst
    // ends exactly at out's end.
    out.resize(n + lone);
    char* dst = out.data();
    const char* p = src;
    const char* const end = src + n;
    while (p < end) {
        const char c = *p++;
        if (c == '\r') {
            // A CR followed by an LF consumes both bytes and writes a single pair.
            if (p < end && *p == '\n') ++p;
            *dst++ = '\r';
            *dst++ = '\n';
        } else if (c == '\n') {
            *dst++ = '\r';
            *dst++ = '\n';
        } else {
            *dst++ = c;
        }
    }
    return out;
}

ByteString PaneBytes(const TMemo& pane) { return pane.Bytes(); }

void SetPaneBytes(TMemo& pane, ByteString bytes) { pane.SetBytes(std::move(bytes)); }

const char* const kWritingReplyNote = QT_TRANSLATE_NOOP("TShowReply", "Yanıt yazılıyor: bölme bu sırada salt okunur");

bool ShowReply(TMemo& pane, ByteString reply, const TShowSteps& steps) {
    // A pass goes through steps.Run when one is given; otherwise it runs inline on the caller's
    // thread.
    auto work = [&steps](const std::function<void()>& f) { steps.Run ? steps.Run(f) : f(); };
    // Nothing may change the pane's bytes while the passes read them, and
    // nothing typed meanwhile may be lost under the new text.
    struct TReadOnly {
        TMemo& pane;
        // The guard records the read-only state before it is forced on. Its destructor restores
        // that state and clears the note on every return or throw.
        bool was = pane.isReadOnly();
        ~TReadOnly() {
            pane.setReadOnly(was);
            pane.SetReadOnlyNote(QString());
        }
    } readOnly{pane};
    pane.setReadOnly(true);
    pane.SetReadOnlyNote(QCoreApplication::translate("TShowReply", kWritingReplyNote));

    TMemoDocument& doc = pane.Document();
    // The counting pass compares the reply against this contiguous view of the pane's current
    // bytes.
    const char* const current = doc.Contiguous();
    const size_t currentLength = doc.Length();
    TReplyCount count;
    if (steps.Counting) steps.Counting();
    work([&] { count = CountReply(reply.data(), reply.size(), current, currentLength); });
    // asIs means there is no zero byte and no line break had to change, so the pane's text would
    // be exactly the reply's bytes.
    const bool asIs = count.FirstNul == TReplyCount::npos && count.UniformLength == reply.size();
    TReplyCut cut;
    cut.ReplyBytes = reply.size();
    cut.Cut = count.FirstNul != TReplyCount::npos;
    // Without a zero byte, every reply byte is shown. With one, the line-break growth counted
    // before the zero is subtracted from FirstNul.
    cut.ShownBytes = cut.Cut ? count.FirstNul - count.GrowthBeforeNul : reply.size();
    // For an equal text, the pane, its caret and its selection are left untouched. Keep still sees
    // the reply and Showing gets the pane's own document, and false tells the caller that nothing
    // was replaced.
    if (count.EqualsPane) {
        if (steps.Keep) work([&] { steps.Keep(reply, asIs); });
        if (steps.Showing) steps.Showing(cut, doc);
        return false;
    }
    // The size is checked before anything is written, so an oversized reply throws while the old
    // text stays.
    if (count.ShownLength() > steps.Capacity) throw EOutOfResources("Text exceeds memo capacity");

    if (steps.Writing) steps.Writing();
    TMemoDocument shown;
    bool written = false;
    try {
        work([&] {
            if (steps.Keep) steps.Keep(reply, asIs);
            // The new document is built beside the pane's own, from the reply moved into
            // UniformReplyText.
            shown.SetText(UniformReplyText(std::move(reply), count));
            ByteString().swap(reply);  // where it was not taken over
            written = true;
        });
    } catch (const std::bad_alloc&) {
        // An allocation failure while building is reported with the same capacity message, and the
        // pane keeps its old text.
        throw EOutOfResources("Text exceeds memo capacity");
    } catch (const EAbort&) {
        // The text is made: the reply is shown, whatever ended the wait.
        if (!written) throw;
    }
    // Showing runs on the caller's thread with the cut and the finished document, just before the
    // pane adopts it.
    if (steps.Showing) steps.Showing(cut, shown);
    pane.AdoptDocument(std::move(shown));  // the old text goes only now
    return true;
}
