#pragma once
// Between the exchange's record and a history entry.

#include <cstdint>

#include "history/HistoryEntry.h"
#include "platform/streams/SysUtils.h"

struct TIdExchangeRecord;

// Unix time now, in ms.
int64_t HistoryNowMs();

// The entry for one finished Send: document is the request as the caller
// passed it; received the body as it arrived (the client's record holds a
// failed reply's body itself); failure empty on success.
THistoryEntry EntryFromExchange(const TIdExchangeRecord& record, const ByteString& document, THistoryOutcome outcome,
                                const ByteString& failure, ByteString received, double totalMs, int64_t whenMs);

// The exchange record a stored entry stands for: the request as stored
// (password masked) after its head, the reply's head parsed as the client
// parses one, a failure's body as its FailureBody. The way back of
// EntryFromExchange, for a restored exchange and its facts alike.
TIdExchangeRecord RecordFromEntry(const THistoryEntry& entry);

// The reply text of a stored exchange, as a Send gave it: the received
// body, inflated when it was declared application/x-gzip and the exchange
// succeeded. Raises as the decoder does.
ByteString ReplyTextOf(const THistoryEntry& entry);

// The facts line of a stored exchange, in the form of the exchange's own.
ByteString EntryFactsLine(const THistoryEntry& entry);
