#include "platform/http/IdReplyReader.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/streams/Classes.h"
#include "platform/text/AsciiCase.h"
#include "platform/text/Decimal.h"
#include "platform/streams/SysUtils.h"

namespace {

// The body goes into a std::string, the type the exchange returns, so that
// handing it over costs no copy. Room is made in steps: reserve (no touch),
// then resize by at most kBodyStep, whose zero-fill is the pages' first
// touch and leaves the step cached for the recv() that overwrites it; a
// step past the kept bytes is never zeroed twice. A body of unknown length
// that passes kJumpAt reserves up to the limit in one go (address space
// only), so it never grows by realloc copies of hundreds of megabytes.
// Large reservations ask for transparent huge pages, which is what makes
// the first touch cheap.
constexpr size_t kBodyStep = 512 * 1024;
constexpr size_t kJumpAt = 1024 * 1024;

void AdviseBodyPages(std::string& s) { AdviseHugePages(&s[0], s.capacity()); }

}  // namespace

TIdReplyReader::TIdReplyReader(const TIdLimits& limits) : FLimits(limits) {}

int64_t TIdReplyReader::ParseContentLength(const std::string& value) {
    int64_t v;
    return ParseDecimal(value, v) ? v : -1;
}

uint64_t TIdReplyReader::ParseChunkSize(const std::string& line) {
    std::string text = line.substr(0, line.find(' '));
    if (text.empty()) return 0;
    uint64_t v = 0;
    size_t digits = 0;
    for (char c : text) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return 0;
        if (v != 0 || d != 0) ++digits;
        if (digits > 16) return 0;
        v = v * 16 + static_cast<uint64_t>(d);
    }
    return v;
}

int TIdReplyReader::StatusCode() const noexcept {
    const THttpHead* head = FHeads.Final();
    return head ? head->StatusCode : -1;
}

const std::string& TIdReplyReader::StatusText() const noexcept {
    static const std::string kNone;
    const THttpHead* head = FHeads.Final();
    return head ? head->StartLine : kNone;
}

const THeaderBlock& TIdReplyReader::Headers() const noexcept {
    static const THeaderBlock kNone;
    const THttpHead* head = FHeads.Final();
    return head ? head->Fields : kNone;
}

bool TIdReplyReader::KeepAlive() const {
    return TextIsSame(HeaderValue(Headers(), "Connection"), "keep-alive") ||
           TextIsSame(HeaderValue(Headers(), "Proxy-Connection"), "keep-alive");
}

bool TIdReplyReader::InLinePhase() const noexcept {
    switch (FPhase) {
    case TPhase::StatusLine:
    case TPhase::HeaderLines:
    case TPhase::ChunkSize:
    case TPhase::ChunkEnd:
    case TPhase::LastLine:
        return true;
    default:
        return false;
    }
}

size_t TIdReplyReader::Feed(const char* data, size_t len) {
    size_t used = 0;
    while (used < len && FState == TReplyState::Reading) {
        if (InLinePhase())
            used += FeedLine(data + used, len - used);
        else
            used += FeedBody(data + used, len - used);
    }
    return used;
}

size_t TIdReplyReader::FeedLine(const char* data, size_t len) {
    const char* lf = static_cast<const char*>(std::memchr(data, '\n', len));
    const size_t content = lf ? static_cast<size_t>(lf - data) : len;
    const size_t take = lf ? content + 1 : content;
    const bool header = FPhase == TPhase::StatusLine || FPhase == TPhase::HeaderLines;
    // Whichever bound the bytes pass first decides; a single long line meets
    // the line bound first.
    const size_t none = std::numeric_limits<size_t>::max();
    const size_t lineRoom = FLimits.MaxLineLength - FLine.size();
    size_t atLine = content > lineRoom ? lineRoom : none;
    size_t atBlock = none;
    if (header) {
        size_t blockRoom = FLimits.MaxHeaderBlockBytes - FHeaderBytes;
        if (take > blockRoom) atBlock = blockRoom;
    }
    if (atLine != none && atLine <= atBlock) {
        Fail(TReplyFailure::MaxLineLength, "Max line length exceeded.");
        return atLine;
    }
    if (atBlock != none) {
        Fail(TReplyFailure::LimitExceeded,
             "Reply header block exceeds " + std::to_string(FLimits.MaxHeaderBlockBytes) + " bytes");
        return atBlock;
    }
    FLine.append(data, content);
    if (header) {
        FHeaderBytes += take;
        FHeads.Append(data, take);
    }
    if (lf) LineDone();
    return take;
}

void TIdReplyReader::LineDone() {
    if (!FLine.empty() && FLine.back() == '\r') FLine.pop_back();
    std::string line;
    line.swap(FLine);
    // A head's line stands in FHeads' bytes from FLineAt, its line end after it.
    const size_t begin = FLineAt, end = FLineAt + line.size();
    FLineAt = FHeads.Bytes().size();
    switch (FPhase) {
    case TPhase::StatusLine:
        FHeads.Line(begin, end);
        FBlockLines = 0;
        FPhase = TPhase::HeaderLines;
        break;
    case TPhase::HeaderLines:
        if (line.empty()) {
            FHeads.Line(begin, end);
            BlockDone();
        } else {
            HeaderLine(begin, end);
        }
        break;
    case TPhase::ChunkSize: {
        uint64_t size = ParseChunkSize(line);
        if (size > 0) {
            FRemaining = size;
            FPhase = TPhase::ChunkData;
        } else {
            FPhase = TPhase::LastLine;
        }
        break;
    }
    case TPhase::ChunkEnd:
        FPhase = TPhase::ChunkSize;
        break;
    case TPhase::LastLine:
        EndReply();
        break;
    default:
        break;
    }
}

void TIdReplyReader::HeaderLine(size_t begin, size_t end) {
    // Taken before the bound is checked, so the heads hold every line that
    // arrived, as a parse of their bytes does.
    FHeads.Line(begin, end);
    if (++FHeaderLines > FLimits.MaxHeaderLines) {
        Fail(TReplyFailure::LimitExceeded,
             "Reply header block exceeds " + std::to_string(FLimits.MaxHeaderLines) + " lines");
        return;
    }
    ++FBlockLines;
}

void TIdReplyReader::BlockDone() {
    const THttpHead& head = Current();
    if (OnHeaderBlock) OnHeaderBlock(head.Fields);
    if (THttpHeads::Interim(head)) {
        if (++FInterim > FLimits.MaxInterimReplies) {
            Fail(TReplyFailure::LimitExceeded,
                 "More than " + std::to_string(FLimits.MaxInterimReplies) + " interim replies");
            return;
        }
        FPhase = TPhase::StatusLine;
        return;
    }
    const int code = head.StatusCode;
    const bool redirect = (code >= 300 && code <= 399 && code != 304) || !HeaderValue(head.Fields, "Location").empty();
    FStatusFailure = redirect || code < 200 || code > 299;
    FJudged = true;
    StartBody();
}

void TIdReplyReader::StartBody() {
    const THttpHead& head = Current();
    if (head.StatusCode == 204) {
        EndReply();
        return;
    }
    const int64_t length = ParseContentLength(HeaderValue(head.Fields, "Content-Length"));
    if (length > 0) {
        FRemaining = static_cast<uint64_t>(length);
        FPhase = TPhase::Length;
        if (!FStatusFailure && !OnBody) {
            // A sixteenth more, address space only: the window makes a plain
            // reply's line breaks CR LF in place when they fit in it.
            const size_t body = static_cast<size_t>(std::min<uint64_t>(FRemaining, FLimits.MaxReplyBody));
            FBody.reserve(body + body / 16);
            AdviseBodyPages(FBody);
        }
        return;
    }
    if (HeaderValue(head.Fields, "Transfer-Encoding").find("chunked") != std::string::npos) {
        FPhase = TPhase::ChunkSize;
        return;
    }
    if (length == 0) {
        EndReply();
        return;
    }
    FPhase = TPhase::ToClose;
}

bool TIdReplyReader::MakeRoom(size_t want) {
    // FBodyLen + want never passes MaxReplyBody
    const size_t need = FBodyLen + want;
    if (FBody.size() >= need) return true;
    if (FBody.capacity() < need) {
        size_t cap = FBody.capacity();
        size_t target = cap >= kJumpAt ? FLimits.MaxReplyBody : std::max(need, std::min(2 * cap, FLimits.MaxReplyBody));
        target = std::max(target, need);
        try {
            FBody.reserve(target);
        } catch (const std::bad_alloc&) {
            FBody.reserve(need);  // no address space for the jump: grow as needed
        }
        AdviseBodyPages(FBody);
    }
    // Zero no further than the current step, the length still expected and
    // the reservation.
    size_t step = kBodyStep;
    if (FPhase != TPhase::ToClose) step = static_cast<size_t>(std::min<uint64_t>(step, FRemaining));
    size_t extent = std::max(need, FBodyLen + step);
    extent = std::min(extent, std::max(need, FLimits.MaxReplyBody));
    extent = std::min(extent, FBody.capacity());
    FBody.resize(extent);
    return true;
}

size_t TIdReplyReader::FeedBody(const char* data, size_t len) {
    size_t take = len;
    if (FPhase != TPhase::ToClose) take = static_cast<size_t>(std::min<uint64_t>(take, FRemaining));
    const size_t allowed = FLimits.MaxReplyBody - FBodyCount;
    const bool over = take > allowed;
    if (over) take = allowed;
    if (take > 0 && OnBody) {
        OnBody(data, take);
    } else if (take > 0) {
        MakeRoom(take);
        std::memcpy(&FBody[FBodyLen], data, take);
        FBodyLen += take;
    }
    FBodyCount += take;
    if (over) {
        Fail(TReplyFailure::LimitExceeded, "Reply body exceeds " + std::to_string(FLimits.MaxReplyBody) + " bytes");
        return take;
    }
    if (FPhase != TPhase::ToClose) {
        FRemaining -= take;
        if (FRemaining == 0) {
            if (FPhase == TPhase::Length)
                EndReply();
            else
                FPhase = TPhase::ChunkEnd;
        }
    }
    return take;
}

char* TIdReplyReader::BodySpace(size_t& room) {
    room = 0;
    if (Done() || !FJudged || FStatusFailure || OnBody) return nullptr;
    if (FPhase != TPhase::Length && FPhase != TPhase::ChunkData && FPhase != TPhase::ToClose) return nullptr;
    const size_t allowed = FLimits.MaxReplyBody - FBodyCount;
    if (allowed == 0) return nullptr;  // the next byte is one too many: Feed reports it
    size_t want = FPhase == TPhase::ToClose ? allowed
                                             : static_cast<size_t>(std::min<uint64_t>(FRemaining, allowed));
    if (FBody.size() == FBodyLen) MakeRoom(std::min(want, kBodyStep));
    room = std::min(want, FBody.size() - FBodyLen);
    return &FBody[FBodyLen];
}

void TIdReplyReader::BodyCommit(size_t n) {
    if (n == 0) return;
    FBodyLen += n;
    FBodyCount += n;
    if (FPhase != TPhase::ToClose) {
        FRemaining -= n;
        if (FRemaining == 0) {
            if (FPhase == TPhase::Length)
                EndReply();
            else
                FPhase = TPhase::ChunkEnd;
        }
    }
}

void TIdReplyReader::Finish() {
    if (Done()) return;
    switch (FPhase) {
    case TPhase::StatusLine:
        Fail(TReplyFailure::ConnClosedGracefully, "Connection Closed Gracefully.");
        break;
    case TPhase::HeaderLines:
        if (FBlockLines == 0)
            Fail(TReplyFailure::ConnClosedGracefully, "Connection Closed Gracefully.");
        else if (Current().StatusCode >= 200 && Current().StatusCode <= 299)
            Fail(TReplyFailure::UndefinedSituation, "Undefined situation");
        else
            Fail(TReplyFailure::Status, Current().StartLine);
        break;
    case TPhase::Length:
    case TPhase::ToClose:
        EndReply();
        break;
    default:  // inside a chunked body
        Fail(TReplyFailure::ConnClosedGracefully, "Connection Closed Gracefully.");
        break;
    }
}

void TIdReplyReader::EndReply() {
    FPhase = TPhase::End;
    if (FBody.size() > FBodyLen) FBody.resize(FBodyLen);
    if (FStatusFailure)
        Fail(TReplyFailure::Status, Current().StartLine);
    else
        FState = TReplyState::Success;
}

void TIdReplyReader::Fail(TReplyFailure failure, std::string message) {
    FPhase = TPhase::End;
    FState = TReplyState::Failed;
    FFailure = failure;
    FFailureMessage = std::move(message);
}

std::string TIdReplyReader::TakeBody() {
    FBody.resize(FBodyLen);
    FBodyLen = 0;
    return std::move(FBody);
}
