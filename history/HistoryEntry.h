#pragma once
// One finished Send as the history keeps it.

#include <cstdint>

#include "platform/streams/SysUtils.h"

enum class THistoryOutcome : int { Succeeded = 0, Failed = 1, Cancelled = 2 };

struct THistoryEntry {
    int64_t Id = 0;              // given by the store
    int64_t WhenMs = 0;          // Unix time in ms when the Send began
    ByteString Endpoint;
    ByteString Operation;        // text of the request's Islem element
    ByteString Request;          // the document as sent (stored without the password)
    ByteString RequestHead;      // request line and headers as sent (secrets masked)
    ByteString StatusLine;       // the final reply's, as received
    ByteString ReplyHeads;       // the final reply's status line and headers (secrets masked)
    THistoryOutcome Outcome = THistoryOutcome::Succeeded;
    ByteString Failure;          // the failure's message, empty on success
    double TotalMs = -1, ConnectMs = -1, FirstByteMs = -1, BodyMs = -1, InflateMs = -1;
    uint64_t BytesReceived = 0;
    uint64_t BodyBytes = 0;
    bool Inflated = false;       // declared application/x-gzip
    ByteString Container;        // "zlib", "gzip" or "raw" when inflated
    uint64_t InflatedBytes = 0;
    bool ClosedWithoutNotify = false;
    // The reply body exactly as received (a status failure's body too).
    uint64_t ReceivedSize = 0;
    bool BodyOmitted = false;    // over the per-entry limit: kept as facts only
    // A password was masked in the reply (its body, status line or headers):
    // what is kept is not the bytes received.
    bool ReplyMasked = false;
    ByteString Received;
};

// A row of the history's list.
struct THistorySummary {
    int64_t Id = 0;
    int64_t WhenMs = 0;
    ByteString Operation;
    ByteString Endpoint;
    ByteString StatusLine;
    THistoryOutcome Outcome = THistoryOutcome::Succeeded;
    ByteString Failure;          // its first 200 bytes
    double TotalMs = -1;
    uint64_t ReceivedSize = 0;
    bool BodyOmitted = false;
};
