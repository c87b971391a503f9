// The values a run puts into its requests, and its JUnit report read back.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "reply/query/JUnitReport.h"
#include "reply/query/RunValues.h"
#include "tests/support/JUnitSchema.h"

namespace {

// The two maps stand in for the process environment and for earlier captures, so every case below
// runs the same way on any machine.
TEST(RunValues, PutsInEscapedValuesOrSaysWhatIsMissing) {
    // TESSAVO_PAROLA holds all five characters XML escapes. HOME is set here, so its case can only
    // fail on the allow rule and not on a missing variable.
    const std::map<std::string, std::string> env = {
        {"TESSAVO_PAROLA", "p<&>\"'"}, {"OZEL", "izin"}, {"HOME", "/root"}, {"TESSAVO_AD", "Şule"}};
    TRunValues values;
    // GetEnv is replaced by a lookup in the map above. Returning nullptr for an absent name is
    // what leads to the TESSAVO_YOK case's "is not set" message.
    values.GetEnv = [&](const char* name) -> const char* {
        const auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
    };
    // OZEL lacks the TESSAVO_ prefix and is let through only by this list. HOME is not listed, so
    // `{{env:HOME}}` is refused.
    values.AllowedEnv = {"OZEL"};
    // Captured values go through the same escaping as environment values. The `&` in AD must come
    // out as `&amp;`.
    values.Captured = {{"KULID", "1001"}, {"AD", "İsmail & Oğul"}};
    // A case with an empty result expects SubstituteValues to fail. Its error text then only has
    // to start with the case's error string.
    struct Case {
        std::string request;
        std::string result = "";  // empty: fails
        std::string error = "";
    };
    // With this declaration in the request, non-ASCII characters of a value are written as single
    // ISO-8859-9 bytes, not as their UTF-8 form.
    const std::string latin5 = "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>";
    // Malformed placeholders stay in the output untouched: a blank inside, an empty name, an empty
    // env name, or no closing braces. In `{{{KULID}}}` the inner `{{KULID}}` is replaced and the
    // outer braces stay, giving `{1001}`.
    const std::vector<Case> cases = {
        {"<P>{{env:TESSAVO_PAROLA}}</P>", "<P>p&lt;&amp;&gt;&quot;&apos;</P>"},
        {"<K>{{KULID}}</K><K>{{KULID}}</K>", "<K>1001</K><K>1001</K>"},
        {"<O>{{env:OZEL}}</O>", "<O>izin</O>"},
        {"<A>{{AD}}</A>", "<A>İsmail &amp; Oğul</A>"},
        {latin5 + "<A>{{AD}}{{env:TESSAVO_AD}}</A>", latin5 + "<A>\xDDsmail &amp; O\xF0ul\xDEule</A>"},
        {"{{ KULID }} {{}} {{env:}} {{a b}} {{x", "{{ KULID }} {{}} {{env:}} {{a b}} {{x"},
        {"{{{KULID}}}", "{1001}"},
        {"<H>{{env:HOME}}</H>", "", "{{env:HOME}}: only environment variables named TESSAVO_... or allowed with --env HOME"},
        {"<X>{{env:TESSAVO_YOK}}</X>", "", "{{env:TESSAVO_YOK}}: the environment variable TESSAVO_YOK is not set"},
        {"<X>{{YOK}}</X>", "", "{{YOK}}: no earlier request of the run captured YOK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        std::string out, error;
        const bool ok = SubstituteValues(c.request, values, out, &error);
        // Success is expected exactly when the case names a result, so a case with a result but a
        // failing call fails here.
        EXPECT_EQ(ok, !c.result.empty());
        if (ok) {
            EXPECT_EQ(out, c.result);
        } else {
            // `rfind(c.error, 0) == 0` is a prefix test: the message must begin with the expected
            // text, and anything after it is not checked.
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        }
    }
}

// The report read back: one testsuite with its counts, a testcase per
// request, failure and error with their messages escaped and cut.
TEST(JUnitReport, ReadsBackAsAntJUnit) {
    // One passing case, two failures and one error, so the suite's counts must come out as 4
    // tests, 2 failures and 1 error.
    std::vector<TJUnitCase> cases(4);
    cases[0].Name = "01-liste";
    cases[0].Seconds = 0.0123;
    // The name holds markup characters. Read back through pugixml it must equal the raw name,
    // which shows it was escaped on writing.
    cases[1].Name = "02-<&>";
    cases[1].Kind = TJUnitCase::Failure;
    cases[1].Message = "line 3: xpath \"//Ad\" == \"Ayşe\" (got \"Ömer\")";
    // Detail becomes the text of the failure element and Message its attribute, both checked after
    // reading back.
    cases[1].Detail = cases[1].Message + "\nline 4: status == 200 (got 500)\n";
    cases[2].Name = "03-uzun";
    cases[2].Kind = TJUnitCase::Failure;
    // 301 characters are over the limit. The message is cut to 197 characters plus "...", 200 in
    // all, so the trailing control byte is dropped with the cut.
    cases[2].Message = std::string(300, 'x') + "\x01";
    cases[3].Name = "04-ag";
    cases[3].Kind = TJUnitCase::Error;
    // The expected message further down has two spaces in place of CR LF, so each of the two
    // line-break characters becomes one space in the attribute.
    cases[3].Message = "Socket Error # 10061\r\nConnection refused.";
    cases[3].Detail = "k\xFD" "r\xFDk";  // not UTF-8: each such byte is U+FFFD
    // The arguments are the suite name, the cases, the run's total seconds and the timestamp
    // written as given.
    const std::string xml = JUnitXml("examples", cases, 1.5, "2026-12-17T14:30:00");
    // An empty string from JUnitSchemaProblems means the report fits the schema the support code
    // checks.
    EXPECT_EQ(JUnitSchemaProblems(xml), "");

    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(xml.c_str())) << xml;
    const pugi::xml_node suite = doc.child("testsuite");
    EXPECT_STREQ(suite.attribute("name").value(), "examples");
    EXPECT_EQ(suite.attribute("tests").as_int(), 4);
    EXPECT_EQ(suite.attribute("failures").as_int(), 2);
    EXPECT_EQ(suite.attribute("errors").as_int(), 1);
    // Times are written with three decimals: 1.5 becomes "1.500", and 0.0123 below becomes
    // "0.012".
    EXPECT_STREQ(suite.attribute("time").value(), "1.500");
    EXPECT_STREQ(suite.attribute("timestamp").value(), "2026-12-17T14:30:00");
    std::vector<pugi::xml_node> tc;
    for (pugi::xml_node t : suite.children("testcase")) tc.push_back(t);
    ASSERT_EQ(tc.size(), 4u);
    for (const pugi::xml_node& t : tc) EXPECT_STREQ(t.attribute("classname").value(), "examples");
    EXPECT_STREQ(tc[0].attribute("time").value(), "0.012");
    // A passing testcase has no child elements at all.
    EXPECT_FALSE(tc[0].first_child());
    EXPECT_STREQ(tc[1].attribute("name").value(), "02-<&>");
    EXPECT_EQ(std::string(tc[1].child("failure").attribute("message").value()), cases[1].Message);
    EXPECT_EQ(std::string(tc[1].child("failure").text().get()), cases[1].Detail);
    const std::string cut = tc[2].child("failure").attribute("message").value();
    EXPECT_EQ(cut, std::string(197, 'x') + "...");
    EXPECT_EQ(std::string(tc[3].child("error").attribute("message").value()),
              "Socket Error # 10061  Connection refused.");
    EXPECT_EQ(std::string(tc[3].child("error").text().get()), "k\xEF\xBF\xBDr\xEF\xBF\xBDk");
}

}  // namespace

namespace {

// A value's character that ISO-8859-9 lacks goes in as a character
// reference, which an XML reader takes for that character, rather than as
// a byte no XML text may hold.
TEST(RunValues, ACharacterTheEncodingLacksGoesInAsAReference) {
    TRunValues values;
    values.Captured = {{"FIYAT", "\xE2\x82\xAC 5 \xC5\x9E \xF0\x9F\x98\x80"}};  // € 5 Ş 😀
    const std::string latin5 = "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>";
    std::string out, error;
    // Under the ISO-8859-9 declaration the euro sign and the emoji have no byte, so they become
    // hexadecimal references, while Ş becomes one byte of that encoding.
    ASSERT_TRUE(SubstituteValues(latin5 + "<F>{{FIYAT}}</F>", values, out, &error)) << error;
    EXPECT_EQ(out, latin5 + "<F>&#x20AC; 5 \xDE &#x1F600;</F>");
    // `out` is reused here. The expectation starts with `<F>` and not with the declaration, which
    // shows the call replaces `out` rather than appending to it. With no declaration, the UTF-8
    // value is copied unchanged.
    ASSERT_TRUE(SubstituteValues("<F>{{FIYAT}}</F>", values, out, &error)) << error;
    EXPECT_EQ(out, "<F>\xE2\x82\xAC 5 \xC5\x9E \xF0\x9F\x98\x80</F>");
}

// Requests a stopped run did not reach are in the report as skipped, and
// counted so.
TEST(JUnitReport, RequestsNotRunAreSkipped) {
    std::vector<TJUnitCase> cases(3);
    cases[0].Name = "1";
    cases[1].Name = "2";
    cases[1].Kind = TJUnitCase::Error;
    cases[1].Message = "interrupted";
    cases[2].Name = "3";
    cases[2].Kind = TJUnitCase::Skipped;
    cases[2].Message = "not run: the run was stopped";
    // With one passing case, one error and one skipped case, the counts below must be 3 tests, 1
    // error, 0 failures and 1 skipped.
    const std::string xml = JUnitXml("d", cases, 1, "2026-12-17T14:30:00");
    EXPECT_EQ(JUnitSchemaProblems(xml), "");
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(xml.c_str()));
    const pugi::xml_node suite = doc.child("testsuite");
    EXPECT_EQ(suite.attribute("tests").as_int(), 3);
    EXPECT_EQ(suite.attribute("errors").as_int(), 1);
    EXPECT_EQ(suite.attribute("failures").as_int(), 0);
    EXPECT_EQ(suite.attribute("skipped").as_int(), 1);
    const pugi::xml_node third = suite.find_child_by_attribute("testcase", "name", "3");
    ASSERT_TRUE(third.child("skipped"));
    EXPECT_STREQ(third.child("skipped").attribute("message").value(), "not run: the run was stopped");
    // A skipped case carries only the skipped element, never an error or failure beside it.
    EXPECT_FALSE(third.child("error"));
    EXPECT_FALSE(third.child("failure"));
    EXPECT_FALSE(suite.find_child_by_attribute("testcase", "name", "1").first_child());
}

}  // namespace
