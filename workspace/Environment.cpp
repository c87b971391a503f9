/*
 * Parses environment files made of NAME=VALUE lines, "secret NAME" declarations and comments into
 * a TEnvironment, and finds and loads them in a workspace's environments folder. ParseEnvironment
 * splits the text into lines itself and records one error per bad line, then goes on, so a file
 * with errors still yields its good settings. LoadEnvironment reads the file with a 1 MiB cap and
 * turns each error into "PATH: line N: message"; ListEnvironments gives the names that can be
 * loaded.
 */
#include "workspace/Environment.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "workspace/FileText.h"
#include "exchange/Endpoint.h"
#include "reply/query/ReplyText.h"

namespace {

constexpr size_t kMaxEnvironmentBytes = 1u << 20;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Only spaces and tabs are trimmed, so any other whitespace stays part of a name.
std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

const char kNameRule[] = " may hold only letters, digits, _ . and -";

}  // namespace

bool IsValueName(const std::string& name) {
    if (name.empty()) return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
              c == '-'))
            return false;
    return true;
}

// A linear search that returns the first match; ParseEnvironment refuses repeated names, so a
// parse leaves at most one. The pointer points into Values and holds only while Values is
// unchanged.
const std::string* TEnvironment::Value(const std::string& name) const {
    for (const auto& v : Values)
        if (v.first == name) return &v.second;
    return nullptr;
}

bool TEnvironment::IsSecret(const std::string& name) const {
    return std::find(Secrets.begin(), Secrets.end(), name) != Secrets.end();
}

std::vector<TEnvironmentError> ParseEnvironment(const std::string& text, TEnvironment& out) {
    std::vector<TEnvironmentError> errors;
    out.HasEndpoint = false;
    out.Endpoint.clear();
    out.Values.clear();
    out.Secrets.clear();
    std::map<std::string, int> seen;  // name -> the line that set it
    size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    int lineNo = 0;
    while (at < text.size()) {
        // CR LF, a CR alone and a LF alone each end a line.
        size_t end = at;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
        const std::string line = text.substr(at, end - at);
        at = end;
        // Steps past one line ending. For "a\r\nb", end is 1, the CR moves at to 2 and the LF
        // moves it to 3; for "a\nb", only the LF test applies and at becomes 2.
        if (at < text.size() && text[at] == '\r') ++at;
        if (end < text.size() && text[end] == '\r' && at < text.size() && text[at] == '\n') ++at;
        else if (end < text.size() && text[end] == '\n') ++at;
        // lineNo counts every line, blank and comment lines included, so errors name the line as
        // an editor shows it.
        ++lineNo;
        auto fail = [&](const std::string& message) { errors.push_back({lineNo, message}); };

        const std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed[0] == '#') continue;
        if (line.find('\0') != std::string::npos) {
            fail("holds a NUL byte");
            continue;
        }
        if (!IsValidUtf8(line)) {
            fail("not UTF-8 text");
            continue;
        }
        // "secret" is the keyword only when it stands alone or is followed by a blank, so
        // "secretKey=1" sets an ordinary value named secretKey.
        const bool secret = trimmed.compare(0, 6, "secret") == 0 && (trimmed.size() == 6 || IsBlank(trimmed[6]));
        const size_t eq = line.find('=');
        std::string name;
        if (secret) {
            name = Trim(trimmed.substr(6));
            if (name.empty()) {
                fail("secret without a name");
                continue;
            }
            // "secret TOKEN=abc" is refused, and the message shows "secret TOKEN" as the form to
            // write.
            if (name.find('=') != std::string::npos) {
                fail("a secret's value never goes into a file: write \"secret " + Trim(name.substr(0, name.find('='))) +
                     "\" alone");
                continue;
            }
            if (!IsValueName(name)) {
                fail("the secret's name " + Quoted(name) + kNameRule);
                continue;
            }
            if (name == "endpoint") {
                fail("the endpoint is not a secret");
                continue;
            }
        } else {
            if (eq == std::string::npos) {
                fail("not NAME=VALUE, secret NAME or a # comment: " + Quoted(trimmed));
                continue;
            }
            name = Trim(line.substr(0, eq));
            if (name.empty()) {
                fail("no name before the =");
                continue;
            }
            if (!IsValueName(name)) {
                fail("the name " + Quoted(name) + kNameRule);
                continue;
            }
        }
        // seen covers values, secrets and the endpoint, so a name can be set only once in any of
        // these forms, and the error points back to the first line.
        const auto before = seen.find(name);
        if (before != seen.end()) {
            fail(name + " is set twice (first on line " + std::to_string(before->second) + ")");
            continue;
        }
        if (secret) {
            seen[name] = lineNo;
            out.Secrets.push_back(name);
            continue;
        }
        // The value is everything after the first '=' and is left untrimmed, so "A = b " gives
        // name A and value " b ".
        const std::string value = line.substr(eq + 1);
        if (name == "endpoint") {
            // The endpoint goes into Endpoint rather than Values, and only after CheckEndpoint
            // accepts it. When it is refused, its Exception message becomes the line's error and
            // the name stays unset, so a later endpoint line is still tried.
            try {
                CheckEndpoint(value);
            } catch (const Exception& e) {
                fail("endpoint: " + e.Message());
                continue;
            }
            seen[name] = lineNo;
            out.HasEndpoint = true;
            out.Endpoint = value;
            continue;
        }
        seen[name] = lineNo;
        out.Values.emplace_back(name, value);
    }
    return errors;
}

std::string EnvironmentErrorText(const std::string& path, const TEnvironmentError& error) {
    return path + ": line " + std::to_string(error.Line) + ": " + error.Message;
}

std::string EnvironmentPath(const std::string& root, const std::string& name) {
    return JoinPath(JoinPath(root, "environments"), name + ".env");
}

bool ListEnvironments(const std::string& root, std::vector<std::string>& names, std::string* error) {
    names.clear();
    const std::string dir = JoinPath(root, "environments");
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr) {
        // A workspace with no environments folder simply has no environments, which is not an
        // error.
        if (errno == ENOENT) return true;
        if (error) *error = "cannot read the folder " + dir + ": " + std::strerror(errno);
        return false;
    }
    while (const dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        // A name must be longer than the ".env" suffix, so ".env" alone and dot files are skipped;
        // stat follows links, so a link to a regular file counts.
        if (n.size() <= 4 || n[0] == '.' || n.compare(n.size() - 4, 4, ".env") != 0) continue;
        struct stat st {};
        if (stat(JoinPath(dir, n).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        names.push_back(n.substr(0, n.size() - 4));
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return true;
}

bool LoadEnvironment(const std::string& root, const std::string& name, TEnvironment& out,
                     std::vector<std::string>& problems) {
    // out is reset and given Name and Path before any check, so a caller can report the path even
    // on failure.
    out = TEnvironment();
    out.Name = name;
    out.Path = EnvironmentPath(root, name);
    // A name holding '/' or starting with '.' would give a path outside the environments folder
    // (for "../x" it would be one level up), so it is reported as unknown.
    if (name.empty() || name.find('/') != std::string::npos || name[0] == '.') {
        problems.push_back("no environment named " + Quoted(name));
        return false;
    }
    std::string text, error;
    if (!ReadWholeFile(out.Path, text, &error, kMaxEnvironmentBytes)) {
        problems.push_back("cannot read " + out.Path + ": " + error);
        return false;
    }
    const std::vector<TEnvironmentError> errors = ParseEnvironment(text, out);
    for (const TEnvironmentError& e : errors) problems.push_back(EnvironmentErrorText(out.Path, e));
    return errors.empty();
}
