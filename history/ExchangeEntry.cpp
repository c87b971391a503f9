/*
 * Converts between the HTTP client's exchange record and a history entry. EntryFromExchange copies
 * the record's timings, sizes and final reply heads, and picks the body by outcome.
 * RecordFromEntry rebuilds a record from a stored entry; EntryFactsLine passes that record to
 * ExchangeFactsLine. ReplyTextOf gives back the text a Send returned.
 */
#include "history/ExchangeEntry.h"

#include <chrono>
#include <cstdio>

#include "exchange/ExchangeFacts.h"
#include "platform/http/IdHTTP.h"
#include "platform/http/IdLimits.h"
#include "exchange/PostXmlRequest.h"
#include "history/Scrub.h"

int64_t HistoryNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

THistoryEntry EntryFromExchange(const TIdExchangeRecord& record, const ByteString& document, THistoryOutcome outcome,
                                const ByteString& failure, ByteString received, double totalMs, int64_t whenMs) {
    THistoryEntry e;
    e.WhenMs = whenMs;
    e.Endpoint = record.Url;
    e.Operation = OperationOf(document);
    e.Request = document;
    // The head runs through the blank line, its four bytes included, so for "POST /
    // HTTP/1.1\r\nHost: h\r\n\r\n<doc>" it ends just before "<doc>". A request with no blank line
    // gets an empty head.
    const size_t headEnd = record.Request.find("\r\n\r\n");
    e.RequestHead = headEnd == ByteString::npos ? ByteString() : record.Request.substr(0, headEnd + 4);
    e.StatusLine = record.StatusLine;
    e.ReplyHeads = record.ReplyHeads.FinalBytes();
    e.Outcome = outcome;
    e.Failure = failure;
    e.TotalMs = totalMs;
    e.ConnectMs = record.ConnectMs;
    e.FirstByteMs = record.FirstByteMs;
    e.BodyMs = record.BodyMs;
    e.InflateMs = record.InflateMs;
    e.BytesReceived = record.BytesReceived;
    e.BodyBytes = record.BodyBytes;
    e.Inflated = record.Inflated;
    e.Container = record.Container;
    e.InflatedBytes = record.InflatedBytes;
    e.ClosedWithoutNotify = record.ClosedWithoutNotify;
    // A success keeps the caller's body, moved rather than copied; any other outcome keeps the
    // failed reply's body that the record holds.
    e.Received = outcome == THistoryOutcome::Succeeded ? std::move(received) : record.FailureBody;
    e.ReceivedSize = e.Received.size();
    return e;
}

ByteString ReplyTextOf(const THistoryEntry& entry) {
    // Only a successful declared-gzip reply is inflated, up to kMaxInflatedReply bytes; any other
    // body comes back as stored.
    if (entry.Outcome != THistoryOutcome::Succeeded || !entry.Inflated) return entry.Received;
    return InflateReply(entry.Received, static_cast<int64_t>(kMaxInflatedReply));
}

TIdExchangeRecord RecordFromEntry(const THistoryEntry& e) {
    TIdExchangeRecord r;
    r.Url = e.Endpoint;
    // The stored document follows its head, so the request reads as one message again.
    r.Request = e.RequestHead + e.Request;
    r.RequestSent = true;
    r.ReplyHeads = ParseHttpHeads(e.ReplyHeads);
    r.StatusLine = e.StatusLine;
    r.BytesReceived = e.BytesReceived;
    r.BodyBytes = e.BodyBytes;
    r.ClosedWithoutNotify = e.ClosedWithoutNotify;
    if (e.Outcome != THistoryOutcome::Succeeded) r.FailureBody = e.Received;
    r.ConnectMs = e.ConnectMs;
    r.FirstByteMs = e.FirstByteMs;
    r.BodyMs = e.BodyMs;
    r.Inflated = e.Inflated;
    r.Container = e.Container;
    r.InflatedBytes = e.InflatedBytes;
    r.InflateMs = e.InflateMs;
    return r;
}

ByteString EntryFactsLine(const THistoryEntry& e) {
    ByteString failure = e.Failure;
    // A cancel without its own message still shows one, while a success passes an empty failure.
    if (e.Outcome == THistoryOutcome::Cancelled && failure.empty()) failure = "cancelled";
    return ExchangeFactsLine(RecordFromEntry(e), e.TotalMs, e.Outcome == THistoryOutcome::Succeeded ? ByteString() : failure);
}
