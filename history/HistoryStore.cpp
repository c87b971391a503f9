/*
 * Keeps the exchange history in an SQLite file whose schema is migrated step by step, with bodies
 * in a table apart from the entries. Opening takes a shared flock on a side ".lock" file, opens
 * the database, reads its version and migrates it. A damaged file is renamed aside once, under an
 * exclusive flock and SQLite's own exclusive lock, and a fresh file is started. Any other failure
 * turns the store off for the run and leaves a notice for TakeNotices. The reading and writing
 * methods hold FMutex and write inside BEGIN IMMEDIATE transactions that end in Commit or Abandon.
 */
#include "history/HistoryStore.h"

#include <fcntl.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <thread>

#include "history/BodyCoding.h"
#include "history/Scrub.h"
#include "platform/text/Latin5.h"

namespace {

using TClock = std::chrono::steady_clock;

// A prepared statement that finalizes itself.
class TStmt {
public:
    // A failed prepare leaves FStmt null and keeps its code, so callers check Ok and report
    // PrepareRc.
    TStmt(sqlite3* db, const char* sql) { FRc = sqlite3_prepare_v2(db, sql, -1, &FStmt, nullptr); }
    // Finalizing a null statement does nothing, so a failed prepare needs no special case.
    ~TStmt() { sqlite3_finalize(FStmt); }
    TStmt(const TStmt&) = delete;
    TStmt& operator=(const TStmt&) = delete;
    bool Ok() const { return FRc == SQLITE_OK; }
    int PrepareRc() const { return FRc; }
    sqlite3_stmt* operator*() const { return FStmt; }
    void Int(int i, int64_t v) { sqlite3_bind_int64(FStmt, i, v); }
    void Real(int i, double v) { sqlite3_bind_double(FStmt, i, v); }
    // The bytes must outlive the step: no copy is made.
    void Blob(int i, const ByteString& v) { sqlite3_bind_blob64(FStmt, i, v.data(), v.size(), SQLITE_STATIC); }
    // Same lifetime rule as Blob: the bound bytes must stay alive until the step.
    void Text(int i, const ByteString& v) { sqlite3_bind_text64(FStmt, i, v.data(), v.size(), SQLITE_STATIC, SQLITE_UTF8); }
    int Step() { return sqlite3_step(FStmt); }
    int64_t ColInt(int c) const { return sqlite3_column_int64(FStmt, c); }
    double ColReal(int c) const { return sqlite3_column_double(FStmt, c); }
    // The column's bytes are copied because SQLite's pointer lasts only until the next step; a
    // NULL or empty column gives an empty string.
    ByteString ColBytes(int c) const {
        const void* p = sqlite3_column_blob(FStmt, c);
        const int n = sqlite3_column_bytes(FStmt, c);
        return p ? ByteString(static_cast<const char*>(p), static_cast<size_t>(n)) : ByteString();
    }

private:
    sqlite3_stmt* FStmt = nullptr;
    int FRc;
};

// Extended result codes are on (see OpenFile), so the primary code is in the low byte; for example
// SQLITE_CORRUPT_VTAB still counts as damage.
bool IsDamage(int rc) {
    const int primary = rc & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// Folds every byte with FoldLatin5, so a filter is compared in the same folded form as the fields.
ByteString Folded(const ByteString& s) {
    ByteString out(s);
    for (char& c : out) c = static_cast<char>(FoldLatin5(static_cast<unsigned char>(c)));
    return out;
}

// The needle must already be folded; only the haystack is folded byte by byte. An empty needle
// always matches, and a haystack shorter than the needle never does.
bool FoldedContains(const unsigned char* hay, size_t n, const ByteString& needle) {
    const size_t m = needle.size();
    if (m == 0) return true;
    if (n < m) return false;
    const unsigned char first = static_cast<unsigned char>(needle[0]);
    for (size_t i = 0; i + m <= n; ++i) {
        if (FoldLatin5(hay[i]) != first) continue;
        size_t j = 1;
        while (j < m && FoldLatin5(hay[i + j]) == static_cast<unsigned char>(needle[j])) ++j;
        if (j == m) return true;
    }
    return false;
}

// hmatch(folded needle, field, ...): whether any field holds the needle.
void MatchFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    // A NULL first argument becomes an empty needle.
    const ByteString needle(static_cast<const char*>(sqlite3_value_blob(argv[0]) ? sqlite3_value_blob(argv[0]) : ""),
                            static_cast<size_t>(sqlite3_value_bytes(argv[0])));
    for (int i = 1; i < argc; ++i) {
        const void* p = sqlite3_value_blob(argv[i]);
        const int n = sqlite3_value_bytes(argv[i]);
        // A NULL field gives a null pointer and is skipped; the first field that holds the needle
        // ends the search with 1.
        if (p && FoldedContains(static_cast<const unsigned char*>(p), static_cast<size_t>(n), needle)) {
            sqlite3_result_int(ctx, 1);
            return;
        }
    }
    sqlite3_result_int(ctx, 0);
}

// "/a/b" gives "/a", "/a" gives "/", and a bare "a" gives ".".
std::string Dirname(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Makes the folders of path that are missing, each 0700.
bool MakeFolders(const std::string& dir) {
    struct stat st;
    // An existing path is accepted only when it is a folder.
    if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    // Parents are made first, recursing up to "/" or ".".
    if (dir != "/" && dir != "." && !MakeFolders(Dirname(dir))) return false;
    // EEXIST is accepted because another process may have made the folder in the meantime.
    return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

bool Exists(const std::string& path) {
    struct stat st;
    // lstat counts a symbolic link, even a dangling one, as existing, so a name picked for a
    // damaged file never lands on one.
    return lstat(path.c_str(), &st) == 0;
}

// A path as the path of a file: URI, every byte but the unreserved ones and
// the slash escaped.
std::string UriPath(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (unsigned char c : path) {
        // Without escaping, a "?" or "%" in a file name would be read as URI syntax; for example a
        // space becomes "%20".
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~' || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// SQLite's exclusive lock on a store file, through a connection of its
// own that reads nothing (the file may be damaged): had only while no other
// connection anywhere has the file open.
class TExclusiveProbe {
public:
    TExclusiveProbe() = default;
    ~TExclusiveProbe() { Release(); }
    TExclusiveProbe(const TExclusiveProbe&) = delete;
    TExclusiveProbe& operator=(const TExclusiveProbe&) = delete;

    // Returns true only when the exclusive lock is held; the probe's connection opens the file
    // without reading a page of it.
    bool Take(const std::string& path) {
        Release();
        if (sqlite3_open_v2(("file:" + UriPath(path)).c_str(), &FDb,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOFOLLOW, nullptr) != SQLITE_OK)
            return false;
        // Reaches SQLite's own file object so the locks go through its VFS, the same locks other
        // SQLite users of the file check.
        if (sqlite3_file_control(FDb, "main", SQLITE_FCNTL_FILE_POINTER, &FFile) != SQLITE_OK || !FFile ||
            !FFile->pMethods)
            return false;
        // SQLite's locking steps from SHARED to EXCLUSIVE. FLocked is set as soon as SHARED is
        // held, so Release undoes it even if EXCLUSIVE is refused.
        if (FFile->pMethods->xLock(FFile, SQLITE_LOCK_SHARED) != SQLITE_OK) return false;
        FLocked = true;
        return FFile->pMethods->xLock(FFile, SQLITE_LOCK_EXCLUSIVE) == SQLITE_OK;
    }
    // Unlocks only what Take locked, then closes the connection. Calling it again does nothing
    // more.
    void Release() {
        if (FLocked) FFile->pMethods->xUnlock(FFile, SQLITE_LOCK_NONE);
        FLocked = false;
        FFile = nullptr;
        if (FDb) sqlite3_close_v2(FDb);
        FDb = nullptr;
    }

private:
    sqlite3* FDb = nullptr;
    sqlite3_file* FFile = nullptr;
    bool FLocked = false;
};

// The schema, one step per version: step i takes a file from version i to i + 1.
const char* const kMigrations[] = {
    "CREATE TABLE settings(key TEXT PRIMARY KEY, value INTEGER NOT NULL);"
    "INSERT INTO settings VALUES('enabled', 1), ('max_entries', 10000), ('max_total_bytes', 1073741824),"
    " ('max_entry_bytes', 268435456);"
    "CREATE TABLE entries("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, at_ms INTEGER NOT NULL,"
    " endpoint BLOB NOT NULL, operation BLOB NOT NULL, request BLOB NOT NULL, request_head BLOB NOT NULL,"
    " status_line BLOB NOT NULL, reply_heads BLOB NOT NULL, outcome INTEGER NOT NULL, failure BLOB NOT NULL,"
    " total_ms REAL, connect_ms REAL, first_byte_ms REAL, body_ms REAL, inflate_ms REAL,"
    " bytes_received INTEGER, body_bytes INTEGER, inflated INTEGER, container BLOB, inflated_bytes INTEGER,"
    " no_close_notify INTEGER, received_size INTEGER NOT NULL, body_omitted INTEGER NOT NULL,"
    " body_coding INTEGER NOT NULL, stored_size INTEGER NOT NULL);"
    // Bodies apart, so the list and the pruning never page through them.
    "CREATE TABLE bodies(entry_id INTEGER PRIMARY KEY, data BLOB NOT NULL);",
    // 1 when the reply kept is not the one received: a secret was masked in it.
    "ALTER TABLE entries ADD COLUMN reply_masked INTEGER NOT NULL DEFAULT 0;",
};
// Adding a schema version means appending one step to kMigrations and raising
// kHistorySchemaVersion together.
static_assert(sizeof kMigrations / sizeof kMigrations[0] == kHistorySchemaVersion, "one step per version");

// Maps a write's failure to the store's own lines by primary code; any other code gives the
// connection's message, or SQLite's generic text when there is no connection.
TMessage WriteFailure(sqlite3* db, int rc) {
    switch (rc & 0xFF) {
    case SQLITE_FULL: return kHistoryDiskFull;
    case SQLITE_NOMEM: return kHistoryOutOfMemory;
    case SQLITE_READONLY: return kHistoryReadOnly;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return kHistoryBusy;
    default: return TMessage::Verbatim(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    }
}

// What a failure raised inside the store says in its line.
TMessage FailureText(const std::exception& e) {
    // Out of memory gets the fixed line rather than the library's what() text.
    if (dynamic_cast<const std::bad_alloc*>(&e)) return kHistoryOutOfMemory;
    if (const auto* own = dynamic_cast<const Exception*>(&e)) return own->Words();
    return TMessage::Verbatim(e.what());
}

// A null text from SQLite becomes an empty message.
TMessage SqliteText(const char* text) { return TMessage::Verbatim(text ? text : ""); }

}  // namespace

// A non-empty TESSAVO_HISTORY wins outright. XDG_DATA_HOME is used only when it is absolute.
// Otherwise HOME is used, then the password entry's home, then "/tmp", each followed by
// "/.local/share".
std::string DefaultHistoryPath() {
    if (const char* p = std::getenv("TESSAVO_HISTORY"); p && *p) return p;
    std::string base;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && x[0] == '/') {
        base = x;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            const passwd* pw = getpwuid(getuid());
            home = pw ? pw->pw_dir : "/tmp";
        }
        base = std::string(home) + "/.local/share";
    }
    return base + "/tessavo/history.sqlite";
}

// Open reports most failures by turning the store off rather than by throwing; only an exception
// reaches the catch.
THistoryStore::THistoryStore(THistoryOptions options) : FOptions(std::move(options)) {
    try {
        FPath = FOptions.Path.empty() ? DefaultHistoryPath() : FOptions.Path;
        Open();
    } catch (...) {
        // No destructor runs for a store never made: nothing it opened stays open.
        Close();
        if (FLockFd >= 0) close(FLockFd);
        throw;
    }
}

THistoryStore::~THistoryStore() {
    Close();
    if (FLockFd >= 0) close(FLockFd);
}

// False after TurnOff for the rest of the run, even if a connection handle were still set.
bool THistoryStore::IsOpen() const { return FDb != nullptr && !FOff; }

// Notices are swapped out under the lock, so each one is handed over only once.
std::vector<TMessage> THistoryStore::TakeNotices() {
    std::lock_guard<std::mutex> lock(FMutex);
    std::vector<TMessage> out;
    out.swap(FNotices);
    return out;
}

// Closing first means nothing writes to the file after it is given up; the line is kept for
// TakeNotices.
void THistoryStore::TurnOff(TMessage line) {
    Close();
    FOff = true;
    FNotices.push_back(TMessage(kHistoryOffForRun, {std::move(line)}));
}

void THistoryStore::Close() {
    if (FDb) sqlite3_close_v2(FDb);
    FDb = nullptr;
}

// Returns true with the file open and at the current schema; on false the store has been turned
// off.
bool THistoryStore::Open() {
    const std::string dir = Dirname(FPath);
    // The folder must allow creating files (W_OK) and entering it (X_OK), or SQLite could not make
    // the file and its -wal and -shm.
    if (!MakeFolders(dir) || access(dir.c_str(), W_OK | X_OK) != 0) {
        TurnOff(TMessage(kHistoryFolderUnwritable, {dir}));
        return false;
    }
    // Runs at most twice: a second round follows only after the first found damage and moved the
    // file aside.
    for (int attempt = 0;; ++attempt) {
        if (!OpenFile()) return false;
        TMessage error;
        int version = -1;
        int rc;
        {
            TStmt s(FDb, "PRAGMA user_version");
            // rc holds the failing code whether the prepare or the step failed, so a file that is
            // not a database is caught as damage either way.
            rc = s.Ok() ? s.Step() : s.PrepareRc();
            if (rc == SQLITE_ROW) version = static_cast<int>(s.ColInt(0));
        }
        if (IsDamage(rc)) {
            // Only the first attempt may move the file aside; a fresh file that is still damaged
            // turns the store off.
            if (attempt == 0 && MoveAside(SqliteText(sqlite3_errstr(rc)))) continue;
            if (!FOff) TurnOff(TMessage(kHistoryDamaged, {FPath, SqliteText(sqlite3_errstr(rc))}));
            return false;
        }
        // No row and no damage (an I/O or busy failure, for example) leaves the version unknown.
        if (version < 0) {
            TurnOff(TMessage(kHistoryUnreadable, {FPath, SqliteText(sqlite3_errmsg(FDb))}));
            return false;
        }
        // A newer schema is never written to, since its columns may differ from those RecordEntry
        // binds.
        if (version > kHistorySchemaVersion) {
            TurnOff(TMessage(kHistoryNewer, {FPath, version}));
            return false;
        }
        // Larger pages keep a large reply's body in fewer pieces; only a
        // new file takes them, and only before WAL is on.
        if (version == 0) ExecLocked("PRAGMA page_size=65536", nullptr);
        ExecLocked("PRAGMA journal_mode=WAL", nullptr);
        ExecLocked("PRAGMA synchronous=NORMAL", nullptr);
        ExecLocked("PRAGMA temp_store=MEMORY", nullptr);  // no temporary files beside the store
        // After a checkpoint, the -wal file is cut back to at most 64 MiB.
        ExecLocked("PRAGMA journal_size_limit=67108864", nullptr);
        // Past max_page_count a write fails with SQLITE_FULL, which WriteFailure reports as a full
        // disk.
        if (FOptions.MaxPageCount > 0)
            ExecLocked(("PRAGMA max_page_count=" + std::to_string(FOptions.MaxPageCount)).c_str(), nullptr);
        if (version < kHistorySchemaVersion && !Migrate(error)) {
            // A migration that failed on damage gets the same single move-aside as a damaged
            // version read.
            if (IsDamage(sqlite3_extended_errcode(FDb)) && attempt == 0 && MoveAside(error)) continue;
            if (!FOff) TurnOff(TMessage(kHistoryNoSetUp, {FPath, error}));
            return false;
        }
        return true;
    }
}

bool THistoryStore::OpenFile() {
    // No descriptor of the store's files is ever opened here, only SQLite's
    // own: closing any descriptor of a file drops every POSIX lock this
    // process holds on it, the locks of another connection to the store in
    // this program (the window's writer beside its panel) among them, and
    // another program closing the store would then delete its -wal and
    // -shm from under that connection.
    if (FLockFd < 0) {
        // The lock file is made 0600 and never follows a symbolic link. It stays open for the
        // store's life, and its mode also seeds the database file's mode.
        FLockFd = open((FPath + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (FLockFd < 0) {
            TurnOff(TMessage(kHistoryLockUnwritable, {FPath}));
            return false;
        }
    }
    // Shared while open; a damaged file is moved aside only under the
    // exclusive one, so never under a user.
    const auto deadline = TClock::now() + std::chrono::milliseconds(FOptions.BusyTimeoutMs);
    // LOCK_NB lets the wait be bounded: the lock is retried every 10 ms until BusyTimeoutMs has
    // passed.
    while (flock(FLockFd, LOCK_SH | LOCK_NB) != 0) {
        if (TClock::now() > deadline) {
            TurnOff(TMessage(kHistoryLocked, {FPath}));
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // An existing file of ours made readable by others is made private; by
    // its path, which opens nothing.
    struct stat st;
    // Only a regular file owned by this user is changed; a mode of 0644 becomes 0600, since
    // masking with 0700 keeps the owner's bits alone.
    if (!FOptions.ReadOnly && lstat(FPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        (st.st_mode & 077))
        chmod(FPath.c_str(), st.st_mode & 0700);
    // A new file takes the lock file's mode (0600) from its first byte, as
    // SQLite's "modeof" has it; SQLite gives its -wal and -shm the same.
    const std::string uri = "file:" + UriPath(FPath) + (FOptions.ReadOnly ? "" : "?modeof=" + UriPath(FPath + ".lock"));
    // A read-only store never creates the file. FULLMUTEX serializes the connection's use across
    // threads, and NOFOLLOW refuses a symbolic link.
    const int rc = sqlite3_open_v2(uri.c_str(), &FDb,
                                   (FOptions.ReadOnly ? SQLITE_OPEN_READONLY
                                                      : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                                       SQLITE_OPEN_URI | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_FULLMUTEX,
                                   nullptr);
    if (rc != SQLITE_OK) {
        // The system's reason where SQLite's open failed on one; a symbolic
        // link is refused before any.
        const int code = FDb ? sqlite3_extended_errcode(FDb) : rc;
        const int sys = FDb ? sqlite3_system_errno(FDb) : 0;
        std::string why = FDb ? sqlite3_errmsg(FDb) : sqlite3_errstr(rc);
        // Turns SQLite's open codes into the system's wording: a link gives ELOOP's text, a folder
        // EISDIR's, and any other failed open the saved errno.
        if (code == SQLITE_CANTOPEN_SYMLINK) why = std::strerror(ELOOP);
        else if (code == SQLITE_CANTOPEN_ISDIR) why = std::strerror(EISDIR);
        else if ((code & 0xFF) == SQLITE_CANTOPEN && sys != 0) why = std::strerror(sys);
        // sqlite3_open_v2 can return a handle even when it fails, and that handle must be closed
        // too.
        Close();
        TurnOff(TMessage(kHistoryNoOpen, {FPath, why}));
        return false;
    }
    // Never made wider than the lock file's, whatever SQLite did.
    if (!FOptions.ReadOnly && lstat(FPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        (st.st_mode & 077))
        chmod(FPath.c_str(), st.st_mode & 0700);
    // Extended codes make SQLITE_CANTOPEN_* and the damage checks below distinguishable. The busy
    // timeout makes SQLite wait for another writer instead of failing at once.
    sqlite3_extended_result_codes(FDb, 1);
    sqlite3_busy_timeout(FDb, FOptions.BusyTimeoutMs);
    // An argument count of -1 makes hmatch variadic, so the filter can list any number of fields.
    sqlite3_create_function(FDb, "hmatch", -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, MatchFunction, nullptr,
                            nullptr);
    return true;
}

// Returns true once the file, with its -wal and -shm, has a new name. The shared lock is not taken
// again here; the Open that follows takes it.
bool THistoryStore::MoveAside(const TMessage& why) {
    Close();
    // The store's own shared lock must go first, or it would block its own exclusive lock.
    flock(FLockFd, LOCK_UN);
    // The wait is capped at 2 s even when BusyTimeoutMs is longer.
    const auto deadline = TClock::now() + std::chrono::milliseconds(std::min(FOptions.BusyTimeoutMs, 2000));
    bool exclusive = false;
    while (!(exclusive = flock(FLockFd, LOCK_EX | LOCK_NB) == 0) && TClock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Nor may any other SQLite user have it open: SQLite's exclusive lock,
    // taken through a connection of its own and held while the file moves.
    TExclusiveProbe probe;
    // The flock keeps out users of this program; the probe also keeps out any other SQLite user of
    // the file.
    if (exclusive) exclusive = probe.Take(FPath);
    bool moved = false;
    std::string aside;
    if (exclusive) {
        char stamp[32];
        const std::time_t now = std::time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        // The name carries local time, for example "history.sqlite.damaged-20240101-120000"; if
        // that name is taken, "-2", "-3" and so on are appended.
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
        aside = FPath + ".damaged-" + stamp;
        for (int n = 2; Exists(aside); ++n) aside = FPath + ".damaged-" + stamp + "-" + std::to_string(n);
        moved = rename(FPath.c_str(), aside.c_str()) == 0;
        if (moved) {
            // The -wal and -shm move with the file, so the new database does not pick up the
            // damaged one's journal.
            for (const char* tail : {"-wal", "-shm"})
                if (Exists(FPath + tail)) rename((FPath + tail).c_str(), (aside + tail).c_str());
        }
    }
    // Both locks are released whether or not the move succeeded.
    probe.Release();
    flock(FLockFd, LOCK_UN);
    if (!moved) {
        TurnOff(TMessage(kHistoryDamagedInUse, {FPath, why}));
        return false;
    }
    // FMovedAside limits RecordEntry to one move-aside per store object.
    FMovedAside = true;
    FNotices.push_back(TMessage(kHistoryMovedAside, {FPath, why, aside}));
    return true;
}

// Fills *error only when asked, with SQLite's message or else the code's text; the message is
// freed in both cases.
bool THistoryStore::ExecLocked(const char* sql, std::string* error) {
    char* message = nullptr;
    const int rc = sqlite3_exec(FDb, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK && error) *error = message ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    return rc == SQLITE_OK;
}

// Always returns false, so a caller can write "return Abandon(...)". The error is taken before
// ROLLBACK, which could replace the connection's message.
bool THistoryStore::Abandon(int rc, TMessage* error) {
    if (error) *error = WriteFailure(FDb, rc);
    ExecLocked("ROLLBACK", nullptr);
    return false;
}

// A failed COMMIT is rolled back through Abandon with the code of that failure.
bool THistoryStore::Commit(TMessage* error) {
    return ExecLocked("COMMIT", nullptr) || Abandon(sqlite3_extended_errcode(FDb), error);
}

// BEGIN IMMEDIATE takes the write lock at once, so the statements after it cannot fail as busy
// partway through.
bool THistoryStore::Begin(TMessage* error) {
    // The busy handler waits for another writer; a busy that still comes
    // through (a writer that held on past it) is tried once more.
    for (int i = 0; i < 2; ++i) {
        const int rc = sqlite3_exec(FDb, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) return true;
        if ((rc & 0xFF) != SQLITE_BUSY || i == 1) {
            if (error) *error = WriteFailure(FDb, rc);
            return false;
        }
    }
    return false;
}

// Runs the steps from the file's version up to kHistorySchemaVersion and sets user_version, all
// inside one write transaction; on failure words holds the reason and nothing stays changed.
bool THistoryStore::Migrate(TMessage& words) {
    if (!Begin(&words)) return false;
    std::string error;
    int version = 0;
    {
        TStmt s(FDb, "PRAGMA user_version");
        if (s.Ok() && s.Step() == SQLITE_ROW) version = static_cast<int>(s.ColInt(0));
    }
    // Another program may have set the file up meanwhile.
    for (int v = version; v < kHistorySchemaVersion; ++v) {
        if (!ExecLocked(kMigrations[v], &error)) {
            words = TMessage::Verbatim(error);
            ExecLocked("ROLLBACK", nullptr);
            return false;
        }
    }
    // A file already at the current version gets no write at all, only an empty commit.
    if (version < kHistorySchemaVersion &&
        !ExecLocked(("PRAGMA user_version=" + std::to_string(kHistorySchemaVersion)).c_str(), &error)) {
        words = TMessage::Verbatim(error);
        ExecLocked("ROLLBACK", nullptr);
        return false;
    }
    return Commit(&words);
}

// Reports the store as disabled when it is off or its settings cannot be read.
THistoryLimits THistoryStore::Limits() {
    std::lock_guard<std::mutex> lock(FMutex);
    THistoryLimits limits;
    if (!IsOpen() || ReadLimits(limits) != SQLITE_OK) limits.Enabled = false;
    return limits;
}

// Keys that are missing keep their THistoryLimits defaults, and unknown keys are ignored. Any
// result other than finishing all rows is returned as the failure.
int THistoryStore::ReadLimits(THistoryLimits& limits) {
    TStmt s(FDb, "SELECT key, value FROM settings");
    if (!s.Ok()) return s.PrepareRc();
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW) {
        const ByteString key = s.ColBytes(0);
        const int64_t v = s.ColInt(1);
        if (key == "enabled") limits.Enabled = v != 0;
        else if (key == "max_entries") limits.MaxEntries = v;
        else if (key == "max_total_bytes") limits.MaxTotalBytes = v;
        else if (key == "max_entry_bytes") limits.MaxEntryBytes = v;
    }
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Writes all four settings in one transaction: either every key is replaced or none is.
bool THistoryStore::SetLimits(const THistoryLimits& limits, TMessage* error) {
    std::lock_guard<std::mutex> lock(FMutex);
    if (!IsOpen()) {
        if (error) *error = kHistoryOff;
        return false;
    }
    if (!Begin(error)) return false;
    TStmt s(FDb, "INSERT OR REPLACE INTO settings VALUES(?1, ?2)");
    const std::pair<const char*, int64_t> rows[] = {{"enabled", limits.Enabled ? 1 : 0},
                                                    {"max_entries", limits.MaxEntries},
                                                    {"max_total_bytes", limits.MaxTotalBytes},
                                                    {"max_entry_bytes", limits.MaxEntryBytes}};
    for (const auto& [key, value] : rows) {
        // The same statement is reset and reused for each row.
        sqlite3_reset(*s);
        // SQLITE_STATIC is enough because the keys are string literals.
        sqlite3_bind_text(*s, 1, key, -1, SQLITE_STATIC);
        s.Int(2, value);
        const int rc = s.Step();
        if (rc != SQLITE_DONE) return Abandon(rc, error);
    }
    return Commit(error);
}

// Returns the new entry's id, or 0 when nothing was recorded; an out-of-memory failure becomes a
// line instead of an exception.
int64_t THistoryStore::Record(const THistoryEntry& entry, const ByteString& password, TMessage* error,
                              const ByteString* body, uint64_t zlibCopyOf) {
    try {
        return RecordEntry(entry, password, error, body, zlibCopyOf);
    } catch (const std::bad_alloc&) {
        // That one write fails, and no transaction it began stays open.
        std::lock_guard<std::mutex> lock(FMutex);
        // RecordEntry's lock was released as the exception left it, so it is taken again here. An
        // open transaction is found by autocommit being off.
        if (FDb && !sqlite3_get_autocommit(FDb)) ExecLocked("ROLLBACK", nullptr);
        // error is emptied first so it holds no stale text if building the message itself runs out
        // of memory.
        if (error) *error = TMessage();
        try {
            if (error) *error = TMessage(kHistoryNotRecorded, {kHistoryOutOfMemory});
        } catch (const std::bad_alloc&) {
        }
        return 0;
    }
}

// Reserves the body's full size with zeroblob, then fills it through incremental blob I/O in 1 MiB
// pieces. A 3 MiB body, for example, is written at offsets 0, 1 MiB and 2 MiB. An empty body ends
// after the insert.
int THistoryStore::WriteBody(int64_t id, const ByteString& stored) {
    TStmt ins(FDb, "INSERT INTO bodies(entry_id, data) VALUES(?1, zeroblob(?2))");
    ins.Int(1, id);
    ins.Int(2, static_cast<int64_t>(stored.size()));
    if (!ins.Ok()) return ins.PrepareRc();
    int rc = ins.Step();
    if (rc != SQLITE_DONE) return rc;
    if (stored.empty()) return SQLITE_OK;
    sqlite3_blob* blob = nullptr;
    rc = sqlite3_blob_open(FDb, "main", "bodies", "data", id, 1, &blob);
    constexpr size_t kPiece = 1u << 20;
    for (size_t at = 0; rc == SQLITE_OK && at < stored.size(); at += kPiece) {
        const size_t n = std::min(kPiece, stored.size() - at);
        rc = sqlite3_blob_write(blob, stored.data() + at, static_cast<int>(n), static_cast<int>(at));
    }
    // The blob is closed even after a failed write; the first failure wins over the close's code.
    const int closed = sqlite3_blob_close(blob);
    return rc != SQLITE_OK ? rc : closed;
}

// All scrubbing and coding happen before BEGIN; the transaction then inserts the entry and body
// and prunes the oldest entries, and damage found on the first round triggers one retry in a fresh
// file.
int64_t THistoryStore::RecordEntry(const THistoryEntry& entry, const ByteString& password, TMessage* error,
                                   const ByteString* body, uint64_t zlibCopyOf) {
    std::lock_guard<std::mutex> lock(FMutex);
    if (error) *error = TMessage();
    // A store that is off records nothing and leaves the error empty.
    if (!IsOpen()) return 0;
    // Unread limits might be a store the user turned off: nothing is written.
    THistoryLimits limits;
    int limitsRc = ReadLimits(limits);
    // Damaged settings get one move-aside and reopen; the limits are reset and read again from the
    // new file.
    if (IsDamage(limitsRc) && !FMovedAside && MoveAside(SqliteText(sqlite3_errstr(limitsRc))) && Open() && IsOpen()) {
        limits = THistoryLimits();
        limitsRc = ReadLimits(limits);
    }
    if (limitsRc != SQLITE_OK) {
        if (error) *error = TMessage(kHistoryNotRecorded, {WriteFailure(FDb, limitsRc)});
        return 0;
    }
    // A disabled history returns 0 with no error.
    if (!limits.Enabled) return 0;

    // Only scrubbed text is ever bound. The passwords looked for: the
    // setting's and any the request itself carries.
    TSecretValues secrets;
    secrets.AddPassword(password);
    secrets.AddParolaTextsOf(entry.Request);
    bool headsMasked = false, statusMasked = false;
    const ByteString request = Scrub(entry.Request, secrets, true);
    const ByteString requestHead = Scrub(MaskHeaderSecrets(entry.RequestHead), secrets, false);
    // Each masked flag marks a reply that no longer matches the bytes received.
    const ByteString replyHeads = Scrub(MaskHeaderSecrets(entry.ReplyHeads), secrets, false, &headsMasked);
    const ByteString endpoint = Scrub(entry.Endpoint, secrets, false);
    const ByteString operation = Scrub(entry.Operation, secrets, true);
    const ByteString status = Scrub(MaskHeaderSecrets(entry.StatusLine), secrets, false, &statusMasked);
    const ByteString failure = Scrub(MaskHeaderSecrets(entry.Failure), secrets, false);
    const ByteString container = entry.Container;

    // Scrubbed and compressed before the write lock is taken, so other
    // writers wait less.
    const ByteString& received = body ? *body : entry.Received;
    // A zlib size counts only together with a separate body; otherwise the entry's own Received is
    // used as given.
    if (!body) zlibCopyOf = 0;
    // For a zlib copy, the limit is checked against the inflated size: 10 MB of text deflated to 1
    // MB counts as 10 MB.
    const uint64_t receivedBytes = zlibCopyOf > 0 ? zlibCopyOf : received.size();
    // Over MaxEntryBytes the entry is kept as facts only; with the default limit, a 300 MB body is
    // omitted.
    bool omitted = entry.BodyOmitted || static_cast<int64_t>(receivedBytes) > limits.MaxEntryBytes;
    TStoredBody kept;
    if (!omitted && receivedBytes > 0) {
        try {
            // Only a successful declared-gzip reply is declared compressed to StoreBody, though
            // StoreBody still checks the opening bytes itself.
            kept = zlibCopyOf > 0 ? StoreZlibCopy(received, zlibCopyOf, secrets)
                                  : StoreBody(received, entry.Inflated && entry.Outcome == THistoryOutcome::Succeeded,
                                              secrets);
        } catch (const std::exception& e) {
            if (error) *error = TMessage(kHistoryNotRecorded, {FailureText(e)});
            return 0;
        }
    }
    // The reply counts as masked if its body, headers or status line lost a secret.
    const bool replyMasked = kept.Masked || headsMasked || statusMasked;
    TBodyCoding coding = kept.Coding;
    // AsGiven stores the caller's bytes without a copy; a coding of None stores no body.
    const ByteString* stored = coding == TBodyCoding::None ? nullptr : kept.AsGiven ? &received : &kept.Data;
    // The new entry is never pruned, so a stored body larger than the whole budget could never
    // fit; it is dropped and the entry kept as facts.
    if (stored && static_cast<int64_t>(stored->size()) > limits.MaxTotalBytes) {
        omitted = true;
        coding = TBodyCoding::None;
        stored = nullptr;
    }
    // An entry omitted earlier keeps its recorded size; a stored body gives the size it inflates
    // back to; otherwise the received count is used.
    const uint64_t receivedSize = entry.BodyOmitted ? entry.ReceivedSize
                                  : coding != TBodyCoding::None ? kept.Size
                                                                : receivedBytes;

    // At most two rounds: a second runs only after damage moved the file aside.
    for (int attempt = 0;; ++attempt) {
        TMessage why;
        int rc = SQLITE_OK;
        int64_t id = 0;
        // Records the failing code and rolls back at once, filling why for the final message.
        auto fail = [&](int code) {
            rc = code;
            Abandon(code, &why);
        };
        // Begin has filled why; rc takes the connection's extended code so damage is recognized
        // below.
        if (!Begin(&why)) {
            rc = sqlite3_extended_errcode(FDb);
        } else {
            TStmt ins(FDb,
                      "INSERT INTO entries(at_ms, endpoint, operation, request, request_head, status_line, reply_heads,"
                      " outcome, failure, total_ms, connect_ms, first_byte_ms, body_ms, inflate_ms, bytes_received,"
                      " body_bytes, inflated, container, inflated_bytes, no_close_notify, received_size, body_omitted,"
                      " body_coding, stored_size, reply_masked)"
                      " VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18,?19,?20,?21,?22,?23,?24,"
                      "?25)");
            // Parameter numbers follow the column list in order. The Blob binds point at the
            // locals above, which outlive the step.
            ins.Int(1, entry.WhenMs);
            ins.Blob(2, endpoint);
            ins.Blob(3, operation);
            ins.Blob(4, request);
            ins.Blob(5, requestHead);
            ins.Blob(6, status);
            ins.Blob(7, replyHeads);
            ins.Int(8, static_cast<int>(entry.Outcome));
            ins.Blob(9, failure);
            ins.Real(10, entry.TotalMs);
            ins.Real(11, entry.ConnectMs);
            ins.Real(12, entry.FirstByteMs);
            ins.Real(13, entry.BodyMs);
            ins.Real(14, entry.InflateMs);
            ins.Int(15, static_cast<int64_t>(entry.BytesReceived));
            ins.Int(16, static_cast<int64_t>(entry.BodyBytes));
            ins.Int(17, entry.Inflated ? 1 : 0);
            ins.Blob(18, container);
            ins.Int(19, static_cast<int64_t>(entry.InflatedBytes));
            ins.Int(20, entry.ClosedWithoutNotify ? 1 : 0);
            ins.Int(21, static_cast<int64_t>(receivedSize));
            ins.Int(22, omitted ? 1 : 0);
            ins.Int(23, static_cast<int>(coding));
            ins.Int(24, stored ? static_cast<int64_t>(stored->size()) : 0);
            ins.Int(25, replyMasked ? 1 : 0);
            if (!ins.Ok()) {
                fail(ins.PrepareRc());
            } else if ((rc = ins.Step()) != SQLITE_DONE) {
                fail(rc);
            } else {
                rc = SQLITE_OK;
                // AUTOINCREMENT never reuses an id, so id order is age order, which the pruning
                // below relies on.
                id = sqlite3_last_insert_rowid(FDb);
            }
            // Every step is checked: SQLite may roll the whole transaction
            // back on a failure (out of memory), and a later statement
            // would then run on its own, outside it.
            if (rc == SQLITE_OK && stored) {
                if ((rc = WriteBody(id, *stored)) != SQLITE_OK) fail(rc);
            }
            // The oldest go first, never the entry just written.
            if (rc == SQLITE_OK) {
                // The count and total include the entry just written.
                int64_t count = 0, total = 0;
                {
                    TStmt sum(FDb, "SELECT count(*), coalesce(sum(stored_size), 0) FROM entries");
                    const int r = sum.Ok() ? sum.Step() : sum.PrepareRc();
                    if (r == SQLITE_ROW) {
                        count = sum.ColInt(0);
                        total = sum.ColInt(1);
                    } else {
                        fail(r);
                    }
                }
                int64_t cut = 0;
                if (rc == SQLITE_OK && (count > limits.MaxEntries || total > limits.MaxTotalBytes)) {
                    TStmt old(FDb, "SELECT id, stored_size FROM entries WHERE id < ?1 ORDER BY id");
                    int r = old.Ok() ? SQLITE_ROW : old.PrepareRc();
                    if (old.Ok()) old.Int(1, id);
                    // Walks from the oldest until both limits hold. For example, with MaxEntries 3
                    // and a count of 5, two rows are read, the count drops to 3, and cut becomes
                    // the second row's id. Running out of rows ends the walk without a failure.
                    while (r == SQLITE_ROW && (count > limits.MaxEntries || total > limits.MaxTotalBytes)) {
                        if ((r = old.Step()) != SQLITE_ROW) break;
                        cut = old.ColInt(0);
                        total -= old.ColInt(1);
                        --count;
                    }
                    if (r != SQLITE_ROW && r != SQLITE_DONE) fail(r);
                }
                // Rows are walked in ascending id, so "id <= cut" removes exactly the rows counted
                // off, bodies first and then entries.
                if (rc == SQLITE_OK && cut > 0) {
                    TStmt d1(FDb, "DELETE FROM bodies WHERE entry_id <= ?1");
                    d1.Int(1, cut);
                    TStmt d2(FDb, "DELETE FROM entries WHERE id <= ?1");
                    d2.Int(1, cut);
                    if (!d1.Ok()) fail(d1.PrepareRc());
                    else if (!d2.Ok()) fail(d2.PrepareRc());
                    else if ((rc = d1.Step()) != SQLITE_DONE || (rc = d2.Step()) != SQLITE_DONE) fail(rc);
                    else rc = SQLITE_OK;
                }
            }
            // A failed COMMIT is rolled back through fail like any other step.
            if (rc == SQLITE_OK && !ExecLocked("COMMIT", nullptr)) fail(sqlite3_extended_errcode(FDb));
        }
        if (rc == SQLITE_OK) return id;
        // Damage on the first round moves the file aside, reopens it and writes the entry into the
        // new file.
        if (IsDamage(rc) && attempt == 0 && !FMovedAside) {
            if (MoveAside(SqliteText(sqlite3_errstr(rc))) && Open() && IsOpen()) continue;
        }
        // why holds the first failure's line; the id is 0.
        if (error) *error = TMessage(kHistoryNotRecorded, {why});
        return 0;
    }
}

namespace {

// Shared by Count and Page; ?1 is the folded filter, and hmatch compares it against the four
// fields folded as it reads them.
const char kFilterSql[] = "(?1 = '' OR hmatch(?1, operation, endpoint, status_line, request))";

}  // namespace

// Returns 0 both for an off store and for a failed query.
int64_t THistoryStore::Count(const ByteString& filter) {
    std::lock_guard<std::mutex> lock(FMutex);
    if (!IsOpen()) return 0;
    TStmt s(FDb, (std::string("SELECT count(*) FROM entries WHERE ") + kFilterSql).c_str());
    const ByteString folded = Folded(filter);
    s.Blob(1, folded);
    return s.Ok() && s.Step() == SQLITE_ROW ? s.ColInt(0) : 0;
}

// Newest first, at most limit rows below beforeId.
std::vector<THistorySummary> THistoryStore::Page(const ByteString& filter, int64_t beforeId, int limit) {
    std::lock_guard<std::mutex> lock(FMutex);
    std::vector<THistorySummary> rows;
    if (!IsOpen()) return rows;
    // substr on a blob counts bytes, which gives the summary's first 200 bytes of the failure.
    TStmt s(FDb, (std::string("SELECT id, at_ms, operation, endpoint, status_line, outcome, substr(failure, 1, 200),"
                              " total_ms, received_size, body_omitted FROM entries WHERE id < ?2 AND ") +
                  kFilterSql + " ORDER BY id DESC LIMIT ?3")
                     .c_str());
    const ByteString folded = Folded(filter);
    s.Blob(1, folded);
    // A beforeId of 0 or less starts from the newest entry; the next page passes the last row's
    // Id. With ids 10 to 1 and a limit of 3, the first page is 10, 9, 8 and beforeId 8 gives 7, 6,
    // 5.
    s.Int(2, beforeId > 0 ? beforeId : INT64_MAX);
    s.Int(3, limit);
    while (s.Ok() && s.Step() == SQLITE_ROW) {
        THistorySummary r;
        r.Id = s.ColInt(0);
        r.WhenMs = s.ColInt(1);
        r.Operation = s.ColBytes(2);
        r.Endpoint = s.ColBytes(3);
        r.StatusLine = s.ColBytes(4);
        r.Outcome = static_cast<THistoryOutcome>(s.ColInt(5));
        r.Failure = s.ColBytes(6);
        r.TotalMs = s.ColReal(7);
        r.ReceivedSize = static_cast<uint64_t>(s.ColInt(8));
        r.BodyOmitted = s.ColInt(9) != 0;
        rows.push_back(std::move(r));
    }
    return rows;
}

// Fills e from the entry row, and with withBody also decodes the stored body into Received;
// returns false with a line on any failure.
bool THistoryStore::Load(int64_t id, THistoryEntry& e, bool withBody, TMessage* error) {
    std::lock_guard<std::mutex> lock(FMutex);
    if (!IsOpen()) {
        if (error) *error = kHistoryOff;
        return false;
    }
    TStmt s(FDb,
            "SELECT at_ms, endpoint, operation, request, request_head, status_line, reply_heads, outcome, failure,"
            " total_ms, connect_ms, first_byte_ms, body_ms, inflate_ms, bytes_received, body_bytes, inflated, container,"
            " inflated_bytes, no_close_notify, received_size, body_omitted, body_coding, reply_masked FROM entries"
            " WHERE id = ?1");
    s.Int(1, id);
    const int rc = s.Ok() ? s.Step() : s.PrepareRc();
    if (rc != SQLITE_ROW) {
        // No row means the entry was removed; any other code gives SQLite's message.
        if (error) *error = rc == SQLITE_DONE ? TMessage(kHistoryEntryGone) : SqliteText(sqlite3_errmsg(FDb));
        return false;
    }
    // The reset clears anything left from a previous entry, Received included.
    e = THistoryEntry();
    e.Id = id;
    e.WhenMs = s.ColInt(0);
    e.Endpoint = s.ColBytes(1);
    e.Operation = s.ColBytes(2);
    e.Request = s.ColBytes(3);
    e.RequestHead = s.ColBytes(4);
    e.StatusLine = s.ColBytes(5);
    e.ReplyHeads = s.ColBytes(6);
    e.Outcome = static_cast<THistoryOutcome>(s.ColInt(7));
    e.Failure = s.ColBytes(8);
    e.TotalMs = s.ColReal(9);
    e.ConnectMs = s.ColReal(10);
    e.FirstByteMs = s.ColReal(11);
    e.BodyMs = s.ColReal(12);
    e.InflateMs = s.ColReal(13);
    e.BytesReceived = static_cast<uint64_t>(s.ColInt(14));
    e.BodyBytes = static_cast<uint64_t>(s.ColInt(15));
    e.Inflated = s.ColInt(16) != 0;
    e.Container = s.ColBytes(17);
    e.InflatedBytes = static_cast<uint64_t>(s.ColInt(18));
    e.ClosedWithoutNotify = s.ColInt(19) != 0;
    e.ReceivedSize = static_cast<uint64_t>(s.ColInt(20));
    e.BodyOmitted = s.ColInt(21) != 0;
    const auto coding = static_cast<TBodyCoding>(s.ColInt(22));
    e.ReplyMasked = s.ColInt(23) != 0;
    // A coding of None means no body was stored, so Received stays empty.
    if (!withBody || coding == TBodyCoding::None) return true;
    TStmt b(FDb, "SELECT data FROM bodies WHERE entry_id = ?1");
    b.Int(1, id);
    const int brc = b.Ok() ? b.Step() : b.PrepareRc();
    if (brc != SQLITE_ROW) {
        // An entry row without its body row is reported as missing, while other codes go through
        // WriteFailure.
        if (error) *error = brc == SQLITE_DONE ? TMessage(kHistoryBodyMissing) : WriteFailure(FDb, brc);
        return false;
    }
    try {
        if (coding == TBodyCoding::AsReceived) {
            e.Received = b.ColBytes(0);
        } else {
            const void* p = sqlite3_column_blob(*b, 0);
            const ByteString packed(static_cast<const char*>(p ? p : ""), static_cast<size_t>(sqlite3_column_bytes(*b, 0)));
            // InflateBody checks the result against ReceivedSize and raises when the stored bytes
            // do not give it back.
            e.Received = InflateBody(packed, e.ReceivedSize);
        }
    } catch (const std::exception& x) {
        if (error) *error = FailureText(x);
        return false;
    }
    return true;
}

// Removes the given entries and their bodies in one transaction; any failure rolls back every
// deletion of the call.
bool THistoryStore::Remove(const std::vector<int64_t>& ids, TMessage* error) {
    std::lock_guard<std::mutex> lock(FMutex);
    if (!IsOpen()) {
        if (error) *error = kHistoryOff;
        return false;
    }
    if (!Begin(error)) return false;
    TStmt d1(FDb, "DELETE FROM bodies WHERE entry_id = ?1");
    TStmt d2(FDb, "DELETE FROM entries WHERE id = ?1");
    for (int64_t id : ids) {
        sqlite3_reset(*d1);
        sqlite3_reset(*d2);
        d1.Int(1, id);
        d2.Int(1, id);
        int rc;
        // An id no longer present deletes nothing and still finishes, so it is not a failure.
        if ((rc = d1.Step()) != SQLITE_DONE || (rc = d2.Step()) != SQLITE_DONE) return Abandon(rc, error);
    }
    return Commit(error);
}

bool THistoryStore::Clear(TMessage* error) {
    std::lock_guard<std::mutex> lock(FMutex);
    if (!IsOpen()) {
        if (error) *error = kHistoryOff;
        return false;
    }
    if (!Begin(error)) return false;
    // A failed delete or commit is rolled back through Abandon with the connection's code.
    if (!ExecLocked("DELETE FROM bodies; DELETE FROM entries;", nullptr) || !ExecLocked("COMMIT", nullptr))
        return Abandon(sqlite3_extended_errcode(FDb), error);
    // The space of large bodies goes back to the disk.
    ExecLocked("PRAGMA wal_checkpoint(TRUNCATE)", nullptr);
    return true;
}
