#pragma once
// Where the exchange goes: built in, or overridden from the environment.

#include "platform/streams/SysUtils.h"

// TESSAVO_ENDPOINT from the environment when set and not empty, else the
// endpoint the program was built with.
ByteString ServiceEndpoint();

// TESSAVO_ENDPOINT from the environment; empty when unset or empty.
ByteString EnvironmentEndpoint();

// The endpoint the program was built with.
const char* BuiltInEndpoint() noexcept;

// Raises EIdURIException when url is not one the client takes
// (http(s)://host[:port]/path): better to fail at start than at the first Send.
void CheckEndpoint(const ByteString& url);
