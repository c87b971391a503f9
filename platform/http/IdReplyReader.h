#pragma once
// The reply reader: a parser over the bytes it is handed, apart from any
// socket. It takes a reply's status line, header blocks (interim replies
// included) and body, judges the final reply and keeps the body of a
// successful one. Feeding a reply whole or a byte at a time gives the same
// result.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/http/IdLimits.h"

struct THeaderField {
    std::string Name;   // the text before the line's first ":"
    std::string Value;  // after it, joined with continuation lines, trimmed
    bool HasColon = false;
};
using THeaderBlock = std::vector<THeaderField>;

// First field with this name (letter case ignored); null when none.
const THeaderField* FindHeader(const THeaderBlock& block, const char* name);
std::string HeaderValue(const THeaderBlock& block, const char* name);

enum class TReplyState { Reading, Success, Failed };

enum class TReplyFailure {
    None,
    ConnClosedGracefully,  // "Connection Closed Gracefully."
    UndefinedSituation,    // "Undefined situation"
    MaxLineLength,         // "Max line length exceeded."
    LimitExceeded,         // one of the bounds of IdLimits.h
    Status,                // judged a failure: the message is the status line
};

class TIdReplyReader {
public:
    explicit TIdReplyReader(const TIdLimits& limits = TIdLimits());

    // Called with each header block as soon as it is complete, interim
    // replies included, before the reply is judged.
    std::function<void(const THeaderBlock&)> OnHeaderBlock;

    // When set, the final reply's body goes to it piece by piece as it is
    // taken, instead of being kept: memory stays flat whatever its size, and
    // TakeBody gives nothing. The body limit still counts every byte.
    std::function<void(const char* data, size_t len)> OnBody;

    // Takes bytes of the reply; returns how many it used. Once the reply is
    // complete or has failed it takes no more (the rest is not part of it).
    size_t Feed(const char* data, size_t len);
    // The peer closed the connection.
    void Finish();

    // Where the next body bytes may be received in place, with room for
    // at most `room` of them; null when the reader wants Feed instead.
    char* BodySpace(size_t& room);
    void BodyCommit(size_t n);  // the same as Feed of those n bytes

    TReplyState State() const noexcept { return FState; }
    bool Done() const noexcept { return FState != TReplyState::Reading; }
    TReplyFailure Failure() const noexcept { return FFailure; }
    const std::string& FailureMessage() const noexcept { return FFailureMessage; }

    // True once the final reply's header block is complete and it was
    // judged a failure: its body is still read, under a time limit, and kept
    // for the user to see (within the body limit).
    bool ReadingFailureBody() const noexcept { return FJudged && FStatusFailure && !Done(); }
    bool Judged() const noexcept { return FJudged; }
    bool StatusFailure() const noexcept { return FJudged && FStatusFailure; }

    int StatusCode() const noexcept { return FStatusCode; }
    const std::string& StatusText() const noexcept { return FStatusText; }
    const THeaderBlock& Headers() const noexcept { return FBlock; }  // the final reply's (so far)
    std::string ContentType() const { return HeaderValue(FBlock, "Content-Type"); }
    // "Connection" or "Proxy-Connection" says "keep-alive".
    bool KeepAlive() const;

    size_t BodyLength() const noexcept { return FBodyLen; }
    // Body bytes taken so far, also those handed to OnBody.
    size_t BodyTaken() const noexcept { return FBodyCount; }
    std::string TakeBody();

    // Every status line and header block as it arrived, line ends and the
    // empty lines included, interim replies too.
    const std::string& RawHeads() const noexcept { return FRawHeads; }
    std::string TakeRawHeads() noexcept { return std::move(FRawHeads); }
    // Where in RawHeads the last status line read begins (after the interim replies).
    size_t FinalHeadAt() const noexcept { return FFinalHeadAt; }

    // Parsers of the reply's numbers, as the reader applies them.
    static int ParseStatusCode(const std::string& statusLine);
    static int64_t ParseContentLength(const std::string& value);  // -1 when not a number
    static uint64_t ParseChunkSize(const std::string& line);      // 0 when not a hex number

private:
    enum class TPhase { StatusLine, HeaderLines, Length, ChunkSize, ChunkData, ChunkEnd, LastLine, ToClose, End };

    bool InLinePhase() const noexcept;
    size_t FeedLine(const char* data, size_t len);
    size_t FeedBody(const char* data, size_t len);
    void LineDone();
    void HeaderLine();
    void BlockDone();
    void StartBody();
    void EndReply();
    void Fail(TReplyFailure failure, std::string message);
    bool MakeRoom(size_t want);

    TIdLimits FLimits;
    TPhase FPhase = TPhase::StatusLine;
    TReplyState FState = TReplyState::Reading;
    TReplyFailure FFailure = TReplyFailure::None;
    std::string FFailureMessage;

    std::string FLine;          // the line being read, without its LF
    std::string FRawHeads;      // bounded by MaxHeaderBlockBytes with FHeaderBytes
    size_t FFinalHeadAt = 0;
    size_t FHeaderBytes = 0;    // all header blocks so far
    int FHeaderLines = 0;       // all header blocks so far
    int FBlockLines = 0;        // this block
    int FInterim = 0;

    int FStatusCode = -1;
    std::string FStatusText;
    THeaderBlock FBlock;
    bool FJudged = false;
    bool FStatusFailure = false;

    uint64_t FRemaining = 0;    // of a Content-Length body or of a chunk
    std::string FBody;          // size() is the zeroed extent; FBodyLen the bytes kept
    size_t FBodyLen = 0;
    size_t FBodyCount = 0;      // bytes taken, kept or dropped
};
