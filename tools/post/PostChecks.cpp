/*
 * Runs tessavo-post's two check modes. RunCheckModes looks for --check or --run, builds a
 * TOptions, rejects bad combinations and an unwritable report path, then sets up one TIdHTTP
 * client with a TInterruptibleWait and hands it to CheckOne or RunFolder. SIGPIPE is ignored and
 * SIGINT and SIGTERM are caught before the first exchange. Every outcome maps to one of the exit
 * codes of PostOptions.h.
 */
#include "tools/post/PostChecks.h"

#include <signal.h>
#include <unistd.h>

#include <new>
#include <string>
#include <vector>

#include "exchange/Endpoint.h"
#include "exchange/ExchangeFacts.h"
#include "platform/http/IdHTTP.h"
#include "platform/streams/Failure.h"
#include "reply/query/Checks.h"
#include "tools/post/PostExchange.h"
#include "tools/post/PostOptions.h"
#include "tools/post/PostOutput.h"
#include "tools/post/PostRunner.h"

namespace postchecks {

namespace {

// Writes the message with the program prefix and a pointer to --help, and returns exit code 2, so
// a caller can return Usage(...) directly.
int Usage(const std::string& message) {
    Say(STDERR_FILENO, "tessavo-post: " + message + " (see tessavo-post --help)");
    return kUsage;
}

// Exit codes: 2 for an unreadable or unparsable checks file, 1 for an unreadable request or no
// reply, 130 when interrupted, 3 when any check failed, 0 otherwise. The checks file is read
// first, so a bad one ends the run before anything is sent.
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
    // The request is the second positional argument; without one it is "-", which ReadFile reads
    // as standard input.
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
    // outcomes[i] is read against list.Checks[i], and every failing check is reported, not just
    // the first; a single failure is enough for exit code 3.
    for (size_t i = 0; i < outcomes.size(); ++i) {
        if (outcomes[i].Passed) continue;
        Say(STDERR_FILENO, "FAIL " + CheckFailureText(list.Checks[i], outcomes[i]));
        code = kCheckFailed;
    }
    return code;
}

}  // namespace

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

// Returns -1 without parsing anything when neither --check nor --run appears, so the caller can go
// on with its other modes. The first pass only looks; the second builds the options.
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
            // An option's value must exist and be non-empty, so "--check" at the end, or followed
            // by "", is a usage error.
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

    // With SIGPIPE ignored, writing to a closed connection fails with an error instead of ending
    // the process.
    signal(SIGPIPE, SIG_IGN);
    CatchInterrupts();
    TIdHTTP http;
    TInterruptibleWait wait;
    if (!o.MaxTime.empty()) {
        // MaxTime already passed ParseSeconds during parsing, so the result is not checked here;
        // "0" leaves MaxSeconds at 0, which means no bound.
        ParseSeconds(o.MaxTime, wait.MaxSeconds);
        wait.MaxTimeText = o.MaxTime;
    }
    // The wait lives in this stack frame and so outlives every exchange made through http below.
    http.AntiFreeze = &wait;
    if (o.Insecure) {
        http.SSLOptions.VerifyPeer = false;
        Say(STDERR_FILENO, "warning: the server's certificate is not verified");
    }
    if (!o.CaFile.empty()) http.SSLOptions.RootCertFile = o.CaFile;
    const std::string url = !o.Args.empty() ? o.Args[0] : ServiceEndpoint();
    int code = kNoReply;
    try {
        code = o.RunDir.empty() ? CheckOne(o, http, url) : RunFolder(o, http, url);
    } catch (const std::bad_alloc&) {
        // The checks and queries raise it as the exchange does; told, not a crash.
        Say(STDERR_FILENO, "tessavo-post: " + FailureOf(std::current_exception()).Words.English());
    }
    return code;
}
