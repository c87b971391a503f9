#pragma once
// tessavo-post --history: the exchange recorded in the window's history,
// by the same rules (see history/).

#include <cstdint>
#include <string>

struct TIdExchangeRecord;

struct TPostHistory {
    bool On = false;
    std::string Path;  // empty: the history's own place
};

// Takes "--history" and "--history=FILE"; false for any other argument.
bool ParseHistoryOption(const std::string& arg, TPostHistory& history);

// The option's lines for --help.
extern const char kHistoryUsage[];

// Records the finished exchange; a problem of the history is a line on
// standard error, never a failure of the exchange.
void RecordPostExchange(const TPostHistory& history, const TIdExchangeRecord& record, const std::string& document,
                        const std::string& failure, bool failed, std::string received, double totalMs,
                        int64_t whenMs);
