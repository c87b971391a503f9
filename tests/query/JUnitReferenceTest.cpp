// The JUnit report against the Jenkins schema (junit-10.xsd, kept beside the
// reference scripts) and XML readers, whatever a reply or a file name puts
// into it: a table of byte strings, each put into a report as the suite's
// name, a test case's name and its failure's message and detail. Each
// report must validate with xmllint --schema and with python3-xmlschema,
// read back with lxml, and carry the values as Python's own UTF-8 decoder
// and XML's rules give them (U+FFFD for what is not UTF-8 or not an XML
// character). Each string is one case.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "reply/query/JUnitReport.h"
#include "tests/support/JUnitSchema.h"
#include "tests/support/ReferenceTool.h"

namespace {

using referencetool::Run;
using referencetool::TTempFile;

struct TRow {
    const char* Name;
    std::string Raw;
};

const std::vector<TRow>& Rows() {
    static const std::vector<TRow> rows = {
        {"plain", "01-kullanici-liste"},
        {"Turkish UTF-8", "Ay\xC5\x9F" "e \xC3\x96zt\xC3\xBCrk \xC4\xB0\xC4\xB1"},
        {"U+FFFE", "a\xEF\xBF\xBE" "b"},
        {"U+FFFF", "\xEF\xBF\xBF"},
        {"a high surrogate as UTF-8", "x\xED\xA0\x80y"},
        {"a low surrogate as UTF-8", "\xED\xB0\x80"},
        {"a surrogate pair as UTF-8 (CESU-8)", "\xED\xA0\xBD\xED\xB8\x80"},
        {"an overlong slash, two bytes", "\xC0\xAF"},
        {"an overlong slash, three bytes", "\xE0\x80\xAF"},
        {"an overlong slash, four bytes", "\xF0\x80\x80\xAF"},
        {"past U+10FFFF", "\xF4\x90\x80\x80"},
        {"a lead byte F5", "\xF5\x80\x80\x80"},
        {"bytes FE and FF", "\xFE\xFF"},
        {"a lone continuation byte", "a\x80" "b"},
        {"a sequence cut at the end", "ab\xE2\x82"},
        {"a sequence cut by ASCII", "\xE2\x82x\xF0\x9F\x98"},
        {"ISO-8859-9 bytes", "k\xFDr\xFDk \xDE\xD0"},
        {"control characters", "\x01\x02\x1B[31mk\x1B[0m\x08"},
        {"a zero byte", std::string("a\0b", 3)},
        {"DEL and C1 controls (XML allows them)", "\x7F\xC2\x85\xC2\x9B"},
        {"tab, CR LF, CR and LF", "a\tb\r\nc\rd\ne"},
        {"markup", "<a href=\"x\">&amp; ]]> '\"</a>"},
        {"noncharacter U+FDD0 (XML allows it)", "\xEF\xB7\x90"},
        {"U+10FFFF and an emoji", "\xF4\x8F\xBF\xBF\xF0\x9F\x98\x80"},
        {"a long Turkish message", [] {
             std::string s;
             for (int i = 0; i < 300; ++i) s += "\xC5\x9F";
             return s;
         }()},
        {"a long message with a bad byte at the cut", std::string(196, 'x') + "\xFF\xED\xA0\x80" + std::string(50, 'y')},
        {"exactly 200 characters", std::string(200, 'z')},
        {"empty", ""},
    };
    return rows;
}

std::string Hex(const std::string& s) {
    if (s.empty()) return "-";
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string SourceDir() {
    std::string here = __FILE__;
    return here.substr(0, here.rfind('/'));
}

struct TReports {
    std::vector<std::unique_ptr<TTempFile>> Files;
    std::map<size_t, std::string> Python;  // row -> "ok" or what is wrong
    std::map<std::string, bool> Xmllint;   // path -> validates
};

const TReports& Reports() {
    static const TReports reports = [] {
        TReports r;
        std::string input;
        std::vector<std::string> argv = {"/usr/bin/xmllint", "--noout", "--nonet", "--schema", JUnitSchemaPath()};
        for (size_t k = 0; k < Rows().size(); ++k) {
            const std::string& raw = Rows()[k].Raw;
            std::vector<TJUnitCase> cases(1);
            cases[0].Name = raw;
            cases[0].Kind = TJUnitCase::Failure;
            cases[0].Message = raw;
            cases[0].Detail = raw;
            r.Files.push_back(std::make_unique<TTempFile>(JUnitXml(raw, cases, 0.25, "2026-12-17T14:30:00"), ".xml"));
            input += std::to_string(k) + "\t" + r.Files.back()->Path() + "\t" + Hex(raw) + "\n";
            argv.push_back(r.Files.back()->Path());
        }
        const auto py = Run({"/usr/bin/python3", SourceDir() + "/reference/junit_check.py", JUnitSchemaPath()}, input);
        std::stringstream lines(py.Out);
        std::string line;
        while (std::getline(lines, line)) {
            const size_t tab = line.find('\t');
            if (tab != std::string::npos) r.Python[std::stoul(line.substr(0, tab))] = line.substr(tab + 1);
        }
        // xmllint says of each file "PATH validates" or "PATH fails to validate".
        const auto lint = Run(argv);
        std::stringstream said(lint.Err);
        while (std::getline(said, line)) {
            const size_t at = line.rfind(" validates");
            if (at != std::string::npos && at + 10 == line.size()) r.Xmllint[line.substr(0, at)] = true;
        }
        return r;
    }();
    return reports;
}

class JUnitAgainstSchema : public testing::TestWithParam<size_t> {};

TEST_P(JUnitAgainstSchema, ValidAndReadBack) {
    const size_t k = GetParam();
    SCOPED_TRACE(Rows()[k].Name);
    const TReports& r = Reports();
    const auto it = r.Python.find(k);
    ASSERT_NE(it, r.Python.end()) << "python3 gave no verdict (are python3-lxml and python3-xmlschema installed?)";
    EXPECT_EQ(it->second, "ok");
    EXPECT_TRUE(r.Xmllint.count(r.Files[k]->Path())) << "xmllint --schema did not validate it";
}

INSTANTIATE_TEST_SUITE_P(Rows, JUnitAgainstSchema, testing::Range<size_t>(0, Rows().size()),
                         [](const testing::TestParamInfo<size_t>& info) {
                             std::string n = std::to_string(info.param) + "_" + Rows()[info.param].Name;
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

// Every kind of case at once, as a stopped run writes them.
TEST(JUnitAgainstSchema, EveryKindOfCase) {
    std::vector<TJUnitCase> cases(4);
    cases[0].Name = "ok";
    cases[1].Name = "fail";
    cases[1].Kind = TJUnitCase::Failure;
    cases[1].Message = "line 1: body == \"\xEF\xBF\xBE\" (got \"\xED\xA0\x80\")";
    cases[2].Name = "err";
    cases[2].Kind = TJUnitCase::Error;
    cases[2].Message = "HTTP/1.1 500 Sunucu Hatas\xFD";
    cases[3].Name = "skip";
    cases[3].Kind = TJUnitCase::Skipped;
    cases[3].Message = "not run: the run was stopped";
    const std::string xml = JUnitXml("d\x01", cases, 1, "2026-12-17T14:30:00");
    EXPECT_EQ(JUnitSchemaProblems(xml), "");
    EXPECT_NE(xml.find("Sunucu Hatas\xEF\xBF\xBD\""), std::string::npos) << xml;
}

}  // namespace
