#pragma once
// What an exchange came to, in one line: for a shell's standard error and
// for anyone who wants the client's record at a glance.

#include "platform/streams/SysUtils.h"

struct TIdExchangeRecord;

// A failure message on one line: its line breaks become single spaces.
ByteString ShortFailure(const ByteString& message);

// "<status line or failed: message> | <total> ms | <n> bytes received
// [| <m> bytes inflated (<container>)] [| closed without TLS close_notify] | connect .. ms, first byte .. ms,
// body .. ms[, inflate .. ms] | <url>". failure empty: the exchange succeeded.
ByteString ExchangeFactsLine(const TIdExchangeRecord& record, double totalMs, const ByteString& failure);
