/*
 * Posts a multipart body. PostReply closes any connection still held, builds the head with the
 * stored cookies and picks the TCP or TLS handler by scheme. It then sends the head and the body
 * segments and feeds received bytes to a TIdReplyReader until the reply is done. The reader's
 * header-block callback fills the cookie store, which is created on the first reply. With a
 * consumer, a TIdReplyBody wraps the receive step, and its Read, Seek and PassRest pull further
 * bytes through it. Exchange and Response record the outcome even when the post throws.
 */
#include "platform/http/IdHTTP.h"

#include <sys/uio.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>

#include "platform/antifreeze/IdAntiFreeze.h"
#include "platform/http/IdCookieManager.h"
#include "platform/http/IdException.h"
#include "platform/http/IdReplyReader.h"
#include "platform/http/IdSocket.h"
#include "platform/http/IdURI.h"

// FActive starts at the plain connection, so Connected and Disconnect work before any post.
TIdHTTP::TIdHTTP() : FConnection(new TIdTCPConnection) { FActive = FConnection.get(); }

TIdHTTP::~TIdHTTP() = default;

void TIdHTTP::Disconnect() {
    FConnection->Close();
    // FSecure exists only after the first https post, hence the null check.
    if (FSecure) FSecure->Close();
}

bool TIdHTTP::Connected() const { return FActive->IsOpen(); }

void TIdHTTP::ClearCookies() noexcept {
    if (FCookies) FCookies->Clear();
}

ByteString TIdHTTP::BuildPostHead(const TIdURI& uri, const ByteString& contentType, int64_t contentLength,
                                  const ByteString& cookie) {
    ByteString head;
    // The reservation is only an estimate; 256 bytes cover the fixed header lines.
    head.reserve(256 + contentType.size() + cookie.size() + uri.Target.size());
    head += "POST " + uri.Target + " HTTP/1.0\r\n";
    head += "Connection: keep-alive\r\n";
    head += "Content-Type: " + contentType + "\r\n";
    head += "Content-Length: " + std::to_string(contentLength) + "\r\n";
    head += "Host: " + uri.HostHeader() + "\r\n";
    head += "Accept: text/html, */*\r\n";
    head += "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";
    // An empty cookie string leaves the Cookie header out entirely.
    if (!cookie.empty()) head += "Cookie: " + cookie + "\r\n";
    head += "\r\n";
    return head;
}

namespace {

// Maps the reader's failure kind to an exception; a status failure carries the status code, with
// the status text as its message.
[[noreturn]] void RaiseReplyFailure(const TIdReplyReader& reader) {
    switch (reader.Failure()) {
    case TReplyFailure::ConnClosedGracefully:
        throw EIdConnClosedGracefully();
    case TReplyFailure::MaxLineLength:
        throw EIdReadLnMaxLineLengthExceeded();
    case TReplyFailure::LimitExceeded:
        throw EIdReplyLimitExceeded(reader.FailureMessage());
    case TReplyFailure::Status:
        throw EIdHTTPProtocolException(reader.StatusCode(), reader.StatusText());
    case TReplyFailure::UndefinedSituation:
    default:
        throw EIdException(reader.FailureMessage());
    }
}

using TClock = std::chrono::steady_clock;

// Fractional milliseconds on the steady clock, so changes to the wall clock do not skew the
// phases.
double MsBetween(TClock::time_point from, TClock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

}  // namespace

ByteString TIdHTTP::Post(const ByteString& url, TIdMultiPartFormDataStream& body) {
    return PostReply(url, body, nullptr);
}

void TIdHTTP::Post(const ByteString& url, TIdMultiPartFormDataStream& body, const TBodyConsumer& consume) {
    PostReply(url, body, &consume);
}

ByteString TIdHTTP::PostReply(const ByteString& url, TIdMultiPartFormDataStream& body,
                              const TBodyConsumer* consume) {
    // Both halves are wanted, odd as they look together: a connection that a
    // keep-alive reply left open stays open and idle (see settleConnection),
    // and every post still begins on a new one, so it is closed here first.
    Disconnect();
    // Both are reset before anything can throw, so after a failed post they hold only this post's
    // data.
    Response = TResponse();
    Exchange = TIdExchangeRecord();
    Exchange.Url = url;
    const TClock::time_point started = TClock::now();
    const TIdURI uri = TIdURI::Parse(url);
    const std::string dir = uri.DirectoryPath();
    // Without a user hook, every wait goes through the member FPollWait.
    TIdAntiFreeze& hook = AntiFreeze ? *AntiFreeze : FPollWait;

    ByteString cookie;
    if (FCookies) {
        // Expired cookies are dropped first, so CookieHeader never offers one; uri.Secure lets
        // cookies marked secure go only over https.
        FCookies->RemoveExpired(std::time(nullptr));
        cookie = FCookies->CookieHeader(uri.Host, dir, uri.Secure);
    }
    const ByteString head = BuildPostHead(uri, body.RequestContentType(), body.Size(), cookie);

    // Exchange.Request is a copy of the head and every body segment; the send below uses the
    // segments themselves, not this copy.
    Exchange.Request.reserve(head.size() + static_cast<size_t>(body.Size()));
    Exchange.Request = head;
    for (const auto& s : body.Segments()) Exchange.Request.append(s.first, s.second);

    if (uri.Secure) {
        if (!FSecure) FSecure.reset(new TIdSSLIOHandlerSocketOpenSSL);
        // The options are copied on each post, so a change to SSLOptions takes effect from the
        // next post.
        FSecure->Options = SSLOptions;
        FActive = FSecure.get();
    } else {
        FActive = FConnection.get();
    }
    TIdIOHandler& conn = *FActive;
    conn.Connect(uri.Host, uri.PortNumber, ConnectTimeout, hook);
    TClock::time_point connected = TClock::now();
    // ConnectMs spans parsing the URL, the cookie work and the connect itself.
    Exchange.ConnectMs = MsBetween(started, connected);

    std::vector<iovec> pieces;
    // One iovec per piece lets Send take the head and the body segments without joining them into
    // one buffer; const_cast only meets iovec's non-const pointer.
    pieces.push_back({const_cast<char*>(head.data()), head.size()});
    for (const auto& s : body.Segments()) pieces.push_back({const_cast<char*>(s.first), s.second});
    conn.Send(pieces.data(), pieces.size(), hook);
    Exchange.RequestSent = true;

    TIdReplyReader reader(Limits);
    // Each header block the reader reports adds its cookies. The store is created here, which is
    // why CookieManager stays null until a reply arrives.
    reader.OnHeaderBlock = [&](const THeaderBlock& block) {
        if (!FCookies) FCookies.reset(new TIdCookieManager(Limits.MaxCookies, Limits.MaxCookieBytes));
        FCookies->AddFromHeaders(block, uri.Host, dir, std::time(nullptr));
    };
    // FScratch only ever grows, so it is reused across posts.
    if (FScratch.size() < kReceiveBlock) FScratch.resize(kReceiveBlock);

    TClock::time_point firstByte{};
    auto received = [&](size_t n) {
        // The first receive that returns bytes records the time to first byte, measured from the
        // end of the connect.
        if (Exchange.BytesReceived == 0) {
            firstByte = TClock::now();
            Exchange.FirstByteMs = MsBetween(connected, firstByte);
        }
        Exchange.BytesReceived += n;
    };
    auto keepResponse = [&] {
        Response.ResponseCode = reader.StatusCode();
        Response.ResponseText = reader.StatusText();
        Response.ContentType = reader.ContentType();
        Exchange.StatusLine = reader.StatusText();
        // A copy: a failure raised after this reads the reader's status line.
        Exchange.ReplyHeads = reader.Heads();
        Exchange.BodyBytes = consume ? reader.BodyTaken() : reader.BodyLength();
        if (Exchange.BytesReceived > 0) Exchange.BodyMs = MsBetween(firstByte, TClock::now());
        // A status failure keeps its body for the user; one that went past
        // a bound is no longer a status failure and keeps nothing.
        if (reader.StatusFailure() && reader.Failure() != TReplyFailure::LimitExceeded)
            Exchange.FailureBody = reader.TakeBody();
        // FSecure is non-null whenever uri.Secure holds, since it was made above for that case.
        Response.ClosedWithoutNotify = uri.Secure && FSecure->ClosedWithoutNotify();
        Exchange.ClosedWithoutNotify = Response.ClosedWithoutNotify;
    };
    bool peerClosed = false;
    // After the final reply, kept only when the reply asks for keep-alive and
    // the peer has not closed; the next post or the client's end closes it.
    auto settleConnection = [&] {
        // The connection is kept only when all three hold: the peer has not closed, the reply
        // allows keep-alive and the connection still looks open.
        if (peerClosed || !reader.KeepAlive() || !conn.PeerStillOpen()) conn.Close();
    };
    // ReceiveBlock is clamped to the range 1 to FScratch.size(), so a setting of 0 still receives
    // one byte at a time.
    const size_t block = std::max<size_t>(1, std::min(ReceiveBlock, FScratch.size()));
    auto receiveOnce = [&] {
        // Only a failed reply's body is read with ErrorBodyReadTimeout; any other read passes -1.
        const int timeout = reader.ReadingFailureBody() ? ErrorBodyReadTimeout : -1;
        size_t room = 0;
        // When the reader offers space in its body, bytes land there and are committed, which
        // skips a copy through FScratch.
        char* space = reader.BodySpace(room);
        const bool inPlace = space != nullptr;
        if (!inPlace) {
            space = FScratch.data();
            room = block;
        }
        // In place the reader's room decides, unless receives are made smaller.
        if (!inPlace || ReceiveBlock < kReceiveBlock) room = std::min(room, block);
        size_t n = conn.Receive(space, room, timeout, hook);
        // A zero-byte receive is taken as the peer's close; Finish then lets the reader decide
        // whether the reply was complete.
        if (n == 0) {
            peerClosed = true;
            reader.Finish();
            return;
        }
        received(n);
        if (inPlace)
            reader.BodyCommit(n);
        else
            reader.Feed(space, n);
    };
    std::unique_ptr<TIdReplyBody> streamed;
    if (consume) {
        // The body object calls receiveOnce itself, so the consumer's reads pull bytes off the
        // connection.
        streamed.reset(new TIdReplyBody(reader, receiveOnce));
        reader.OnBody = [&](const char* data, size_t len) { streamed->Take(data, len); };
    }
    try {
        while (!reader.Done() && !(streamed && reader.Judged())) receiveOnce();
        if (streamed && reader.Judged()) {
            streamed->Judged();
            try {
                (*consume)(*streamed);
            } catch (const Exception&) {
                // A body the reader gave up on (past the limit, closed inside
                // a chunk) ended early for the consumer: the reader's failure
                // is the one to report.
                if (reader.State() == TReplyState::Failed) RaiseReplyFailure(reader);
                throw;
            }
            // What the consumer left unread is part of the reply all the same.
            reader.OnBody = [](const char*, size_t) {};
            while (!reader.Done()) receiveOnce();
        }
    } catch (const EIdReadTimeout&) {
        // A read timeout still keeps the connection under the usual keep-alive rules, whereas any
        // other exception below closes it.
        keepResponse();
        settleConnection();
        throw;
    } catch (...) {
        // After any other failure the connection's state is unknown, so it is closed.
        keepResponse();
        conn.Close();
        throw;
    }
    // keepResponse runs on every path before a failure is raised, so Exchange holds the failure
    // body and the heads.
    keepResponse();
    settleConnection();
    // A reply the reader did not judge a success raises only now, after Response and Exchange are
    // filled.
    if (reader.State() != TReplyState::Success) RaiseReplyFailure(reader);
    return reader.TakeBody();
}

TIdReplyBody::TIdReplyBody(const TIdReplyReader& reader, std::function<void()> receiveOnce)
    : FReader(reader), FReceiveOnce(std::move(receiveOnce)) {}

// Copies the final head's details once, so the consumer reads them without going back to the
// reader.
void TIdReplyBody::Judged() {
    FContentType = FReader.ContentType();
    FStatusFailure = FReader.StatusFailure();
    FHead = FReader.Heads().FinalBytes();
}

// While PassRest runs, bytes go straight to its callback; otherwise they are appended to FHeld for
// Read.
void TIdReplyBody::Take(const char* data, size_t len) {
    if (FPassTo)
        FPassTo(data, len);
    else
        FHeld.append(data, len);
}

int32_t TIdReplyBody::Read(void* buffer, int32_t count) {
    // Returns fewer than count bytes only when the body ends first.
    if (count <= 0) return 0;
    char* to = static_cast<char*>(buffer);
    const size_t want = static_cast<size_t>(count);
    size_t got = 0;
    while (got < want) {
        if (FAt < FHeld.size()) {
            const size_t n = std::min(want - got, FHeld.size() - FAt);
            std::memcpy(to + got, FHeld.data() + FAt, n);
            FAt += n;
            got += n;
            continue;
        }
        // Nothing is left in FHeld and the reply is done, so the read ends short.
        if (FReader.Done()) break;
        // Keep this read's bytes and some before them for a step back.
        const size_t keep = std::min(FAt, got + kStepBackRoom);
        if (FAt > keep) {
            FHeld.erase(0, FAt - keep);
            FBase += static_cast<int64_t>(FAt - keep);
            FAt = keep;
        }
        // Each receive appends through Take, so the loop checks FHeld again.
        FReceiveOnce();
    }
    return static_cast<int32_t>(got);
}

int32_t TIdReplyBody::Write(const void*, int32_t) { throw EStreamError("The reply body cannot be written"); }

int64_t TIdReplyBody::Size() { throw EStreamError("The reply body's size is not known before its end"); }

// Positions are body offsets: FBase plus FAt.
int64_t TIdReplyBody::Seek(int64_t offset, TSeekOrigin origin) {
    const int64_t here = FBase + static_cast<int64_t>(FAt);
    if (origin == soEnd) throw EStreamError("The reply body's end is not known before it arrives");
    int64_t target = origin == soBeginning ? offset : here + offset;
    // Bytes before FBase have been erased by Read and cannot be returned to.
    if (target < FBase) throw EStreamError("The reply body cannot step back that far");
    // Any target inside FHeld, its end included, only moves FAt.
    if (target <= FBase + static_cast<int64_t>(FHeld.size())) {
        FAt = static_cast<size_t>(target - FBase);
        return target;
    }
    // Forward past what has arrived: read and drop.
    char sink[4096];
    // Stops early if the body ends and returns the position reached, which is then short of
    // target.
    while (FBase + static_cast<int64_t>(FAt) < target) {
        const int64_t left = target - (FBase + static_cast<int64_t>(FAt));
        // Each step reads at most 4096 bytes; Read may erase older held bytes, so FBase can move
        // during this loop.
        if (Read(sink, static_cast<int32_t>(std::min<int64_t>(left, sizeof sink))) == 0) break;
    }
    return FBase + static_cast<int64_t>(FAt);
}

void TIdReplyBody::PassRest(const std::function<void(const char* data, size_t len)>& to) {
    // Unread held bytes go out first, so the callback sees the body in order.
    if (FAt < FHeld.size()) to(FHeld.data() + FAt, FHeld.size() - FAt);
    // FBase moves past everything held, which keeps positions consistent once FHeld is emptied.
    FBase += static_cast<int64_t>(FHeld.size());
    FHeld.clear();
    FAt = 0;
    FPassTo = to;
    // TStop clears FPassTo even if a receive throws, so a later Take goes back to filling FHeld.
    struct TStop {
        std::function<void(const char*, size_t)>& pass;
        ~TStop() { pass = nullptr; }
    } stop{FPassTo};
    while (!FReader.Done()) FReceiveOnce();
}
