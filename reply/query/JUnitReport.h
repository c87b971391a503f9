#pragma once
// A run's report in the JUnit XML form that Ant and Jenkins read: one
// testsuite, a testcase per request. No Qt here.

#include <string>
#include <vector>

struct TJUnitCase {
    enum TKind { Passed, Failure, Error, Skipped };  // Skipped: not run (a stopped run)
    std::string Name;
    double Seconds = 0;
    TKind Kind = Passed;
    std::string Message;  // UTF-8; the first failing check, the failure, or why it was not run
    std::string Detail;   // every failing check, one a line
};

// Messages are cut to this many characters in the report.
constexpr size_t kJUnitMessageChars = 200;

// Well-formed XML 1.0 whatever the names and messages hold: what is not
// UTF-8, and characters XML does not allow, become U+FFFD.
// timestamp: ISO 8601 in UTC, e.g. "2026-12-17T14:30:00".
std::string JUnitXml(const std::string& suite, const std::vector<TJUnitCase>& cases, double seconds,
                     const std::string& timestamp);
