#pragma once
// One post through a client, its outcome kept whole: the body, or the
// failure's message and class.

#include <string>

#include "platform/http/IdHTTP.h"
#include "platform/http/IdMultipartFormData.h"
#include "platform/streams/SysUtils.h"

struct Result {
    bool ok = false;
    std::string text;
    std::string className;
};

inline Result PostField(TIdHTTP& http, const std::string& url, const std::string& value) {
    TIdMultiPartFormDataStream body;
    body.AddFormField("XML", value);
    Result r;
    try {
        r.text = http.Post(url, body);
        r.ok = true;
    } catch (const Exception& e) {
        r.text = e.Message();
        r.className = e.ClassName();
    }
    return r;
}
