#include "tools/post/PostChecks.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <exception>

#include "reply/query/Checks.h"
#include "exchange/Endpoint.h"
#include "exchange/ExchangeFacts.h"
#include "platform/http/IdHTTP.h"
#include "exchange/PostXmlRequest.h"
#include "reply/query/ReplyText.h"
#include "platform/streams/Failure.h"

namespace postchecks {

namespace {

volatile sig_atomic_t gInterrupted = 0;

void OnInterrupt(int) { gInterrupted = 1; }

int Usage(const std::string& message) {
    Say(STDERR_FILENO, "tessavo-post: " + message + " (see tessavo-post --help)");
    return kUsage;
}

int CheckOne(const TOptions& o, TIdHTTP& http, const std::string& url) {
    std::string text, error;
    if (!ReadFile(o.ChecksFile, text, &error)) {
        Say(STDERR_FILENO, "tessavo-post: cannot read " + o.ChecksFile + ": " + error);
        return kUsage;
    }
    const TCheckList list = ParseChecks(text);
    if (!list.Errors.empty()) {
        for (const TCheckError& e : list.Errors) Say(STDERR_FILENO, o.ChecksFile + ": " + CheckErrorText(e));
        return kUsage;
    }
    std::string xml;
    const std::string source = o.Args.size() >= 2 ? o.Args[1] : "-";
    if (!ReadFile(source, xml, &error)) {
        Say(STDERR_FILENO, "tessavo-post: cannot read " + (source == "-" ? std::string("standard input") : source) +
                               ": " + error);
        return kNoReply;
    }
    TPosted posted = PostOnce(http, url, xml);
    if (o.WriteOut) Say(STDERR_FILENO, ExchangeFactsLine(http.Exchange, posted.TotalMs, posted.Failure));
    if (Interrupted()) return kInterrupted;
    if (!posted.Replied) {
        Say(STDERR_FILENO, posted.Failure.empty() ? "tessavo-post: the exchange failed" : posted.Failure);
        return kNoReply;
    }
    // The reply moves into the checks: no second copy of it.
    const std::vector<TCheckOutcome> outcomes =
        RunChecks(list.Checks, CheckReplyFrom(http.Exchange, std::move(posted.Reply)));
    int code = kAllPassed;
    for (size_t i = 0; i < outcomes.size(); ++i) {
        if (outcomes[i].Passed) continue;
        Say(STDERR_FILENO, "FAIL " + CheckFailureText(list.Checks[i], outcomes[i]));
        code = kCheckFailed;
    }
    return code;
}

}  // namespace

void Say(int fd, const std::string& line) {
    const std::string text = PrintableText(line) + "\n";
    WriteAll(fd, text.data(), text.size());
}

std::string PrintableText(const std::string& message) {
    const std::string text = IsValidUtf8(message) ? message : ReplyTextToUtf8(message, TReplyEncoding::Latin5);
    std::string out;
    out.reserve(text.size());
    char escaped[8];
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool next = i + 1 < text.size();
        if (c == '\t' || c == '\n' || (c == '\r' && next && text[i + 1] == '\n') || (c >= 0x20 && c != 0x7F)) {
            const unsigned char n = next ? static_cast<unsigned char>(text[i + 1]) : 0;
            if (c == 0xC2 && n >= 0x80 && n <= 0x9F) {
                // A C1 control (CSI among them) in its UTF-8 form.
                std::snprintf(escaped, sizeof escaped, "\\u%04x", n);
                out += escaped;
                ++i;
                continue;
            }
            out += static_cast<char>(c);
            continue;
        }
        std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
        out += escaped;
    }
    return out;
}

bool ParseSeconds(const std::string& text, double& seconds) {
    size_t i = 0;
    bool digits = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) digits = true;
    if (i < text.size() && text[i] == '.')
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) digits = true;
    if (!digits || i != text.size()) return false;
    seconds = std::strtod(text.c_str(), nullptr);
    // Past a few decades it is no bound anyone means.
    return seconds <= 1e9;
}

bool CheckReportPath(const std::string& path, std::string* error) {
    struct stat st {};
    if ((!path.empty() && path.back() == '/') || (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
        *error = std::strerror(EISDIR);
        return false;
    }
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (stat(dir.c_str(), &st) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *error = std::strerror(ENOTDIR);
        return false;
    }
    if (access(dir.c_str(), W_OK | X_OK) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    return true;
}

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        size_t part = size < (size_t{1} << 30) ? size : (size_t{1} << 30);
        ssize_t put = write(fd, data, part);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

bool ReadFile(const std::string& path, std::string& out, std::string* error) {
    const int fd = path == "-" ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = std::strerror(errno);
        return false;
    }
    out.clear();
    char buf[1 << 16];
    for (;;) {
        const ssize_t got = read(fd, buf, sizeof buf);
        if (got < 0) {
            if (errno == EINTR) continue;
            *error = std::strerror(errno);
            if (fd != STDIN_FILENO) close(fd);
            return false;
        }
        if (got == 0) break;
        out.append(buf, static_cast<size_t>(got));
    }
    if (fd != STDIN_FILENO) close(fd);
    return true;
}

TPosted PostOnce(TIdHTTP& http, const std::string& url, const std::string& xml) {
    TPosted p;
    auto* wait = dynamic_cast<TInterruptibleWait*>(http.AntiFreeze);
    if (wait) wait->StartExchange();
    const auto started = std::chrono::steady_clock::now();
    try {
        p.Reply = PostXmlRequest(url, xml);
        p.Replied = true;
    } catch (...) {
        const TFailure f = FailureOf(std::current_exception());
        if (f.Kind == TFailureKind::Unknown) throw;
        p.Failed = true;
        p.Failure = f.Words.English();
    }
    p.TotalMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    if (p.Failed && wait && wait->OverTime()) p.Failure = wait->OverTimeMessage();
    if (p.Failed && FailureBroughtReply(http.Exchange, p.Failure)) {
        p.Replied = true;
        p.Reply = std::move(http.Exchange.FailureBody);
    }
    if (p.Failed && p.Failure.empty()) p.Failure = "the exchange failed";
    return p;
}

TWaitResult TInterruptibleWait::WaitFor(int fd, unsigned events, int timeoutMs) {
    const auto started = std::chrono::steady_clock::now();
    for (;;) {
        if (gInterrupted) return TWaitResult::Abandoned;
        int slice = 100;
        const auto now = std::chrono::steady_clock::now();
        if (FBounded) {
            if (now >= FDeadline) {
                FOverTime = true;
                return TWaitResult::Abandoned;
            }
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(FDeadline - now).count();
            if (left < slice) slice = static_cast<int>(left);
        }
        if (timeoutMs >= 0) {
            const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(now - started).count();
            if (spent >= timeoutMs) return TWaitResult::TimedOut;
            if (timeoutMs - spent < slice) slice = static_cast<int>(timeoutMs - spent);
        }
        const TWaitResult r = PollWait(fd, events, slice);
        if (r != TWaitResult::TimedOut) return r;
    }
}

void TInterruptibleWait::StartExchange() {
    FOverTime = false;
    FBounded = MaxSeconds > 0;
    using TClock = std::chrono::steady_clock;
    if (FBounded)
        FDeadline = TClock::now() + std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(MaxSeconds));
}

std::string TInterruptibleWait::OverTimeMessage() const {
    return "Operation timed out after " + MaxTimeText + " s (--max-time)";
}

void CatchInterrupts() {
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a wait returns at once
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

bool Interrupted() { return gInterrupted != 0; }

}  // namespace postchecks

const char* CheckModesUsage() {
    return "       tessavo-post --check CHECKS [-w] [-m SECONDS] [-k] [--cacert FILE] [URL] [FILE]\n"
           "       tessavo-post --run DIR [--junit REPORT] [--env NAME]... [-m SECONDS] [-k] [--cacert FILE] [URL]\n"
           "\n"
           "--check runs the exchange, then the checks in CHECKS (one a line), and\n"
           "writes each failing check to standard error as FAIL line N: CHECK (got VALUE);\n"
           "the reply itself is not written. --run posts every *.xml of DIR in name\n"
           "order over one client (cookies carry), each with the checks of the .checks\n"
           "file of the same name, printing one line per request and the count of\n"
           "passed and failed ones; --junit writes a JUnit XML report (its folder is\n"
           "checked before anything is sent; the requests a stopped run did not\n"
           "reach are in it as skipped). -m, --max-time SECONDS bounds each exchange.\n"
           "A request there may hold {{env:NAME}} (NAME starting with TESSAVO_, or\n"
           "allowed with --env) and {{NAME}} of an earlier check\n"
           "`capture NAME xpath \"EXPR\"`.\n"
           "Exit status of these modes: 0 all checks passed; 1 no reply came;\n"
           "2 usage, or a checks file that cannot be read; 3 a check failed.\n";
}

int RunCheckModes(int argc, char** argv) {
    using namespace postchecks;
    bool wanted = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--check" || a == "--run") wanted = true;
    }
    if (!wanted) return -1;

    TOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&](std::string& into) {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') return false;
            into = argv[++i];
            return true;
        };
        if (a == "--check") {
            if (!next(o.ChecksFile)) return Usage("--check needs a checks file");
        } else if (a == "--run") {
            if (!next(o.RunDir)) return Usage("--run needs a folder");
        } else if (a == "--junit") {
            if (!next(o.JUnitFile)) return Usage("--junit needs a file name");
        } else if (a == "--env") {
            std::string name;
            if (!next(name)) return Usage("--env needs a variable's name");
            o.EnvNames.push_back(name);
        } else if (a == "-k" || a == "--insecure") {
            o.Insecure = true;
        } else if (a == "--cacert") {
            if (!next(o.CaFile)) return Usage("--cacert needs a FILE");
        } else if (a == "-w" || a == "--write-out") {
            o.WriteOut = true;
        } else if (a == "-m" || a == "--max-time" || a.rfind("--max-time=", 0) == 0) {
            std::string value;
            if (a.rfind("--max-time=", 0) == 0)
                value = a.substr(11);
            else if (!next(value))
                return Usage(a + " needs a number of seconds (0: no limit)");
            double seconds = 0;
            if (!ParseSeconds(value, seconds)) return Usage(a + " needs a number of seconds (0: no limit)");
            o.MaxTime = value;
        } else if (a.size() > 1 && a[0] == '-') {
            return Usage("option " + a + " does not go with --check or --run");
        } else {
            o.Args.push_back(a);
        }
    }
    if (!o.ChecksFile.empty() && !o.RunDir.empty()) return Usage("--check and --run do not go together");
    if (!o.ChecksFile.empty() && (!o.JUnitFile.empty() || !o.EnvNames.empty()))
        return Usage("--junit and --env go with --run");
    if (o.Args.size() > (o.RunDir.empty() ? 2u : 1u)) return Usage("too many arguments");
    // A report that cannot be written is told now, not after the whole run.
    std::string error;
    if (!o.JUnitFile.empty() && !CheckReportPath(o.JUnitFile, &error)) {
        Say(STDERR_FILENO, "tessavo-post: cannot write " + o.JUnitFile + ": " + error);
        return kUsage;
    }

    signal(SIGPIPE, SIG_IGN);
    CatchInterrupts();
    TIdHTTP http;
    TInterruptibleWait wait;
    if (!o.MaxTime.empty()) {
        ParseSeconds(o.MaxTime, wait.MaxSeconds);
        wait.MaxTimeText = o.MaxTime;
    }
    http.AntiFreeze = &wait;
    if (o.Insecure) {
        http.SSLOptions.VerifyPeer = false;
        Say(STDERR_FILENO, "warning: the server's certificate is not verified");
    }
    if (!o.CaFile.empty()) http.SSLOptions.RootCertFile = o.CaFile;
    const std::string url = !o.Args.empty() ? o.Args[0] : ServiceEndpoint();
    RegisterExchangeClient(http);
    int code = kNoReply;
    try {
        code = o.RunDir.empty() ? CheckOne(o, http, url) : RunFolder(o, http, url);
    } catch (const std::bad_alloc&) {
        // The checks and queries raise it as the exchange does; told, not a crash.
        Say(STDERR_FILENO, "tessavo-post: " + FailureOf(std::current_exception()).Words.English());
    }
    UnregisterExchangeClient(http);
    return code;
}
