#pragma once
// The store of past exchanges: one SQLite file, written by every window and
// by tessavo-post alike. A fault of the file never fails a Send: the store
// turns itself off for the run or fails that one write, each with one line
// for the facts.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "history/HistoryEntry.h"
#include "history/HistoryMessages.h"
#include "platform/streams/SysUtils.h"

struct sqlite3;

constexpr int kHistorySchemaVersion = 2;

// What the store keeps; saved in the file itself, so every writer prunes alike.
struct THistoryLimits {
    bool Enabled = true;
    int64_t MaxEntries = 10000;
    int64_t MaxTotalBytes = int64_t{1} << 30;   // stored (compressed) reply bytes
    int64_t MaxEntryBytes = 256ll * 1024 * 1024; // a larger reply is kept as facts only
};

// $TESSAVO_HISTORY when set and not empty, else
// ${XDG_DATA_HOME:-~/.local/share}/tessavo/history.sqlite.
std::string DefaultHistoryPath();

struct THistoryOptions {
    std::string Path;          // empty: DefaultHistoryPath()
    int BusyTimeoutMs = 10000; // a writer waits this long for another one
    int64_t MaxPageCount = 0;  // > 0: the file may not grow past it (a full disk, in tests)
    bool ReadOnly = false;     // opened for reading only, as a file that may not be written
};

class THistoryStore {
public:
    explicit THistoryStore(THistoryOptions options = {});
    ~THistoryStore();
    THistoryStore(const THistoryStore&) = delete;
    THistoryStore& operator=(const THistoryStore&) = delete;

    // Open: the file can be read and written. Off for the run otherwise.
    bool IsOpen() const;
    const std::string& Path() const { return FPath; }
    // Lines for the facts about the file itself (moved aside, turned off);
    // each is given once.
    std::vector<TMessage> TakeNotices();

    THistoryLimits Limits();
    bool SetLimits(const THistoryLimits& limits, TMessage* error = nullptr);

    // Records one entry, the password kept off the disk (see Scrub.h);
    // never raises, also when memory runs out.
    // Returns the new id; 0 when nothing was written: history turned off
    // (error empty) or the write failed (error says why, in one line).
    // body, when given, stands for entry.Received (a reply kept elsewhere);
    // zlibCopyOf > 0: body is zlib data of the received bytes, that many
    // (DeflateBody's form), read in pieces and stored as it is where
    // nothing in it is masked.
    int64_t Record(const THistoryEntry& entry, const ByteString& password, TMessage* error = nullptr,
                   const ByteString* body = nullptr, uint64_t zlibCopyOf = 0);

    // The entries whose operation, endpoint, status line or request contain
    // filter (letter case not counting; empty: all).
    int64_t Count(const ByteString& filter = {});
    // Newest first, those with an id below beforeId (0: from the newest).
    std::vector<THistorySummary> Page(const ByteString& filter, int64_t beforeId, int limit);
    // One entry whole; withBody: the reply body too, as received.
    bool Load(int64_t id, THistoryEntry& out, bool withBody = true, TMessage* error = nullptr);
    bool Remove(const std::vector<int64_t>& ids, TMessage* error = nullptr);
    bool Clear(TMessage* error = nullptr);

private:
    int64_t RecordEntry(const THistoryEntry& entry, const ByteString& password, TMessage* error,
                        const ByteString* body, uint64_t zlibCopyOf);
    // Writes the stored bytes of entry id in pieces into a blob made for
    // them, so SQLite makes no copy of a large body; SQLite's result.
    int WriteBody(int64_t id, const ByteString& stored);
    bool Open();
    bool OpenFile();
    void Close();
    bool MoveAside(const TMessage& why);
    bool Migrate(TMessage& error);
    bool ExecLocked(const char* sql, std::string* error);
    // The limits saved in the file; SQLite's result when they cannot be read.
    int ReadLimits(THistoryLimits& limits);
    bool Begin(TMessage* error);
    // The failure's line, taken before ROLLBACK replaces SQLite's message;
    // then the open transaction is undone. Always false.
    bool Abandon(int rc, TMessage* error);
    // COMMIT, or Abandon with its failure.
    bool Commit(TMessage* error);
    void TurnOff(TMessage line);

    THistoryOptions FOptions;
    std::string FPath;
    sqlite3* FDb = nullptr;
    int FLockFd = -1;
    bool FOff = false;
    bool FMovedAside = false;
    std::vector<TMessage> FNotices;
    std::mutex FMutex;
};
