/*
 * Gives each test a private folder under /tmp, made by mkdtemp and removed with everything beneath
 * it when the TempFolder goes out of scope. It also provides whole-file read and write helpers, a
 * permission-bits query and a filled-in sample history entry. Paths inside the folder are built
 * with operator/. Files lists the regular files found by a recursive walk, so a test can scan
 * every file a store left on disk.
 */
#pragma once
// A temporary folder for a store, and entries to put in it.

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "history/HistoryEntry.h"

class TempFolder {
public:
    TempFolder() {
        // mkdtemp replaces the six X's in place, so the buffer must be writable; on failure path_
        // stays empty and the destructor then removes nothing.
        char name[] = "/tmp/tessavo-history-XXXXXX";
        path_ = mkdtemp(name) ? name : "";
    }
    ~TempFolder() { Remove(path_); }
    // Copying is deleted so that only one object owns the folder and removes it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return path_; }
    // The name is not checked, so tmp / "h/history.sqlite" yields a nested path under the folder.
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    // Every regular file under the folder.
    std::vector<std::string> Files() const {
        std::vector<std::string> out;
        Walk(path_, out);
        return out;
    }

private:
    static void Walk(const std::string& dir, std::vector<std::string>& out) {
        DIR* d = opendir(dir.c_str());
        if (!d) return;
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n == "." || n == "..") continue;
            const std::string p = dir + "/" + n;
            struct stat st;
            // lstat rather than stat, so symbolic links are neither followed nor reported; entries
            // that vanish or cannot be inspected are skipped.
            if (lstat(p.c_str(), &st) != 0) continue;
            if (S_ISDIR(st.st_mode)) Walk(p, out);
            else if (S_ISREG(st.st_mode)) out.push_back(p);
        }
        closedir(d);
    }
    static void Remove(const std::string& dir) {
        if (dir.empty()) return;
        // Each folder gets 0700 before being opened, so contents a test left unreadable or
        // unwritable can still be removed.
        chmod(dir.c_str(), 0700);
        DIR* d = opendir(dir.c_str());
        if (d) {
            while (dirent* e = readdir(d)) {
                const std::string n = e->d_name;
                if (n == "." || n == "..") continue;
                const std::string p = dir + "/" + n;
                struct stat st;
                // Subfolders are emptied first because rmdir only removes an empty folder;
                // everything else, links included, is unlinked.
                if (lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) Remove(p);
                else unlink(p.c_str());
            }
            closedir(d);
        }
        // Errors are ignored, since this runs from the destructor and has no way to report them.
        rmdir(dir.c_str());
    }
    std::string path_;
};

inline std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    // Copies the whole stream in binary mode; a file that cannot be opened gives an empty string.
    s << in.rdbuf();
    return s.str();
}

inline void WriteWhole(const std::string& path, const std::string& bytes) {
    // trunc replaces any earlier contents; a failure to open is silent.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline int ModeOf(const std::string& path) {
    struct stat st;
    // Returns only the nine permission bits, e.g. 0600 for a file only its owner may read and
    // write, or -1 if stat fails.
    return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

// A finished Send of the template with the given password and reply.
inline THistoryEntry SampleEntry(const std::string& operation, const std::string& reply,
                                 const std::string& password = "tuvek") {
    // The password is put into Parola verbatim, so callers escape it themselves. The counts follow
    // the reply: a five-byte reply gives BodyBytes and ReceivedSize 5 and BytesReceived 45.
    THistoryEntry e;
    e.WhenMs = 1765980000000;
    e.Endpoint = "http://127.0.0.1:8080/XML/xml.php";
    e.Operation = operation;
    e.Request = "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>\r\n<Tessavo>\r\n  <Oturum>\r\n"
                "    <Kullanici>kullaniciadi</Kullanici>\r\n    <Parola>" + password +
                "</Parola>\r\n  </Oturum>\r\n  <Islem>" + operation + "</Islem>\r\n</Tessavo>\r\n";
    e.RequestHead = "POST /XML/xml.php HTTP/1.0\r\nContent-Type: multipart/form-data; boundary=x\r\n\r\n";
    e.StatusLine = "HTTP/1.1 200 OK";
    e.ReplyHeads = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n";
    e.TotalMs = 12.5;
    e.BytesReceived = reply.size() + 40;
    e.BodyBytes = reply.size();
    e.Received = reply;
    e.ReceivedSize = reply.size();
    return e;
}
