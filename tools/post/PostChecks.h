#pragma once
// tessavo-post's check modes: `--check FILE [URL] [REQUEST]` runs one
// exchange and the checks of FILE over it; `--run DIR [--junit FILE]
// [--env NAME] [URL]` runs every request file of a folder with its checks.
// Also what the plain mode shares with them: the wait that SIGINT and
// --max-time end, and the printing of messages.

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/antifreeze/IdAntiFreeze.h"

class TIdHTTP;

// -1 when the arguments ask for neither mode; else the mode ran and this is
// its exit code.
int RunCheckModes(int argc, char** argv);

// The usage lines of the check modes, for tessavo-post --help.
const char* CheckModesUsage();

namespace postchecks {

// Exit codes of the check modes.
constexpr int kAllPassed = 0, kNoReply = 1, kUsage = 2, kCheckFailed = 3, kInterrupted = 130;

// What the options common to both modes set.
struct TOptions {
    std::string ChecksFile;  // --check
    std::string RunDir;      // --run
    std::string JUnitFile;
    std::vector<std::string> EnvNames;
    std::vector<std::string> Args;  // URL, REQUEST
    bool Insecure = false;
    std::string CaFile;
    bool WriteOut = false;
    std::string MaxTime;  // --max-time as given; empty: none
};

// One exchange, as the check modes see it.
struct TPosted {
    bool Failed = false;
    bool Replied = false;  // a success, or a status failure with its reply
    std::string Failure;   // the failure's message
    std::string Reply;     // the reply text, or the body a status failure brought
    double TotalMs = 0;
};

TPosted PostOnce(TIdHTTP& http, const std::string& url, const std::string& xml);

// Waits in short slices so SIGINT and SIGTERM (once CatchInterrupts has
// run) end a run's exchange at once, and so does the end of an exchange's
// time (--max-time).
class TInterruptibleWait : public TIdAntiFreeze {
public:
    TWaitResult WaitFor(int fd, unsigned events, int timeoutMs) override;

    // Each exchange may take this long, from StartExchange on; 0: no bound.
    double MaxSeconds = 0;
    std::string MaxTimeText;  // as the user wrote it, for the message
    void StartExchange();
    // The last exchange was abandoned because its time ran out.
    bool OverTime() const noexcept { return FOverTime; }
    std::string OverTimeMessage() const;

private:
    std::chrono::steady_clock::time_point FDeadline{};
    bool FBounded = false;
    bool FOverTime = false;
};
void CatchInterrupts();
bool Interrupted();

// --max-time's value: seconds, a fraction allowed (2, 0.5, .25); 0 is no
// bound. False for anything else.
bool ParseSeconds(const std::string& text, double& seconds);

// Whether a report can be written at path once the run is over: it is not
// a folder, and the folder it goes into is there and writable (the report
// is made beside it and renamed). False with *error set. Told before
// anything is sent, for every report the run writes.
bool CheckReportPath(const std::string& path, std::string* error);

// A message as it may go to a terminal: text that is not UTF-8 read as
// ISO-8859-9 (as the replies are), control characters written as \xNN
// (C1 ones as \u0080...) so that bytes of a reply cannot steer the
// terminal. Tabs, line feeds and a CR before a LF stay.
std::string PrintableText(const std::string& message);

// The whole file, "-" standing for standard input; false with *error set.
bool ReadFile(const std::string& path, std::string& out, std::string* error);
// Writes all of data to fd; false with errno set on failure.
bool WriteAll(int fd, const char* data, size_t size);
// Writes a message line, printable (see PrintableText).
void Say(int fd, const std::string& line);

int RunFolder(const TOptions& options, TIdHTTP& http, const std::string& url);

}  // namespace postchecks
