#pragma once
// Where the exchange goes: built in, or overridden from the environment.

#include "SysUtils.h"

// TESSAVO_ENDPOINT from the environment when set and not empty, else the
// endpoint the program was built with.
ByteString ServiceEndpoint();

// The endpoint the program was built with.
const char* BuiltInEndpoint() noexcept;
