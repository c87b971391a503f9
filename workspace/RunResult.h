#pragma once
// What one request (or one data row of it) of a run came to, as the runner
// and the window's results view both record it, and what the reports are
// written from. No Qt here.

#include <cstdint>
#include <string>
#include <vector>

#include "reply/query/Checks.h"

struct TCheckResult {
    std::string Check;  // the check's line as written, UTF-8
    bool Passed = false;
    std::string Got;    // what its subject came to, UTF-8
};

// A check and what it came to, as the runner and the window hold them.
inline TCheckResult CheckResultOf(const TCheck& check, const TCheckOutcome& outcome) {
    return {check.Text, outcome.Passed, outcome.Got.English()};
}

struct TRunResult {
    enum TKind { Passed, Failure, Error, Skipped };
    std::string Name;     // "02-yakalanan-ad", "siparis/01-ekle [3]"
    TKind Kind = Passed;
    std::string Message;  // the first failing check, the failure, or why it was skipped
    double Seconds = 0;
    int Status = -1;      // the reply's status code; -1 without a reply
    std::vector<TCheckResult> Checks;
    std::string Sent;     // the request as sent, secrets hidden (HideSecrets)
    std::string Reply;    // the reply as received and inflated; its start will do
    uint64_t ReplySize = 0;  // the whole reply's size when Reply is only its start; else 0
};

// The run as a whole.
struct TRunSummary {
    std::string Title;        // the folder's name
    std::string Environment;  // empty: none chosen
    std::string Endpoint;
    std::string Timestamp;    // ISO 8601 in UTC
    double Seconds = 0;
    bool Interrupted = false;
};
