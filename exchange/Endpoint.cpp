#include "Endpoint.h"

#include <cstdlib>

#include "IdURI.h"

#ifndef TESSAVO_DEFAULT_ENDPOINT
#define TESSAVO_DEFAULT_ENDPOINT "http://tessavo.example/XML/xml.php"
#endif

const char* BuiltInEndpoint() noexcept { return TESSAVO_DEFAULT_ENDPOINT; }

ByteString ServiceEndpoint() {
    const char* env = std::getenv("TESSAVO_ENDPOINT");
    if (env != nullptr && *env != '\0') return ByteString(env);
    return ByteString(BuiltInEndpoint());
}

void CheckEndpoint(const ByteString& url) { TIdURI::Parse(url); }
