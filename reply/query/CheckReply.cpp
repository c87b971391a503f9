// The checks' view of the client's record of an exchange.
#include <cstdlib>
#include <utility>

#include "reply/query/Checks.h"
#include "platform/http/IdHTTP.h"

namespace {

// The status code: the status line's second field as a decimal integer,
// else -1.
int StatusCode(const std::string& line) {
    size_t at = line.find(' ');
    if (at == std::string::npos) return -1;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    size_t end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    if (end == at || end - at > 9) return -1;
    for (size_t i = at; i < end; ++i)
        if (line[i] < '0' || line[i] > '9') return -1;
    return std::atoi(line.substr(at, end - at).c_str());
}

}  // namespace

TCheckReply CheckReplyFrom(const TIdExchangeRecord& record, const std::string& reply) {
    return CheckReplyFrom(record, std::string(reply));
}

TCheckReply CheckReplyFrom(const TIdExchangeRecord& record, std::string&& reply) {
    TCheckReply r;
    r.Status = StatusCode(record.StatusLine);
    const size_t at = record.FinalHeadAt <= record.ReplyHeads.size() ? record.FinalHeadAt : 0;
    r.Head = record.ReplyHeads.substr(at);
    for (double ms : {record.ConnectMs, record.FirstByteMs, record.BodyMs})
        if (ms > 0) r.TimeMs += ms;
    r.Body = std::move(reply);
    return r;
}

bool FailureBroughtReply(const TIdExchangeRecord& record, const std::string& failure) {
    return !record.StatusLine.empty() && failure == record.StatusLine;
}
