/*
 * Handles tessavo-post's --history option. ParseHistoryOption turns the argument into a
 * TPostHistory, and RecordPostExchange writes the finished exchange through a THistoryStore,
 * turning every history problem into a line on standard error.
 */
#include "tools/post/PostHistory.h"

#include <unistd.h>

#include <cstdlib>
#include <new>

#include "history/ExchangeEntry.h"
#include "history/HistoryStore.h"
#include "platform/http/IdHTTP.h"
#include "tools/post/PostOutput.h"

const char kHistoryUsage[] =
    "      --history    record the exchange in the history the window lists\n"
    "                   (TESSAVO_HISTORY names its file), without the password\n"
    "      --history=FILE  the same, in FILE\n";

namespace {

void Line(const std::string& text) { postchecks::Say(STDERR_FILENO, "tessavo-post: " + text); }

// Opens a store on each call. Notices the store raises are told even when it does not open, and in
// that case nothing is recorded.
void RecordOnce(const TPostHistory& history, const TIdExchangeRecord& record, const std::string& document,
                const std::string& failure, bool failed, std::string received, double totalMs, int64_t whenMs) {
    if (!history.On) return;
    THistoryOptions options;
    options.Path = history.Path;
    THistoryStore store(options);
    for (const TMessage& notice : store.TakeNotices()) Line(notice.English());
    if (!store.IsOpen()) return;
    // The password setting, as the window's template takes it.
    const char* password = std::getenv("TESSAVO_PAROLA");
    const THistoryEntry entry =
        EntryFromExchange(record, document, failed ? THistoryOutcome::Failed : THistoryOutcome::Succeeded, failure,
                          std::move(received), totalMs, whenMs);
    TMessage error;
    // A result of 0 is told as an error, or as history being turned off when there is no error
    // text. An unset TESSAVO_PAROLA counts as an empty password.
    if (store.Record(entry, password ? password : "", &error) == 0)
        Line(error.Empty() ? "history is turned off; the exchange was not recorded" : error.English());
}

}  // namespace

bool ParseHistoryOption(const std::string& arg, TPostHistory& history) {
    if (arg == "--history") {
        history.On = true;
        return true;
    }
    // "--history=" with nothing after it is not taken, since the size must exceed the 10 prefix
    // characters, so false is returned.
    if (arg.rfind("--history=", 0) == 0 && arg.size() > 10) {
        history.On = true;
        history.Path = arg.substr(10);
        return true;
    }
    return false;
}

void RecordPostExchange(const TPostHistory& history, const TIdExchangeRecord& record, const std::string& document,
                        const std::string& failure, bool failed, std::string received, double totalMs,
                        int64_t whenMs) {
    // The exchange has ended as it did; a store without memory only says so.
    try {
        RecordOnce(history, record, document, failure, failed, std::move(received), totalMs, whenMs);
    } catch (const std::bad_alloc&) {
        Line("history: this exchange was not recorded: out of memory");
    }
}
