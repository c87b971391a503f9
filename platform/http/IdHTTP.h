#pragma once
// HTTP client: a form-data POST as HTTP/1.0 on a new connection (TCP for
// http://, TLS for https://), the reply read and judged, and a cookie store
// of its own.

#include <memory>
#include <vector>

#include "Classes.h"
#include "IdAntiFreeze.h"
#include "IdLimits.h"
#include "IdMultipartFormData.h"
#include "IdSSLOpenSSL.h"
#include "SysUtils.h"

class TIdCookieManager;
class TIdIOHandler;
class TIdTCPConnection;
struct TIdURI;

class TIdHTTP {
public:
    TIdHTTP();
    ~TIdHTTP();
    TIdHTTP(const TIdHTTP&) = delete;
    TIdHTTP& operator=(const TIdHTTP&) = delete;

    // Posts body to url and returns the final reply's body; raises on failure.
    ByteString Post(const ByteString& url, TIdMultiPartFormDataStream& body);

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

    // The hook every wait of this client goes through; null: plain poll().
    TIdAntiFreeze* AntiFreeze = nullptr;

    int ConnectTimeout = 120000;      // ms for the whole connection attempt
    int ErrorBodyReadTimeout = 2000;  // ms per wait while a failed reply's body is read
    TIdLimits Limits;

    // Null until the first reply arrives.
    TIdCookieManager* CookieManager() const noexcept { return FCookies.get(); }

    // The request line and headers of a post, up to and including the empty line.
    static ByteString BuildPostHead(const TIdURI& uri, const ByteString& contentType, int64_t contentLength,
                                    const ByteString& cookie);

    static constexpr size_t kReceiveBlock = 256 * 1024;

private:
    std::unique_ptr<TIdTCPConnection> FConnection;
    std::unique_ptr<TIdSSLIOHandlerSocketOpenSSL> FSecure;  // made for the first https:// post
    TIdIOHandler* FActive;                                  // the one of them the last post used
    std::unique_ptr<TIdCookieManager> FCookies;
    TIdAntiFreeze FPollWait;
    std::vector<char> FScratch;
};
