#include "editor/text/XmlTags.h"

#include <algorithm>
#include <vector>

#include "editor/text/XmlLexerImpl.h"

namespace {

constexpr size_t kNone = static_cast<size_t>(-1);
constexpr size_t kChunk = 64 * 1024;  // bytes lexed between looks at the budget

// The tags of a stretch, in order; the last may still be open.
struct TTagSink {
    std::vector<TXmlTag> Tags;
    bool Open = false;
    size_t Limit = kNone;  // tags opened from here on are not wanted
    void TagOpen(size_t pos, bool endTag) {
        if (pos >= Limit) return;
        TXmlTag t;
        t.Start = pos;
        t.End = pos;
        t.NameStart = t.NameEnd = kNone;
        t.EndTag = endTag;
        Tags.push_back(t);
        Open = true;
    }
    void Span(TXmlKind kind, size_t pos, size_t length) {
        if (!Open || kind != TXmlKind::ElementName) return;
        TXmlTag& t = Tags.back();
        if (t.NameStart == kNone) t.NameStart = pos;
        t.NameEnd = pos + length;
    }
    void TagEnd(size_t end, TXmlTagEnd how) {
        if (!Open) return;  // a tag begun before the stretch
        Tags.back().End = end;
        Tags.back().How = how;
        Open = false;
    }
};

// What a search has left of its budget.
struct TSpend {
    TXmlBudget Budget;
    size_t Spent = 0;
    bool Take(size_t n) noexcept {
        Spent += n;
        return Spent <= Budget.Bytes && !Budget.Cancelled();
    }
    TXmlBudget Rest() const noexcept {
        return {Spent >= Budget.Bytes ? 0 : Budget.Bytes - Spent, Budget.Cancel};
    }
};

// A tag without a name has its name's extent at its start.
void Settle(TXmlTag& t) {
    if (t.NameStart == kNone) t.NameStart = t.NameEnd = t.Start + (t.EndTag ? 2 : 1);
}

// Lexes on from pos in state until the sink's open tag has ended (or the
// text does): false when the budget ran out.
bool Finish(const TXmlText& text, size_t& pos, TXmlLexState& state, TTagSink& sink, TSpend& spend) {
    const size_t len = text.Length();
    while (sink.Open && pos < len) {
        const size_t to = std::min(len, pos + kChunk);
        if (!spend.Take(to - pos)) return false;
        // Small steps, so a short tag is not followed far.
        size_t step = 256;
        while (sink.Open && pos < to) {
            const size_t next = std::min(to, pos + step);
            state = XmlLex(text, pos, next, state, sink);
            pos = next;
            step = std::min(kChunk, step * 4);
        }
    }
    if (sink.Open) {
        sink.Tags.back().End = len;
        sink.Tags.back().Unterminated = true;
        sink.Open = false;
    }
    return true;
}

// The exact checkpoint at or before pos that stands outside every tag.
bool QuietCheckpoint(const TXmlText& text, TXmlCheckpoints& cp, size_t pos, TSpend& spend, size_t* at,
                     TXmlLexState* state) {
    if (!cp.CheckpointAt(text, pos, spend.Rest(), at, state)) return false;
    while (state->InTag() && *at > 0) {
        if (!spend.Take(cp.Stride())) return false;
        if (!cp.CheckpointAt(text, *at - 1, spend.Rest(), at, state)) return false;
    }
    return true;
}

// Walks the tags before end backwards, block by block (each lexed forward
// from its checkpoint), calling f(tag) until it returns false. Returns
// false when the budget ran out.
template <class F>
bool EachTagBackwards(const TXmlText& text, TXmlCheckpoints& cp, size_t end, TSpend& spend, F&& f) {
    size_t blockEnd = end;
    while (blockEnd > 0) {
        size_t at = 0;
        TXmlLexState state;
        if (!cp.CheckpointAt(text, blockEnd - 1, spend.Rest(), &at, &state)) return false;
        if (!spend.Take(blockEnd - at)) return false;
        TTagSink sink;
        state = XmlLex(text, at, blockEnd, state, sink);
        // A tag begun in this block is taken whole, however far it runs.
        size_t pos = blockEnd;
        sink.Limit = blockEnd;
        if (sink.Open && blockEnd < end && !Finish(text, pos, state, sink, spend)) return false;
        // At end itself, a tag is open only in the first block: one cut by a
        // '<' at end ends there; one that goes on holds end and is left out.
        if (sink.Open) state = XmlLex(text, end, std::min(text.Length(), end + 1), state, sink);
        if (sink.Open) sink.Tags.pop_back();
        for (auto t = sink.Tags.rbegin(); t != sink.Tags.rend(); ++t) {
            if (t->Start >= blockEnd) continue;
            Settle(*t);
            if (!f(*t)) return true;
        }
        blockEnd = at;
    }
    return true;
}

}  // namespace

size_t TXmlMatch::ElementStart() const noexcept {
    return Result == TXmlMatchResult::Found ? std::min(Tag.Start, Partner.Start) : Tag.Start;
}

size_t TXmlMatch::ElementEnd() const noexcept {
    return Result == TXmlMatchResult::Found ? std::max(Tag.End, Partner.End) : Tag.End;
}

bool XmlSameName(const TXmlText& text, size_t aStart, size_t aEnd, size_t bStart, size_t bEnd) noexcept {
    if (aEnd - aStart != bEnd - bStart) return false;
    for (size_t k = 0; k < aEnd - aStart; ++k)
        if (text.At(aStart + k) != text.At(bStart + k)) return false;
    return true;
}

TXmlMatch XmlMatchTag(const TXmlText& text, TXmlCheckpoints& cp, size_t caret, TXmlBudget budget) {
    TXmlMatch m;
    TSpend spend{budget};
    const size_t len = text.Length();
    caret = std::min(caret, len);
    auto stopped = [&] {
        m.Result = TXmlMatchResult::Stopped;
        return m;
    };

    // The tag at the caret: lexed from a checkpoint outside tags up to the
    // byte after the caret (a '<' there starts the tag the caret is in).
    size_t at = 0;
    TXmlLexState state;
    // From before the byte ahead of the caret: a tag whose '>' that is.
    if (!QuietCheckpoint(text, cp, caret > 0 ? caret - 1 : 0, spend, &at, &state)) return stopped();
    const size_t upTo = std::min(len, caret + 1);
    if (!spend.Take(upTo - at)) return stopped();
    TTagSink sink;
    state = XmlLex(text, at, upTo, state, sink);
    if (sink.Tags.empty()) return m;
    TXmlTag& last = sink.Tags.back();
    if (last.Start != caret && !sink.Open && last.End < caret) return m;
    size_t pos = upTo;
    sink.Limit = upTo;
    if (!Finish(text, pos, state, sink, spend)) return stopped();
    m.Tag = sink.Tags.back();
    Settle(m.Tag);
    m.Result = TXmlMatchResult::NoPartner;
    if (m.Tag.How == TXmlTagEnd::SelfClosing) {
        m.Result = TXmlMatchResult::SelfClosing;
        return m;
    }
    if (m.Tag.Unterminated || m.Tag.NameStart == m.Tag.NameEnd) return m;

    const TXmlTag tag = m.Tag;
    std::vector<TXmlTag> open;  // the elements open between the tag and where the search stands
    auto meet = [&](const TXmlTag& t, bool forward) {
        if (t.How == TXmlTagEnd::SelfClosing || t.NameStart == t.NameEnd) return true;
        // Forward, start tags open; backward, end tags do.
        if (t.EndTag != forward) {
            open.push_back(t);
            return true;
        }
        if (!open.empty()) {
            if (!XmlSameName(text, t.NameStart, t.NameEnd, open.back().NameStart, open.back().NameEnd))
                return false;  // they do not nest: no partner
            open.pop_back();
            return true;
        }
        if (XmlSameName(text, t.NameStart, t.NameEnd, tag.NameStart, tag.NameEnd)) {
            m.Partner = t;
            m.Result = TXmlMatchResult::Found;
        }
        return false;
    };

    if (!tag.EndTag) {
        // Forward from after the tag, where the lexer stands in text.
        TTagSink fwd;
        TXmlLexState s;
        size_t p = tag.End;
        size_t done = 0;  // tags of fwd.Tags already met
        bool going = true;
        while (going && p < len) {
            const size_t to = std::min(len, p + kChunk);
            if (!spend.Take(to - p)) return stopped();
            s = XmlLex(text, p, to, s, fwd);
            p = to;
            const size_t complete = fwd.Open ? fwd.Tags.size() - 1 : fwd.Tags.size();
            for (; done < complete && going; ++done) {
                Settle(fwd.Tags[done]);
                going = meet(fwd.Tags[done], true);
            }
            // Keep the list short on a long search.
            if (done > 4096) {
                fwd.Tags.erase(fwd.Tags.begin(), fwd.Tags.begin() + static_cast<std::ptrdiff_t>(done));
                done = 0;
            }
        }
        // A tag the text ends inside is no partner (nor has one).
        return m;
    }

    const bool finished = EachTagBackwards(text, cp, tag.Start, spend, [&](const TXmlTag& t) { return meet(t, false); });
    if (!finished) return stopped();
    return m;
}

bool XmlOpenElementAt(const TXmlText& text, TXmlCheckpoints& cp, size_t pos, TXmlBudget budget, size_t* nameStart,
                      size_t* nameEnd) {
    TSpend spend{budget};
    pos = std::min(pos, text.Length());
    size_t depth = 0;
    bool found = false;
    const bool finished = EachTagBackwards(text, cp, pos, spend, [&](const TXmlTag& t) {
        if (t.How == TXmlTagEnd::SelfClosing || t.Unterminated || t.End > pos) return true;
        if (t.EndTag) {
            ++depth;
            return true;
        }
        if (depth > 0) {
            --depth;
            return true;
        }
        if (t.NameStart == t.NameEnd) return false;
        *nameStart = t.NameStart;
        *nameEnd = t.NameEnd;
        found = true;
        return false;
    });
    return finished && found;
}
