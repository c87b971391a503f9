#include "IdHTTP.h"

#include <sys/uio.h>

#include <ctime>

#include "IdAntiFreeze.h"
#include "IdCookieManager.h"
#include "IdException.h"
#include "IdReplyReader.h"
#include "IdSocket.h"
#include "IdURI.h"

TIdHTTP::TIdHTTP() : FConnection(new TIdTCPConnection) { FActive = FConnection.get(); }

TIdHTTP::~TIdHTTP() = default;

void TIdHTTP::Disconnect() {
    FConnection->Close();
    if (FSecure) FSecure->Close();
}

bool TIdHTTP::Connected() const { return FActive->IsOpen(); }

ByteString TIdHTTP::BuildPostHead(const TIdURI& uri, const ByteString& contentType, int64_t contentLength,
                                  const ByteString& cookie) {
    ByteString head;
    head.reserve(256 + contentType.size() + cookie.size() + uri.Target.size());
    head += "POST " + uri.Target + " HTTP/1.0\r\n";
    head += "Connection: keep-alive\r\n";
    head += "Content-Type: " + contentType + "\r\n";
    head += "Content-Length: " + std::to_string(contentLength) + "\r\n";
    head += "Host: " + uri.HostHeader() + "\r\n";
    head += "Accept: text/html, */*\r\n";
    head += "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";
    if (!cookie.empty()) head += "Cookie: " + cookie + "\r\n";
    head += "\r\n";
    return head;
}

namespace {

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

}  // namespace

ByteString TIdHTTP::Post(const ByteString& url, TIdMultiPartFormDataStream& body) {
    // Both halves are wanted, odd as they look together: a connection that a
    // keep-alive reply left open stays open and idle (see settleConnection),
    // and every post still begins on a new one, so it is closed here first.
    Disconnect();
    Response = TResponse();
    const TIdURI uri = TIdURI::Parse(url);
    const std::string dir = uri.DirectoryPath();
    TIdAntiFreeze& hook = AntiFreeze ? *AntiFreeze : FPollWait;

    ByteString cookie;
    if (FCookies) {
        FCookies->RemoveExpired(std::time(nullptr));
        cookie = FCookies->CookieHeader(uri.Host, dir, uri.Secure);
    }
    const ByteString head = BuildPostHead(uri, body.RequestContentType(), body.Size(), cookie);

    if (uri.Secure) {
        if (!FSecure) FSecure.reset(new TIdSSLIOHandlerSocketOpenSSL);
        FSecure->Options = SSLOptions;
        FActive = FSecure.get();
    } else {
        FActive = FConnection.get();
    }
    TIdIOHandler& conn = *FActive;
    conn.Connect(uri.Host, uri.PortNumber, ConnectTimeout, hook);

    std::vector<iovec> pieces;
    pieces.push_back({const_cast<char*>(head.data()), head.size()});
    for (const auto& s : body.Segments()) pieces.push_back({const_cast<char*>(s.first), s.second});
    conn.Send(pieces.data(), pieces.size(), hook);

    TIdReplyReader reader(Limits);
    reader.OnHeaderBlock = [&](const THeaderBlock& block) {
        if (!FCookies) FCookies.reset(new TIdCookieManager(Limits.MaxCookies, Limits.MaxCookieBytes));
        FCookies->AddFromHeaders(block, uri.Host, dir, std::time(nullptr));
    };
    if (FScratch.size() < kReceiveBlock) FScratch.resize(kReceiveBlock);

    auto keepResponse = [&] {
        Response.ResponseCode = reader.StatusCode();
        Response.ResponseText = reader.StatusText();
        Response.ContentType = reader.ContentType();
        Response.ClosedWithoutNotify = uri.Secure && FSecure->ClosedWithoutNotify();
    };
    bool peerClosed = false;
    // After the final reply, kept only when the reply asks for keep-alive and
    // the peer has not closed; the next post or the client's end closes it.
    auto settleConnection = [&] {
        if (peerClosed || !reader.KeepAlive() || !conn.PeerStillOpen()) conn.Close();
    };
    try {
        while (!reader.Done()) {
            const int timeout = reader.ReadingFailureBody() ? ErrorBodyReadTimeout : -1;
            size_t room = 0;
            if (char* space = reader.BodySpace(room)) {
                size_t n = conn.Receive(space, room, timeout, hook);
                if (n == 0) {
                    peerClosed = true;
                    reader.Finish();
                } else {
                    reader.BodyCommit(n);
                }
            } else {
                size_t n = conn.Receive(FScratch.data(), FScratch.size(), timeout, hook);
                if (n == 0) {
                    peerClosed = true;
                    reader.Finish();
                } else {
                    reader.Feed(FScratch.data(), n);
                }
            }
        }
    } catch (const EIdReadTimeout&) {
        keepResponse();
        settleConnection();
        throw;
    } catch (...) {
        keepResponse();
        conn.Close();
        throw;
    }
    keepResponse();
    settleConnection();
    if (reader.State() != TReplyState::Success) RaiseReplyFailure(reader);
    return reader.TakeBody();
}
