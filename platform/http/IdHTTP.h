#pragma once
// HTTP client: a form-data POST as HTTP/1.0 on a new connection, the reply
// read and judged, and a cookie store of its own.

#include "Classes.h"
#include "IdMultipartFormData.h"
#include "SysUtils.h"

class TIdAntiFreeze;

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

    struct TResponse {
        ByteString ContentType;  // of the last reply
        int ResponseCode = -1;
        ByteString ResponseText;  // its status line
    } Response;

    // Null: every wait goes through TIdAntiFreeze::Current().
    TIdAntiFreeze* AntiFreeze = nullptr;
};
