/*
 * Opens and reads workspace files and builds paths between them, refusing anything that is not a
 * regular file. OpenRegularFile is the shared check, used here by ReadWholeFile for small files
 * read whole and by callers that stream.
 */
#include "workspace/FileText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "reply/query/ReplyText.h"

int OpenRegularFile(const std::string& path, std::string* error) {
    // O_NONBLOCK only keeps the open from waiting on a named pipe; it is cleared once the file is
    // known to be regular, so that reads block as usual.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (error) *error = std::strerror(errno);
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int e = errno;
        const bool dir = S_ISDIR(st.st_mode);
        close(fd);
        // A folder gets the system's text for EISDIR, another kind of file gets "not a regular
        // file", and a failed fstat, which leaves st_mode 0, gets its own errno.
        if (error) *error = dir ? std::strerror(EISDIR) : st.st_mode ? "not a regular file" : std::strerror(e);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool ReadWholeFile(const std::string& path, std::string& out, std::string* error, size_t limit) {
    out.clear();
    // Not blocking at the open: a named pipe in the folder must not hang
    // whoever lists it.
    const int fd = OpenRegularFile(path, error);
    if (fd < 0) return false;
    struct stat st {};
    fstat(fd, &st);
    // Only a size within limit is reserved, so a huge file is never allocated before the limit
    // check refuses it.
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
        // The limit is checked before each append: with limit 100 and 80 bytes held, a 30-byte
        // read fails and out is emptied.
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
    // "a" with "b" gives "a/b", "a/" with "b" gives "a/b", and "" with "b" gives "b".
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

std::string AsUtf8(const std::string& bytes) {
    return IsValidUtf8(bytes) ? bytes : ReplyTextToUtf8(bytes, TTextEncoding::Latin5);
}
