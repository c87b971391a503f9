// The checks' view of the client's record of an exchange.
#include <utility>

#include "reply/query/Checks.h"
#include "platform/http/IdHTTP.h"

TCheckReply CheckReplyFrom(const TIdExchangeRecord& record, const std::string& reply) {
    // Copies the reply and hands it to the moving overload, so both build the same record.
    return CheckReplyFrom(record, std::string(reply));
}

TCheckReply CheckReplyFrom(const TIdExchangeRecord& record, std::string&& reply) {
    TCheckReply r;
    r.Status = record.StatusCode();
    r.Head = record.ReplyHeads.FinalHead();
    // Only positive timings are summed, so a phase left at zero or below adds nothing.
    for (double ms : {record.ConnectMs, record.FirstByteMs, record.BodyMs})
        if (ms > 0) r.TimeMs += ms;
    r.Body = std::move(reply);
    return r;
}

bool FailureBroughtReply(const TIdExchangeRecord& record, const std::string& failure) {
    // True only when a status line exists and the failure text equals it exactly; an empty status
    // line never matches, even an empty failure.
    return !record.StatusLine.empty() && failure == record.StatusLine;
}
