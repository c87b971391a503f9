// The environment file's grammar, what its files are called and read as.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "workspace/Environment.h"
#include "tests/workspace/TempTree.h"

namespace {

using namespace std::string_literals;
using TValues = std::vector<std::pair<std::string, std::string>>;

TEST(EnvironmentGrammar, ReadsValuesTheEndpointAndSecrets) {
    struct Case {
        std::string text;
        TValues values;
        std::vector<std::string> secrets = {};
        // An empty endpoint means none is expected; HasEndpoint is checked against whether this is
        // empty.
        std::string endpoint = "";
    };
    // Names are trimmed but values keep every byte after the first '=', spaces and '#' included. A
    // line "secret NAME" adds only the name to Secrets. Only the lower-case name endpoint is taken
    // out of Values into Endpoint.
    const std::vector<Case> cases = {
        {"", {}},
        {"# only a comment\n\n   \n\t# indented\n", {}},
        {"A=1\nB=2\n", {{"A", "1"}, {"B", "2"}}},
        // Everything after the first '=', as written.
        {"A=x=y\n", {{"A", "x=y"}}},
        {"A= spaced \n", {{"A", " spaced "}}},
        {"A=#not a comment\n", {{"A", "#not a comment"}}},
        {"A=\n", {{"A", ""}}},
        {"  A =1\n", {{"A", "1"}}},
        {"A=\xC5\x9Eule\n", {{"A", "\xC5\x9Eule"}}},
        {"my.name-2_x=v\n", {{"my.name-2_x", "v"}}},
        // Line breaks: CR LF, a CR alone, none at the end; a byte-order mark.
        {"A=1\r\nB=2\rC=3", {{"A", "1"}, {"B", "2"}, {"C", "3"}}},
        {"\xEF\xBB\xBF" "A=1\n", {{"A", "1"}}},
        {"secret TESSAVO_PAROLA\n  secret\tKEY  \n", {}, {"TESSAVO_PAROLA", "KEY"}},
        // "secret" as a value's name.
        {"secret=open\n", {{"secret", "open"}}},
        {"endpoint=http://127.0.0.1:8080/XML/xml.php\nA=1\n", {{"A", "1"}}, {}, "http://127.0.0.1:8080/XML/xml.php"},
        {"endpoint=https://staging.tessavo.example/XML/xml.php", {}, {}, "https://staging.tessavo.example/XML/xml.php"},
        // Only the lower-case word is the endpoint.
        {"ENDPOINT=x\n", {{"ENDPOINT", "x"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TEnvironment env;
        const std::vector<TEnvironmentError> errors = ParseEnvironment(c.text, env);
        // The streamed message is built only when the check fails, so front() is read only when at
        // least one error exists.
        EXPECT_TRUE(errors.empty()) << errors.front().Message;
        EXPECT_EQ(env.Values, c.values);
        EXPECT_EQ(env.Secrets, c.secrets);
        // HasEndpoint and Endpoint are checked separately, so a present but mismatched endpoint
        // and a missing one both fail.
        EXPECT_EQ(env.HasEndpoint, !c.endpoint.empty());
        EXPECT_EQ(env.Endpoint, c.endpoint);
    }
}

TEST(EnvironmentGrammar, EveryMalformedLineIsAnErrorWithItsLine) {
    struct Case {
        std::string text;
        int line;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"A=1\nnonsense\n", 2, "not NAME=VALUE, secret NAME or a # comment: \"nonsense\""},
        {"=1\n", 1, "no name before the ="},
        {"  =1\n", 1, "no name before the ="},
        {"a b=1\n", 1, "the name \"a b\" may hold only letters, digits, _ . and -"},
        {"env:X=1\n", 1, "the name \"env:X\" may hold only letters, digits, _ . and -"},
        {"\xC5\x9E=1\n", 1, "the name \"\xC5\x9E\" may hold only letters, digits, _ . and -"},
        {"A=1\nB=2\nA=3\n", 3, "A is set twice (first on line 1)"},
        {"secret A\nA=1\n", 2, "A is set twice (first on line 1)"},
        {"A=1\r\nsecret A\r\n", 2, "A is set twice (first on line 1)"},
        {"secret A\nsecret A\n", 2, "A is set twice (first on line 1)"},
        {"secret\n", 1, "secret without a name"},
        {"secret   \n", 1, "secret without a name"},
        {"secret TESSAVO_PAROLA=tuvek\n", 1,
         "a secret's value never goes into a file: write \"secret TESSAVO_PAROLA\" alone"},
        {"secret A = b\n", 1, "a secret's value never goes into a file: write \"secret A\" alone"},
        {"secret a b\n", 1, "the secret's name \"a b\" may hold only letters, digits, _ . and -"},
        {"secret endpoint\n", 1, "the endpoint is not a secret"},
        {"endpoint=ftp://host/x\n", 1, "endpoint: "},
        {"endpoint=\n", 1, "endpoint: "},
        {"endpoint=http://127.0.0.1/XML/xml.php\nendpoint=http://127.0.0.1/XML/xml.php\n", 2,
         "endpoint is set twice (first on line 1)"},
        {"A=\xFD\n", 1, "not UTF-8 text"},
        {"A=x\0y\n"s, 1, "holds a NUL byte"},
        {"A=1\rB\r", 2, "not NAME=VALUE, secret NAME or a # comment: \"B\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TEnvironment env;
        const std::vector<TEnvironmentError> errors = ParseEnvironment(c.text, env);
        // Each case must yield exactly one error, so a bad line is reported once and not also as a
        // second fault.
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].Line, c.line);
        // A prefix match; the endpoint cases give only "endpoint: " as their start.
        EXPECT_EQ(errors[0].Message.rfind(c.message, 0), 0u) << errors[0].Message;
        if (c.message == "endpoint: ") {
            // Endpoint errors must also carry a reason after the prefix.
            EXPECT_GT(errors[0].Message.size(), c.message.size());
        }
    }
}

TEST(EnvironmentGrammar, TellsEveryBadLineAndKeepsTheGoodOnes) {
    TEnvironment env;
    // Parsing goes on past a bad line, so both bad lines are reported and both good values are
    // kept in file order.
    const auto errors = ParseEnvironment("A=1\nbad\nB=2\nsecret\n", env);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].Line, 2);
    EXPECT_EQ(errors[1].Line, 4);
    EXPECT_EQ(env.Values, (TValues{{"A", "1"}, {"B", "2"}}));
    // EnvironmentErrorText joins the given path, the line and the message.
    EXPECT_EQ(EnvironmentErrorText("environments/x.env", errors[0]),
              "environments/x.env: line 2: not NAME=VALUE, secret NAME or a # comment: \"bad\"");
}

TEST(EnvironmentFiles, AreListedByNameAndReadWithTheirPathInEachProblem) {
    TempTree t;
    std::vector<std::string> names;
    std::string error;
    // A root with no environments folder is not an error; the list is just empty.
    EXPECT_TRUE(ListEnvironments(t.Path(), names, &error));  // no folder: none
    EXPECT_TRUE(names.empty());

    t.Write("environments/test.env", "endpoint=http://127.0.0.1:8080/XML/xml.php\nKULLANICI=deneme\nsecret TESSAVO_PAROLA\n");
    t.Write("environments/staging.env", "A=1\nbroken\n");
    t.Write("environments/.hidden.env", "A=1\n");
    t.Write("environments/notes.txt", "");
    t.MakeFolder("environments/folder.env");
    ASSERT_TRUE(ListEnvironments(t.Path(), names, &error)) << error;
    // Only regular files ending in .env count, and not those whose name starts with a dot. The
    // names come without the extension and in sorted order, though test.env was written first.
    EXPECT_EQ(names, (std::vector<std::string>{"staging", "test"}));

    TEnvironment env;
    std::vector<std::string> problems;
    ASSERT_TRUE(LoadEnvironment(t.Path(), "test", env, problems));
    EXPECT_EQ(env.Name, "test");
    // Path is the full path of the file that was read.
    EXPECT_EQ(env.Path, t.Path() + "/environments/test.env");
    EXPECT_EQ(env.Endpoint, "http://127.0.0.1:8080/XML/xml.php");
    ASSERT_NE(env.Value("KULLANICI"), nullptr);
    EXPECT_EQ(*env.Value("KULLANICI"), "deneme");
    // A name declared as a secret has no value in the file, so Value returns null for it while
    // IsSecret is true.
    EXPECT_EQ(env.Value("TESSAVO_PAROLA"), nullptr);
    EXPECT_TRUE(env.IsSecret("TESSAVO_PAROLA"));
    EXPECT_FALSE(env.IsSecret("KULLANICI"));

    EXPECT_FALSE(LoadEnvironment(t.Path(), "staging", env, problems));
    // A parse error fails the load, and its message carries the file's full path. Problems are
    // appended, so the list is cleared before each following load.
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0], t.Path() + "/environments/staging.env: line 2: not NAME=VALUE, secret NAME or a # comment: \"broken\"");

    problems.clear();
    EXPECT_FALSE(LoadEnvironment(t.Path(), "yok", env, problems));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0], "cannot read " + t.Path() + "/environments/yok.env: No such file or directory");
    problems.clear();
    mkfifo((t / "environments/pipe.env").c_str(), 0600);
    EXPECT_FALSE(LoadEnvironment(t.Path(), "pipe", env, problems));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0], "cannot read " + t.Path() + "/environments/pipe.env: not a regular file");
    problems.clear();
    EXPECT_FALSE(LoadEnvironment(t.Path(), "../test", env, problems));
    ASSERT_EQ(problems.size(), 1u);
    // A name that reaches outside the folder is refused by name, and no file path is reported.
    EXPECT_EQ(problems[0], "no environment named \"../test\"");
}

}  // namespace
