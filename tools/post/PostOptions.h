#pragma once
// What tessavo-post's check modes share: the options both take and their
// exit codes.

#include <string>
#include <vector>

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

}  // namespace postchecks
