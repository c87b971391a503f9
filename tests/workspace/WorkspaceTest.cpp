// The workspace's listing of a request folder and the panel's filter.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "workspace/NameFilter.h"
#include "tests/workspace/TempTree.h"
#include "workspace/Workspace.h"

namespace {

// Labels in list order, the form the listing tests compare.
std::vector<std::string> Labels(const TWorkspaceListing& w) {
    std::vector<std::string> out;
    for (const TWorkspaceRequest& r : w.Requests) out.push_back(r.Label);
    return out;
}

// A folder with what the runner reads and what it passes over.
class WorkspaceListing : public ::testing::Test {
protected:
    // The tree mixes requests, their checks and row files, files of other kinds, a hidden file and
    // folder, environment files, nested groups, good, looping and broken links, and named pipes.
    void SetUp() override {
        t.Write("b.xml", "<b/>");
        t.Write("a.xml", "<a/>");
        t.Write("a-b.xml", "<ab/>");  // before "a.xml", as the runner sorts the file names
        t.Write("a.checks", "status == 200\n");
        t.Write("a.csv", "x\n1\n");
        t.Write("notes.txt", "");
        t.Write(".hidden.xml", "<h/>");
        t.Write("environments/staging.env", "A=1\n");
        t.Write("environments/not-a-request.xml", "<n/>");
        t.Write("z/01.xml", "<z/>");
        t.Write("m/02.xml", "<m2/>");
        t.Write("m/01.xml", "<m1/>");
        t.Write("m/01.checks", "status == 200\n");
        t.Write("m/n/environments/deep.xml", "<deep/>");  // only the top's environments/ is not requests
        // Inside a hidden folder, so not listed.
        t.Write(".git/HEAD.xml", "<g/>");
        // Listed as a group with no requests.
        t.MakeFolder("empty");
        t.MakeFolder("folder.xml");  // not a file: passed over
        // A link to a file is listed under its own name.
        symlink((t / "b.xml").c_str(), (t / "link.xml").c_str());
        // Followed, m/loop would lead back into the tree without end; the groups below show the
        // top only once.
        symlink(t.Path().c_str(), (t / "m/loop").c_str());  // a link back to the top
        // Listed, since only loading it reads the target; the load test below sees the error.
        symlink((t / "missing").c_str(), (t / "dangling.xml").c_str());
        // A named pipe, directly and through a link: nothing to read, and
        // reading it would wait for a writer.
        mkfifo((t / "pipe.xml").c_str(), 0600);
        // Neither pipe.xml nor pipelink.xml appears in the labels.
        symlink((t / "pipe.xml").c_str(), (t / "pipelink.xml").c_str());
    }
    TempTree t;
};

TEST_F(WorkspaceListing, ListsRequestsInRunOrderWithGroupsAfterTheirFolder) {
    TWorkspaceListing w;
    std::string error;
    ASSERT_TRUE(ListWorkspace(t.Path(), w, &error)) << error;
    // Sorted by file name: "a-b.xml" comes before "a.xml" because '-' is 0x2D and '.' is 0x2E.
    // notes.txt, .hidden.xml, the top environments/ folder, folder.xml and both pipes are missing.
    EXPECT_EQ(Labels(w), (std::vector<std::string>{"a-b", "a", "b", "dangling", "link", "m/01", "m/02",
                                                   "m/n/environments/deep", "z/01"}));
    EXPECT_TRUE(w.Problems.empty());
    ASSERT_EQ(w.Requests.size(), 9u);
    EXPECT_FALSE(w.Requests[0].HasChecks);
    // a has a.checks and a.csv beside it; b has neither.
    EXPECT_TRUE(w.Requests[1].HasChecks);
    EXPECT_TRUE(w.Requests[1].HasRows);
    EXPECT_FALSE(w.Requests[2].HasRows);
    EXPECT_TRUE(w.Requests[5].HasChecks);
    EXPECT_EQ(w.Requests[5].Group, "m");
    EXPECT_EQ(w.Requests[5].Name, "01");
    // The paths are rebuilt from the listing's top and the request's group and name.
    EXPECT_EQ(RequestPath(w, w.Requests[5]), t.Path() + "/m/01.xml");
    EXPECT_EQ(ChecksPath(w, w.Requests[1]), t.Path() + "/a.checks");
    EXPECT_EQ(RowsPath(w, w.Requests[1]), t.Path() + "/a.csv");

    // Groups: the top, then each folder before its subfolders, each one a
    // run of the list; the loop back to the top is listed once.
    std::vector<std::string> groups;
    for (const TWorkspaceGroup& g : w.Groups) groups.push_back(g.Path + ":" + std::to_string(g.Depth));
    EXPECT_EQ(groups, (std::vector<std::string>{":0", "empty:1", "m:1", "m/n:2", "m/n/environments:3", "z:1"}));
    size_t first = 0, end = 0;
    // The flag adds the subgroups: the top alone spans a-b to link, indexes 0 to 5, and with its
    // subfolders all 9; m alone is m/01 and m/02, 5 to 7, and with m/n its deep request makes the
    // end 8.
    GroupRange(w.Groups[0], false, first, end);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(end, 5u);
    GroupRange(w.Groups[0], true, first, end);
    EXPECT_EQ(end, 9u);
    const TWorkspaceGroup* m = FindGroup(w, "m");
    ASSERT_NE(m, nullptr);
    GroupRange(*m, false, first, end);
    EXPECT_EQ(first, 5u);
    EXPECT_EQ(end, 7u);
    GroupRange(*m, true, first, end);
    EXPECT_EQ(end, 8u);
    const TWorkspaceGroup* empty = FindGroup(w, "empty");
    ASSERT_NE(empty, nullptr);
    // A group with no requests has First equal to End.
    EXPECT_EQ(empty->First, empty->End);
    EXPECT_EQ(FindGroup(w, "nowhere"), nullptr);
}

TEST_F(WorkspaceListing, LoadsARequestWithItsChecksOrTellsEveryProblem) {
    t.Write("b.checks", "status == 200\nstatus ==\nnonsense\n");
    TWorkspaceListing w;
    ASSERT_TRUE(ListWorkspace(t.Path(), w, nullptr));
    TLoadedRequest loaded;
    std::vector<std::string> problems;
    // Requests[1] is a, from the run order above.
    EXPECT_TRUE(LoadRequest(w, w.Requests[1], loaded, problems));
    EXPECT_EQ(loaded.Xml, "<a/>");
    ASSERT_EQ(loaded.Checks.size(), 1u);
    EXPECT_TRUE(problems.empty());

    ASSERT_TRUE(ListWorkspace(t.Path(), w, nullptr));
    // Requests[2] is b; every bad line of its checks is reported, each prefixed with the file and
    // line number.
    EXPECT_FALSE(LoadRequest(w, w.Requests[2], loaded, problems));
    ASSERT_EQ(problems.size(), 2u);
    // rfind at 0 is a prefix test.
    EXPECT_EQ(problems[0].rfind(t.Path() + "/b.checks: line 2: ", 0), 0u) << problems[0];
    EXPECT_EQ(problems[1].rfind(t.Path() + "/b.checks: line 3: ", 0), 0u) << problems[1];

    // A broken link, as the runner tells it; and a file gone since the
    // listing.
    problems.clear();
    // Requests[3] is dangling.xml: the listing kept it, and reading it fails with the system's
    // error text.
    EXPECT_FALSE(LoadRequest(w, w.Requests[3], loaded, problems));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0], "cannot read " + t.Path() + "/dangling.xml: No such file or directory");
    // a-b.xml is removed after listing; LoadRequest reads the disk and reports it gone.
    unlink((t / "a-b.xml").c_str());
    problems.clear();
    EXPECT_FALSE(LoadRequest(w, w.Requests[0], loaded, problems));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0], "cannot read " + t.Path() + "/a-b.xml: No such file or directory");
}

TEST(WorkspaceListingFaults, AFolderThatCannotBeReadIsToldAndTheRestListed) {
    TempTree t;
    TWorkspaceListing w;
    std::string error;
    // A missing folder and a plain file each fail the whole listing with the system's error text.
    EXPECT_FALSE(ListWorkspace(t / "nowhere", w, &error));
    EXPECT_EQ(error, "cannot read the folder " + t.Path() + "/nowhere: No such file or directory");
    t.Write("file", "");
    EXPECT_FALSE(ListWorkspace(t / "file", w, &error));
    EXPECT_EQ(error, "cannot read the folder " + t.Path() + "/file: Not a directory");

    // The remaining check needs a folder this user cannot read, which a root process still reads.
    if (geteuid() == 0) GTEST_SKIP() << "root reads a folder whatever its mode";
    t.Write("a.xml", "<a/>");
    t.Write("locked/b.xml", "<b/>");
    // TempTree's destructor restores the mode before removing the folder.
    chmod((t / "locked").c_str(), 0);
    ASSERT_TRUE(ListWorkspace(t.Path(), w, &error)) << error;
    EXPECT_EQ(Labels(w), std::vector<std::string>{"a"});
    ASSERT_EQ(w.Problems.size(), 1u);
    // The unreadable folder becomes one problem while the listing still succeeds with the rest.
    EXPECT_EQ(w.Problems[0], "cannot read the folder " + t.Path() + "/locked: Permission denied");
}

TEST(WorkspaceListingNames, ANameThatIsNotUtf8IsReadAsLatin5ForItsLabel) {
    TempTree t;
    t.Write("kullan\xFD" "c\xFD.xml", "<k/>");  // ISO-8859-9 "kullanıcı"
    t.Write("sipari\xC5\x9F/ekle.xml", "<e/>");
    TWorkspaceListing w;
    // The non-UTF-8 name comes first because k sorts before s.
    ASSERT_TRUE(ListWorkspace(t.Path(), w, nullptr));
    ASSERT_EQ(w.Requests.size(), 2u);
    EXPECT_EQ(w.Requests[0].Label, "kullan\xC4\xB1" "c\xC4\xB1");
    EXPECT_EQ(w.Requests[0].Name, "kullan\xFD" "c\xFD");  // the bytes on disk stay for the path
    EXPECT_EQ(RequestPath(w, w.Requests[0]), t.Path() + "/kullan\xFD" "c\xFD.xml");
    EXPECT_EQ(w.Requests[1].Label, "sipari\xC5\x9F/ekle");
}

TEST(FoldForMatch, FoldsCaseWithTheTurkishIsAsOne) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"KullaniciListe", "kullaniciliste"},
        {"L\xC4\xB0STE", "liste"},       // LİSTE
        {"l\xC4\xB1ste", "liste"},       // lıste
        {"LISTE", "liste"},
        {"\xC5\x9E" "\xC4\x9E\xC3\x9C\xC3\x96\xC3\x87", "\xC5\x9F\xC4\x9F\xC3\xBC\xC3\xB6\xC3\xA7"},  // ŞĞÜÖÇ
        {"\xC5\x9F\xC4\x9F\xC3\xBC\xC3\xB6\xC3\xA7", "\xC5\x9F\xC4\x9F\xC3\xBC\xC3\xB6\xC3\xA7"},
        {"\xC3\x85\xC3\x98\xC3\x97", "\xC3\xA5\xC3\xB8\xC3\x97"},  // ÅØ×: × is no letter
        {"\xC5\xB8\xC5\xBD\xC4\xB9", "\xC3\xBF\xC5\xBE\xC4\xBA"},  // ŸŽĹ
        {"\xCE\xA3\xCE\x91\xCF\x82", "\xCF\x83\xCE\xB1\xCF\x83"},  // ΣΑς
        {"\xD0\x9F\xD0\x81", "\xD0\xBF\xD1\x91"},                  // ПЁ
        {"kullan\xFD" "c\xFD", "kullanici"},                       // ISO-8859-9 bytes
        {"a\tb\x01" "c\xC2\x85" "d", "abcd"},                      // controls dropped
        {"\xE2\x82\xAC 1", "\xE2\x82\xAC 1"},                      // € stays
    };
    for (const auto& c : cases) EXPECT_EQ(FoldForMatch(c.first), c.second) << c.first;
}

TEST(RequestFilter, MatchesAPlainSubstringOfTheLabelWithoutRegardToCase) {
    TempTree t;
    for (const char* f : {"01-L\xC4\xB0STE.xml", "02-LISTE.xml", "03-l\xC4\xB1ste.xml", "04-ekle.xml", "ab.xml",
                          "cd.xml", "sipari\xC5\x9F/ekle.xml", "sipari\xC5\x9F/sil.xml", "\xC3\x9C" "r\xC3\xBC" "n.xml"})
        t.Write(f, "<r/>");
    TWorkspaceListing w;
    ASSERT_TRUE(ListWorkspace(t.Path(), w, nullptr));
    // The filter is built once from the listing, and Match returns indexes into w.Requests in list
    // order.
    const TRequestFilter filter(w);
    auto match = [&](const std::string& q) {
        std::vector<std::string> out;
        for (size_t i : filter.Match(q)) out.push_back(w.Requests[i].Label);
        return out;
    };
    const std::vector<std::string> lists = {"01-L\xC4\xB0STE", "02-LISTE", "03-l\xC4\xB1ste"};
    EXPECT_EQ(match("liste"), lists);
    EXPECT_EQ(match("L\xC4\xB0" "ste"), lists);
    // The query's surrounding blanks are dropped before matching.
    EXPECT_EQ(match("  LIST\t"), lists);
    EXPECT_EQ(match("ekle"), (std::vector<std::string>{"04-ekle", "sipari\xC5\x9F/ekle"}));
    EXPECT_EQ(match("\xC5\x9E/"), (std::vector<std::string>{"sipari\xC5\x9F/ekle", "sipari\xC5\x9F/sil"}));  // Ş/
    // Folding keeps each letter's identity, so the query s/ finds no label with ş.
    EXPECT_EQ(match("s/"), std::vector<std::string>{});  // ş is not s
    EXPECT_EQ(match("\xC3\xBC" "r\xC3\x9C"), std::vector<std::string>{"\xC3\x9C" "r\xC3\xBC" "n"});
    // Each label is matched alone, so bc finds neither ab nor cd.
    EXPECT_EQ(match("bc"), std::vector<std::string>{});  // never across two labels
    EXPECT_EQ(match("yok"), std::vector<std::string>{});
    // An empty or blank query matches every request.
    EXPECT_EQ(match("").size(), w.Requests.size());
    EXPECT_EQ(match("   ").size(), w.Requests.size());
}

}  // namespace
