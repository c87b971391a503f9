// The store: where its file lives and how it is kept, the list and its
// filter, the limits, and every fault of the file as a table.

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <set>
#include <thread>

#include "history/BodyCoding.h"
#include "history/HistoryStore.h"
#include "history/HistoryWriter.h"
#include "tests/history/HistoryTestSupport.h"
#include "tests/support/TestHelpers.h"

namespace {

using namespace std::chrono_literals;

// Sets an environment variable for a scope, and puts the old value back.
class ScopedEnv {
public:
    // A null value unsets the variable for the scope; either way the earlier value, or its
    // absence, is noted first so the destructor can restore it.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        // Copied, since the pointer getenv gives may not stay valid once the variable is set.
        if (had_) old_ = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~ScopedEnv() {
        if (had_) setenv(name_, old_.c_str(), 1);
        else unsetenv(name_);
    }

private:
    // Kept as the caller's pointer, so the name must outlive the object; the tests pass string
    // literals.
    const char* name_;
    bool had_ = false;
    std::string old_;
};

// A statement on the file through SQLite directly, as another program would.
std::string Sql(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_busy_timeout(db, 5000);
    std::string out;
    // No return codes are checked, so a failed statement leaves the result empty; opening a
    // missing path creates an empty file, which SetsUpAnEmptyFileAndKeepsAnExistingOne uses.
    sqlite3_exec(
        db, sql.c_str(),
        [](void* o, int n, char** v, char**) {
            auto& s = *static_cast<std::string*>(o);
            // Columns join with '|' and each row ends in a newline, NULL spelled out: a row of 2
            // and 100 reads "2|100\n".
            for (int i = 0; i < n; ++i) s += std::string(v[i] ? v[i] : "NULL") + (i + 1 < n ? "|" : "\n");
            return 0;
        },
        &out, nullptr);
    sqlite3_close(db);
    return out;
}

// Deterministic for a seed and incompressible, so stored sizes stay near the raw sizes.
std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 r(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(r());
    return s;
}

// Matches a part of the English text of any message.
bool Contains(const std::vector<TMessage>& lines, const std::string& part) {
    for (const auto& l : lines)
        if (l.English().find(part) != std::string::npos) return true;
    return false;
}

TEST(HistoryPlace, FollowsTheEnvironment) {
    struct Case {
        const char* history;
        const char* xdg;
        const char* home;
        const char* expected;
    } cases[] = {
        {"/srv/h.sqlite", "/data", "/home/u", "/srv/h.sqlite"},
        {"", "/data", "/home/u", "/data/tessavo/history.sqlite"},
        {nullptr, "relative/data", "/home/u", "/home/u/.local/share/tessavo/history.sqlite"},
        {nullptr, nullptr, "/home/u", "/home/u/.local/share/tessavo/history.sqlite"},
    };
    // TESSAVO_HISTORY wins when non-empty; an empty one falls through to XDG_DATA_HOME, which
    // counts only as an absolute path; otherwise HOME/.local/share is used, each time under
    // tessavo/history.sqlite.
    for (const Case& c : cases) {
        // Restored at the end of each pass, so the cases leak into neither one another nor other
        // tests.
        ScopedEnv h("TESSAVO_HISTORY", c.history), x("XDG_DATA_HOME", c.xdg), home("HOME", c.home);
        EXPECT_EQ(DefaultHistoryPath(), c.expected);
    }
}

TEST(HistoryStore, MakesItsFoldersAndFilesPrivateAndWritesAheadLog) {
    TempFolder tmp;
    // TESSAVO_HISTORY unset, so the store takes the XDG location inside the temporary folder.
    ScopedEnv x("XDG_DATA_HOME", (tmp / "data").c_str()), h("TESSAVO_HISTORY", nullptr);
    THistoryStore store;
    ASSERT_TRUE(store.IsOpen());
    EXPECT_EQ(store.Path(), tmp / "data/tessavo/history.sqlite");
    // One entry is recorded first so the WAL and shared-memory files exist for the mode checks.
    ASSERT_GT(store.Record(SampleEntry("KullaniciListe", "<ok/>"), "tuvek"), 0);
    EXPECT_EQ(ModeOf(tmp / "data"), 0700);
    EXPECT_EQ(ModeOf(tmp / "data/tessavo"), 0700);
    for (const char* f : {"history.sqlite", "history.sqlite-wal", "history.sqlite-shm"})
        EXPECT_EQ(ModeOf(tmp / "data/tessavo/" + f), 0600) << f;
    // Read through a separate connection, so the values come from the file rather than from the
    // store.
    EXPECT_EQ(Sql(store.Path(), "PRAGMA journal_mode"), "wal\n");
    EXPECT_EQ(Sql(store.Path(), "PRAGMA user_version"), std::to_string(kHistorySchemaVersion) + "\n");
}

// The modes hold whatever the umask: a new file and its log are private
// from their first byte, and an existing file others may read is made
// private when it is opened; odd bytes in the path are no URI syntax.
TEST(HistoryStore, KeepsItsFilesPrivateWhateverTheUmask) {
    TempFolder tmp;
    // With umask 0 nothing narrows the modes asked for, so 0600 here shows the store sets them
    // itself; restored at the end.
    const mode_t saved = umask(0);
    // A space, ?, # and %25 would all change meaning under URI parsing; the listing at the end
    // checks the name is kept byte for byte.
    const std::string path = tmp / "a b?c#d%25 e.sqlite";
    {
        THistoryStore store({path});
        ASSERT_TRUE(store.IsOpen());
        ASSERT_GT(store.Record(SampleEntry("KullaniciListe", "<ok/>"), "tuvek"), 0);
        for (const char* tail : {"", "-wal", "-shm", ".lock"})
            EXPECT_EQ(ModeOf(path + tail), 0600) << tail;
    }
    // Widened to 0644 between runs; opening again must narrow it back to 0600 and still see the
    // one entry.
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    {
        THistoryStore store({path});
        EXPECT_EQ(store.Count(), 1);
        EXPECT_EQ(ModeOf(path), 0600);
    }
    umask(saved);
    std::set<std::string> names;
    for (const auto& f : tmp.Files()) names.insert(f.substr(tmp.Path().size() + 1));
    // Once both stores are closed only the database and its .lock file remain: the WAL and
    // shared-memory files are gone.
    EXPECT_EQ(names, (std::set<std::string>{"a b?c#d%25 e.sqlite", "a b?c#d%25 e.sqlite.lock"}));
}

TEST(HistoryStore, GivesBackEachBodyAsReceived) {
    TempFolder tmp;
    THistoryStore store({tmp / "h.sqlite"});
    const std::string xml = "<Tessavo><Sonuc>\xC7" "ok g\xFCzel</Sonuc></Tessavo>\r\n";
    struct Case {
        const char* name;
        std::string body;
        int coding;  // 0 none, 1 as received, 2 zlib
    } cases[] = {
        {"plain text", xml, 2},
        {"gzip member", Gzip(std::string(100000, 'x') + xml), 1},
        {"zlib data", Zlib(xml), 2},
        {"bytes with NULs", std::string("a\0b\0\xFF", 5) + RandomBytes(5000, 7), 2},
        {"empty", "", 0},
    };
    // Each body comes back with the same bytes and size, and body_coding shows the form chosen:
    // plain text, zlib data and NUL-laden bytes 2, a gzip member 1, the empty body 0.
    for (const Case& c : cases) {
        TMessage error;
        const int64_t id = store.Record(SampleEntry("KullaniciListe", c.body), "tuvek", &error);
        ASSERT_GT(id, 0) << c.name << ": " << error;
        THistoryEntry back;
        ASSERT_TRUE(store.Load(id, back, true, &error)) << c.name << ": " << error;
        EXPECT_EQ(back.Received, c.body) << c.name;
        EXPECT_EQ(back.ReceivedSize, c.body.size()) << c.name;
        EXPECT_EQ(Sql(store.Path(), "SELECT body_coding FROM entries WHERE id=" + std::to_string(id)),
                  std::to_string(c.coding) + "\n")
            << c.name;
    }
    // A gzip body is stored byte for byte as it came.
    const std::string gz = Gzip(xml + std::string(50000, 'y'));
    const int64_t id = store.Record(SampleEntry("X", gz), "tuvek");
    // Compares the stored bytes with gz through SQLite's hex(), so the gzip member must be stored
    // unchanged, not coded again.
    EXPECT_EQ(Sql(store.Path(), "SELECT hex(data) = hex(x'" + [&] {
                  // Each byte becomes two upper-case hex digits, high nibble first, as hex()
                  // prints them; 0x1F gives "1F".
                  static const char* d = "0123456789ABCDEF";
                  std::string h;
                  for (unsigned char ch : gz) h += d[ch >> 4], h += d[ch & 15];
                  return h;
              }() + "') FROM bodies WHERE entry_id=" + std::to_string(id)),
              "1\n");
}

// A plain reply the window kept as zlib data of it (its Ctrl+S copy) is
// stored as that very data, and gives the body back; one over the entry
// limit is kept as facts, counted by the body's size, not the copy's. A
// copy that does not inflate to its size records nothing.
TEST(HistoryStore, KeepsAZlibCopyOfAReplyAsItIs) {
    TempFolder tmp;
    THistoryStore store({tmp / "h.sqlite"});
    std::string xml;
    // Lines with growing ids until the text reaches 3 MiB.
    for (int i = 0; xml.size() < (3u << 20); ++i) xml += "<K id=\"" + std::to_string(i) + "\">Ay\xFE" "e</K>\r\n";
    const std::string copy = DeflateBody(xml);
    TMessage error;
    // The entry's own body is empty; the copy and the plain body's size stand for it.
    const int64_t id = store.Record(SampleEntry("KullaniciListe", ""), "tuvek", &error, &copy, xml.size());
    ASSERT_GT(id, 0) << error;
    const std::string where = " FROM entries WHERE id=" + std::to_string(id);
    // Coding 2, the copy's size as stored size, the body's size as received size, and no masking
    // since the body holds no secret.
    EXPECT_EQ(Sql(store.Path(), "SELECT body_coding, stored_size, received_size, reply_masked" + where),
              "2|" + std::to_string(copy.size()) + "|" + std::to_string(xml.size()) + "|0\n");
    // The bodies row holds exactly the copy's bytes, so the copy was stored without being made
    // again.
    EXPECT_EQ(Sql(store.Path(), "SELECT count(*) FROM bodies WHERE entry_id=" + std::to_string(id) +
                                    " AND data = x'" + [&] {
                                        static const char* d = "0123456789ABCDEF";
                                        std::string h;
                                        for (unsigned char ch : copy) h += d[ch >> 4], h += d[ch & 15];
                                        return h;
                                    }() + "'"),
              "1\n");
    THistoryEntry back;
    ASSERT_TRUE(store.Load(id, back, true, &error)) << error;
    EXPECT_TRUE(back.Received == xml);
    EXPECT_EQ(back.ReceivedSize, xml.size());

    // A body that is a gzip member itself, clean: kept as that member.
    const std::string gz = Gzip(xml);
    // A zlib copy of a gzip member: coding 1, so the member itself is stored and loaded back.
    const std::string gzCopy = DeflateBody(gz);
    const int64_t gzId = store.Record(SampleEntry("KullaniciListe", ""), "tuvek", &error, &gzCopy, gz.size());
    ASSERT_GT(gzId, 0) << error;
    ASSERT_TRUE(store.Load(gzId, back, true, &error)) << error;
    EXPECT_TRUE(back.Received == gz);
    EXPECT_EQ(Sql(store.Path(), "SELECT body_coding FROM entries WHERE id=" + std::to_string(gzId)), "1\n");

    THistoryLimits limits = store.Limits();
    // One byte below the body's size while the copy is far smaller, so the body is left out only
    // if the limit is held against the body's size.
    limits.MaxEntryBytes = static_cast<int64_t>(xml.size()) - 1;
    ASSERT_TRUE(store.SetLimits(limits));
    const int64_t facts = store.Record(SampleEntry("KullaniciListe", ""), "tuvek", &error, &copy, xml.size());
    ASSERT_GT(facts, 0) << error;
    // Facts kept: body_omitted 1, no coding, and the full received size.
    EXPECT_EQ(Sql(store.Path(), "SELECT body_omitted, body_coding, received_size FROM entries WHERE id=" +
                                    std::to_string(facts)),
              "1|0|" + std::to_string(xml.size()) + "\n");

    ASSERT_TRUE(store.SetLimits(THistoryLimits()));
    // Half the copy cannot inflate to xml.size(), so nothing is recorded and the error says so.
    const std::string cut = copy.substr(0, copy.size() / 2);
    EXPECT_EQ(store.Record(SampleEntry("KullaniciListe", ""), "tuvek", &error, &cut, xml.size()), 0);
    EXPECT_NE(error.English().find("not recorded"), std::string::npos) << error;
    // Three entries: the copy, the gzip copy and the facts; the cut copy added none.
    EXPECT_EQ(store.Count(), 3);
}

TEST(HistoryStore, AFileOfTheFirstSchemaGainsTheMaskedMark) {
    TempFolder tmp;
    const std::string path = tmp / "h.sqlite";
    int64_t old = 0;
    {
        THistoryStore store({path});
        old = store.Record(SampleEntry("Eski", "<ok/>"), "tuvek");
    }
    // As the first schema left it.
    Sql(path, "ALTER TABLE entries DROP COLUMN reply_masked; PRAGMA user_version=1;");
    ASSERT_EQ(Sql(path, "PRAGMA user_version"), "1\n");
    THistoryStore store({path});
    ASSERT_TRUE(store.IsOpen());
    // Opening upgrades the file to the current version in place.
    EXPECT_EQ(Sql(path, "PRAGMA user_version"), std::to_string(kHistorySchemaVersion) + "\n");
    THistoryEntry back;
    ASSERT_TRUE(store.Load(old, back));
    // The old entry reads as unmasked, its body unchanged.
    EXPECT_FALSE(back.ReplyMasked);
    EXPECT_EQ(back.Received, "<ok/>");
    // The password given to Record, "tuvek", appears in the reply, so it is replaced by the
    // placeholder and the entry marked masked.
    const int64_t masked = store.Record(SampleEntry("Yeni", "<Parola>tuvek</Parola>"), "tuvek");
    ASSERT_TRUE(store.Load(masked, back));
    EXPECT_TRUE(back.ReplyMasked);
    EXPECT_EQ(back.Received, "<Parola>{{parola}}</Parola>");
}

TEST(HistoryStore, PagesNewestFirstAndFiltersOverFourFields) {
    TempFolder tmp;
    THistoryStore store({tmp / "h.sqlite"});
    // 250 entries, the two operations alternating by parity, with a distinct endpoint, status line
    // and request text on entries 17, 18 and 19.
    for (int i = 0; i < 250; ++i) {
        THistoryEntry e = SampleEntry(i % 2 ? "KullaniciListe" : "Sipari\xFE" "Ekle", "<r/>");
        if (i == 17) e.Endpoint = "http://127.0.0.1:8081/XML/xml.php";
        if (i == 18) e.StatusLine = "HTTP/1.1 404 Not Found";
        if (i == 19) e.Request += "<!-- ozelAlan -->";
        // Each later entry is one millisecond later, so the newest has the largest time.
        e.WhenMs += i;
        ASSERT_GT(store.Record(e, "tuvek"), 0);
    }
    std::vector<int64_t> ids;
    // Keyset paging: before 0 starts at the newest, and each next page starts below the last id
    // seen; 250 entries in pages of 100 come as 100, 100, 50, then an empty page ends the loop.
    for (int64_t before = 0;;) {
        const auto page = store.Page("", before, 100);
        if (page.empty()) break;
        for (const auto& r : page) ids.push_back(r.Id);
        before = page.back().Id;
    }
    ASSERT_EQ(ids.size(), 250u);
    // Strictly falling ids: newest first, no entry twice.
    for (size_t i = 1; i < ids.size(); ++i) EXPECT_GT(ids[i - 1], ids[i]);
    EXPECT_EQ(store.Count(), 250);

    struct Case {
        std::string filter;
        int64_t count;
    } cases[] = {
        {"kullanicilISTE", 125},
        {"S\xDD" "PAR\xDD\xDE", 125},     // Turkish capitals against "Sipariş"
        {"SIPARIS", 0},                   // s-cedilla is not s
        {"127.0.0.1:8081", 1},
        {"404 not", 1},
        {"OZELALAN", 1},
        {"tuvek", 0},                     // the password is not stored, so not found
        {"nowhere", 0},
    };
    // Count and Page agree on each filter, which matches operation, endpoint, status line and
    // request text in any letter case; each operation holds 125 of the 250.
    for (const Case& c : cases) {
        EXPECT_EQ(store.Count(c.filter), c.count) << c.filter;
        EXPECT_EQ(static_cast<int64_t>(store.Page(c.filter, 0, 1000).size()), c.count) << c.filter;
    }
    const auto first = store.Page("", 0, 1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].Operation, "KullaniciListe");
    // The newest is entry 249, odd, so KullaniciListe, at the sample's time plus 249 ms.
    EXPECT_EQ(first[0].WhenMs, 1765980000000 + 249);
}

TEST(HistoryStore, KeepsToItsLimitsOldestFirst) {
    TempFolder tmp;
    THistoryStore store({tmp / "h.sqlite"});
    THistoryLimits limits;
    // Eight entries against a limit of five: the three oldest go.
    limits.MaxEntries = 5;
    ASSERT_TRUE(store.SetLimits(limits));
    std::vector<int64_t> ids;
    for (int i = 0; i < 8; ++i) ids.push_back(store.Record(SampleEntry("A", "<r/>"), "tuvek"));
    EXPECT_EQ(store.Count(), 5);
    // The oldest kept is the fourth recorded.
    EXPECT_EQ(store.Page("", 0, 10).back().Id, ids[3]);

    // Stored bytes: incompressible bodies of 10,000 bytes, room for three.
    ASSERT_TRUE(store.Clear());
    limits.MaxEntries = 100;
    // Three 10,000-byte bodies total 30,000; a fourth would make 40,000, past 35,000, so the
    // oldest is dropped each time.
    limits.MaxTotalBytes = 35000;
    ASSERT_TRUE(store.SetLimits(limits));
    for (int i = 0; i < 6; ++i) ASSERT_GT(store.Record(SampleEntry("B", RandomBytes(10000, i)), "tuvek"), 0);
    EXPECT_EQ(store.Count(), 3);

    // Past the per-entry limit: facts without the body.
    limits.MaxEntryBytes = 1000;
    ASSERT_TRUE(store.SetLimits(limits));
    // 2,000 bytes against a 1,000-byte entry limit: the entry is kept with its size but without
    // its body.
    const int64_t big = store.Record(SampleEntry("C", std::string(2000, 'z')), "tuvek");
    THistoryEntry back;
    ASSERT_TRUE(store.Load(big, back));
    EXPECT_TRUE(back.BodyOmitted);
    EXPECT_TRUE(back.Received.empty());
    EXPECT_EQ(back.ReceivedSize, 2000u);
    EXPECT_TRUE(store.Page("", 0, 1)[0].BodyOmitted);

    // The limits live in the file: another writer keeps them too, and
    // turned off, nothing is written.
    THistoryStore other({tmp / "h.sqlite"});
    // A second store on the same file reads the limits from it, not from its own defaults.
    EXPECT_EQ(other.Limits().MaxTotalBytes, 35000);
    limits.Enabled = false;
    ASSERT_TRUE(other.SetLimits(limits));
    const int64_t before = store.Count();
    // Preset so the check below shows Record clears the message: being off is not an error.
    TMessage error = TMessage::Verbatim("untouched");
    // Record gives 0 when the history is off.
    EXPECT_EQ(store.Record(SampleEntry("D", "<r/>"), "tuvek", &error), 0);
    EXPECT_EQ(error.English(), "");
    EXPECT_EQ(store.Count(), before);
}

TEST(HistoryStore, RemovesAndClears) {
    TempFolder tmp;
    THistoryStore store({tmp / "h.sqlite"});
    std::vector<int64_t> ids;
    for (int i = 0; i < 4; ++i) ids.push_back(store.Record(SampleEntry("A", "<r/>"), "tuvek"));
    // Removes two of four by id; loading a removed id fails with a message.
    ASSERT_TRUE(store.Remove({ids[1], ids[2]}));
    EXPECT_EQ(store.Count(), 2);
    THistoryEntry e;
    TMessage error;
    EXPECT_FALSE(store.Load(ids[1], e, true, &error));
    EXPECT_FALSE(error.Empty());
    ASSERT_TRUE(store.Clear());
    EXPECT_EQ(store.Count(), 0);
    // Clear also empties the bodies table, not just the list.
    EXPECT_EQ(Sql(store.Path(), "SELECT count(*) FROM bodies"), "0\n");
}

// A file set up by an earlier program run at version 0 (empty) or 1.
TEST(HistoryStore, SetsUpAnEmptyFileAndKeepsAnExistingOne) {
    TempFolder tmp;
    const std::string path = tmp / "h.sqlite";
    // sqlite3_open on a missing path creates an empty file.
    Sql(path, "PRAGMA user_version");  // an empty SQLite file
    {
        THistoryStore store({path});
        ASSERT_TRUE(store.IsOpen());
        ASSERT_GT(store.Record(SampleEntry("A", "<r/>"), "tuvek"), 0);
    }
    THistoryStore again({path});
    EXPECT_TRUE(again.IsOpen());
    EXPECT_EQ(again.Count(), 1);
    // Reopening a file the store set up gives no notices.
    EXPECT_TRUE(again.TakeNotices().empty());
}

// Every fault of the file: what the store says, whether it still records,
// and what became of the file.
TEST(HistoryStoreFaults, Table) {
    struct Case {
        const char* name;
        // Prepares the file (or folder) before the store opens it; returns
        // the path to open.
        std::function<std::string(TempFolder&)> prepare;
        THistoryOptions options;
        bool open;                 // the store reads and writes
        const char* notice;        // part of the one line given, or "" for none
        bool records;              // a Send after it is recorded
        const char* recordError;   // part of the line when it is not, "" when off
        // A copy with .damaged- in its name is left in the folder.
        bool movedAside;
    };
    // Builds a file with three 100,000-byte random entries; the store closes when the lambda
    // returns.
    auto withEntries = [](TempFolder& t) {
        THistoryStore s({t / "h.sqlite"});
        for (int i = 0; i < 3; ++i) s.Record(SampleEntry("A", RandomBytes(100000, i)), "tuvek");
        return t / "h.sqlite";
    };
    THistoryOptions readOnly;
    readOnly.ReadOnly = true;
    THistoryOptions full;
    full.MaxPageCount = 12;  // 768 KiB of 64 KiB pages
    const Case cases[] = {
        {"not a database",
         [](TempFolder& t) {
             std::string junk;
             while (junk.size() < 100000) junk += "this is not a database; ";
             // Junk for both the file and its WAL, so neither can be read as SQLite.
             WriteWhole(t / "h.sqlite", junk);
             WriteWhole(t / "h.sqlite-wal", junk);
             return t / "h.sqlite";
         },
         {}, true, "moved aside", true, "", true},
        {"damaged pages",
         [&](TempFolder& t) {
             const std::string p = withEntries(t);
             std::string bytes = ReadWhole(p);
             // Keeps the first 64 KiB and overwrites the rest with a pattern, so the header stays
             // and the later pages are damaged.
             for (size_t i = 65536; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0x55 ^ (i * 31));
             WriteWhole(p, bytes);
             return p;
         },
         {}, true, "", true, "", true},
        {"newer schema",
         [&](TempFolder& t) {
             const std::string p = withEntries(t);
             // A version above the current schema: the store neither reads nor writes, and the
             // file must stay byte for byte as it was.
             Sql(p, "PRAGMA user_version=99");
             return p;
         },
         {}, false, "newer version", false, "", false},
        {"folder is a file",
         [](TempFolder& t) {
             WriteWhole(t / "plain", "x");
             // A regular file stands where a folder must be made, so the path cannot be created.
             return t / "plain/tessavo/h.sqlite";
         },
         {}, false, "cannot be written", false, "", false},
        {"read-only file", withEntries, readOnly, false, "", false, "read-only", false},
        {"full disk", [](TempFolder& t) { return t / "h.sqlite"; }, full, true, "", false, "disk is full", false},
        {"symbolic link",
         [&](TempFolder& t) {
             const std::string real = withEntries(t);
             const std::string link = t / "link.sqlite";
             // A symbolic link to a good file: the store does not open through it, and its message
             // carries the system's text.
             EXPECT_EQ(symlink(real.c_str(), link.c_str()), 0);
             return link;
         },
         {}, false, "cannot be opened: Too many levels of symbolic links", false, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder tmp;
        THistoryOptions o = c.options;
        // Each case gets a fresh folder; the file's bytes are read before the store opens it, for
        // the newer-schema check.
        o.Path = c.prepare(tmp);
        const std::string before = ReadWhole(o.Path);
        THistoryStore store(o);
        // A read-only file is still listed; only its writes fail.
        EXPECT_EQ(store.IsOpen(), c.open || c.options.ReadOnly);
        // A 2 MiB random body, larger than the 768 KiB cap of the full-disk case.
        THistoryEntry e = SampleEntry("KullaniciListe", RandomBytes(2 << 20, 99));
        TMessage error;
        const int64_t id = store.Record(e, "tuvek", &error);
        EXPECT_EQ(id > 0, c.records) << error;
        if (!c.records) {
            EXPECT_NE(error.English().find(c.recordError), std::string::npos) << error;
            // When a record error is expected it is one line, with no newline.
            if (*c.recordError) {
                EXPECT_EQ(error.English().find('\n'), std::string::npos);
            }
        }
        const auto notices = store.TakeNotices();
        if (*c.notice) {
            EXPECT_EQ(notices.size(), 1u);
            EXPECT_TRUE(Contains(notices, c.notice)) << (notices.empty() ? "" : notices[0].English());
        }
        // A notice is handed out once; a second take is empty.
        EXPECT_TRUE(store.TakeNotices().empty()) << "said once";
        bool aside = false;
        // Any file with .damaged- in its name is the moved-aside copy.
        for (const auto& f : tmp.Files()) aside |= f.find(".damaged-") != std::string::npos;
        EXPECT_EQ(aside, c.movedAside);
        if (c.movedAside) {
            EXPECT_TRUE(Contains(notices, "moved aside"));
            // After the move a fresh file stands at the path and passes the integrity check.
            EXPECT_EQ(Sql(o.Path, "PRAGMA integrity_check"), "ok\n");
        }
        if (std::string(c.name) == "newer schema") {
            EXPECT_EQ(ReadWhole(o.Path), before) << "left as it was";
        }
        // After the failed 2 MiB entry, a small one still fits and the file stays whole.
        if (std::string(c.name) == "full disk") {
            // The next, smaller entry still goes in.
            EXPECT_GT(store.Record(SampleEntry("A", "<r/>"), "tuvek", &error), 0) << error;
            EXPECT_EQ(Sql(o.Path, "PRAGMA integrity_check"), "ok\n");
        }
    }
}

// Another program holding the write lock is waited for, and a file that is
// only busy is never moved aside.
TEST(HistoryStoreFaults, ABusyFileIsWaitedForAndNeverMoved) {
    TempFolder tmp;
    const std::string path = tmp / "h.sqlite";
    { THistoryStore s({path}); }
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock and keeps it until the thread commits 300 ms later.
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::thread release([&] {
        std::this_thread::sleep_for(300ms);
        sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
    });
    // With 5000 as the options' second value, a Record made during the 300 ms hold still succeeds.
    THistoryOptions patient{path, 5000};
    THistoryStore store(patient);
    TMessage error;
    EXPECT_GT(store.Record(SampleEntry("A", "<r/>"), "tuvek", &error), 0) << error;
    release.join();

    // The lock is taken again and kept; with 100 the Record fails, blaming another program, and
    // the message avoids the word locked.
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    THistoryOptions hasty{path, 100};
    THistoryStore quick(hasty);
    EXPECT_EQ(quick.Record(SampleEntry("A", "<r/>"), "tuvek", &error), 0);
    EXPECT_NE(error.English().find("another program"), std::string::npos) << error;
    EXPECT_EQ(error.English().find("locked"), std::string::npos) << error;
    sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    // Being busy never moves the file aside.
    for (const auto& f : tmp.Files()) EXPECT_EQ(f.find(".damaged-"), std::string::npos) << f;
    // Only the first Record went in.
    EXPECT_EQ(store.Count(), 1);
}

// A damaged file that another SQLite user has open (here one holding its
// read lock, as a reader in WAL mode does) is not moved from under it: the
// history is off for the run. Once it is let go, the file is moved aside.
TEST(HistoryStoreFaults, ADamagedFileAnotherSqliteUserHoldsIsNotMoved) {
    TempFolder tmp;
    const std::string path = tmp / "h.sqlite";
    std::string junk;
    while (junk.size() < 100000) junk += "this is not a database; ";
    WriteWhole(path, junk);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    sqlite3_file* file = nullptr;
    // The connection's file handle, fetched so a shared lock can be taken on it directly, as a
    // reader would hold.
    ASSERT_EQ(sqlite3_file_control(other, "main", SQLITE_FCNTL_FILE_POINTER, &file), SQLITE_OK);
    ASSERT_EQ(file->pMethods->xLock(file, SQLITE_LOCK_SHARED), SQLITE_OK);
    {
        THistoryStore store({path, 200});
        // The damaged file cannot be moved while held, so the store stays closed and its notice
        // says the file is in use.
        EXPECT_FALSE(store.IsOpen());
        const auto notices = store.TakeNotices();
        EXPECT_TRUE(Contains(notices, "in use by another program")) << (notices.empty() ? "" : notices[0].English());
    }
    for (const auto& f : tmp.Files()) EXPECT_EQ(f.find(".damaged-"), std::string::npos) << f;
    // The file is left as written.
    EXPECT_EQ(ReadWhole(path), junk);
    file->pMethods->xUnlock(file, SQLITE_LOCK_NONE);
    sqlite3_close(other);
    // With the lock released and the connection closed, a new store moves the file aside and
    // opens.
    THistoryStore store({path});
    EXPECT_TRUE(store.IsOpen());
    EXPECT_TRUE(Contains(store.TakeNotices(), "moved aside"));
}

// Two programs at once both record every entry.
TEST(HistoryStoreFaults, TwoWritersBothRecordEverything) {
    TempFolder tmp;
    const std::string path = tmp / "h.sqlite";
    { THistoryStore s({path}); }
    constexpr int kEach = 40;
    pid_t kids[2];
    for (pid_t& kid : kids) {
        // The file was set up above, before the forks, so both children open one existing file.
        kid = fork();
        ASSERT_GE(kid, 0);
        // Each child records 40 entries of 20,000 random bytes and exits with its failure count;
        // _exit skips the exit handlers copied from the parent.
        if (kid == 0) {
            THistoryStore store({path});
            int failed = 0;
            for (int i = 0; i < kEach; ++i)
                failed += store.Record(SampleEntry("A", RandomBytes(20000, i)), "tuvek") > 0 ? 0 : 1;
            _exit(failed);
        }
    }
    for (pid_t kid : kids) {
        int status = 0;
        ASSERT_EQ(waitpid(kid, &status, 0), kid);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "entries not recorded";
    }
    // 80 entries: neither writer lost any to the other.
    THistoryStore store({path});
    EXPECT_EQ(store.Count(), 2 * kEach);
}

// A writer killed in the middle loses at most the entry it was writing.
TEST(HistoryStoreFaults, AKilledWriterLosesAtMostOneEntry) {
    TempFolder tmp;
    const std::string path = tmp / "h.sqlite";
    { THistoryStore s({path}); }
    int pipeFd[2];
    ASSERT_EQ(pipe(pipeFd), 0);
    const pid_t kid = fork();
    ASSERT_GE(kid, 0);
    if (kid == 0) {
        close(pipeFd[0]);
        THistoryStore store({path});
        const auto end = std::chrono::steady_clock::now() + 20s;
        for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
            // Records 1 MiB entries for up to 20 s, writing one byte to the pipe after each
            // success.
            if (store.Record(SampleEntry("A", RandomBytes(1 << 20, i)), "tuvek") > 0) {
                const char done = 1;
                if (write(pipeFd[1], &done, 1) != 1) break;
            }
        }
        _exit(0);
    }
    // The parent closes its write end, so once the child is dead the drain below ends at end of
    // file.
    close(pipeFd[1]);
    int recorded = 0;
    char c;
    while (recorded < 5 && read(pipeFd[0], &c, 1) == 1) ++recorded;
    // After five reported entries the child is killed with SIGKILL, mid-write or between writes.
    kill(kid, SIGKILL);
    int status = 0;
    waitpid(kid, &status, 0);
    // What the writer reported before the kill.
    while (read(pipeFd[0], &c, 1) == 1) ++recorded;
    close(pipeFd[0]);
    ASSERT_GE(recorded, 5);
    EXPECT_EQ(Sql(path, "PRAGMA integrity_check"), "ok\n");
    THistoryStore store({path});
    ASSERT_TRUE(store.IsOpen());
    const int64_t count = store.Count();
    // At least every reported entry, and at most one more: committed before the kill but not yet
    // reported.
    EXPECT_GE(count, recorded);
    EXPECT_LE(count, recorded + 1);
    // Every listed entry loads with its full 1 MiB body.
    for (const auto& row : store.Page("", 0, 100)) {
        THistoryEntry e;
        TMessage error;
        EXPECT_TRUE(store.Load(row.Id, e, true, &error)) << error;
        EXPECT_EQ(e.Received.size(), 1u << 20);
    }
}

}  // namespace

namespace {

// The writer the window posts to: in order, off the caller's thread, each
// outcome told back, the file's notices with the first one.
TEST(HistoryWriter, WritesInOrderAndTellsEachOutcome) {
    TempFolder tmp;
    std::mutex m;
    std::vector<int64_t> ids;
    std::vector<TMessage> notices;
    {
        std::string junk(70000, 'j');
        // Not a database, so the writer's store moves it aside and has one notice to give.
        WriteWhole(tmp / "h.sqlite", junk);
        THistoryWriter writer({tmp / "h.sqlite"});
        // One body shared by all twenty posts; each entry's own body is empty.
        auto body = std::make_shared<const std::string>(std::string(300000, 'b'));
        for (int i = 0; i < 20; ++i)
            writer.Post(SampleEntry("Op" + std::to_string(i), ""), body, "tuvek",
                        [&](int64_t id, const TMessage& error, const std::vector<TMessage>& n) {
                            // Guarded, since outcomes are told from the writer's thread.
                            std::lock_guard<std::mutex> lock(m);
                            EXPECT_EQ(error.English(), "");
                            ids.push_back(id);
                            notices.insert(notices.end(), n.begin(), n.end());
                        });
        // Waits up to 30 s for the posts to be written; the writer is destroyed at the end of the
        // scope, before the ids are checked.
        EXPECT_TRUE(writer.WaitIdle(30000));
    }
    ASSERT_EQ(ids.size(), 20u);
    // Consecutive ids show the posts were written in the order made.
    for (size_t i = 1; i < ids.size(); ++i) EXPECT_EQ(ids[i], ids[i - 1] + 1);
    // The file's one notice comes with a single outcome only.
    EXPECT_EQ(notices.size(), 1u);
    THistoryStore store({tmp / "h.sqlite"});
    EXPECT_EQ(store.Count(), 20);
    THistoryEntry e;
    ASSERT_TRUE(store.Load(ids.back(), e));
    EXPECT_EQ(e.Operation, "Op19");
    // The shared body is what was recorded for the last entry.
    EXPECT_EQ(e.Received, std::string(300000, 'b'));
}

}  // namespace
