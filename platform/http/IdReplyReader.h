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

#include "platform/http/IdHeads.h"
#include "platform/http/IdLimits.h"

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

    // Called with each head's fields as soon as its header block is
    // complete, interim replies included, before the reply is judged.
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

    // Of the final reply, once its status line has come (-1 and empty
    // before, and after an interim reply until the next status line).
    int StatusCode() const noexcept;
    const std::string& StatusText() const noexcept;
    const THeaderBlock& Headers() const noexcept;  // the final reply's (so far)
    std::string ContentType() const { return HeaderValue(Headers(), "Content-Type"); }
    // "Connection" or "Proxy-Connection" says "keep-alive".
    bool KeepAlive() const;

    size_t BodyLength() const noexcept { return FBodyLen; }
    // Body bytes taken so far, also those handed to OnBody.
    size_t BodyTaken() const noexcept { return FBodyCount; }
    std::string TakeBody();

    // Every status line and header block as it arrived, line ends and the
    // empty lines included, interim replies too, with their fields: the
    // one parse of them, equal to ParseHttpHeads of their bytes.
    const THttpHeads& Heads() const noexcept { return FHeads; }
    THttpHeads TakeHeads() noexcept { return std::move(FHeads); }

    // Parsers of the reply's numbers, as the reader applies them (the
    // status code's is ParseStatusCode).
    static int64_t ParseContentLength(const std::string& value);  // -1 when not a number
    static uint64_t ParseChunkSize(const std::string& line);      // 0 when not a hex number

private:
    enum class TPhase { StatusLine, HeaderLines, Length, ChunkSize, ChunkData, ChunkEnd, LastLine, ToClose, End };

    bool InLinePhase() const noexcept;
    size_t FeedLine(const char* data, size_t len);
    size_t FeedBody(const char* data, size_t len);
    void LineDone();
    void HeaderLine(size_t begin, size_t end);
    const THttpHead& Current() const noexcept { return FHeads.Heads().back(); }  // once a status line has come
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
    THttpHeads FHeads;          // bounded by MaxHeaderBlockBytes with FHeaderBytes
    size_t FLineAt = 0;         // where in FHeads' bytes the line being read begins
    size_t FHeaderBytes = 0;    // all header blocks so far
    int FHeaderLines = 0;       // all header blocks so far
    int FBlockLines = 0;        // this block
    int FInterim = 0;

    bool FJudged = false;
    bool FStatusFailure = false;

    uint64_t FRemaining = 0;    // of a Content-Length body or of a chunk
    std::string FBody;          // size() is the zeroed extent; FBodyLen the bytes kept
    size_t FBodyLen = 0;
    size_t FBodyCount = 0;      // bytes taken, kept or dropped
};
