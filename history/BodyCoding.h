#pragma once
// How a reply body is kept in the store: a gzip member as it came, anything
// else through zlib's deflate. Both give back the bytes stored for it: the
// received ones, unless a secret had to be masked in them.

#include <cstdint>
#include <memory>

#include "platform/streams/SysUtils.h"

class TSecretValues;

enum class TBodyCoding : int { None = 0, AsReceived = 1, Zlib = 2 };

// True when the bytes begin like a gzip member and so are kept as they are.
bool KeptAsReceived(const ByteString& body);

// Zlib data of body (the one deflate, zlibhigh/ZlibDeflate).
ByteString DeflateBody(const ByteString& body);

// The body bytes of a stored body; expected is the size recorded with
// it. Raises EStreamError when the stored bytes do not give it back.
ByteString InflateBody(const ByteString& stored, uint64_t expected);

// A body made ready for the store.
struct TStoredBody {
    TBodyCoding Coding = TBodyCoding::None;
    bool AsGiven = false;  // the bytes to store are the body itself
    ByteString Data;       // else these
    uint64_t Size = 0;     // of the body the stored bytes give back
    bool Masked = false;   // ... which is not the one received: secrets masked
};

// The body scrubbed (see Scrub.h: the secret values and the Parola names)
// and coded. A body that is a compressed stream (compressed: declared so,
// as application/x-gzip; or opening like a gzip member or zlib data) is
// scrubbed in its inflated text, piece by piece, and when something is
// masked compressed again in its own container. Memory stays within the
// stored data and a piece.
TStoredBody StoreBody(const ByteString& body, bool compressed, const TSecretValues& secrets);
