/*
 * Makes a fresh folder under /tmp when built and deletes it with everything inside when destroyed;
 * copying is forbidden so one object alone removes it. Write and MakeFolder create files and
 * folders by paths relative to it, and operator/ joins such a path to it.
 */
#pragma once
// A folder tree for a test, removed with everything in it at the end.

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

class TempTree {
public:
    TempTree() {
        char name[] = "/tmp/tessavo-workspace-XXXXXX";
        // mkdtemp fills in the X's in place; if it fails path_ stays empty and the destructor
        // removes nothing.
        if (mkdtemp(name)) path_ = name;
    }
    ~TempTree() {
        if (path_.empty()) return;
        // Made readable again first, so a folder a test locked goes too.
        nftw(path_.c_str(), [](const char* p, const struct stat* st, int type, FTW*) {
            // Owner read, write and search bits are added to each folder, unreadable ones
            // included, so the removing walk can enter it; 07777 keeps its other bits.
            if (type == FTW_D || type == FTW_DNR) chmod(p, (st->st_mode & 07777) | S_IRWXU);
            return 0;
        }, 16, FTW_PHYS);
        // FTW_DEPTH visits contents before their folder, so remove finds it empty; FTW_PHYS
        // removes a link itself, never what it points at.
        nftw(path_.c_str(), [](const char* p, const struct stat*, int, FTW*) { return remove(p); }, 16,
             FTW_DEPTH | FTW_PHYS);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

    // Writes rel (making its folders) with content.
    void Write(const std::string& rel, const std::string& content) const {
        // "a/b/c.xml" makes "a/b"; a bare "c.xml" passes "", which makes nothing.
        MakeFolder(rel.substr(0, rel.find_last_of('/') == std::string::npos ? 0 : rel.find_last_of('/')));
        std::ofstream(path_ + "/" + rel, std::ios::binary) << content;
    }
    void MakeFolder(const std::string& rel) const {
        if (rel.empty()) return;
        std::string at = path_;
        size_t from = 0;
        // Each prefix is made in turn, "a/b" giving a and then a/b; mkdir's result is not checked,
        // so folders that already exist pass.
        while (from <= rel.size()) {
            const size_t slash = rel.find('/', from);
            const std::string part = rel.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
            at += "/" + part;
            mkdir(at.c_str(), 0755);
            if (slash == std::string::npos) break;
            from = slash + 1;
        }
    }

private:
    std::string path_;
};
