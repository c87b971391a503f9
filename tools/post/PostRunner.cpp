// tessavo-post --run: every request file of a folder, in name order, over
// one client, each with its checks; a JUnit report on request.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "reply/query/Checks.h"
#include "exchange/ExchangeFacts.h"
#include "platform/http/IdHTTP.h"
#include "reply/query/JUnitReport.h"
#include "tools/post/PostExchange.h"
#include "tools/post/PostOutput.h"
#include "tools/post/PostRunner.h"
#include "reply/query/RunValues.h"

namespace postchecks {

namespace {

// One *.xml file of the folder, with its text left unsubstituted until the run reaches it, plus
// the checks of its .checks file.
struct TRequestFile {
    std::string Name;  // without ".xml"
    std::string Xml;
    std::string ChecksPath;  // empty: none beside it
    std::vector<TCheck> Checks;
};

// The report's file: made at the start (so a place that cannot be written
// fails before anything is sent) and renamed into place at the end.
class TReportFile {
public:
    // mkstemp replaces the six X's of "path.XXXXXX" in place, so Temp then names the created file,
    // which sits beside the report where Commit will rename it.
    bool Open(const std::string& path, std::string* error) {
        Path = path;
        Temp = path + ".XXXXXX";
        Fd = mkstemp(&Temp[0]);
        if (Fd < 0) {
            *error = std::strerror(errno);
            return false;
        }
        // mkstemp makes it 0600; a report is as readable as any file made here.
        const mode_t mask = umask(0);
        // umask has no read-only form, so it is set to 0 and put back at once; a mask of 022 gives
        // mode 0644.
        umask(mask);
        fchmod(Fd, 0666 & ~mask);
        return true;
    }
    // Writes the whole report, then fsyncs and closes before renaming, so the report's name never
    // points at a partial file. Temp is cleared so the destructor leaves the renamed report alone.
    bool Commit(const std::string& xml, std::string* error) {
        const char* p = xml.data();
        size_t left = xml.size();
        while (left > 0) {
            const ssize_t put = write(Fd, p, left);
            if (put < 0) {
                if (errno == EINTR) continue;
                *error = std::strerror(errno);
                return false;
            }
            p += put;
            left -= static_cast<size_t>(put);
        }
        if (fsync(Fd) != 0 || close(Fd) != 0) {
            Fd = -1;
            *error = std::strerror(errno);
            return false;
        }
        Fd = -1;
        if (rename(Temp.c_str(), Path.c_str()) != 0) {
            *error = std::strerror(errno);
            return false;
        }
        Temp.clear();
        return true;
    }
    ~TReportFile() {
        if (Fd >= 0) close(Fd);
        // Removes the temporary file after a failed or missing Commit. A Temp that still holds the
        // X's means mkstemp failed and no file was made.
        if (!Temp.empty() && Temp.find("XXXXXX") == std::string::npos) unlink(Temp.c_str());
    }

private:
    std::string Path, Temp;
    int Fd = -1;
};

// The current UTC time as YYYY-MM-DDTHH:MM:SS, with no zone suffix.
std::string Timestamp() {
    char text[32];
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
    return text;
}

// The report's suite name. Trailing slashes are dropped, so "tests/" and "a/tests//" both give
// "tests". For ".", "" or "/" the working folder's name is used instead, and the name stays empty
// if getcwd fails.
std::string FolderName(const std::string& dir) {
    std::string d = dir;
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    const size_t slash = d.rfind('/');
    std::string name = slash == std::string::npos ? d : d.substr(slash + 1);
    if (name.empty() || name == ".") {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd)) {
            const std::string c = cwd;
            name = c.substr(c.rfind('/') + 1);
        }
    }
    return name;
}

// Reads the folder's request files and their checks; false after telling
// every problem.
bool ReadFolder(const std::string& dir, std::vector<TRequestFile>& files) {
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) {
        Say(STDERR_FILENO, "tessavo-post: cannot read the folder " + dir + ": " + std::strerror(errno));
        return false;
    }
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        // Only names with something before ".xml" count. They are sorted bytewise rather than kept
        // in readdir's order, so "10.xml" runs before "2.xml".
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".xml") == 0) names.push_back(n);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    if (names.empty()) {
        Say(STDERR_FILENO, "tessavo-post: no *.xml request files in " + dir);
        return false;
    }
    const std::string base = dir.empty() || dir.back() == '/' ? dir : dir + "/";
    bool fine = true;
    for (const std::string& n : names) {
        TRequestFile f;
        f.Name = n.substr(0, n.size() - 4);
        std::string error;
        struct stat st {};
        // A name that stats as anything but a regular file, such as a folder called x.xml, is
        // skipped silently. One that cannot be stat'ed goes on to ReadFile, which reports it.
        if (stat((base + n).c_str(), &st) == 0 && !S_ISREG(st.st_mode)) continue;
        if (!ReadFile(base + n, f.Xml, &error)) {
            Say(STDERR_FILENO, "tessavo-post: cannot read " + base + n + ": " + error);
            fine = false;
            continue;
        }
        const std::string checks = base + f.Name + ".checks";
        // A checks file is optional. Without one, the request is judged only by whether a reply
        // came and whether it was a failure.
        if (access(checks.c_str(), F_OK) == 0) {
            f.ChecksPath = checks;
            std::string text;
            if (!ReadFile(checks, text, &error)) {
                Say(STDERR_FILENO, "tessavo-post: cannot read " + checks + ": " + error);
                fine = false;
                continue;
            }
            TCheckList list = ParseChecks(text);
            // Every parse error is told and reading goes on, so one run lists all problems before
            // RunFolder refuses to send anything.
            for (const TCheckError& e : list.Errors) Say(STDERR_FILENO, checks + ": " + CheckErrorText(e));
            if (!list.Errors.empty()) fine = false;
            f.Checks = std::move(list.Checks);
        }
        files.push_back(std::move(f));
    }
    return fine;
}

std::string Rounded(double ms) { return std::to_string(static_cast<long long>(std::llround(ms))); }

}  // namespace

int RunFolder(const TOptions& o, TIdHTTP& http, const std::string& url) {
    std::vector<TRequestFile> files;
    // The folder is read and the report file made before the first request, so a problem with
    // either ends with exit code 2 and nothing sent.
    if (!ReadFolder(o.RunDir, files)) return kUsage;
    TReportFile report;
    std::string error;
    if (!o.JUnitFile.empty() && !report.Open(o.JUnitFile, &error)) {
        Say(STDERR_FILENO, "tessavo-post: cannot write " + o.JUnitFile + ": " + error);
        return kUsage;
    }

    // Values captured by passing capture checks are kept for the rest of the run, so a request can
    // use {{NAME}} from any file sorted before it.
    TRunValues values;
    values.AllowedEnv.insert(o.EnvNames.begin(), o.EnvNames.end());
    std::vector<TJUnitCase> cases;
    size_t passed = 0, failed = 0, skipped = 0;
    const auto runStarted = std::chrono::steady_clock::now();
    for (const TRequestFile& f : files) {
        if (Interrupted()) {
            // What a stopped run did not reach is in the report all the same.
            TJUnitCase c;
            c.Name = f.Name;
            c.Kind = TJUnitCase::Skipped;
            c.Message = "not run: the run was stopped";
            cases.push_back(std::move(c));
            ++skipped;
            continue;
        }
        const auto started = std::chrono::steady_clock::now();
        TJUnitCase c;
        c.Name = f.Name;
        std::string xml, okLine;
        // A failed substitution marks the case as an error and sends nothing.
        if (!SubstituteValues(f.Xml, values, xml, &error)) {
            c.Kind = TJUnitCase::Error;
            c.Message = error;
        } else {
            TPosted posted = PostOnce(http, url, xml);
            // Checked after the exchange: a stop during it makes this request an error, and the
            // files after it become skipped.
            if (Interrupted()) {
                c.Kind = TJUnitCase::Error;
                c.Message = "interrupted";
            } else if (!posted.Replied) {
                c.Kind = TJUnitCase::Error;
                c.Message = ShortFailure(posted.Failure);
            } else {
                // The reply moves into the checks: no second copy of it.
                TCheckReply reply = CheckReplyFrom(http.Exchange, std::move(posted.Reply));
                const double timeMs = reply.TimeMs;
                // A status failure that brought a body fails the case when there are no checks to
                // judge it; when there are checks, the checks alone decide.
                if (f.Checks.empty() && posted.Failed) {
                    c.Kind = TJUnitCase::Failure;
                    c.Message = ShortFailure(posted.Failure);
                }
                TCheckRunner runner(std::move(reply));
                for (const TCheck& check : f.Checks) {
                    const TCheckOutcome out = runner.Run(check);
                    // Only a passing capture stores its value; a failing one leaves any earlier
                    // value of that name in place.
                    if (check.Subject == TCheckSubject::Capture && out.Passed) values.Captured[check.Name] = out.Captured;
                    if (out.Passed) continue;
                    const std::string text = CheckFailureText(check, out);
                    // The first failing check supplies the message. Every failing one goes into
                    // Detail, and the remaining checks still run.
                    if (c.Kind == TJUnitCase::Passed) {
                        c.Kind = TJUnitCase::Failure;
                        c.Message = text;
                    }
                    c.Detail += text + "\n";
                }
                // Example: "ok login (1 check, 13 ms)". The milliseconds are the reply's own
                // TimeMs, while c.Seconds below also covers substitution and checks.
                okLine = "ok " + f.Name + " (" + std::to_string(f.Checks.size()) +
                         (f.Checks.size() == 1 ? " check, " : " checks, ") + Rounded(timeMs) + " ms)";
            }
        }
        c.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (c.Detail.empty()) c.Detail = c.Message;
        if (c.Kind == TJUnitCase::Passed) {
            ++passed;
            Say(STDOUT_FILENO, okLine);
        } else {
            ++failed;
            Say(STDOUT_FILENO, "FAIL " + f.Name + ": " + c.Message);
        }
        cases.push_back(std::move(c));
    }
    const bool interrupted = Interrupted();
    if (interrupted) Say(STDOUT_FILENO, "interrupted");
    Say(STDOUT_FILENO, std::to_string(passed) + " passed, " + std::to_string(failed) + " failed" +
                           (skipped > 0 ? ", " + std::to_string(skipped) + " skipped" : std::string()));
    // The report is written even after an interrupt, with the unreached requests listed as
    // skipped.
    if (!o.JUnitFile.empty()) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - runStarted).count();
        if (!report.Commit(JUnitXml(FolderName(o.RunDir), cases, seconds, Timestamp()), &error)) {
            Say(STDERR_FILENO, "tessavo-post: cannot write " + o.JUnitFile + ": " + error);
            // A report that could not be committed gives exit code 1, ahead of any check result.
            return kNoReply;
        }
    }
    // An interrupt gives 130 even when every request that was reached passed.
    if (interrupted) return kInterrupted;
    return failed == 0 ? kAllPassed : kCheckFailed;
}

}  // namespace postchecks
