/*
 * Chooses the service URL: a non-empty TESSAVO_ENDPOINT wins, else the built-in default, which a
 * build may replace by defining TESSAVO_DEFAULT_ENDPOINT.
 */
#include "exchange/Endpoint.h"

#include <cstdlib>

#include "platform/http/IdURI.h"

#ifndef TESSAVO_DEFAULT_ENDPOINT
#define TESSAVO_DEFAULT_ENDPOINT "http://tessavo.example/XML/xml.php"
#endif

const char* BuiltInEndpoint() noexcept { return TESSAVO_DEFAULT_ENDPOINT; }

ByteString EnvironmentEndpoint() {
    const char* env = std::getenv("TESSAVO_ENDPOINT");
    return env != nullptr ? ByteString(env) : ByteString();
}

ByteString ServiceEndpoint() {
    ByteString env = EnvironmentEndpoint();
    return env.empty() ? ByteString(BuiltInEndpoint()) : env;
}

// The parse result is discarded; only the exception it may raise matters.
void CheckEndpoint(const ByteString& url) { TIdURI::Parse(url); }
