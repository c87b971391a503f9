#pragma once
// Writes entries into the store on a thread of its own (started by the
// first entry, which opens the store there), in the order they come, so a
// Send never waits for the disk.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "history/HistoryStore.h"

class THistoryWriter {
public:
    // Called on the writer's thread once an entry is written (id > 0) or
    // not (error says why; empty when history is off); notices are the
    // store's lines about the file itself, each given once.
    using TDone = std::function<void(int64_t id, const TMessage& error, const std::vector<TMessage>& notices)>;

    explicit THistoryWriter(THistoryOptions options = {});
    // Writes what is queued, then ends.
    ~THistoryWriter();
    THistoryWriter(const THistoryWriter&) = delete;
    THistoryWriter& operator=(const THistoryWriter&) = delete;

    // body (may be null) stands for entry.Received and is only read, as
    // THistoryStore::Record takes it: zlibCopyOf > 0, a zlib copy of that
    // many received bytes.
    void Post(THistoryEntry entry, std::shared_ptr<const ByteString> body, ByteString password, TDone done,
              uint64_t zlibCopyOf = 0);
    // Waits up to timeoutMs until nothing is queued or being written.
    bool WaitIdle(int timeoutMs);

private:
    struct TJob {
        THistoryEntry Entry;
        std::shared_ptr<const ByteString> Body;
        ByteString Password;
        TDone Done;
        uint64_t ZlibCopyOf = 0;
    };
    void Run();

    THistoryOptions FOptions;
    std::mutex FMutex;
    std::condition_variable FChanged;
    std::deque<TJob> FJobs;
    bool FBusy = false;
    bool FStop = false;
    std::thread FThread;
};
