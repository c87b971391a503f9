#pragma once
// A run's report for a person: one self-contained HTML file (its style
// inline, no script, nothing fetched from elsewhere) with the counts, a
// table of every request or data row, and then each one with its result,
// time, checks (passed or failed, and the value got), the request as sent
// and the start of the reply. Every text is escaped; bytes that are not
// UTF-8, control characters and the characters that turn text around are
// shown as marks instead. The file is also well-formed XML. No Qt here.

#include <cstddef>
#include <string>
#include <vector>

#include "workspace/ReportFile.h"
#include "workspace/RunResult.h"
#include "workspace/Secrets.h"

// Of each request and reply, at most this many bytes are shown.
constexpr size_t kReportBodyBytes = 64 * 1024;

// Writes the report while the run goes: Open before the first request is
// sent (a place that cannot be written fails then), Add after each one,
// Commit at the end. What was added waits in scratch files, so a run of
// any length holds no more than one result in memory.
class THtmlReport {
public:
    bool Open(const std::string& path, std::string* error);
    bool Add(const TRunResult& result, std::string* error);
    bool Commit(const TRunSummary& summary, std::string* error);

private:
    TAtomicFile FFile;
    TScratchFile FIndex, FDetails;
    size_t FCount = 0;
    size_t FCounts[4] = {0, 0, 0, 0};  // by TRunResult::TKind
    std::string FPiece;
};

// The whole report in memory.
std::string HtmlReportText(const TRunSummary& summary, const std::vector<TRunResult>& results);

// The result with every occurrence of the secrets' bytes hidden in its
// reply, message and checks' values: a service may echo what it was sent.
void HideSecretsInResult(TRunResult& result, const std::vector<TSecretValue>& secrets);
