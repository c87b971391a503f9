// tessavo-post --history, as built: the exchange lands in the same store by
// the same rules, and a problem of the history never fails the exchange.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "history/ExchangeEntry.h"
#include "history/HistoryStore.h"
#include "tests/history/HistoryTestSupport.h"
#include "tests/support/HistoryWriters.h"
#include "tests/support/LoopbackServer.h"
#include "history/Scrub.h"
#include "tests/support/TestHelpers.h"

namespace {

using namespace std::chrono_literals;

// status is the exit code, or -1 when the process did not exit normally or was killed after the
// wait ran out.
struct PostRun {
    int status = -1;
    std::string out, err;
};

// tessavo-post with args, the document on its standard input, env added.
PostRun Post(const std::vector<std::string>& args, const std::string& document, const std::vector<std::string>& env,
         TempFolder& tmp) {
    // The document goes through a file so the child can take it as standard input without a pipe
    // the parent must feed.
    WriteWhole(tmp / "in", document);
    const pid_t pid = fork();
    // In the child, all three files are opened before redirecting, so a failure there exits with
    // 126, apart from 127 when execv fails.
    if (pid == 0) {
        const int in = open((tmp / "in").c_str(), O_RDONLY);
        const int out = open((tmp / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open((tmp / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // Clearing these first keeps the runner's own environment out of the run, so only env sets
        // them; putenv keeps pointers to the strings, which stay valid until execv replaces the
        // process.
        for (const char* v : {"TESSAVO_HISTORY", "TESSAVO_PAROLA", "TESSAVO_ENDPOINT"}) unsetenv(v);
        for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv{const_cast<char*>(TESSAVO_POST)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    PostRun r;
    // Bounded: the tool's own exchange ends within the server's script.
    for (int i = 0; i < 2000; ++i) {
        int st = 0;
        if (waitpid(pid, &st, WNOHANG) == pid) {
            r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A child still running is killed and then reaped, so none is left behind and status stays -1.
    if (r.status == -1) kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
    r.out = ReadWhole(tmp / "out");
    r.err = ReadWhole(tmp / "err");
    return r;
}

// Each header in headers must end in CRLF; Content-Length comes from the body, e.g. "<ok/>" gives
// "Content-Length: 5".
std::string Reply(const std::string& status, const std::string& headers, const std::string& body) {
    return "HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
           body;
}

TEST(PostHistory, RecordsTheExchangeWithoutThePassword) {
    TempFolder tmp;
    const std::string xml = "<Tessavo><Sonuc>tamam</Sonuc>" + std::string(5000, 'x') + "</Tessavo>";
    LoopbackServer::Script ok, failed;
    // The test expects the first run to get the gzip reply carrying a cookie and the second the
    // 500.
    ok.Send(Reply("200 OK", "Content-Type: application/x-gzip\r\nSet-Cookie: sid=s3cr3t-cookie\r\n", Gzip(xml))).Close();
    failed.Send(Reply("500 Internal Server Error", "", "<Hata/>")).Close();
    LoopbackServer server({ok, failed});
    const std::string password = "P4ss&word";
    // The password is XML-escaped into the document, so the store must find "P4ss&amp;word" there,
    // not the raw setting.
    const std::string doc = SampleEntry("KullaniciListe", "", XmlEscapeText(password)).Request;
    const std::vector<std::string> env = {"TESSAVO_HISTORY=" + (tmp / "h/history.sqlite"),
                                          "TESSAVO_PAROLA=" + password};
    const PostRun first = Post({"--history", server.Url()}, doc, env, tmp);
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, xml);
    EXPECT_EQ(first.err, "");
    const PostRun second = Post({"--history", server.Url()}, doc, env, tmp);
    // The 500 makes the run exit 1, yet it is still recorded, giving two entries.
    EXPECT_EQ(second.status, 1);

    THistoryStore store({tmp / "h/history.sqlite"});
    ASSERT_EQ(store.Count(), 2);
    // The test takes Page to list newest first: rows[0] is the failed second run, rows[1] the
    // first.
    const auto rows = store.Page("", 0, 10);
    THistoryEntry failedOne, okOne;
    ASSERT_TRUE(store.Load(rows[0].Id, failedOne));
    ASSERT_TRUE(store.Load(rows[1].Id, okOne));
    EXPECT_EQ(ReplyTextOf(okOne), xml);
    EXPECT_EQ(okOne.Operation, "KullaniciListe");
    // Neither the cookie value nor the password may be stored, yet restoring the password must
    // give back the exact document sent.
    EXPECT_EQ(okOne.ReplyHeads.find("s3cr3t"), std::string::npos);
    EXPECT_EQ(okOne.Request.find("P4ss"), std::string::npos);
    EXPECT_EQ(RestorePassword(okOne.Request, password), doc);
    EXPECT_EQ(failedOne.Outcome, THistoryOutcome::Failed);
    EXPECT_EQ(failedOne.Failure, "HTTP/1.1 500 Internal Server Error");
    EXPECT_EQ(failedOne.Received, "<Hata/>");
    // Checks every file under h/, not only history.sqlite, for the raw password.
    for (const auto& f : tmp.Files()) {
        if (f.find("/h/") != std::string::npos) {
            EXPECT_EQ(ReadWhole(f).find("P4ss"), std::string::npos) << f;
        }
    }
}

// The password from the shell in UTF-8, a document in ISO-8859-9, and a
// gzip reply that echoes it with a folded cookie: none of it on disk.
TEST(PostHistory, AnEchoingReplyIsStoredMasked) {
    TempFolder tmp;
    const std::string utf8 = "\xC5\x9E" "ifre-\xC4\xB0yi", latin5 = "\xDE" "ifre-\xDDyi";
    const std::string xml = "<Tessavo><Sonuc>tamam</Sonuc><Istek><Parola>" + latin5 + "</Parola></Istek>"
                            "<Not>&#350;ifre-&#x130;yi</Not></Tessavo>";
    LoopbackServer::Script echo;
    // Folding puts the cookie value on a continuation line starting with a tab; it must still be
    // absent from disk.
    echo.Send(Reply("200 OK", "Content-Type: application/x-gzip\r\nSet-Cookie:\r\n\ttok=f0ld3d-s3cr3t\r\n", Gzip(xml)))
        .Close();
    LoopbackServer server({echo});
    const std::string doc = SampleEntry("KullaniciListe", "", latin5).Request;
    const PostRun run = Post({"--history", server.Url()}, doc,
                             {"TESSAVO_HISTORY=" + (tmp / "h/history.sqlite"), "TESSAVO_PAROLA=" + utf8}, tmp);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, xml) << "the reply is written as it came";
    THistoryStore store({tmp / "h/history.sqlite"});
    const auto rows = store.Page("", 0, 10);
    ASSERT_EQ(rows.size(), 1u);
    THistoryEntry entry;
    ASSERT_TRUE(store.Load(rows[0].Id, entry));
    EXPECT_TRUE(entry.ReplyMasked);
    // Both the raw echo in Parola and the character-reference spelling in Not become {{parola}},
    // and ReplyMasked marks the entry.
    EXPECT_EQ(ReplyTextOf(entry), "<Tessavo><Sonuc>tamam</Sonuc><Istek><Parola>{{parola}}</Parola></Istek>"
                                  "<Not>{{parola}}</Not></Tessavo>");
    // Restoring with the ISO-8859-9 form gives the document sent, although the setting came in
    // UTF-8.
    EXPECT_EQ(RestorePassword(entry.Request, latin5), doc);
    for (const auto& f : tmp.Files()) {
        if (f.find("/h/") == std::string::npos) continue;
        const std::string bytes = ReadWhole(f);
        for (const std::string& n : {utf8, latin5, std::string("f0ld3d-s3cr3t"), std::string("&#350;ifre")})
            EXPECT_EQ(bytes.find(n), std::string::npos) << f;
    }
}

TEST(PostHistory, APlainReplyIsStoredAsReceived) {
    TempFolder tmp;
    // A non-ASCII byte and a lone \n before \r\n check that neither bytes nor line ends are
    // changed on the way to stdout or store.
    const std::string xml = "<Tessavo><Sonuc>d\xFCz</Sonuc>\n\r\n</Tessavo>";
    LoopbackServer::Script plain;
    plain.Send(Reply("200 OK", "Content-Type: text/xml\r\n", xml)).Close();
    LoopbackServer server({plain});
    // No TESSAVO_PAROLA is set, so there is nothing to mask.
    const PostRun run = Post({"--history", server.Url()}, "<Tessavo/>", {"TESSAVO_HISTORY=" + (tmp / "history.sqlite")}, tmp);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, xml);
    THistoryStore store({tmp / "history.sqlite"});
    const auto rows = store.Page("", 0, 10);
    ASSERT_EQ(rows.size(), 1u);
    THistoryEntry entry;
    ASSERT_TRUE(store.Load(rows[0].Id, entry));
    EXPECT_EQ(ReplyTextOf(entry), xml);
}

TEST(PostHistory, AProblemOfTheHistoryIsOneLineAndNotAFailure) {
    TempFolder tmp;
    LoopbackServer::Script ok;
    ok.Send(Reply("200 OK", "", "<ok/>")).Close();
    LoopbackServer server({ok, ok});
    // A regular file named plain makes plain/history.sqlite impossible to create.
    WriteWhole(tmp / "plain", "not a folder");
    const PostRun blocked = Post({"--history=" + (tmp / "plain/history.sqlite"), server.Url()}, "<T/>", {}, tmp);
    EXPECT_EQ(blocked.status, 0);
    EXPECT_EQ(blocked.out, "<ok/>");
    EXPECT_NE(blocked.err.find("history is off for this run"), std::string::npos) << blocked.err;
    // The history problem takes exactly one line of standard error while the exchange still exits
    // 0.
    EXPECT_EQ(std::count(blocked.err.begin(), blocked.err.end(), '\n'), 1);

    {
        // Created with history disabled and closed at the end of the block, before the tool opens
        // it.
        THistoryStore store({tmp / "off.sqlite"});
        THistoryLimits off;
        off.Enabled = false;
        ASSERT_TRUE(store.SetLimits(off));
    }
    const PostRun turnedOff = Post({"--history=" + (tmp / "off.sqlite"), server.Url()}, "<T/>", {}, tmp);
    EXPECT_EQ(turnedOff.status, 0);
    EXPECT_NE(turnedOff.err.find("turned off"), std::string::npos) << turnedOff.err;
    THistoryStore store({tmp / "off.sqlite"});
    // A disabled store receives no entry from the tool.
    EXPECT_EQ(store.Count(), 0);
}

// A program with two looks at the store, as the window has (its writer and
// its panel), beside two tessavo-post writers at the same time: every entry
// of all three is kept, its own later writes (a Delete, the on/off switch)
// included, and no file of the store is unlinked while it has it open.
TEST(PostHistory, AProgramWithTwoLooksAtTheStoreBesideTwoWritersLosesNothing) {
    constexpr int kEach = 20;
    TempFolder tmp;
    const std::string path = tmp / "history.sqlite";
    // Every connection gets the same reply, since the two loops make 2 * kEach requests.
    LoopbackServer server([](LoopbackPeer& p) {
        p.ReadRequest();
        p.Send(Reply("200 OK", "Content-Type: text/xml\r\n", "<Tessavo><Sonuc>tamam</Sonuc></Tessavo>"));
        p.Close();
    });
    ASSERT_TRUE(server.Ok());
    WriteWhole(tmp / "a.xml", SampleEntry("YaziciA", "").Request);
    WriteWhole(tmp / "b.xml", SampleEntry("YaziciB", "").Request);

    auto writer = std::make_unique<THistoryStore>(THistoryOptions{path});
    ASSERT_GT(writer->Record(SampleEntry("Pencere", "<ilk/>"), "tuvek"), 0);
    // Opened beside the writer, as the panel is.
    auto panel = std::make_unique<THistoryStore>(THistoryOptions{path});
    ASSERT_EQ(panel->Count(), 1);
    std::vector<std::string> unlinked;
    // Collects any store file the helper reports unlinked while open; called after each round and
    // at the end.
    auto look = [&] {
        for (const std::string& f : historywriters::UnlinkedStoreFiles(path)) unlinked.push_back(f);
    };
    look();

    historywriters::PostLoop a(TESSAVO_POST, server.Url(), tmp / "a.xml", kEach, path, tmp / "a.err");
    historywriters::PostLoop b(TESSAVO_POST, server.Url(), tmp / "b.xml", kEach, path, tmp / "b.err");
    ASSERT_TRUE(a.Started() && b.Started());
    int64_t deleted = 0;
    // Bounded: kEach of its own, then as long as the others run (20 s at most).
    const auto end = std::chrono::steady_clock::now() + 20s;
    // At least kEach rounds, then on while either loop still runs, until 20 seconds have passed.
    for (int i = 1; (i <= kEach || !a.Done() || !b.Done()) && std::chrono::steady_clock::now() < end; ++i) {
        if (i <= kEach) {
            TMessage error;
            EXPECT_GT(writer->Record(SampleEntry("Pencere", "<r n=\"" + std::to_string(i) + "\"/>"), "tuvek", &error), 0)
                << error;
        }
        panel->Page("", 0, 50);
        // Runs once, halfway, so deleted ends at 1; SetLimits with the current Limits rewrites the
        // switch unchanged.
        if (i == kEach / 2) {
            // A Delete and the switch, from the panel's own connection.
            const auto rows = panel->Page("Pencere", 0, 1);
            ASSERT_EQ(rows.size(), 1u);
            ASSERT_TRUE(panel->Remove({rows[0].Id}));
            ++deleted;
            ASSERT_TRUE(panel->SetLimits(panel->Limits()));
        }
        look();
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(a.Finish(20000), 0) << ReadWhole(tmp / "a.err");
    EXPECT_EQ(b.Finish(20000), 0) << ReadWhole(tmp / "b.err");
    look();
    EXPECT_TRUE(unlinked.empty()) << unlinked.size() << " times, first " << unlinked.front();
    // 1 first entry + 20 − 1 deleted + 40 from the two loops gives 60.
    EXPECT_EQ(panel->Count(), 1 + kEach - deleted + 2 * kEach) << "as the program sees it";
    // Both looks closed, as when the window ends: the file holds them all.
    writer.reset();
    panel.reset();
    THistoryStore after({path});
    // A fresh store after both closed must still see 20 Pencere entries, 20 from each loop, and
    // the switch still on.
    EXPECT_EQ(after.Count("Pencere"), 1 + kEach - deleted);
    EXPECT_EQ(after.Count("YaziciA"), kEach);
    EXPECT_EQ(after.Count("YaziciB"), kEach);
    EXPECT_TRUE(after.Limits().Enabled);
}

}  // namespace
