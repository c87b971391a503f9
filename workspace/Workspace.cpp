/*
 * Lists a request folder tree as one flat TWorkspaceListing, derives each request's file paths and
 * reads a request for sending. ReadFolder reads one directory and sorts its entries.
 * TLister::Folder then appends a group, that folder's requests, and the subfolders in turn, depth
 * first. Because of this order, every group's subtree is one contiguous run of Requests. A set of
 * device and inode pairs keeps any directory reached again through a link from being listed twice.
 * Paths are rebuilt from Root, Group and Name, and LoadRequest reads the .xml and .checks files
 * from them.
 */
#include "workspace/Workspace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include "workspace/FileText.h"

namespace {

// The name must be strictly longer than the tail: "a.xml" matches, ".xml" alone does not.
bool EndsWith(const std::string& s, const char* tail) {
    const size_t n = std::strlen(tail);
    return s.size() > n && s.compare(s.size() - n, n, tail) == 0;
}

struct TFolderEntries {
    std::vector<std::string> Requests;  // names without ".xml", sorted as their file names
    std::vector<std::string> Folders;   // sorted
    std::set<std::string> Checks, Rows;  // names that have one beside
};

// An entry's kind, following links: DT_REG, DT_DIR, DT_UNKNOWN when it
// cannot be found out (a broken link), else another kind.
unsigned char EntryType(int dirFd, const dirent* e) {
    // d_type is trusted unless it is a link or unknown, as on filesystems that do not fill it;
    // fstatat with flags 0 then follows the link.
    if (e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) return e->d_type;
    struct stat st {};
    if (fstatat(dirFd, e->d_name, &st, 0) != 0) return DT_UNKNOWN;
    if (S_ISREG(st.st_mode)) return DT_REG;
    if (S_ISDIR(st.st_mode)) return DT_DIR;
    return DT_FIFO;  // a pipe, socket or device: nothing to read a request from
}

bool ReadFolder(const std::string& path, bool top, TFolderEntries& out, std::pair<dev_t, ino_t>& id,
                std::string* error) {
    // An empty path opens the current directory; O_DIRECTORY makes a non-directory fail here.
    const int fd = open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *error = std::strerror(errno);
        return false;
    }
    struct stat st {};
    fstat(fd, &st);
    // TLister uses this identity to spot a directory reached a second time.
    id = {st.st_dev, st.st_ino};
    // On success the DIR owns fd, and closedir closes it; on failure fd is closed by hand.
    DIR* d = fdopendir(fd);
    if (d == nullptr) {
        *error = std::strerror(errno);
        close(fd);
        return false;
    }
    std::vector<std::string> xml;
    errno = 0;
    while (const dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        // This also drops "." and "..".
        if (n.empty() || n[0] == '.') continue;
        if (EndsWith(n, ".xml")) {
            // As the runner: passed over only when known to be no file, so
            // a broken link is told when it is read.
            const unsigned char type = EntryType(fd, e);
            if (type == DT_REG || type == DT_UNKNOWN) xml.push_back(n);
        } else if (EndsWith(n, ".checks")) {
            // ".checks" is 7 bytes, so "login.checks" gives "login"; ".csv" is 4 bytes.
            out.Checks.insert(n.substr(0, n.size() - 7));
        } else if (EndsWith(n, ".csv")) {
            out.Rows.insert(n.substr(0, n.size() - 4));
        } else if (!(top && n == "environments") && EntryType(fd, e) == DT_DIR) {
            out.Folders.push_back(n);
        }
    }
    closedir(d);
    // The runner's order: by the whole file name.
    std::sort(xml.begin(), xml.end());
    std::sort(out.Folders.begin(), out.Folders.end());
    out.Requests.reserve(xml.size());
    for (const std::string& n : xml) out.Requests.push_back(n.substr(0, n.size() - 4));
    return true;
}

class TLister {
public:
    explicit TLister(TWorkspaceListing& w) : W(w) {}

    // Only the top folder's failure is fatal; a deeper one is recorded in Problems, and its
    // subtree is skipped while the listing goes on.
    bool Folder(const std::string& group, int depth, std::string* error) {
        TFolderEntries entries;
        std::pair<dev_t, ino_t> id;
        std::string why;
        const std::string path = group.empty() ? W.Root : JoinPath(W.Root, group);
        if (!ReadFolder(path, depth == 0, entries, id, &why)) {
            if (depth == 0) {
                *error = "cannot read the folder " + W.Root + ": " + why;
                return false;
            }
            W.Problems.push_back("cannot read the folder " + path + ": " + why);
            return true;
        }
        // A link back up the tree is listed once.
        if (!Seen.insert(id).second) return true;
        // An index, not a reference: the recursion below pushes to Groups and may reallocate it.
        const size_t at = W.Groups.size();
        TWorkspaceGroup g;
        g.Path = group;
        g.Label = AsUtf8(group);
        g.Depth = depth;
        // For example, with 2 top requests and 3 in subfolder a, the top gets First 0, Own 2, End
        // 5, and a gets First 2, Own 5, End 5.
        g.First = W.Requests.size();
        W.Groups.push_back(std::move(g));
        const std::string prefix = group.empty() ? std::string() : AsUtf8(group) + "/";
        for (std::string& name : entries.Requests) {
            TWorkspaceRequest r;
            r.Group = group;
            r.Label = prefix + AsUtf8(name);
            r.HasChecks = entries.Checks.count(name) != 0;
            r.HasRows = entries.Rows.count(name) != 0;
            // name is moved only after the checks and rows lookups have used it.
            r.Name = std::move(name);
            W.Requests.push_back(std::move(r));
        }
        W.Groups[at].Own = W.Requests.size();
        for (const std::string& sub : entries.Folders)
            Folder(group.empty() ? sub : group + "/" + sub, depth + 1, error);
        W.Groups[at].End = W.Requests.size();
        return true;
    }

private:
    TWorkspaceListing& W;
    std::set<std::pair<dev_t, ino_t>> Seen;
};

std::string BaseOf(const TWorkspaceListing& w, const TWorkspaceRequest& r) {
    const std::string dir = r.Group.empty() ? w.Root : JoinPath(w.Root, r.Group);
    return JoinPath(dir, r.Name);
}

}  // namespace

bool ListWorkspace(const std::string& root, TWorkspaceListing& out, std::string* error) {
    // Reset, so nothing of an earlier listing stays in out.
    out = TWorkspaceListing();
    out.Root = root;
    std::string why;
    TLister lister(out);
    if (!lister.Folder("", 0, &why)) {
        if (error) *error = why;
        return false;
    }
    return true;
}

std::string RequestPath(const TWorkspaceListing& w, const TWorkspaceRequest& r) { return BaseOf(w, r) + ".xml"; }
std::string ChecksPath(const TWorkspaceListing& w, const TWorkspaceRequest& r) { return BaseOf(w, r) + ".checks"; }
std::string RowsPath(const TWorkspaceListing& w, const TWorkspaceRequest& r) { return BaseOf(w, r) + ".csv"; }

// A linear search that returns the first group whose path is equal.
const TWorkspaceGroup* FindGroup(const TWorkspaceListing& w, const std::string& path) {
    for (const TWorkspaceGroup& g : w.Groups)
        if (g.Path == path) return &g;
    return nullptr;
}

void GroupRange(const TWorkspaceGroup& g, bool withSubfolders, size_t& first, size_t& end) {
    first = g.First;
    end = withSubfolders ? g.End : g.Own;
}

// An unreadable .xml still lets the checks be read and reported. An unreadable .checks returns at
// once. Parse errors give false, but the parsed checks are still kept.
bool LoadRequest(const TWorkspaceListing& w, const TWorkspaceRequest& r, TLoadedRequest& out,
                 std::vector<std::string>& problems) {
    out = TLoadedRequest();
    bool fine = true;
    std::string error;
    const std::string xml = RequestPath(w, r);
    if (!ReadWholeFile(xml, out.Xml, &error)) {
        problems.push_back("cannot read " + xml + ": " + error);
        fine = false;
    }
    if (r.HasChecks) {
        const std::string path = ChecksPath(w, r);
        std::string text;
        if (!ReadWholeFile(path, text, &error)) {
            problems.push_back("cannot read " + path + ": " + error);
            return false;
        }
        TCheckList list = ParseChecks(text);
        for (const TCheckError& e : list.Errors) problems.push_back(path + ": " + CheckErrorText(e));
        if (!list.Errors.empty()) fine = false;
        out.Checks = std::move(list.Checks);
    }
    return fine;
}
