#pragma once
// tessavo-post's check modes: `--check FILE [URL] [REQUEST]` runs one
// exchange and the checks of FILE over it; `--run DIR [--junit FILE]
// [--env NAME] [URL]` runs every request file of a folder with its checks.

#include <cstddef>
#include <string>
#include <vector>

#include "IdAntiFreeze.h"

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

// Waits in short slices so SIGINT and SIGTERM end a run's exchange at once.
class TInterruptibleWait : public TIdAntiFreeze {
public:
    TWaitResult WaitFor(int fd, unsigned events, int timeoutMs) override;
};
void CatchInterrupts();
bool Interrupted();

// The whole file, "-" standing for standard input; false with *error set.
bool ReadFile(const std::string& path, std::string& out, std::string* error);
// Writes all of data to fd; false with errno set on failure.
bool WriteAll(int fd, const char* data, size_t size);
void Say(int fd, const std::string& line);

int RunFolder(const TOptions& options, TIdHTTP& http, const std::string& url);

}  // namespace postchecks
