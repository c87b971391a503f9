#pragma once
// How a reply body is kept in the store: a gzip member as it came, anything
// else through zlib's deflate. Both give back the bytes stored for it: the
// received ones, unless a secret had to be masked in them.

#include <cstdint>
#include <functional>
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
// The same handed on piece by piece (at most 64 KiB each), never whole.
void InflateBodyPieces(const ByteString& stored, uint64_t expected,
                       const std::function<void(const char* data, size_t size)>& out);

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

// The same for a body handed over as zlib data of it (DeflateBody's form,
// size bytes inflated), as the window keeps a large plain reply: read in
// pieces, never inflated whole, and when nothing is masked stored as it is
// (AsGiven). A body that is itself a compressed stream is taken whole to
// StoreBody.
TStoredBody StoreZlibCopy(const ByteString& copy, uint64_t size, const TSecretValues& secrets);
