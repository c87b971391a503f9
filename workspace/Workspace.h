#pragma once
// A request folder (a workspace), as the runner reads it: every *.xml file
// is a request, with its checks in NAME.checks and its data rows in
// NAME.csv beside it when those exist; each subfolder is a group of its
// own. Names sort by their bytes, as the runner sorts them, and a folder's
// own requests come before its subfolders', so a group and everything
// below it is one run of the list. The top folder's environments/ holds
// environments, not requests; names starting with '.' are passed over. No
// Qt here.

#include <cstddef>
#include <string>
#include <vector>

#include "reply/query/Checks.h"

struct TWorkspaceRequest {
    std::string Group;  // the folder below the top, '/' between levels; empty at the top
    std::string Name;   // the file's name without ".xml", bytes as on disk
    std::string Label;  // "group/name" (or "name"), UTF-8: for the eye and the filter
    bool HasChecks = false;
    bool HasRows = false;
};

struct TWorkspaceGroup {
    std::string Path;   // as TWorkspaceRequest::Group; empty for the top
    std::string Label;  // UTF-8
    int Depth = 0;      // 0 for the top
    size_t First = 0;   // its own requests: [First, Own) in Requests
    size_t Own = 0;
    size_t End = 0;     // with its subfolders': [First, End)
};

struct TWorkspaceListing {
    std::string Root;
    std::vector<TWorkspaceRequest> Requests;  // in run order
    std::vector<TWorkspaceGroup> Groups;      // the top first, then each folder before its subfolders
    std::vector<std::string> Problems;        // folders that could not be read, as sentences
};

// Lists the folder root; false with *error when root itself cannot be read.
// A subfolder that cannot be read is told in Problems and left out.
bool ListWorkspace(const std::string& root, TWorkspaceListing& out, std::string* error);

// Paths of a request's files.
std::string RequestPath(const TWorkspaceListing& w, const TWorkspaceRequest& r);
std::string ChecksPath(const TWorkspaceListing& w, const TWorkspaceRequest& r);
std::string RowsPath(const TWorkspaceListing& w, const TWorkspaceRequest& r);

// The group with that path, or nullptr.
const TWorkspaceGroup* FindGroup(const TWorkspaceListing& w, const std::string& path);
// The requests a run of a group sends: [first, end) in Requests.
void GroupRange(const TWorkspaceGroup& g, bool withSubfolders, size_t& first, size_t& end);

// A request read for sending: its document and its checks.
struct TLoadedRequest {
    std::string Xml;
    std::vector<TCheck> Checks;
};

// Reads a request and its checks; false after putting every problem into
// problems ("cannot read PATH: why", "PATH: line N: message").
bool LoadRequest(const TWorkspaceListing& w, const TWorkspaceRequest& r, TLoadedRequest& out,
                 std::vector<std::string>& problems);
