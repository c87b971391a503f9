#pragma once
// How a reply body is kept in the store: a gzip member as it came, anything
// else through zlib's deflate. Both give back the received bytes exactly.

#include <cstdint>

#include "SysUtils.h"

enum class TBodyCoding : int { None = 0, AsReceived = 1, Zlib = 2 };

// True when the bytes begin like a gzip member and so are kept as they are.
bool KeptAsReceived(const ByteString& body);

// Zlib data of body (fast level: replies are large and XML packs well).
ByteString DeflateBody(const ByteString& body);

// The received bytes of a stored body; expected is the size recorded with
// it. Raises EStreamError when the stored bytes do not give it back.
ByteString InflateBody(const ByteString& stored, uint64_t expected);
