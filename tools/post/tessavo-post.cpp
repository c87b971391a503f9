// tessavo-post: the exchange from a shell. Posts a request document as the
// form field "XML" and writes the reply text, inflated when declared
// "application/x-gzip", to standard output byte for byte as it arrives; a
// failed reply's body too.

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>

#include "exchange/Endpoint.h"
#include "history/ExchangeEntry.h"
#include "exchange/ExchangeFacts.h"
#include "platform/http/IdException.h"
#include "platform/http/IdHTTP.h"
#include "platform/http/IdLimits.h"
#include "tools/post/PostChecks.h"
#include "tools/post/PostExchange.h"
#include "tools/post/PostOutput.h"
#include "tools/post/PostHistory.h"
#include "exchange/PostXmlRequest.h"
#include "platform/streams/SysUtils.h"
#include "platform/streams/Failure.h"

namespace {

void Usage(FILE* to) {
    std::fprintf(to,
        "usage: tessavo-post [-i] [-w] [-o OUT] [--max-size BYTES] [-m SECONDS] [--history[=FILE]] [--cacert FILE] [-k] [URL] [FILE]\n"
        "%s"
        "\n"
        "Posts the request document in FILE (standard input when FILE is absent\n"
        "or \"-\") to URL as the form field \"XML\" of a multipart/form-data body,\n"
        "over HTTP/1.0, and writes the reply to standard output exactly as\n"
        "received while it arrives, inflated on the way when it is declared\n"
        "application/x-gzip. A failed reply's body (as received) is written too.\n"
        "Leading and trailing blanks of the document and the URL are removed.\n"
        "\n"
        "  -i, --include    write the reply's status line and headers, as\n"
        "                   received, before the body (interim replies left out)\n"
        "  -w, --write-out  write what happened (status, time, bytes, timings,\n"
        "                   URL) on one line to standard error\n"
        "  -o, --output OUT write the reply to the file OUT instead (\"-\": standard\n"
        "                   output); a regular file is replaced only when the\n"
        "                   exchange succeeds\n"
        "  --max-size BYTES at most BYTES of reply written, exactly BYTES of a\n"
        "                   longer one before it fails (default %zu; 0 for no\n"
        "                   limit); a plain body is received up to BYTES, a\n"
        "                   compressed one as far as BYTES of its text take\n"
        "  -m, --max-time SECONDS\n"
        "                   fail an exchange that takes longer (a fraction\n"
        "                   allowed, 0.5; default and 0: no limit)\n"
        "%s"
        "\n"
        "URL defaults to the environment variable TESSAVO_ENDPOINT when it is set\n"
        "and not empty, else to the built-in endpoint %s\n"
        "\n"
        "An https:// URL is reached over TLS 1.2 or newer, and the server's\n"
        "certificate must be trusted by the system's store and name the URL's host.\n"
        "  --cacert FILE   also trust the PEM certificates in FILE (instead of\n"
        "                  the environment variable TESSAVO_CA_FILE)\n"
        "  -k, --insecure  do not verify the server's certificate at all\n"
        "\n"
        "Exit status: 0 when the reply was written; 1 when the exchange failed\n"
        "(the message goes to standard error; what arrived before the failure\n"
        "has been written), FILE could not be read or the output could not be\n"
        "written; 2 for a usage error.\n",
        CheckModesUsage(), kMaxReplyBody, kHistoryUsage, BuiltInEndpoint());
}

using postchecks::WriteAll;

// Messages carry reply bytes (a status line, a header): printed escaped.
void Fail(const std::string& message) { postchecks::Say(STDERR_FILENO, message); }

struct Options {
    std::string url;  // empty: the service endpoint
    std::string file = "-";
    bool include = false;
    bool writeOut = false;
    std::string outPath;  // empty: standard output
    uint64_t maxSize = kMaxReplyBody;
    std::string maxTime;  // as given; empty: no limit
    TPostHistory history;
};

bool ParseByteCount(const std::string& text, uint64_t& out) {
    if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
    if (errno != 0) return false;
    out = v;
    return true;
}

// The value of an option given as "--name VALUE" or "--name=VALUE"; false
// when arg is not that option.
bool OptionValue(const std::string& name, int argc, char** argv, int& i, std::string& value) {
    const std::string a = argv[i];
    if (a == name) {
        value = i + 1 < argc ? argv[++i] : "";
        return true;
    }
    if (a.rfind(name + "=", 0) == 0) {
        value = a.substr(name.size() + 1);
        return true;
    }
    return false;
}

int UsageError(const std::string& message) {
    Fail("tessavo-post: " + message + " (see tessavo-post --help)");
    return 2;
}

// Returns -1 to go on with the exchange, else the exit code.
int ParseOptions(int argc, char** argv, Options& o, TIdHTTP& http) {
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        std::string value;
        if (ParseHistoryOption(a, o.history)) continue;
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 0;
        } else if (a == "-i" || a == "--include") {
            o.include = true;
        } else if (a == "-w" || a == "--write-out") {
            o.writeOut = true;
        } else if (a == "-o" || a == "--output") {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') return UsageError(a + " needs a file name");
            o.outPath = argv[++i];
            // As curl has it; a file of that name is ./-
            if (o.outPath == "-") o.outPath.clear();
        } else if (OptionValue("--max-size", argc, argv, i, value)) {
            if (!ParseByteCount(value, o.maxSize)) return UsageError("--max-size needs a number of bytes (0: no limit)");
        } else if (a == "-m" || OptionValue("--max-time", argc, argv, i, value)) {
            if (a == "-m") value = i + 1 < argc ? argv[++i] : "";
            double seconds = 0;
            if (!postchecks::ParseSeconds(value, seconds))
                return UsageError(a.substr(0, a.find('=')) + " needs a number of seconds (0: no limit)");
            o.maxTime = value;
        } else if (a == "-k" || a == "--insecure") {
            http.SSLOptions.VerifyPeer = false;
        } else if (OptionValue("--cacert", argc, argv, i, value)) {
            if (value.empty()) return UsageError("--cacert needs a FILE");
            http.SSLOptions.RootCertFile = value;
        } else if (a.size() > 1 && a[0] == '-' && a != "-") {
            return UsageError("unknown option " + a);
        } else if (positional == 2) {
            return UsageError("too many arguments");
        } else {
            (positional++ == 0 ? o.url : o.file) = a;
        }
    }
    if (positional == 0) o.url = ServiceEndpoint();
    return -1;
}

// Raised when the output cannot take the reply; errno's value is kept.
class TOutputFailure : public std::runtime_error {
public:
    explicit TOutputFailure(int error)
        : std::runtime_error(std::string("tessavo-post: cannot write the reply: ") + std::strerror(error)),
          Error(error) {}
    int Error;
};

// Where the reply goes: standard output; a regular file (or one that does
// not exist yet) through a temporary file beside it, renamed over it only
// on success, so a failed run never leaves a file that looks whole; any
// other file (a device, a pipe) in place. Small pieces are gathered into
// larger writes.
class TOutput {
public:
    ~TOutput() { Discard(); }
    TOutput() = default;
    TOutput(const TOutput&) = delete;
    TOutput& operator=(const TOutput&) = delete;

    // False with a message when the output cannot be made.
    bool Open(const std::string& path, std::string& error) {
        if (path.empty()) return true;
        struct stat st;
        const bool exists = stat(path.c_str(), &st) == 0;
        if (exists && !S_ISREG(st.st_mode)) {
            FFd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
            if (FFd < 0) error = "tessavo-post: cannot write " + path + ": " + std::strerror(errno);
            return FFd >= 0;
        }
        // A link to a regular file: the file it names is replaced.
        char resolved[PATH_MAX];
        FFinal = exists && realpath(path.c_str(), resolved) ? std::string(resolved) : path;
        const size_t slash = FFinal.rfind('/');
        const std::string dir = slash == std::string::npos ? "" : FFinal.substr(0, slash + 1);
        const std::string name = slash == std::string::npos ? FFinal : FFinal.substr(slash + 1);
        std::string temp = dir + "." + name + ".XXXXXX";
        if (temp.size() >= sizeof FTempPath) {
            error = "tessavo-post: cannot write " + path + ": " + std::strerror(ENAMETOOLONG);
            return false;
        }
        std::memcpy(FTempPath, temp.c_str(), temp.size() + 1);
        FFd = mkstemp(FTempPath);
        if (FFd < 0) {
            error = "tessavo-post: cannot write " + path + ": " + std::strerror(errno);
            return false;
        }
        FTemp = FTempPath;
        // From here on a signal that ends the run removes it.
        sRemoveOnSignal.store(FTempPath);
        // The mode an existing file had, else what a new one would get.
        mode_t mode = 0;
        if (exists) {
            mode = st.st_mode & 07777;
        } else {
            const mode_t mask = umask(0);
            umask(mask);
            mode = 0666 & ~mask;
        }
        fchmod(FFd, mode);
        signal(SIGINT, RemoveTempAndDie);
        signal(SIGTERM, RemoveTempAndDie);
        signal(SIGHUP, RemoveTempAndDie);
        return true;
    }

    void Write(const char* data, size_t len) {
        if (len >= kDirect && FBuffer.empty()) {
            Put(data, len);
            return;
        }
        FBuffer.append(data, len);
        if (FBuffer.size() >= kGather) Flush();
    }

    // Writes what is gathered and, on success, puts the file in place; after
    // a failure a temporary file is removed. False with a message (empty for
    // a reader that went away) when that fails.
    bool Finish(bool success, std::string& error) {
        if (!success && !FTemp.empty()) {
            Discard();
            return true;
        }
        try {
            Flush();
        } catch (const TOutputFailure& e) {
            error = e.Error == EPIPE ? std::string() : e.what();
            Discard();
            return false;
        }
        if (FFd == STDOUT_FILENO) return true;
        const int closed = close(FFd);
        FFd = -1;
        if (closed != 0 || (!FTemp.empty() && rename(FTemp.c_str(), FFinal.c_str()) != 0)) {
            error = TOutputFailure(errno).what();
            Discard();
            return false;
        }
        // Withdrawn only once renamed: a signal before removes the temporary.
        sRemoveOnSignal.store(nullptr);
        FTemp.clear();
        return true;
    }

private:
    // A piece this large (an inflated window, a block received) goes out
    // as it is; smaller ones are gathered up to kGather.
    static constexpr size_t kDirect = 32 * 1024;
    static constexpr size_t kGather = 128 * 1024;

    void Put(const char* data, size_t len) {
        if (!WriteAll(FFd, data, len)) throw TOutputFailure(errno);
    }
    void Flush() {
        if (FBuffer.empty()) return;
        std::string pending;
        pending.swap(FBuffer);
        Put(pending.data(), pending.size());
    }
    // Drops what is gathered, and the temporary file.
    void Discard() noexcept {
        FBuffer.clear();
        if (FFd >= 0 && FFd != STDOUT_FILENO) close(FFd);
        FFd = -1;
        if (!FTemp.empty()) {
            unlink(FTemp.c_str());
            sRemoveOnSignal.store(nullptr);
        }
        FTemp.clear();
    }

    // A signal that ends the run removes the temporary file: a signal
    // handler can reach nothing else, so the path is published here, as a
    // lock-free atomic pointer to FTempPath, which does not change while it
    // is published (withdrawn once the file is renamed or removed; a signal
    // in between removes a name that is no longer there).
    static std::atomic<const char*> sRemoveOnSignal;
    static_assert(std::atomic<const char*>::is_always_lock_free, "read by a signal handler");
    static void RemoveTempAndDie(int sig) {
        if (const char* temp = sRemoveOnSignal.load()) unlink(temp);
        signal(sig, SIG_DFL);
        raise(sig);
    }

    int FFd = STDOUT_FILENO;
    char FTempPath[PATH_MAX] = {};
    std::string FTemp, FFinal;
    std::string FBuffer;
};

std::atomic<const char*> TOutput::sRemoveOnSignal{nullptr};

bool ReadRequest(const std::string& file, std::string& xml) {
    std::string error;
    if (postchecks::ReadFile(file, xml, &error)) return true;
    Fail("tessavo-post: cannot read " + (file == "-" ? std::string("standard input") : file) + ": " + error);
    return false;
}

// How the exchange went.
struct Outcome {
    bool failed = false;
    std::string failure;  // the message, when failed
    bool quiet = false;   // the reader of the output went away: no message
    double totalMs = 0;
};

// What the output takes of a reply held whole: at most the bound, and a
// longer one fails once the bound is written.
void WriteBounded(const Options& options, TOutput& out, const ByteString& text, bool inflated) {
    const uint64_t bound = options.maxSize == 0 ? UINT64_MAX : options.maxSize;
    if (text.size() <= bound) {
        out.Write(text.data(), text.size());
        return;
    }
    out.Write(text.data(), static_cast<size_t>(bound));
    const std::string what = inflated ? "Inflated reply exceeds " : "Reply body exceeds ";
    throw EIdReplyLimitExceeded(what + std::to_string(bound) + " bytes");
}

// Posts xml to options.url through http, the reply going to out as it arrives.
Outcome RunExchange(const Options& options, const std::string& xml, TIdHTTP& http, TOutput& out) {
    postchecks::TInterruptibleWait wait;
    if (!options.maxTime.empty()) {
        postchecks::ParseSeconds(options.maxTime, wait.MaxSeconds);
        wait.MaxTimeText = options.maxTime;
        http.AntiFreeze = &wait;
        wait.StartExchange();
    }
    bool headWritten = false;
    TReplyOutput reply;
    if (options.include) reply.Head = [&](const ByteString& head) {
        out.Write(head.data(), head.size());
        headWritten = true;
    };
    reply.Body = [&](const char* data, size_t len) { out.Write(data, len); };

    Outcome o;
    std::string received;
    const int64_t whenMs = HistoryNowMs();
    const auto started = std::chrono::steady_clock::now();
    try {
        if (options.history.On) {
            // The store keeps the body as received, so this reply is held whole.
            ByteString text = PostXmlRequest(http, options.url, xml, &received);
            // A body that was not inflated is the reply text itself; taken
            // first, so an output that fails still leaves it to the history.
            if (!http.Exchange.Inflated) received = std::move(text);
            const ByteString& shown = http.Exchange.Inflated ? text : received;
            if (reply.Head) reply.Head(http.Exchange.ReplyHeads.FinalBytes());
            WriteBounded(options, out, shown, http.Exchange.Inflated);
        } else {
            // A compressed body is received as far as the text written takes,
            // within the window's body limit; a bomb stops at the bound written.
            TStreamBounds bounds;
            bounds.Written = options.maxSize;
            bounds.CompressedBody = options.maxSize == 0 ? 0 : std::max<uint64_t>(options.maxSize, kMaxReplyBody);
            PostXmlRequestStreamed(http, options.url, xml, bounds, reply);
        }
    } catch (const TOutputFailure& e) {
        o.failed = true;
        o.failure = e.what();
        o.quiet = e.Error == EPIPE;
    } catch (...) {
        const TFailure f = FailureOf(std::current_exception());
        if (f.Kind == TFailureKind::Unknown) throw;
        o.failed = true;
        o.failure = f.Words.English();
        if (o.failure.empty()) o.failure = "tessavo-post: the exchange failed";
    }
    o.totalMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    if (o.failed && wait.OverTime()) o.failure = wait.OverTimeMessage();
    if (http.AntiFreeze == &wait) http.AntiFreeze = nullptr;
    RecordPostExchange(options.history, http.Exchange, xml, o.failed ? o.failure : std::string(), o.failed,
                       std::move(received), o.totalMs, whenMs);
    // A reply that ended before its header block: what of the head arrived.
    if (o.failed && options.include && !headWritten) {
        const ByteString head = http.Exchange.ReplyHeads.FinalBytes();
        try {
            out.Write(head.data(), head.size());
        } catch (const TOutputFailure&) {
        }
    }
    // The buffered path keeps a failed reply's body in the record.
    if (o.failed && options.history.On && !http.Exchange.FailureBody.empty()) {
        try {
            WriteBounded(options, out, http.Exchange.FailureBody, false);
        } catch (const TOutputFailure&) {
        } catch (const EIdReplyLimitExceeded& e) {
            o.failure = e.Message();
        }
    }
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    if (const int checked = RunCheckModes(argc, argv); checked >= 0) return checked;
    Options options;
    TIdHTTP http;
    const int parsed = ParseOptions(argc, argv, options, http);
    if (parsed >= 0) return parsed;
    signal(SIGPIPE, SIG_IGN);

    std::string xml;
    if (!ReadRequest(options.file, xml)) return 1;
    TOutput out;
    std::string error;
    if (!out.Open(options.outPath, error)) {
        Fail(error);
        return 1;
    }
    if (!http.SSLOptions.VerifyPeer) Fail("warning: the server's certificate is not verified");

    const Outcome outcome = RunExchange(options, xml, http, out);
    if (outcome.failed && !outcome.quiet) Fail(outcome.failure);
    int code = outcome.failed ? 1 : 0;
    if (!out.Finish(!outcome.failed, error)) {
        if (!error.empty()) Fail(error);
        code = 1;
    }
    if (options.writeOut)
        Fail(ExchangeFactsLine(http.Exchange, outcome.totalMs, outcome.failed ? outcome.failure : std::string()));
    return code;
}
