#pragma once
// A report's file: made at the start, beside where it goes, so a place that
// cannot be written fails before anything is sent; written through a
// buffer; renamed into place by Commit, so a reader never sees half of it
// and an old report stays whole until the new one is. Without Commit the
// temporary file is removed.

#include <cstddef>
#include <string>

class TAtomicFile {
public:
    TAtomicFile() = default;
    TAtomicFile(const TAtomicFile&) = delete;
    TAtomicFile& operator=(const TAtomicFile&) = delete;
    ~TAtomicFile();

    bool Open(const std::string& path, std::string* error);
    bool Write(const char* data, size_t size, std::string* error);
    bool Write(const std::string& s, std::string* error) { return Write(s.data(), s.size(), error); }
    bool Commit(std::string* error);

    const std::string& Path() const { return FPath; }

private:
    std::string FPath, FTemp;
    int FFd = -1;
};

// A scratch file with no name (removed at once, gone when closed), beside
// dir's files: for the parts of a report written before their place in it
// is known.
class TScratchFile {
public:
    TScratchFile() = default;
    TScratchFile(const TScratchFile&) = delete;
    TScratchFile& operator=(const TScratchFile&) = delete;
    ~TScratchFile();

    bool Open(const std::string& nearPath, std::string* error);
    // Appends through a buffer.
    bool Append(const std::string& s, std::string* error);
    // Everything appended, into to.
    bool CopyInto(TAtomicFile& to, std::string* error);

private:
    bool Flush(std::string* error);
    int FFd = -1;
    std::string FBuffer;
};
