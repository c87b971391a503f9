// Allocation-failure torture of the layers below the window. Each run is
// done once with every allocation counted, then again with allocation
// number N failing, for every N up to that count (evenly sampled above
// kMaxPoints). A failing allocation must end the run the way any failure
// does: an Exception with a message, or std::bad_alloc (shown as "Out of
// memory"), or the same outcome as the clean run where the code could do
// without the memory. Never a crash, a hang, std::terminate or a leak; a
// text that was given stays byte for byte as it was.
//
// One counter, for the thread under test only, sees the replaced operator
// new (every form) and the C heap's malloc, calloc and realloc as the
// project's own code calls them (this program is linked with --wrap for
// them), which is also how zlib's and expat's memory are reached: the
// decoder and the formatter hand those libraries allocators that call the
// C heap from the project's code. The loopback servers run on threads of
// their own, which are not counted.

#include <openssl/crypto.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "reply/query/Checks.h"
#include "platform/streams/Classes.h"
#include "history/HistoryStore.h"
#include "platform/http/IdHTTP.h"
#include "tests/support/LoopbackServer.h"
#include "editor/text/MemoText.h"
#include "tests/support/OfflineResolver.h"
#include "exchange/PostXmlRequest.h"
#include "reply/query/ReplyQuery.h"
#include "platform/streams/SysUtils.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TlsFront.h"
#include "reply/format/XmlFormat.h"
#include "zlibhigh/ZlibHigh.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Set when the build runs under AddressSanitizer as Clang reports it; LeakSanitizer then comes
// with it, and the end of each run checks for leaks.
#define TORTURE_LSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
// The same switch for GCC, which reports AddressSanitizer through this macro instead of
// __has_feature.
#define TORTURE_LSAN 1
#endif
#ifdef TORTURE_LSAN
#include <sanitizer/lsan_interface.h>
#endif

// --- The counter

namespace {

// The state of the single allocation counter. Attempt resets it whole before each counted Work and
// reads Count and Failed back afterwards.
struct TCounter {
    // Only while this is true are allocations counted or failed. Attempt switches it on just for
    // Work, and Uncounted switches it off for a while.
    bool On = false;
    uint64_t Count = 0;
    uint64_t FailAt = 0;  // 0: none fails
    // Set only when allocation FailAt was refused. A run that ends differently while this stays
    // false never reached its failure point.
    bool Failed = false;
};
// Each thread gets its own copy. Only the thread that calls Attempt ever switches On, so the
// loopback servers' allocations never reach the count.
thread_local TCounter tCounter;

// Counts one allocation and reports whether it is the one to fail. With FailAt 0 nothing fails,
// because Count is at least 1 after the increment. Once Count has passed FailAt it never equals it
// again, so at most one allocation fails in each attempt.
bool FailHere() noexcept {
    TCounter& c = tCounter;
    if (!c.On) return false;
    if (++c.Count != c.FailAt) return false;
    c.Failed = true;
    return true;
}

// Runs f with the counter paused: what a run looks at is no part of it.
template <class F>
auto Uncounted(F&& f) {
    // The previous state is restored rather than set to true, so a nested Uncounted, or a call
    // made while counting is already off, leaves it as it found it.
    const bool was = tCounter.On;
    tCounter.On = false;
    struct TResume {
        bool was;
        // The destructor restores the state even when f throws, so an exception cannot leave
        // counting switched off for the rest of Work.
        ~TResume() { tCounter.On = was; }
    } resume{was};
    return f();
}

}  // namespace

extern "C" {
// The linker's --wrap sends the project's calls to malloc, calloc and realloc to the __wrap_
// functions below, and __real_ reaches the C heap's own functions.
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* p, size_t size);

// Each wrapper counts the call first. A refused call returns null exactly as the C heap does when
// it runs out.
void* __wrap_malloc(size_t size) { return FailHere() ? nullptr : __real_malloc(size); }
void* __wrap_calloc(size_t count, size_t size) { return FailHere() ? nullptr : __real_calloc(count, size); }
// A refused realloc returns null and leaves p allocated and unchanged, as realloc's contract
// requires, so the caller still owns the old block.
void* __wrap_realloc(void* p, size_t size) { return FailHere() ? nullptr : __real_realloc(p, size); }
}

namespace {

// OpenSSL's own memory functions, for the https exchange.
void* CryptoMalloc(size_t size, const char*, int) { return FailHere() ? nullptr : __real_malloc(size); }
// The file and line arguments OpenSSL passes are ignored; only the count decides.
void* CryptoRealloc(void* p, size_t size, const char*, int) { return FailHere() ? nullptr : __real_realloc(p, size); }
// free is not wrapped, so frees are never counted. The blocks came from __real_malloc and go back
// to the same heap.
void CryptoFree(void* p, const char*, int) { std::free(p); }

// SQLite's memory, with each block's size in front as SQLite asks.
constexpr size_t kSqliteHead = 16;
// Each block is laid out as the size n in the first bytes, padding up to kSqliteHead, then the
// user's memory. The 16-byte offset keeps whatever alignment the heap gives, up to 16. Example: n
// = 40 takes 56 bytes and returns base + 16.
void* SqliteMalloc(int n) {
    if (FailHere()) return nullptr;
    // The conversion to size_t happens before the header is added, so the sum is computed in
    // size_t rather than int.
    auto* p = static_cast<char*>(__real_malloc(static_cast<size_t>(n) + kSqliteHead));
    if (!p) return nullptr;
    *reinterpret_cast<size_t*>(p) = static_cast<size_t>(n);
    return p + kSqliteHead;
}
// Steps back over the header to the pointer the heap actually returned. Null is accepted, matching
// free.
void SqliteFree(void* p) {
    if (p) std::free(static_cast<char*>(p) - kSqliteHead);
}
// Reallocates the whole block, header included, then rewrites the stored size. On a refusal the
// old block stays valid, as in realloc.
void* SqliteRealloc(void* p, int n) {
    if (FailHere()) return nullptr;
    auto* q = static_cast<char*>(__real_realloc(static_cast<char*>(p) - kSqliteHead, static_cast<size_t>(n) + kSqliteHead));
    if (!q) return nullptr;
    *reinterpret_cast<size_t*>(q) = static_cast<size_t>(n);
    return q + kSqliteHead;
}
// Reads back the size written in the header, so the result is the requested n and not the heap's
// rounded size. A null pointer gives 0.
int SqliteSize(void* p) { return p ? static_cast<int>(*reinterpret_cast<size_t*>(static_cast<char*>(p) - kSqliteHead)) : 0; }
// Rounds up to a multiple of 8. Example: 13 becomes 20 & ~7, which is 16; 16 stays 16.
int SqliteRoundup(int n) { return (n + 7) & ~7; }
// The heap needs no setup or teardown, so init reports success and shutdown does nothing.
int SqliteInit(void*) { return SQLITE_OK; }
void SqliteShutdown(void*) {}
// The order follows sqlite3_mem_methods: xMalloc, xFree, xRealloc, xSize, xRoundup, xInit,
// xShutdown, then the app-data pointer, here null.
const sqlite3_mem_methods kSqliteMemory = {SqliteMalloc, SqliteFree, SqliteRealloc, SqliteSize,
                                           SqliteRoundup, SqliteInit, SqliteShutdown, nullptr};

}  // namespace

namespace {

// Every throwing form of operator new ends up here. A refused allocation throws std::bad_alloc
// before the heap is touched. A size of 0 is raised to 1 so that new still returns a distinct
// non-null pointer.
void* NewBlock(size_t size) {
    if (FailHere()) throw std::bad_alloc();
    // This call goes through __real_malloc, so one new is counted once by FailHere and not a
    // second time by the malloc wrapper.
    void* p = __real_malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    return p;
}

// posix_memalign needs an alignment that is a power of two and a multiple of sizeof(void*).
// Raising smaller alignments to sizeof(void*) meets that. Example: align 4 on a 64-bit build
// becomes 8.
void* NewAligned(size_t size, std::align_val_t align) {
    if (FailHere()) throw std::bad_alloc();
    size_t a = std::max(static_cast<size_t>(align), sizeof(void*));
    void* p = nullptr;
    // posix_memalign calls the C heap directly without the wrap, so the count here is the only
    // one.
    if (posix_memalign(&p, a, size ? size : 1) != 0) throw std::bad_alloc();
    return p;
}

}  // namespace

// Replacing the global operator new routes every C++ allocation in the program through the
// counter, standard library containers included.
void* operator new(size_t size) { return NewBlock(size); }
void* operator new[](size_t size) { return NewBlock(size); }
// The nothrow forms turn the refusal into a null result, as their contract requires, instead of
// letting std::bad_alloc escape a noexcept function.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    try {
        return NewBlock(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    try {
        return NewBlock(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(size_t size, std::align_val_t align) { return NewAligned(size, align); }
void* operator new[](size_t size, std::align_val_t align) { return NewAligned(size, align); }
void* operator new(size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    try {
        return NewAligned(size, align);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    try {
        return NewAligned(size, align);
    } catch (...) {
        return nullptr;
    }
}
// Every block, aligned or not, came from malloc or posix_memalign, so each form of delete releases
// it with free. The size and alignment arguments are not needed.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

// --- Runs and their outcomes

constexpr uint64_t kMaxPoints = 20000;
// The limit, in seconds, is armed with alarm() around each failing attempt; OnAlarm reports the
// point and ends the program.
constexpr unsigned kPointSeconds = 60;  // a point that takes longer hangs

// What a run came to: its result, or what it raised.
struct TOutcome {
    // Two outcomes are equal only if all three fields match. Torture compares each failing attempt
    // against the clean one this way.
    bool Raised = false;
    std::string Class;  // of what was raised
    // For std::bad_alloc and unknown exceptions this stays empty.
    std::string Text;   // the result, or the message
    bool operator==(const TOutcome& o) const { return Raised == o.Raised && Class == o.Class && Text == o.Text; }
};

// A result is shown only by its length, since it may be hundreds of kilobytes. A message is cut to
// 120 bytes and its line breaks become spaces, so each report fits on one output line.
std::string Shown(const TOutcome& o) {
    if (!o.Raised) return "result of " + std::to_string(o.Text.size()) + " bytes";
    std::string m = o.Text.substr(0, 120);
    for (char& c : m)
        if (c == '\r' || c == '\n') c = ' ';
    return o.Class + " \"" + m + "\"";
}

// One scenario to torture. Prepare resets shared state, Work is the counted code whose returned
// string is the outcome, and Unchanged checks the state after a failure.
struct TRun {
    std::string Name;
    std::function<void()> Prepare;       // before each attempt, not counted
    std::function<std::string()> Work;   // counted
    // After an attempt that raised, not counted: empty when the state is as
    // it was, else what differs.
    std::function<std::string()> Unchanged;
    // A failure of its own may also tell of the memory: a library that
    // reports a failed allocation as some other error (OpenSSL does, see
    // the https run) still ends the run with a message.
    bool OtherFailures = false;
};

// These globals are kept for the SIGALRM and terminate handlers, which get no arguments. gRunName
// points into a TRun's Name, and the runs vector in main outlives every use.
const char* gRunName = "";
uint64_t gPoint = 0;

// Runs as a signal handler. It formats into a stack buffer and writes straight to file descriptor
// 2. It ends with _Exit, which skips destructors, atexit handlers and stdio flushing; exit status
// 2 marks a hang.
void OnAlarm(int) {
    char line[256];
    const int n = std::snprintf(line, sizeof line, "HANG: %s, allocation %llu failing: no end after %u s\n",
                                gRunName, static_cast<unsigned long long>(gPoint), kPointSeconds);
    // The ! before the cast consumes write's result, so a warn-unused-result attribute does not
    // complain about a bare (void).
    if (n > 0) (void)!::write(2, line, static_cast<size_t>(n));
    std::_Exit(2);
}

// Installed with std::set_terminate, so an exception escaping a noexcept function or a destructor
// is reported with the run and failure point before the abort.
void OnTerminate() {
    std::fprintf(stderr, "TERMINATE: %s, allocation %llu failing\n", gRunName,
                 static_cast<unsigned long long>(gPoint));
    std::abort();
}

// A message that says the memory ran out (SQLite's "out of memory" within
// the store's line, for one).
bool TellsOfMemory(const std::string& text) {
    // The search ignores case. Example: "Error: OUT OF MEMORY (7)" matches, but "no memory left"
    // does not.
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("out of memory") != std::string::npos;
}

// One attempt, with allocation failAt failing (0: none).
TOutcome Attempt(TRun& run, uint64_t failAt, uint64_t& count, bool& failed) {
    // Prepare runs before the counter is reset. On is false here after every earlier attempt and
    // at program start, so Prepare's allocations are not counted.
    run.Prepare();
    TOutcome o;
    // Count starts again at zero for every attempt, so allocation numbers mean the same in every
    // attempt only if Work allocates the same way each time. Torture checks that with its second
    // clean attempt.
    tCounter = TCounter{true, 0, failAt, false};
    try {
        o.Text = run.Work();
    } catch (const Exception& e) {
        // Counting stops first thing in each handler. Copying the class name and message
        // allocates, and a failure there would be counted or would throw out of the handler.
        tCounter.On = false;
        o.Raised = true;
        o.Class = e.ClassName();
        o.Text = e.Message();
    } catch (const std::bad_alloc&) {
        tCounter.On = false;
        o.Raised = true;
        o.Class = "std::bad_alloc";
    } catch (const std::exception& e) {
        tCounter.On = false;
        o.Raised = true;
        o.Class = "std::exception";
        o.Text = e.what();
    } catch (...) {
        tCounter.On = false;
        o.Raised = true;
        o.Class = "unknown";
    }
    // On a normal return counting stops here. On a throw it has already stopped, and repeating it
    // is harmless.
    tCounter.On = false;
    // count is the number of allocations Work made. For a clean attempt this is the total that
    // sets how many failure points exist.
    count = tCounter.Count;
    failed = tCounter.Failed;
    return o;
}

struct TTally {
    uint64_t Passed = 0;
    uint64_t Failed = 0;
};

// Tortures one run. Two clean attempts fix the expected outcome and allocation count. Then each
// chosen allocation number fails in turn, each result is classed, the first ten faults are
// printed, and a summary line follows.
void Torture(TRun& run, TTally& tally) {
    gRunName = run.Name.c_str();
    gPoint = 0;
    uint64_t total = 0;
    bool failed = false;
    // The failed flag from the clean attempts is not used, because with FailAt 0 nothing can fail.
    const TOutcome clean = Attempt(run, 0, total, failed);
    // A second clean attempt tells whether the count repeats.
    uint64_t again = 0;
    const TOutcome clean2 = Attempt(run, 0, again, failed);
    // Without two equal clean runs there is no fixed outcome to compare against, so the run counts
    // as one failure and no points are tried.
    if (!(clean2 == clean)) {
        std::printf("FAIL %s: two clean attempts differ: %s, then %s\n", gRunName, Shown(clean).c_str(),
                    Shown(clean2).c_str());
        ++tally.Failed;
        return;
    }
    // If total is 0 then points is 0 and the loop does nothing; the run then ends with no failure
    // points, only the leak check.
    const uint64_t points = std::min(total, kMaxPoints);
    std::printf("%-48s %7llu allocations, %6llu failure points tried\n", gRunName,
                static_cast<unsigned long long>(total), static_cast<unsigned long long>(points));
    std::fflush(stdout);
    uint64_t passed = 0, faults = 0, absorbed = 0;
    std::map<std::string, uint64_t> outcomes;
    for (uint64_t i = 0; i < points; ++i) {
        // Above kMaxPoints the points are spread evenly from 1 to total, both ends included.
        // Example: total 50000 and points 20000 give n = 1 for i = 0, 3 for i = 1 (1 +
        // 49999/19999) and 50000 for i = 19999. points = 1 can only mean total = 1, which takes
        // the first branch.
        const uint64_t n = points == total ? i + 1 : 1 + i * (total - 1) / (points - 1);
        gPoint = n;
        alarm(kPointSeconds);
        uint64_t count = 0;
        bool hit = false;
        const TOutcome o = Attempt(run, n, count, hit);
        // The timer is cleared before classifying, so slow reporting is never mistaken for a hang.
        alarm(0);
        std::string fault;
        // The checks go in order. First comes the clean outcome, then no allocation refused, then
        // a changed result with no exception, then std::bad_alloc or a library's own failure, then
        // a message that tells of memory, then any other message. An exception with no usable
        // message is unclear.
        if (o == clean) {
            // absorbed counts points where the refusal happened yet the outcome matched the clean
            // run, because the code could do without that memory.
            if (hit) ++absorbed;
        } else if (!hit) {
            fault = "no allocation failed, yet " + Shown(o) + " instead of " + Shown(clean);
        } else if (!o.Raised) {
            size_t at = 0;
            while (at < o.Text.size() && at < clean.Text.size() && o.Text[at] == clean.Text[at]) ++at;
            const size_t from = at > 40 ? at - 40 : 0;
            fault = "a different result without a failure, from byte " + std::to_string(at) + ": \"" +
                    o.Text.substr(from, 120) + "\" instead of \"" + clean.Text.substr(from, 120) + "\"";
            for (char& c : fault)
                if (c == '\r' || c == '\n') c = ' ';
        } else if (o.Class == "std::bad_alloc" ||
                   (run.OtherFailures && o.Class != "std::exception" && o.Class != "unknown" && !o.Text.empty())) {
            // An acceptable failure still fails the point if Unchanged reports that the shared
            // state was altered. Runs without shared state have no Unchanged and always pass here.
            fault = run.Unchanged ? run.Unchanged() : std::string();
            if (!fault.empty()) fault = "after " + Shown(o) + ": " + fault;
        } else if (o.Class != "std::exception" && o.Class != "unknown" && TellsOfMemory(o.Text)) {
            // This branch handles an Exception whose message says out of memory, such as the
            // history store passing on SQLite's words.
            fault = run.Unchanged ? run.Unchanged() : std::string();  // the store's own words for it
            if (!fault.empty()) fault = "after " + Shown(o) + ": " + fault;
        } else if (o.Class != "std::exception" && o.Class != "unknown" && !o.Text.empty()) {
            // A message that does not mention memory means the refusal was reported as some other
            // error, which this test counts as a fault.
            fault = "the memory's running out told as " + Shown(o);
        } else {
            fault = "unclear failure " + Shown(o);
        }
        if (fault.empty()) {
            ++passed;
            // Passing points are grouped by how they ended, so the summary shows, for example, how
            // many ended as std::bad_alloc and how many matched the clean run.
            ++outcomes[o == clean ? std::string("as the clean run") : Shown(o)];
        } else {
            ++faults;
            // Only the first ten faults of a run are printed; all of them are still counted in the
            // tally.
            if (faults <= 10) std::printf("FAIL %s, allocation %llu failing: %s\n", gRunName,
                                          static_cast<unsigned long long>(n), fault.c_str());
        }
    }
    // One leak check covers all the points of a run. It counts as a single failure however many
    // leaks it finds, and LeakSanitizer prints the details itself.
    bool leaked = false;
#ifdef TORTURE_LSAN
    leaked = __lsan_do_recoverable_leak_check() != 0;
    if (leaked) std::printf("FAIL %s: LeakSanitizer found leaks (above)\n", gRunName);
#endif
    tally.Passed += passed;
    tally.Failed += faults + (leaked ? 1 : 0);
    std::string seen = "  " + std::to_string(faults) + (faults == 1 ? " fault;" : " faults;");
    // A varying count is shown but is not a failure, since the two clean outcomes were already
    // equal.
    if (again != total) seen += "  (the clean count varies: " + std::to_string(total) + ", then " + std::to_string(again) + ");";
    for (const auto& [what, times] : outcomes) seen += "  " + std::to_string(times) + "x " + what + ";";
    if (absorbed) seen += "  (" + std::to_string(absorbed) + " of them did without the memory)";
    std::printf("   %s\n", seen.c_str());
    std::fflush(stdout);
}

// --- The layers

std::string Xml(size_t size) {
    // Keeps appending records until the size is reached, so the text ends up slightly larger than
    // size: the last record, then the closing tag.
    std::string s = "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>\n<Tessavo>\n";
    for (int i = 0; s.size() < size; ++i)
        s += "  <Kayit no=\"" + std::to_string(i) + "\"><Ad>Ay\xFE" "e</Ad><Sehir>MU\xD0LA</Sehir></Kayit>\n";
    return s + "</Tessavo>\n";
}

// A reply of the service, with its header lines and body.
std::string Reply(const std::string& status, const std::string& headers, const std::string& body) {
    // Content-Length always comes from the body's actual size. Example: a 3-byte body gives
    // "Content-Length: 3".
    return "HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
           body;
}

// Sends the body in 1000-byte chunks whose sizes are written in hex. Example: 2500 bytes become
// chunks of 3e8, 3e8 and 1f4, then the 0 chunk and the empty line that end the body.
std::string Chunked(const std::string& body) {
    std::string s = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (size_t at = 0; at < body.size(); at += 1000) {
        const std::string piece = body.substr(at, 1000);
        char size[16];
        std::snprintf(size, sizeof size, "%zx", piece.size());
        s += std::string(size) + "\r\n" + piece + "\r\n";
    }
    return s + "0\r\n\r\n";
}

struct TExchangeRun {
    // Each connection gets one request read and one reply sent, and then it is closed.
    std::unique_ptr<LoopbackServer> Server;
    // Present only for https. It sits in front of the server's port, and the client connects to
    // its Url instead.
    std::unique_ptr<TlsFront> Tls;
    // The https run's client lasts, as the window's does: its TLS context,
    // with the system's trust store, is made once, not in every attempt.
    std::unique_ptr<TIdHTTP> Kept;
    std::string Url;
    // The same body is posted in every attempt, and Work reads it through a pointer to this field.
    std::string Request = "  <Tessavo><Kullanici>k</Kullanici></Tessavo>\r\n";
};

// posts: exchanges in turn on one client (the second carries the cookies
// the first reply set).
TRun ExchangeRun(const std::string& name, const std::string& reply, std::vector<TExchangeRun>& keep, int posts = 1,
                 bool tls = false) {
    // The entry's address is captured below (url, request and kept), so keep must not reallocate
    // while runs exist. main reserves eight places and adds seven exchange runs.
    keep.push_back(TExchangeRun());
    TExchangeRun& ex = keep.back();
    ex.Server = std::make_unique<LoopbackServer>([reply](LoopbackPeer& peer) {
        peer.ReadRequest();
        peer.Send(reply);
        peer.Close();
    });
    ex.Url = ex.Server->Url();
    if (tls) {
        ex.Tls = std::make_unique<TlsFront>(TestPki::Shared().Good(), ex.Server->Port());
        ex.Url = ex.Tls->Url();
    }
    // Work captures pointers rather than copies, and they stay valid only as long as the
    // TExchangeRun stays where it is in keep.
    const std::string* url = &ex.Url;
    const std::string* request = &ex.Request;
    TIdHTTP* kept = nullptr;
    if (tls) {
        ex.Kept = std::make_unique<TIdHTTP>();
        ex.Kept->SSLOptions.RootCertFile = TestPki::Shared().CaFile();
        kept = ex.Kept.get();
    }
    TRun run;
    run.Name = "exchange: " + name;
    run.Prepare = [] {};
    run.OtherFailures = tls;
    if (kept) {
        // This first exchange happens here, before any attempt, with counting off. The lasting
        // client's one-time setup is done and excluded from every counted attempt.
        PostXmlRequest(*kept, ex.Url, ex.Request);
    }
    // Without a kept client each attempt builds a fresh TIdHTTP inside the counted code, so its
    // construction and teardown are tortured too. All posts of one attempt share that client.
    run.Work = [url, request, posts, kept] {
        TIdHTTP fresh;
        TIdHTTP& http = kept ? *kept : fresh;
        std::string replies;
        for (int i = 0; i < posts; ++i) replies += PostXmlRequest(http, *url, *request);
        return replies;
    };
    return run;
}

// A source that is not memory-backed, so the decoder reads it in pieces.
class TPieceStream : public TStream {
public:
    // Only a reference to data is kept, so the string must outlive the stream. In DecompressRun it
    // is the lambda's own copy.
    explicit TPieceStream(const std::string& data) : FData(data) {}
    int32_t Read(void* buffer, int32_t count) override {
        // Clamps to what is left and never below zero. Example: 10 bytes, position 8, count 5
        // gives 2; at or past the end it gives 0.
        const int64_t n = std::max<int64_t>(0, std::min<int64_t>(count, static_cast<int64_t>(FData.size()) - FPos));
        if (n > 0) std::memcpy(buffer, FData.data() + FPos, static_cast<size_t>(n));
        FPos += n;
        return static_cast<int32_t>(n);
    }
    // The stream is read-only, so writes store nothing and report 0 bytes written.
    int32_t Write(const void*, int32_t) override { return 0; }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        // Seeking clamps below at 0 but not above, so a later Read past the end returns 0.
        const int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? FPos : static_cast<int64_t>(FData.size());
        FPos = std::max<int64_t>(0, base + offset);
        return FPos;
    }

private:
    const std::string& FData;
    int64_t FPos = 0;
};

// Both streams are built in every attempt and one is chosen. The result is copied out of dest with
// counting off, so only the decoding itself is counted.
TRun DecompressRun(const std::string& name, const std::string& data, bool inPieces = false) {
    TRun run;
    run.Name = "decoder: " + name;
    run.Prepare = [] {};
    run.Work = [data, inPieces] {
        TStringStream inPlace(data);
        TPieceStream pieces(data);
        TStream& source = inPieces ? static_cast<TStream&>(pieces) : inPlace;
        TMemoryStream dest;
        DecompressStream(source, dest);
        return Uncounted([&] {
            return std::string(reinterpret_cast<const char*>(dest.Memory()), static_cast<size_t>(dest.Size()));
        });
    };
    return run;
}

// The pane's document before each attempt: a text with an edit to undo and
// a selection.
struct TPane {
    // Prepare gives the pane the same document before every attempt, and Unchanged compares the
    // document against the snapshot fields below.
    TMemoDocument Doc;
    std::string Before;
    size_t Caret = 0, Anchor = 0, Undo = 0, Lines = 0;
    uint64_t Revision = 0;

    // A fresh document gets a text, then an insertion at offset 4 so there is an edit to undo,
    // then a selection from 2 to 9. The bytes, selection, undo depth, line count and revision are
    // then recorded.
    void Prepare() {
        Doc = TMemoDocument();
        Doc.SetText("eski yan\xFDt\r\n<Tessavo>\r\n  <Durum>1</Durum>\r\n</Tessavo>\r\n");
        Doc.Select(4, 4);
        Doc.ReplaceSelection(" elle");
        Doc.Select(2, 9);
        Before = Doc.Bytes();
        Caret = Doc.Caret();
        Anchor = Doc.Anchor();
        Undo = Doc.UndoDepth();
        Lines = Doc.Lines().LineCount();
        Revision = Doc.Revision();
    }
    // Checks in a fixed order and reports only the first difference found.
    std::string Unchanged() {
        if (Doc.Bytes() != Before) return "the pane's text changed";
        if (Doc.Caret() != Caret || Doc.Anchor() != Anchor) return "the selection moved";
        if (Doc.UndoDepth() != Undo) return "the undo history changed";
        if (Doc.Lines().LineCount() != Lines) return "the line index changed";
        if (Doc.Revision() != Revision) return "the revision changed";
        return {};
    }
};

// Uses the pane that main shares among all the pane runs. Prepare rebuilds it before every
// attempt, so no run sees another's changes.
TRun PaneRun(const std::string& name, const std::string& reply, size_t capacity, TPane& pane, bool fromString) {
    TRun run;
    run.Name = "pane text: " + name;
    run.Prepare = [&pane] { pane.Prepare(); };
    run.Work = [&pane, reply, capacity, fromString] {
        // A reply that arrives as a string of its own has no room to grow
        // in place; a copy with spare capacity is written in place.
        ByteString r;
        // The doubled reserve is made only for the in-place case. It gives the text room to be
        // rewritten inside the same buffer.
        if (!fromString) r.reserve(reply.size() * 2);
        r.append(reply);
        // The steps the reply pane takes (ShowReply): count against the
        // pane's text, then the new text made beside it, then taken.
        const char* const current = pane.Doc.Contiguous();
        // The count reads the pane's current text through a contiguous pointer. It must finish
        // before pane.Doc is replaced.
        const TReplyCount count = CountReply(r.data(), r.size(), current, pane.Doc.Length());
        if (count.EqualsPane) return std::string("equal");
        // Example: the over-capacity run allows 8 bytes, and its reply is longer, so Work returns
        // "too large" and leaves the pane as Prepare made it.
        if (count.ShownLength() > capacity) return std::string("too large");
        TMemoDocument shown;
        shown.SetText(UniformReplyText(std::move(r), count));
        // The pane is replaced only after the new document is fully built. A failure before this
        // line leaves the pane as Prepare made it, which Unchanged then confirms.
        pane.Doc = std::move(shown);
        return Uncounted([&] { return pane.Doc.Bytes(); });
    };
    run.Unchanged = [&pane] { return pane.Unchanged(); };
    return run;
}

// Joins the text, the stop reason and offset, the message and every colour run into one string, so
// a difference in any of them makes the outcome differ from the clean run's.
std::string Flatten(const TFormattedXml& r) {
    std::string s = r.Text;
    s += "|stop " + std::to_string(static_cast<int>(r.Stop)) + " at " + std::to_string(r.StopOffset) + " " +
         r.Message.English() + "|runs";
    for (const TXmlColourRun& run : r.Runs)
        s += " " + std::to_string(run.Offset) + "+" + std::to_string(run.Length) + ":" +
             std::to_string(static_cast<int>(run.Kind));
    return s;
}

// piece sets the formatter's PieceBytes, so the 64-byte run feeds the same document in many small
// steps.
TRun FormatRun(const std::string& name, const std::string& source, size_t piece) {
    TRun run;
    run.Name = "formatter: " + name;
    run.Prepare = [] {};
    run.Work = [source, piece] {
        TFormatOptions options;
        options.PieceBytes = piece;
        const TFormattedXml r = FormatXml(source, options);
        return Uncounted([&] { return Flatten(r); });
    };
    return run;
}

// Puts every field of the result, its nodes and their texts into one string, so any difference
// shows as a different outcome.
std::string Flatten(const TQueryResult& q) {
    std::string s = (q.Ok ? "ok " : "error ") + q.Error.English() + " at " + std::to_string(q.ErrorPosition) + " type " +
                    std::to_string(static_cast<int>(q.Type)) + " count " + std::to_string(q.NodeCount) + " string " +
                    q.String + " number " + std::to_string(q.Number) + (q.Boolean ? " true" : " false");
    for (const TQueryNode& n : q.Nodes)
        s += "|" + std::to_string(static_cast<int>(n.Kind)) + " " + std::to_string(n.Offset) + "+" +
             std::to_string(n.Length) + " " + std::to_string(n.Line) + ":" + std::to_string(n.Column);
    for (const TQueryNodeText& t : q.Texts) s += "|" + t.Name + " " + t.Short;
    return s;
}

// Both the reply's parsing and the query are counted; only flattening the result is not.
TRun QueryRun(const std::string& name, const std::string& reply, const std::string& expression) {
    TRun run;
    run.Name = "query: " + name;
    run.Prepare = [] {};
    run.Work = [reply, expression] {
        const TReplyDocument doc(reply);
        const TQueryResult q = doc.Query(expression);
        return Uncounted([&] { return Flatten(q); });
    };
    return run;
}

// The check file is parsed and run inside the counted code. Outcome i is printed with check i, and
// parse errors come first.
TRun ChecksRun(const std::string& name, const std::string& checkFile, const TCheckReply& reply) {
    TRun run;
    run.Name = "checks: " + name;
    run.Prepare = [] {};
    // The sample file also holds lines that cannot be parsed or compiled. Those errors are part of
    // the clean outcome every failing attempt must match.
    run.Work = [checkFile, reply] {
        const TCheckList list = ParseChecks(checkFile);
        const std::vector<TCheckOutcome> outcomes = RunChecks(list.Checks, reply);
        return Uncounted([&] {
            std::string s;
            for (const TCheckError& e : list.Errors) s += CheckErrorText(e) + "\n";
            for (size_t i = 0; i < outcomes.size(); ++i)
                s += (outcomes[i].Passed ? "pass " : "FAIL ") + CheckFailureText(list.Checks[i], outcomes[i]) + " [" +
                     outcomes[i].Captured + "]\n";
            return s;
        });
    };
    return run;
}

// A store in a folder of its own; a new file for each attempt, or one kept
// open across them.
struct THistoryRun {
    std::string Folder;
    // The store file and its companions, removed by Remove, share this path.
    std::string Path() const { return Folder + "/history.sqlite"; }
    void Remove() const {
        // Removes the database and the companion files that may sit beside it. unlink's result is
        // ignored, since some of them may not exist.
        for (const char* tail : {"", "-wal", "-shm", ".lock"}) ::unlink((Path() + tail).c_str());
    }
};

// Every field is fixed, so writing and reading the entry back gives the same flattened text in
// every attempt.
THistoryEntry SampleEntry(const std::string& reply) {
    THistoryEntry e;
    e.WhenMs = 1765000000000;
    e.Endpoint = "http://127.0.0.1:8080/XML/xml.php";
    e.Operation = "KullaniciListe";
    e.Request = "<Tessavo><Islem>KullaniciListe</Islem><Parola>gizli</Parola></Tessavo>";
    e.RequestHead = "POST /XML/xml.php HTTP/1.0\r\nHost: 127.0.0.1:8080\r\n";
    e.StatusLine = "HTTP/1.1 200 OK";
    e.ReplyHeads = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n";
    e.TotalMs = 12.5;
    e.BytesReceived = reply.size() + 60;
    e.BodyBytes = reply.size();
    e.ReceivedSize = reply.size();
    e.Received = reply;
    return e;
}

// Only these fields are compared after the round trip; the other fields set by SampleEntry are not
// part of the outcome.
std::string Flatten(const THistoryEntry& e) {
    return std::to_string(e.WhenMs) + "|" + e.Endpoint + "|" + e.Operation + "|" + e.Request + "|" + e.StatusLine +
           "|" + e.ReplyHeads + "|" + std::to_string(e.TotalMs) + "|" + std::to_string(e.ReceivedSize) + "|" +
           e.Received;
}

// Records an entry and reads it back; a write or read the store refuses
// raises its line.
std::string RecordAndLoad(THistoryStore& store, const THistoryEntry& entry) {
    // An id of 0 means the store did not record the entry. Its words and any queued notices,
    // joined with "; ", become the Exception's message, so Attempt classes it like any other
    // failure.
    TMessage words;
    const int64_t id = store.Record(entry, "gizli", &words);
    std::string error = words.English();
    if (id == 0) {
        for (const TMessage& n : store.TakeNotices()) error += (error.empty() ? "" : "; ") + n.English();
        throw Exception(error.empty() ? "history is off" : error);
    }
    THistoryEntry loaded;
    if (!store.Load(id, loaded, true, &words))
        throw Exception(words.Empty() ? "the entry could not be read" : words.English());
    return Uncounted([&] { return Flatten(loaded); });
}

// Prepare deletes the files, so each attempt creates, writes and reads a brand-new store. Opening
// the store is counted too.
TRun HistoryNewRun(THistoryRun& h, const std::string& reply) {
    TRun run;
    run.Name = "history: a new store, an entry written and read";
    run.Prepare = [&h] { h.Remove(); };
    run.Work = [&h, reply] {
        THistoryOptions options;
        options.Path = h.Path();
        THistoryStore store(options);
        return RecordAndLoad(store, SampleEntry(reply));
    };
    return run;
}

// The store stays open across attempts, so the entries written by earlier attempts stay in it.
TRun HistoryOpenRun(THistoryStore& store, const std::string& reply) {
    TRun run;
    run.Name = "history: an entry written and read, store open";
    run.Prepare = [] {};
    run.Work = [&store, reply] { return RecordAndLoad(store, SampleEntry(reply)); };
    return run;
}

}  // namespace

// An argument keeps only the runs whose name holds it.
int main(int argc, char** argv) {
    // With no argument, only is empty and every name contains it, so every run is tortured.
    const std::string only = argc > 1 ? argv[1] : "";
    // Before OpenSSL allocates anything.
    if (CRYPTO_set_mem_functions(CryptoMalloc, CryptoRealloc, CryptoFree) != 1) {
        std::fprintf(stderr, "torture: OpenSSL's memory functions could not be set\n");
        return 2;
    }
    // sqlite3_config with SQLITE_CONFIG_MALLOC takes effect only before SQLite is initialised,
    // hence before any store is opened.
    if (sqlite3_config(SQLITE_CONFIG_MALLOC, &kSqliteMemory) != SQLITE_OK) {
        std::fprintf(stderr, "torture: SQLite's memory functions could not be set\n");
        return 2;
    }
    // Both are set up here, before any counted attempt, so their one-time work never falls inside
    // a run.
    RequireOfflineResolver();
    TestPki::Shared();
    // A hang or a terminate now names the run and failure point in use.
    std::set_terminate(OnTerminate);
    signal(SIGALRM, OnAlarm);
    // With SIGPIPE ignored, a write to a peer that has closed returns an error instead of ending
    // the process.
    signal(SIGPIPE, SIG_IGN);

    const std::string reply = Xml(20000);
    std::vector<TExchangeRun> servers;
    // Must be reserved before the first ExchangeRun, because each run keeps pointers into its
    // element.
    servers.reserve(8);
    TPane pane;
    std::vector<TRun> runs;
    runs.push_back(ExchangeRun("plain", Reply("200 OK", "Content-Type: text/xml\r\n", reply), servers));
    runs.push_back(ExchangeRun("plain, large, with cookies",
                               Reply("200 OK",
                                     "Content-Type: text/xml\r\nSet-Cookie: oturum=abc123; path=/XML/\r\n"
                                     "Set-Cookie: dil=tr\r\nConnection: close\r\n",
                                     Xml(600000)),
                               servers));
    runs.push_back(ExchangeRun("two on one client, keep-alive, cookies",
                               Reply("200 OK",
                                     "Content-Type: text/xml\r\nConnection: keep-alive\r\n"
                                     "Set-Cookie: oturum=abc123; path=/XML/; max-age=600\r\n",
                                     reply),
                               servers, 2));
    runs.push_back(ExchangeRun("https", Reply("200 OK", "Content-Type: text/xml\r\n", reply), servers, 1, true));
    runs.push_back(ExchangeRun("gzip", Reply("200 OK", "Content-Type: application/x-gzip\r\n", Gzip(reply)), servers));
    runs.push_back(ExchangeRun("chunked", Chunked(reply), servers));
    runs.push_back(ExchangeRun("status failure with a body",
                               Reply("500 Internal Server Error", "Content-Type: text/html\r\nSet-Cookie: a=b\r\n",
                                     "<html>sunucu hatas\xFD</html>"),
                               servers));

    // The decoded text is larger than one output window, so the decoder must grow its output more
    // than once.
    const std::string inflated = Xml(100000);  // more than one window of output
    runs.push_back(DecompressRun("zlib", Zlib(inflated)));
    runs.push_back(DecompressRun("gzip", Gzip(inflated)));
    runs.push_back(DecompressRun("raw deflate", Deflate(inflated, -15)));
    runs.push_back(DecompressRun("gzip read in pieces", Gzip(Xml(300000)), true));
    std::string badTrailer = Gzip(inflated);
    // The gzip trailer is the last 8 bytes, CRC-32 then length. Byte size-5 is the CRC's last
    // byte, so the data decodes but the check fails.
    badTrailer[badTrailer.size() - 5] ^= 0x55;  // CRC-32
    runs.push_back(DecompressRun("gzip trailer mismatch", badTrailer));

    runs.push_back(PaneRun("equal reply (count only)", "eski elle yan\xFDt\n<Tessavo>\r  <Durum>1</Durum>\r\n</Tessavo>\n",
                           1 << 20, pane, true));
    runs.push_back(PaneRun("lone breaks, new string", "yeni\n<Tessavo>\r<Durum>2</Durum>\n\r</Tessavo>\n", 1 << 20,
                           pane, true));
    runs.push_back(PaneRun("lone breaks, in place", "yeni\n<Tessavo>\r<Durum>2</Durum>\n\r</Tessavo>\n", 1 << 20,
                           pane, false));
    runs.push_back(PaneRun("CR LF only", "yeni\r\n<Tessavo/>\r\n", 1 << 20, pane, true));
    // The length is given explicitly so the zero byte and the text after it stay in the string;
    // constructing from a plain char pointer would stop at the zero. The pieces add up to 28
    // bytes.
    runs.push_back(PaneRun("zero byte cut", std::string("yeni\n<Tessavo>\0kesilen\nmetin", 28), 1 << 20, pane, true));
    // The capacity of 8 is below the reply's shown length, so this run ends at "too large".
    runs.push_back(PaneRun("over the capacity", "yeni\nyan\xFDt\n", 8, pane, true));

    const std::string doc = "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>\r\n"
                            "<!DOCTYPE Tessavo [<!ENTITY e \"x\">]>\r\n"
                            "<Tessavo a=\"1\" b='&lt;'><!-- yorum --><Ad>Ay\xFE" "e &e;</Ad>"
                            "<?pi veri?><![CDATA[<ham>]]><Bos/>\r\n<Liste><K>1</K><K>2</K></Liste></Tessavo>\r\n";
    runs.push_back(FormatRun("a reply in one piece", doc + reply, size_t{1} << 20));
    // Only the short document is used here; the 64-byte pieces make even it pass through the
    // formatter in many steps.
    runs.push_back(FormatRun("a reply in 64-byte pieces", doc, 64));
    runs.push_back(FormatRun("not well-formed", "<Tessavo><Ad>x</Soyad></Tessavo>", size_t{1} << 20));

    const std::string answer = "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>\r\n"
                               "<Tessavo><Sonuc>Tamam</Sonuc><Kullanicilar><Kullanici no=\"1\"><Ad>Ay\xFE" "e</Ad>"
                               "<KulID>41</KulID></Kullanici><Kullanici no=\"2\"><Ad>Mehmet</Ad><KulID>42</KulID>"
                               "</Kullanici><!-- son --></Kullanicilar></Tessavo>\r\n";
    runs.push_back(QueryRun("a node set over a reply", answer, "//Kullanici[KulID > 40]/Ad"));
    runs.push_back(QueryRun("attributes and a Turkish literal", answer, "//Kullanici[Ad = 'Ay\xC5\x9F" "e']/@no"));
    runs.push_back(QueryRun("a number", reply, "count(//Kayit)"));
    runs.push_back(QueryRun("a syntax error", answer, "//Kullanici[@no = "));
    runs.push_back(QueryRun("a reply that is not well-formed", "<Tessavo><Ad></Tessavo>", "//Ad"));
    // expat's tree: a reply with an internal subset, and one in UTF-16.
    runs.push_back(QueryRun("an internal entity, expat's tree", doc, "concat(string(//Ad), count(//@*), name(//*[3]))"));
    // The length is given explicitly because the bytes contain zeros.
    runs.push_back(QueryRun("a UTF-16 reply", std::string("\xFF\xFE<\0r\0>\0\x5F\x01<\0/\0r\0>\0", 18), "string(/r)"));
    runs.push_back(QueryRun("strings, numbers and axes", answer,
                            "concat(substring(//Ad, 2, 3), translate(//Ad[2], 'e', 'E'), 1 div 3, "
                            "count(//Ad/preceding::node() | //@no/following::*), normalize-space(/))"));
    TCheckReply checked;
    checked.Status = 200;
    // The declared Content-Length of 300 is only header text and does not need to match the body's
    // size.
    checked.Head = ParseHttpHeads("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 300\r\n");
    checked.TimeMs = 12;
    checked.Body = answer;
    const std::string checkFile = "# giri\xC5\x9F\n"
                                  "status == 200\n"
                                  "header Content-Type == \"text/xml\"\n"
                                  "time < 2000\n"
                                  "bytes <= 1048576\n"
                                  "body contains \"Tamam\"\n"
                                  "xpath \"count(//Kullanici)\" >= 2\n"
                                  "xpath \"//Hata\" not exists\n"
                                  "xpath \"string(//Sonuc)\" matches \"^(Tamam|OK)$\"\n"
                                  "body matches \"Kul+an[a-z]+\"\n"
                                  "capture KULID xpath \"string(//Kullanici[1]/KulID)\"\n"
                                  "xpath \"//Ad\" == \"Mehmet\"\n"
                                  "body matches \"(unclosed\"\n"
                                  "nonsense line\n";
    // The reply fed to the checks is built once here and copied into the run.
    runs.push_back(ChecksRun("a check file read and run", checkFile, checked));

    // In memory where the system has it: thousands of new stores, each
    // synced, would otherwise wait on the disk (and hold up whatever else
    // runs on it).
    struct stat shm {};
    char folder[64];
    // The buffer holds the longer of the two folder paths with room to spare. mkdtemp replaces the
    // six X's in place.
    std::snprintf(folder, sizeof folder, "%s/tessavo-torture-XXXXXX",
                  ::stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) && ::access("/dev/shm", W_OK) == 0 ? "/dev/shm"
                                                                                                        : "/tmp");
    if (!mkdtemp(folder)) {
        std::fprintf(stderr, "torture: no temporary folder\n");
        return 2;
    }
    // Both stores, the per-attempt one and the kept one, live in this folder, and everything in it
    // is removed at the end.
    THistoryRun history{folder};
    ::setenv("TESSAVO_HISTORY", history.Path().c_str(), 1);
    const std::string stored = Xml(3000);
    runs.push_back(HistoryNewRun(history, stored));
    THistoryOptions keptOptions;
    keptOptions.Path = std::string(folder) + "/kept.sqlite";
    // The kept store is opened and filled here, outside any attempt.
    auto kept = std::make_unique<THistoryStore>(keptOptions);
    {
        // Its limit is reached at once, so each attempt also prunes.
        THistoryLimits limits = kept->Limits();
        // Three entries are written at once with a limit of 3, so each attempt's Record also
        // prunes.
        limits.MaxEntries = 3;
        kept->SetLimits(limits);
        for (int i = 0; i < 3; ++i) kept->Record(SampleEntry(stored), "gizli");
    }
    runs.push_back(HistoryOpenRun(*kept, stored));

    TTally tally;
    const auto started = std::chrono::steady_clock::now();
    size_t tortured = 0;
    for (TRun& run : runs)
        if (run.Name.find(only) != std::string::npos) {
            Torture(run, tally);
            ++tortured;
        }
    // The servers are stopped first, then the kept store is closed before its files are unlinked.
    // rmdir succeeds only once the folder is empty.
    servers.clear();
    kept.reset();
    history.Remove();
    for (const char* tail : {"", "-wal", "-shm", ".lock"}) ::unlink((keptOptions.Path + tail).c_str());
    ::rmdir(folder);
    std::printf("%zu runs in %.1f s\n", tortured,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    std::printf("%llu passed, %llu failed\n", static_cast<unsigned long long>(tally.Passed),
                static_cast<unsigned long long>(tally.Failed));
    // Exit status is 0 when nothing failed and 1 when something did. Setup errors return 2, and so
    // does a hang through OnAlarm.
    return tally.Failed == 0 ? 0 : 1;
}
