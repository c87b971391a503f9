/*
 * Provides two kinds of file for writing a report. TAtomicFile writes to a mkstemp file beside the
 * target and renames it over the target in Commit; otherwise its destructor unlinks it.
 * TScratchFile is an unlinked temporary file fed through a 1 MiB memory buffer, and CopyInto
 * streams all of it into a TAtomicFile. Each must be opened before use.
 */
#include "workspace/ReportFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kBufferBytes = 1u << 20;

// Keeps writing until every byte is out, since write may take only part. An interrupted call is
// retried, and any other failure reports strerror.
bool WriteAll(int fd, const char* p, size_t left, std::string* error) {
    while (left > 0) {
        const ssize_t put = write(fd, p, left);
        if (put < 0) {
            if (errno == EINTR) continue;
            if (error) *error = std::strerror(errno);
            return false;
        }
        p += put;
        left -= static_cast<size_t>(put);
    }
    return true;
}

}  // namespace

TAtomicFile::~TAtomicFile() {
    if (FFd >= 0) close(FFd);
    // Only a successful Commit clears FTemp, so an uncommitted report's temporary file is removed
    // here.
    if (!FTemp.empty()) unlink(FTemp.c_str());
}

bool TAtomicFile::Open(const std::string& path, std::string* error) {
    FPath = path;
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(&temp[0]);
    if (fd < 0) {
        if (error) *error = std::strerror(errno);
        return false;
    }
    FFd = fd;
    FTemp = temp;
    // mkstemp makes it 0600; a report is as readable as any file made here.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(FFd, 0666 & ~mask);
    return true;
}

bool TAtomicFile::Write(const char* data, size_t size, std::string* error) {
    if (FFd < 0) {
        if (error) *error = "the report is not open";
        return false;
    }
    return WriteAll(FFd, data, size, error);
}

bool TAtomicFile::Commit(std::string* error) {
    if (FFd < 0) {
        if (error) *error = "the report is not open";
        return false;
    }
    const int fd = FFd;
    // FFd is cleared first so that no path closes the descriptor twice, here or in the destructor.
    FFd = -1;
    // The data reaches disk before the rename points the name at it. If rename fails, FTemp is
    // kept and the destructor removes the file.
    if (fsync(fd) != 0) {
        if (error) *error = std::strerror(errno);
        close(fd);
        return false;
    }
    if (close(fd) != 0) {
        if (error) *error = std::strerror(errno);
        return false;
    }
    if (rename(FTemp.c_str(), FPath.c_str()) != 0) {
        if (error) *error = std::strerror(errno);
        return false;
    }
    FTemp.clear();
    return true;
}

TScratchFile::~TScratchFile() {
    if (FFd >= 0) close(FFd);
}

bool TScratchFile::Open(const std::string& nearPath, std::string* error) {
    std::string temp = nearPath + ".part.XXXXXX";
    const int fd = mkstemp(&temp[0]);
    if (fd < 0) {
        if (error) *error = std::strerror(errno);
        return false;
    }
    // The open descriptor keeps the unlinked file alive, and closing it frees the space.
    unlink(temp.c_str());
    FFd = fd;
    FBuffer.reserve(kBufferBytes);
    return true;
}

bool TScratchFile::Flush(std::string* error) {
    if (!WriteAll(FFd, FBuffer.data(), FBuffer.size(), error)) return false;
    FBuffer.clear();
    return true;
}

bool TScratchFile::Append(const std::string& s, std::string* error) {
    if (FFd < 0) {
        if (error) *error = "the report is not open";
        return false;
    }
    // A piece that would overflow the buffer flushes it first. A piece larger than the buffer then
    // goes straight to the file, so bytes keep their order.
    if (FBuffer.size() + s.size() > kBufferBytes && !Flush(error)) return false;
    if (s.size() > kBufferBytes) return WriteAll(FFd, s.data(), s.size(), error);
    FBuffer += s;
    return true;
}

bool TScratchFile::CopyInto(TAtomicFile& to, std::string* error) {
    if (FFd < 0) {
        if (error) *error = "the report is not open";
        return false;
    }
    if (!Flush(error)) return false;
    // Flushed and rewound so reading starts at the first byte appended.
    if (lseek(FFd, 0, SEEK_SET) != 0) {
        if (error) *error = std::strerror(errno);
        return false;
    }
    std::string buf(kBufferBytes, '\0');
    for (;;) {
        const ssize_t n = read(FFd, &buf[0], buf.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            if (error) *error = std::strerror(errno);
            return false;
        }
        if (n == 0) return true;
        if (!to.Write(buf.data(), static_cast<size_t>(n), error)) return false;
    }
}
