#include "FileText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ReplyText.h"

bool ReadWholeFile(const std::string& path, std::string& out, std::string* error, size_t limit) {
    out.clear();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        if (error) *error = std::strerror(EISDIR);
        return false;
    }
    if (st.st_size > 0 && static_cast<unsigned long long>(st.st_size) <= limit)
        out.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int e = errno;
            close(fd);
            if (error) *error = std::strerror(e);
            return false;
        }
        if (n == 0) break;
        if (out.size() + static_cast<size_t>(n) > limit) {
            close(fd);
            out.clear();
            if (error) *error = "larger than " + std::to_string(limit) + " bytes";
            return false;
        }
        out.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return true;
}

std::string JoinPath(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

std::string AsUtf8(const std::string& bytes) {
    return IsValidUtf8(bytes) ? bytes : ReplyTextToUtf8(bytes, TReplyEncoding::Latin5);
}
