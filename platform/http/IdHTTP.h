#pragma once
// HTTP client: a form-data POST as HTTP/1.0 on a new connection (TCP for
// http://, TLS for https://), the reply read and judged, and a cookie store
// of its own.

#include <functional>
#include <memory>
#include <vector>

#include "platform/streams/Classes.h"
#include "platform/antifreeze/IdAntiFreeze.h"
#include "platform/http/IdHeads.h"
#include "platform/http/IdLimits.h"
#include "platform/http/IdMultipartFormData.h"
#include "platform/http/IdSSLOpenSSL.h"
#include "platform/streams/SysUtils.h"

class TIdCookieManager;
class TIdIOHandler;
class TIdReplyReader;
class TIdTCPConnection;
struct TIdURI;

// The last exchange as it happened, for the user to look at.
struct TIdExchangeRecord {
    ByteString Url;
    ByteString Request;          // request line, headers, empty line and body
    bool RequestSent = false;    // all of Request went out
    // Every status line and header block as received, interim replies too,
    // as the reply reader parsed them.
    THttpHeads ReplyHeads;
    ByteString StatusLine;       // the final reply's, as received
    uint64_t BytesReceived = 0;  // everything read from the connection
    uint64_t BodyBytes = 0;      // of them, the final reply's body
    bool ClosedWithoutNotify = false;  // https: closed without TLS's close notification
    // The body that arrived with a status failure (also when its reading
    // then timed out or failed), within the body limit. A successful body
    // is returned, never kept here.
    ByteString FailureBody;
    // Phases in ms, negative when not reached: lookup and connect; sending
    // until the first reply byte; from there to the end of the reply.
    double ConnectMs = -1, FirstByteMs = -1, BodyMs = -1;
    // Set by whoever inflates the body.
    bool Inflated = false;
    ByteString Container;        // "zlib", "gzip" or "raw"
    uint64_t InflatedBytes = 0;
    double InflateMs = -1;

    // The final reply's status code, the one the exchange judged it by
    // (ParseStatusCode of StatusLine); -1 without one.
    int StatusCode() const { return ParseStatusCode(StatusLine); }
};

// The final reply's body while it is still arriving, for a post that
// streams it (TIdHTTP::Post with a consumer). Read fills the buffer it is
// given unless the body ends first, receiving as often as it takes; the
// bytes of recent reads can be stepped back over (Seek to an earlier
// position), so a reader that reads ahead can put bytes back. Seeking to
// the end is not known in advance and raises.
class TIdReplyBody : public TStream {
public:
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;  // raises EStreamError
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override;  // raises EStreamError: the end is not known yet

    // Hands what is left of the body to `to` as it arrives, without a copy.
    void PassRest(const std::function<void(const char* data, size_t len)>& to);

    // Of the final reply, whose header block is complete.
    const ByteString& ContentType() const noexcept { return FContentType; }
    bool StatusFailure() const noexcept { return FStatusFailure; }
    // Its status line and header block as received (interim replies left out).
    const ByteString& Head() const noexcept { return FHead; }

    // Bytes the rest of a read keeps for stepping back.
    static constexpr size_t kStepBackRoom = 64 * 1024 + 64;

private:
    friend class TIdHTTP;
    TIdReplyBody(const TIdReplyReader& reader, std::function<void()> receiveOnce);
    void Take(const char* data, size_t len);  // the reader's body bytes
    void Judged();                            // the final reply's head is complete

    const TIdReplyReader& FReader;
    std::function<void()> FReceiveOnce;  // one receive fed to the reader
    std::function<void(const char*, size_t)> FPassTo;
    ByteString FHeld;       // body bytes received, from FBase on
    size_t FAt = 0;         // next byte to read in FHeld
    int64_t FBase = 0;      // body position of FHeld's first byte
    ByteString FContentType;
    ByteString FHead;
    bool FStatusFailure = false;
};

class TIdHTTP {
public:
    TIdHTTP();
    ~TIdHTTP();
    TIdHTTP(const TIdHTTP&) = delete;
    TIdHTTP& operator=(const TIdHTTP&) = delete;

    // Posts body to url and returns the final reply's body; raises on failure.
    ByteString Post(const ByteString& url, TIdMultiPartFormDataStream& body);
    // The same, with the final reply's body streamed instead of kept: once
    // its header block is complete (a status failure's too) consume is
    // called with the body to read as it arrives; what it leaves unread is
    // then received and dropped. Memory stays flat at any body size; the
    // body limit (Limits.MaxReplyBody) still bounds the bytes received.
    // Raises as Post does, and passes on what consume raises.
    using TBodyConsumer = std::function<void(TIdReplyBody& body)>;
    void Post(const ByteString& url, TIdMultiPartFormDataStream& body, const TBodyConsumer& consume);

    // Closes a connection still held open from the last reply.
    void Disconnect();
    // True while a connection from the last reply is held open.
    bool Connected() const;

    struct TResponse {
        ByteString ContentType;  // of the last reply
        int ResponseCode = -1;
        ByteString ResponseText;  // its status line
        // https: the peer closed without TLS's close notification.
        bool ClosedWithoutNotify = false;
    } Response;

    // For https:// endpoints; verification is on unless turned off here.
    TIdSSLOptions SSLOptions;

    TIdExchangeRecord Exchange;  // of the last post, also a failed one

    // The hook every wait of this client goes through; null: plain poll().
    TIdAntiFreeze* AntiFreeze = nullptr;

    int ConnectTimeout = 120000;      // ms for the whole connection attempt
    int ErrorBodyReadTimeout = 2000;  // ms per wait while a failed reply's body is read
    TIdLimits Limits;

    // Null until the first reply arrives.
    TIdCookieManager* CookieManager() const noexcept { return FCookies.get(); }
    // Forgets every stored cookie.
    void ClearCookies() noexcept;

    // The request line and headers of a post, up to and including the empty line.
    static ByteString BuildPostHead(const TIdURI& uri, const ByteString& contentType, int64_t contentLength,
                                    const ByteString& cookie);

    static constexpr size_t kReceiveBlock = 256 * 1024;
    // At most this many bytes per receive (1 to kReceiveBlock); tests make
    // a reply arrive one byte at a time with 1.
    size_t ReceiveBlock = kReceiveBlock;

private:
    ByteString PostReply(const ByteString& url, TIdMultiPartFormDataStream& body, const TBodyConsumer* consume);

    std::unique_ptr<TIdTCPConnection> FConnection;
    std::unique_ptr<TIdSSLIOHandlerSocketOpenSSL> FSecure;  // made for the first https:// post
    TIdIOHandler* FActive;                                  // the one of them the last post used
    std::unique_ptr<TIdCookieManager> FCookies;
    TIdAntiFreeze FPollWait;
    std::vector<char> FScratch;
};
