#pragma once
// Reading a workspace's small files whole, and the paths between them.

#include <cstddef>
#include <string>

// Files this part reads whole (requests, checks, environments) are at most
// this big; a data row file is streamed instead.
constexpr size_t kMaxWorkspaceFileBytes = 256u << 20;

// The whole file; false with *error set (the system's reason, or "larger
// than N bytes" beyond limit).
bool ReadWholeFile(const std::string& path, std::string& out, std::string* error,
                   size_t limit = kMaxWorkspaceFileBytes);

// Opens a regular file for reading; -1 with *error set for anything else
// (a folder, a named pipe, a device), without waiting at the open.
int OpenRegularFile(const std::string& path, std::string* error);

// dir/name, with one slash between; name alone when dir is empty.
std::string JoinPath(const std::string& dir, const std::string& name);

// Text as UTF-8: UTF-8 as it is, anything else read as ISO-8859-9 (names on
// disk and files saved by older editors).
std::string AsUtf8(const std::string& bytes);
