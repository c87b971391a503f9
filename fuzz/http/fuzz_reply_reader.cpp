// Arbitrary reply bytes to the reply reader, fed whole and split at a point
// the input chooses (the second run also takes body bytes in place, a third
// hands the body on as it goes instead of keeping it): the runs must agree
// on everything they report, and the heads each built are what a parse of
// their bytes gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/http/IdReplyReader.h"

namespace {

struct ReaderRun {
    TReplyState state;
    TReplyFailure failure;
    std::string message;
    int code;
    std::string statusText;
    std::string contentType;
    bool keepAlive;
    std::string body;
    std::vector<std::string> blocks;
    std::string heads;
    size_t used = 0;

    bool operator==(const ReaderRun& o) const {
        return state == o.state && failure == o.failure && message == o.message && code == o.code &&
               statusText == o.statusText && contentType == o.contentType && keepAlive == o.keepAlive &&
               body == o.body && blocks == o.blocks && heads == o.heads && used == o.used;
    }
};

TIdLimits FuzzLimits() {
    TIdLimits l;
    l.MaxLineLength = 512;
    l.MaxHeaderBlockBytes = 2048;
    l.MaxHeaderLines = 32;
    l.MaxInterimReplies = 4;
    l.MaxReplyBody = 4096;
    return l;
}

std::string Flatten(const THeaderBlock& b) {
    std::string s;
    for (const THeaderField& f : b) s += f.Name + (f.HasColon ? ":" : "|") + f.Value + "\n";
    return s;
}

// The heads' lines; of their bytes, those of the lines taken (a line cut
// off by a bound keeps what of it came before the bound, which depends on
// how the bytes were split).
std::string Describe(const THttpHeads& heads) {
    const size_t taken = heads.Heads().empty() ? 0 : heads.Heads().back().End;
    std::string s = heads.Bytes().substr(0, taken) + "|" + std::to_string(heads.FinalAt()) + "\n";
    for (const THttpHead& h : heads.Heads()) {
        s += std::to_string(h.Begin) + "-" + std::to_string(h.End) + (h.Complete ? "+" : "-") +
             std::to_string(h.StatusCode) + h.StartLine + "\n";
        for (const THeaderField& f : h.Fields)
            s += std::to_string(f.Begin) + "," + std::to_string(f.Colon) + "," + std::to_string(f.End) +
                 (f.HasColon ? ":" : "|") + f.Name + "=" + f.Value + "\n";
    }
    return s;
}

ReaderRun Play(const char* data, size_t size, size_t split, bool inPlace, bool handedOn = false) {
    TIdReplyReader reader(FuzzLimits());
    ReaderRun run;
    reader.OnHeaderBlock = [&](const THeaderBlock& b) { run.blocks.push_back(Flatten(b)); };
    std::string passed;
    if (handedOn) reader.OnBody = [&](const char* d, size_t n) { passed.append(d, n); };
    size_t at = 0;
    const size_t ends[2] = {split, size};
    for (size_t end : ends) {
        while (at < end && !reader.Done()) {
            size_t room = 0;
            char* space = inPlace ? reader.BodySpace(room) : nullptr;
            if (space && room > 0) {
                size_t n = room < end - at ? room : end - at;
                std::memcpy(space, data + at, n);
                reader.BodyCommit(n);
                run.used += n;
                at += n;
            } else {
                run.used += reader.Feed(data + at, end - at);
                at = end;
            }
        }
    }
    reader.Finish();
    if (!reader.Done()) abort();
    run.state = reader.State();
    run.failure = reader.Failure();
    run.message = reader.FailureMessage();
    run.code = reader.StatusCode();
    run.statusText = reader.StatusText();
    run.contentType = reader.ContentType();
    run.keepAlive = reader.KeepAlive();
    run.body = reader.TakeBody();
    run.heads = Describe(reader.Heads());
    const THttpHeads parsed = ParseHttpHeads(reader.Heads().Bytes());
    if (run.heads != Describe(parsed)) abort();
    // The final head's status is the one the reader judged by.
    const THttpHead* final = parsed.Final();
    if (run.code != (final ? final->StatusCode : -1) || run.statusText != (final ? final->StartLine : "")) abort();
    if (final && final->StatusCode != ParseStatusCode(final->StartLine)) abort();
    if (handedOn) {
        if (!run.body.empty()) abort();
        run.body = passed;
    }
    return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t choice = static_cast<size_t>(data[0]) | static_cast<size_t>(data[1]) << 8;
    const char* reply = reinterpret_cast<const char*>(data + 2);
    const size_t len = size - 2;
    const size_t split = choice % (len + 1);
    ReaderRun whole = Play(reply, len, len, false);
    ReaderRun parted = Play(reply, len, split, (choice & 0x8000) != 0);
    if (!(whole == parted)) abort();
    ReaderRun handedOn = Play(reply, len, split, false, true);
    if (!(whole == handedOn)) abort();
    if (whole.state == TReplyState::Success && whole.body.size() > FuzzLimits().MaxReplyBody) abort();
    return 0;
}
