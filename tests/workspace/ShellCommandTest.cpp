// The request as a bash command: run with bash against the loopback
// server, the bytes that arrive are the request's, and no secret's value
// is in the command.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "workspace/Environment.h"
#include "tests/support/LoopbackServer.h"
#include "reply/query/RunValues.h"
#include "workspace/Secrets.h"
#include "workspace/ShellCommand.h"
#include "platform/streams/SysUtils.h"
#include "tests/workspace/TempTree.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/ToolProcess.h"

namespace {

using namespace std::string_literals;
using toolprocess::RunTool;
using toolprocess::ToolRun;

// Each test gets a loopback HTTP server that reads one request per connection, answers with a
// fixed 200 reply and closes, plus an environment list for the shells it starts, rooted in a fresh
// temporary home.
class ShellCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // Proxy variables are cleared from this process in both letter cases, since tools differ
        // in which spelling they read, so none can route the loopback requests elsewhere.
        for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "HTTP_PROXY", "all_proxy", "ALL_PROXY",
                              "no_proxy", "NO_PROXY"})
            unsetenv(v);
        const std::string post = TESSAVO_POST;
        // PATH begins with the folder of TESSAVO_POST, cut at its last slash: "/b/bin/post" gives
        // "/b/bin", so the TessavoPost form finds its tool by name. HOME, CURL_HOME and
        // XDG_CONFIG_HOME point at the temporary tree so no user configuration file is read.
        env = {"PATH=" + post.substr(0, post.rfind('/')) + ":/usr/local/bin:/usr/bin:/bin", "HOME=" + home.Path(),
               "CURL_HOME=" + home.Path(), "XDG_CONFIG_HOME=" + home.Path(), "LC_ALL=C.UTF-8"};
        server = std::make_unique<LoopbackServer>([](LoopbackPeer& peer) {
            peer.ReadRequest();
            peer.Send("HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n<ok/>");
            peer.Close();
        });
        // ASSERT in SetUp ends the test before any body runs against a server that failed to
        // start.
        ASSERT_TRUE(server->Ok());
    }

    // Runs the command with bash; the field that arrived, or a text in
    // angle brackets when nothing did.
    std::string Arrived(const std::string& command, const std::vector<std::string>& extra = {},
                        ToolRun* run = nullptr) {
        // Counting connections first lets the wait and the lookup pick this call's request: the
        // third call in a test has before = 2, waits for 3 and reads Requests()[2].
        const int before = server->ConnectionCount();
        std::vector<std::string> all = env;
        all.insert(all.end(), extra.begin(), extra.end());
        // As a script: a command line may be longer than one argument can be.
        const std::string script = home / "command.sh";
        // The unnamed stream is flushed and closed at the end of this statement, before bash reads
        // the file; binary mode and trunc keep the bytes as given and drop the previous command.
        std::ofstream(script, std::ios::binary | std::ios::trunc) << command;
        const ToolRun r = RunTool({"/bin/bash", script}, "", all);
        if (run) *run = r;
        // A failed run answers with text in angle brackets, so callers can test for the "<exit "
        // prefix.
        if (r.exitCode != 0) return "<exit " + std::to_string(r.exitCode) + ": " + r.err + ">";
        if (!server->WaitFinished(before + 1, 10000)) return "<nothing arrived>";
        return FieldValue(server->Requests().at(static_cast<size_t>(before)));
    }

    // Declared before env and server, so home exists when SetUp reads its path and is removed only
    // after the server is destroyed.
    TempTree home;
    std::vector<std::string> env;
    std::unique_ptr<LoopbackServer> server;
};

// Equal, or where they part, without printing a long text whole.
std::string Differ(const std::string& got, const std::string& want) {
    if (got == want) return "";
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
    return "got " + std::to_string(got.size()) + " bytes, want " + std::to_string(want.size()) + "; they part at " +
           std::to_string(at) + ": got \"" + got.substr(at, 40) + "\", want \"" + want.substr(at, 40) + "\"";
}

// Only this one path is checked; a curl elsewhere on PATH counts as absent.
bool HaveCurl() { return access("/usr/bin/curl", X_OK) == 0; }

TEST_F(ShellCommands, AnyRequestTextArrivesByteForByte) {
    const std::string latin5 = "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>\r\n";
    std::string all;
    // Every byte value from 0 to 255 once, in order.
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    // The list covers shell and printf signs, a NUL that is kept only because of the s suffix,
    // control bytes, texts that begin like options, every byte value and a 200001-byte text with a
    // quote in it.
    const std::vector<std::string> requests = {
        latin5 + "<Tessavo>\r\n  <Oturum><Parola>tuvek</Parola></Oturum>\r\n  <Islem>KullaniciListe</Islem>\r\n</Tessavo>",
        "<a>'\"'' \\' $HOME ${HOME} `id` $(id) \\ \\n \\\\ %s %d %% %b !! !$ * ~ ; && | > < # </a>",
        "<a>\0NUL\x01\x1B[31m\x7F\tTAB\rCR\nLF\r\n</a>"s,
        latin5 + "<A>\xDD\xFE\xF0\xFD \xC3\xA7</A>",       // ISO-8859-9 bytes, one pair that reads as UTF-8
        "<A>\xFF\xC3(\xE2\x80\xAE\xC2\x85 \xC5\x9Fu</A>",  // not UTF-8; turning and C1 characters
        "-n <a/>",
        "--",
        "EOF\nTESSAVO_EOF\n'\n<a/>\\",
        "%",
        all,
        std::string(100000, 'x') + "'" + std::string(100000, '%'),
    };
    for (const std::string& request : requests) {
        SCOPED_TRACE(request.substr(0, 40));
        const std::string url = server->Url();
        // With no places the request goes into the command as literal text.
        const std::string post = ShellCommand(TShellForm::TessavoPost, url, request, {});
        // tessavo-post takes the blanks off both ends, as the window does.
        EXPECT_EQ(Differ(Arrived(post), TrimBlanks(request)), "") << post.substr(0, 300);
        // Nothing but text a terminal shows as it is.
        for (unsigned char c : post) ASSERT_TRUE(c >= 0x20 || c == '\n') << int(c);
        // The curl half is skipped per request; the TessavoPost checks above have already run.
        if (!HaveCurl()) continue;
        const std::string curl = ShellCommand(TShellForm::Curl, url, request, {});
        // The curl form is compared with the untrimmed request, unlike the TessavoPost form.
        EXPECT_EQ(Differ(Arrived(curl), request), "") << curl.substr(0, 300);
    }
    // Skipping after the loop keeps any failure already recorded by the TessavoPost checks.
    if (!HaveCurl()) GTEST_SKIP() << "no curl: the tessavo-post form alone was run";
}

TEST_F(ShellCommands, SecretsAreReferencesTheShellFillsIn) {
    TEnvironment environment;
    environment.Name = "staging";
    // An empty result is taken as no problems; the two secret lines declare names, one of them
    // with a dot.
    ASSERT_TRUE(ParseEnvironment("KULLANICI=deneme & co\nsecret TESSAVO_PAROLA\nsecret TESSAVO_A.B\n", environment).empty());
    // Quotes, dollar signs, backquotes, a command substitution, a backslash and a printf sign: if
    // the command held this value literally, bash could run the touch.
    const std::string password = "p'a\"s$s`<&>` $(touch /tmp/x) \\ %s \xC5\x9Eifre";
    const std::string dotted = "nokta&";
    const std::string name = "\xC4\xB0sim <ad>";
    TProcessSecrets secrets;
    // Only these three names have values; any other returns null, as an unset variable would.
    secrets.GetEnv = [&](const char* n) -> const char* {
        if (std::string(n) == "TESSAVO_PAROLA") return password.c_str();
        if (std::string(n) == "TESSAVO_A.B") return dotted.c_str();
        if (std::string(n) == "TESSAVO_AD") return name.c_str();
        return nullptr;
    };
    TRunValues values;
    values.GetEnv = secrets.GetEnv;
    UseEnvironment(values, environment, secrets);
    // The same three values, handed to bash by name when the command runs.
    const std::vector<std::string> shellEnv = {"TESSAVO_PAROLA=" + password, "TESSAVO_A.B=" + dotted,
                                               "TESSAVO_AD=" + name};

    // Once without and once with an ISO-8859-9 declaration, so the secret's bytes in sent can
    // differ from its raw UTF-8 value; the check below looks for both forms.
    for (const std::string head : {"", "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>\r\n"}) {
        const std::string request = head +
                                    "<P>{{TESSAVO_PAROLA}}</P><U>{{KULLANICI}}</U><A>{{env:TESSAVO_AD}}</A>"
                                    "<D>{{TESSAVO_A.B}}</D><P2>{{TESSAVO_PAROLA}}</P2><Typed>tuvek-typed</Typed>";
        SCOPED_TRACE(request);
        std::vector<TValuePlace> places;
        std::string sent, error;
        ASSERT_TRUE(SubstituteValues(request, values, sent, &error, &places)) << error;
        // A value the user typed, with the name it has in the environment; the command must refer
        // to TESSAVO_TYPED rather than hold tuvek-typed.
        const std::vector<TSecretValue> typed = {{"TESSAVO_TYPED", "tuvek-typed"}};
        for (TShellForm form : {TShellForm::TessavoPost, TShellForm::Curl}) {
            if (form == TShellForm::Curl && !HaveCurl()) continue;
            const std::string command = ShellCommand(form, server->Url(), sent, places, typed);
            SCOPED_TRACE(command);
            // No value of a secret, raw or as it went into the request.
            for (const std::string& secret : {password, RequestValueBytes(password, XmlTextEncoding(sent)),
                                              std::string("\xC5\x9Eifre"), std::string("touch"), std::string("tuvek")})
                EXPECT_EQ(command.find(secret), std::string::npos) << secret;
            // Values whose names bash accepts go in as double-quoted expansions; a dotted name
            // cannot be a bash variable name, so it is read with printenv instead.
            EXPECT_NE(command.find("\"${TESSAVO_PAROLA}\""), std::string::npos);
            EXPECT_NE(command.find("\"${TESSAVO_AD}\""), std::string::npos);
            EXPECT_NE(command.find("printenv 'TESSAVO_A.B'"), std::string::npos);

            // With every variable set, the bytes that arrive equal sent.
            EXPECT_EQ(Arrived(command, {shellEnv[0], shellEnv[1], shellEnv[2], "TESSAVO_TYPED=tuvek-typed"}), sent);
            // A variable that is not set: nothing is sent.
            const int before = server->ConnectionCount();
            ToolRun run;
            // Without TESSAVO_PAROLA bash exits nonzero with an error naming it; the run without
            // TESSAVO_A.B must fail too, through the printenv path.
            EXPECT_EQ(Arrived(command, {shellEnv[1], shellEnv[2], "TESSAVO_TYPED=x"}, &run).rfind("<exit ", 0), 0u);
            EXPECT_NE(run.err.find("TESSAVO_PAROLA: is not set"), std::string::npos) << run.err;
            EXPECT_EQ(Arrived(command, {shellEnv[0], shellEnv[2], "TESSAVO_TYPED=x"}).rfind("<exit ", 0), 0u);
            // Neither failed run opened a connection, so nothing reached the server.
            EXPECT_EQ(server->ConnectionCount(), before);
        }
    }
}

// A single quote becomes '\'': close, escaped quote, reopen. A request starting with - gets printf
// -- so printf does not read it as an option, and curl's -F 'XML=<-' fills field XML from standard
// input.
TEST(ShellCommand, QuotesTheAddressAndNamesEachForm) {
    EXPECT_EQ(ShellQuoted("a'b"), "'a'\\''b'");
    EXPECT_EQ(ShellCommand(TShellForm::TessavoPost, "http://h/x'y", "<a/>", {}),
              "printf '<a/>' |\ntessavo-post 'http://h/x'\\''y'\n");
    EXPECT_EQ(ShellCommand(TShellForm::Curl, "http://h/XML/xml.php", "-<a/>", {}),
              "printf -- '-<a/>' |\ncurl --http1.0 -F 'XML=<-' 'http://h/XML/xml.php'\n");
}

}  // namespace
