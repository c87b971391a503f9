/*
 * Terminal and file helpers for tessavo-post. Say passes every line through PrintableText and then
 * WriteAll, while ReadFile and CheckReportPath report failures as strerror text that callers can
 * print.
 */
#include "tools/post/PostOutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "reply/query/ReplyText.h"

namespace postchecks {

void Say(int fd, const std::string& line) {
    const std::string text = PrintableText(line) + "\n";
    WriteAll(fd, text.data(), text.size());
}

std::string PrintableText(const std::string& message) {
    const std::string text = IsValidUtf8(message) ? message : ReplyTextToUtf8(message, TTextEncoding::Latin5);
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

bool CheckReportPath(const std::string& path, std::string* error) {
    struct stat st {};
    // A trailing slash or an existing folder is refused as EISDIR. The folder part is "." for
    // "r.xml", "/" for "/r.xml" and "out" for "out/r.xml", and it needs write and search rights
    // because the report is made there.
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
        // Each write asks for at most 1 GiB; EINTR retries, and any other error returns false with
        // write's errno.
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
    // Standard input is read but never closed. out is cleared only once the file has opened, and
    // it keeps whatever was read if a later read fails.
    const int fd = path == "-" ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = std::strerror(errno);
        return false;
    }
    out.clear();
    // Reads in 64 KiB pieces until read returns 0.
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

}  // namespace postchecks
