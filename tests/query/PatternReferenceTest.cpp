// `matches` against pcre2grep (Debian's pcre2-utils) with the same limits:
// a table of patterns times texts, each text as a reply's body and as an
// xpath value, the reply in UTF-8, ISO-8859-9, windows-1254, ISO-8859-1,
// US-ASCII or UTF-16 as the text allows. The reference always sees the text
// in UTF-8 (the project decodes the reply itself; iconv writes the reply's
// bytes), searched in UTF mode with Unicode's properties. Every row is one
// case: found, not found, or the limit that stopped the search. A second
// table holds patterns that do not compile: the same message, and the
// position told in characters where pcre2grep tells bytes.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "reply/query/Checks.h"
#include "tests/support/ReferenceTool.h"

namespace {

using referencetool::Run;
using referencetool::TTempFile;

// ---------------------------------------------------------------------------
// Encodings

struct TEncoding {
    const char* Name;   // for the row's name
    const char* Decl;   // as the reply declares it
    const char* Iconv;  // iconv's name for writing the reply's bytes
};

const TEncoding kEncodings[] = {
    {"utf8", "UTF-8", "UTF-8"},           {"latin5", "ISO-8859-9", "ISO-8859-9"},
    {"cp1254", "windows-1254", "CP1254"}, {"latin1", "ISO-8859-1", "ISO-8859-1"},
    {"ascii", "US-ASCII", "ASCII"},       {"utf16", "UTF-16", "UTF-16LE"},
};
enum { kUtf8, kLatin5, kCp1254, kLatin1, kAscii, kUtf16 };

// ---------------------------------------------------------------------------
// The table

struct TText {
    const char* Name;
    std::string Utf8;
    std::vector<int> Encodings;  // besides UTF-8, where the text can be written
};

const std::vector<TText>& Texts() {
    static const std::vector<TText> texts = {
        {"SUKRU", "\xC5\x9E\xC3\x9CKR\xC3\x9C", {kLatin5, kCp1254, kUtf16}},                   // ŞÜKRÜ
        {"sukru", "\xC5\x9F\xC3\xBCkr\xC3\xBC", {kLatin5, kCp1254}},                          // şükrü
        {"IGDIR", "I\xC4\x9E" "DIR", {kLatin5, kCp1254, kUtf16}},                             // IĞDIR
        {"igdir", "\xC4\xB1\xC4\x9F" "d\xC4\xB1r", {kLatin5}},                                // ığdır
        {"ISTANBUL", "\xC4\xB0STANBUL", {kLatin5, kCp1254}},                                  // İSTANBUL
        {"istanbul", "istanbul", {kLatin5, kAscii}},
        {"ILIK", "ILIK \xC4\xB1l\xC4\xB1k", {kLatin5}},                                        // ILIK ılık
        {"ogrenci", "\xC3\x87ok g\xC3\xBCzel, \xC3\xB6\xC4\x9Frenci.", {kLatin5, kCp1254}},   // Çok güzel, öğrenci.
        {"OGRENCI", "\xC3\x96\xC4\x9ERENC\xC4\xB0.", {kLatin5}},                             // ÖĞRENCİ.
        {"Tamam", "Tamam", {kLatin5, kLatin1, kAscii, kUtf16}},
        {"kullanici", "Kullan\xC4\xB1" "c\xC4\xB1 1001: Ay\xC5\x9F" "e \xC3\x96zt\xC3\xBCrk", {kLatin5, kCp1254}},
        {"deger", "  De\xC4\x9F" "er:  42,50 TL  ", {kLatin5}},
        {"markup", "<Sonuc>Tamam</Sonuc> & \"kes\"", {kLatin5, kAscii}},
        {"euro", "\xE2\x82\xAC 5 \xE2\x80\x94 \xE2\x80\x98t\xC4\xB1rnak\xE2\x80\x99", {kCp1254, kUtf16}},  // € 5 — ‘tırnak’
        {"latin1", "\xC3\x90" "e \xC3\x9E" "orn \xC3\xBD", {kLatin1}},                       // Ðe Þorn ý
        {"runaway", std::string(30, 'a') + "b", {kLatin5}},
        {"deep", std::string(12000, 'a'), {kLatin5}},
    };
    return texts;
}

const std::vector<std::string>& Patterns() {
    static const std::vector<std::string> patterns = {
        // Caseless Turkish letters.
        "(?i)^\xC5\x9F\xC3\xBCkr\xC3\xBC$",  // (?i)^şükrü$
        "(?i)\xC4\x9F",                      // (?i)ğ
        "(?i)\xC3\xB6\xC4\x9F" "renc",       // (?i)öğrenc
        "(?i)\xC3\xA7ok G\xC3\x9C" "ZEL",    // (?i)çok GÜZEL
        // Unicode's case folding, not Turkish: I and ı, İ and i are not one
        // letter caselessly.
        "(?i)\xC4\xB1",                      // (?i)ı
        "(?i)i",
        "(?i)\xC4\xB0",                      // (?i)İ
        "(?i)I",
        "(?i)istanbul",
        "(?i)\xC4\xB1l\xC4\xB1k",            // (?i)ılık
        // Properties and classes by character.
        "^\\w+$",
        "\\w+ \\w+:",
        "\\bAy\xC5\x9F" "e\\b",              // \bAyşe\b
        "[[:alpha:]]{5}",
        "\\p{Lu}\\p{Ll}+",
        "^.{5}$",
        "[\xC3\xA7-\xC5\x9F]",               // [ç-ş]
        "\\x{11E}|\\x{130}",
        "[^\\x00-\\x7F]",
        "\\d+,\\d{2}",
        "^\\s+De\xC4\x9F" "er",              // ^\s+Değer
        "Tamam|OK",
        "(?i)<sonuc>tamam",
        "\xE2\x82\xAC|\xE2\x80\x94",         // €|—
        // The limits.
        "(a+)+$",
        "^(a|b)*$",
    };
    return patterns;
}

// Multi-line replies: the body only, with patterns whose meaning does not
// hang on the newline convention (the reference reads the whole text as
// one record).
const std::vector<std::pair<std::string, std::string>>& MultiLine() {
    static const std::vector<std::pair<std::string, std::string>> rows = {
        {"(?i)<ad>\xC5\x9F\xC3\xBCkr\xC3\xBC</ad>", "  <Ad>\xC5\x9E\xC3\x9CKR\xC3\x9C</Ad>"},
        {"(?s)<Sonuc>.*</Sonuc>", "  <Sonuc>\n    Tamam\n  </Sonuc>"},
        {"\\n\\s+<Sehir>\\p{Lu}+</Sehir>", "  <Sehir>MU\xC4\x9ELA</Sehir>"},
        {"(?i)\\bi\xC4\x9F" "dir\\b", "  <Sehir>I\xC4\x9E" "DIR</Sehir>"},
        {"\\A<\\?xml", "  <x/>"},
        {"(?i)\\bkullan\xC4\xB1" "c\xC4\xB1\\b", "  <KULLANICI>\n  </KULLANICI>"},
    };
    return rows;
}

// Patterns that do not compile.
const std::vector<std::string>& BadPatterns() {
    static const std::vector<std::string> patterns = {
        "\xC5\x9F(",                    // ş(
        "[\xC4\x9F-a]",                 // [ğ-a]
        "(?<=\xC5\x9F+)x",              // (?<=ş+)x
        "\xC3\x87ok\\",                 // Çok\ .
        "\xC3\xBC{2,1}",                // ü{2,1}
        "(?<ad>\xC3\xB6)(?<ad>y)",      // (?<ad>ö)(?<ad>y)
        "\xC4\x9F)",                    // ğ)
        "\\p{Xyz}",
        "\xC5\x9E**",                   // Ş**
        "(?i",
    };
    return patterns;
}

// ---------------------------------------------------------------------------
// Both sides

enum class TSubject { Body, XPath };

struct TRow {
    size_t Pattern, Text;
    int Encoding;
    TSubject Subject;
};

const std::vector<TRow>& Rows() {
    static const std::vector<TRow> rows = [] {
        std::vector<TRow> r;
        for (size_t p = 0; p < Patterns().size(); ++p)
            for (size_t t = 0; t < Texts().size(); ++t) {
                std::vector<int> encodings = {kUtf8};
                encodings.insert(encodings.end(), Texts()[t].Encodings.begin(), Texts()[t].Encodings.end());
                for (int e : encodings) {
                    r.push_back({p, t, e, TSubject::Body});
                    if (e == kUtf8 || e == kLatin5) r.push_back({p, t, e, TSubject::XPath});
                }
            }
        return r;
    }();
    return rows;
}

std::string XmlEscape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '&') out += "&amp;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

// The reply's text in UTF-8: a declaration and the text as the one element.
std::string ReplyUtf8(const std::string& text, int encoding) {
    return std::string("<?xml version=\"1.0\" encoding=\"") + kEncodings[encoding].Decl + "\"?><r>" + XmlEscape(text) +
           "</r>";
}

// The reply's bytes in its encoding, as iconv writes them (UTF-16 with its
// byte-order mark).
std::string ReplyBytes(const std::string& utf8, int encoding) {
    if (encoding == kUtf8) return utf8;
    static std::map<std::pair<std::string, int>, std::string> done;
    auto& bytes = done[{utf8, encoding}];
    if (bytes.empty()) {
        const auto r = Run({"/usr/bin/iconv", "-f", "UTF-8", "-t", kEncodings[encoding].Iconv}, utf8);
        EXPECT_EQ(r.Status, 0) << "iconv cannot write it in " << kEncodings[encoding].Iconv << ": " << r.Err;
        bytes = (encoding == kUtf16 ? std::string("\xFF\xFE") : std::string()) + r.Out;
    }
    return bytes;
}

// A string as a checks file quotes it.
std::string Quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// 1 found, 0 not found, -1 stopped (with the message).
int ProjectSearch(const std::string& check, const std::string& reply, std::string* stopped) {
    const TCheckList list = ParseChecks(check);
    EXPECT_TRUE(list.Errors.empty()) << (list.Errors.empty() ? "" : list.Errors[0].Message.English());
    if (list.Checks.empty()) return -2;
    TCheckReply r;
    r.Status = 200;
    r.Body = reply;
    const TCheckOutcome o = RunChecks(list.Checks, r)[0];
    const std::string got = o.Got.English();
    const size_t at = got.find(", the search stopped: ");
    if (at != std::string::npos) {
        *stopped = got.substr(at + 22);
        return -1;
    }
    return o.Passed ? 1 : 0;
}

// pcre2grep over the text as one line (or one record when newlineNul), with
// the project's limits, no JIT (whose limits count otherwise), UTF mode
// that lets invalid UTF-8 through as the project does, Unicode properties.
// Returns as ProjectSearch; 2 when the pattern does not compile.
int ReferenceSearch(const std::string& pattern, const std::string& subject, bool newlineNul, std::string* stopped,
                    std::string* err = nullptr) {
    const TTempFile file(subject);
    std::vector<std::string> argv = {"/usr/bin/pcre2grep", "--no-jit", "-U", "-a", "-c",
                                     "--match-limit=10000000", "--depth-limit=10000"};
    if (newlineNul) argv.push_back("--newline=nul");
    argv.push_back("--");
    argv.push_back("(*UCP)" + pattern);
    argv.push_back(file.Path());
    const auto r = Run(argv);
    if (err) *err = r.Err;
    if (r.Err.find("gave error -47") != std::string::npos) {
        *stopped = "match limit exceeded";
        return -1;
    }
    if (r.Err.find("gave error -53") != std::string::npos) {
        *stopped = "matching depth limit exceeded";
        return -1;
    }
    if (r.Status == 2) return 2;
    return r.Status == 0 ? 1 : 0;
}

class MatchesAgainstPcre2grep : public testing::TestWithParam<size_t> {};

TEST_P(MatchesAgainstPcre2grep, SameVerdict) {
    const TRow& row = Rows()[GetParam()];
    const std::string& pattern = Patterns()[row.Pattern];
    const TText& text = Texts()[row.Text];
    SCOPED_TRACE(pattern + " on " + text.Name + " (" + kEncodings[row.Encoding].Name + ")");
    const std::string utf8 = ReplyUtf8(text.Utf8, row.Encoding);
    const std::string reply = ReplyBytes(utf8, row.Encoding);
    const bool body = row.Subject == TSubject::Body;
    std::string projectStop, referenceStop;
    const int project =
        ProjectSearch((body ? "body" : "xpath \"string(/r)\"") + std::string(" matches ") + Quoted(pattern), reply,
                      &projectStop);
    const int reference = ReferenceSearch(pattern, body ? utf8 : text.Utf8, false, &referenceStop);
    ASSERT_NE(reference, 2) << "pcre2grep did not take the pattern";
    EXPECT_EQ(project, reference) << "project: " << projectStop << "; pcre2grep: " << referenceStop;
    if (project == -1 && reference == -1) {
        EXPECT_EQ(projectStop, referenceStop);
    }
}

std::string RowName(const testing::TestParamInfo<size_t>& info) {
    const TRow& row = Rows()[info.param];
    return "P" + std::to_string(row.Pattern) + "_" + Texts()[row.Text].Name + "_" + kEncodings[row.Encoding].Name +
           (row.Subject == TSubject::Body ? "_body" : "_xpath");
}

INSTANTIATE_TEST_SUITE_P(Rows, MatchesAgainstPcre2grep, testing::Range<size_t>(0, Rows().size()), RowName);

// Multi-line bodies, in UTF-8 and ISO-8859-9.
class MultiLineAgainstPcre2grep : public testing::TestWithParam<size_t> {};

TEST_P(MultiLineAgainstPcre2grep, SameVerdict) {
    const auto& [pattern, element] = MultiLine()[GetParam() / 2];
    const int encoding = GetParam() % 2 == 0 ? kUtf8 : kLatin5;
    SCOPED_TRACE(pattern);
    const std::string utf8 = std::string("<?xml version=\"1.0\" encoding=\"") + kEncodings[encoding].Decl +
                             "\"?>\n<Tessavo>\n" + element + "\n</Tessavo>\n";
    std::string projectStop, referenceStop;
    const int project = ProjectSearch("body matches " + Quoted(pattern), ReplyBytes(utf8, encoding), &projectStop);
    const int reference = ReferenceSearch(pattern, utf8, true, &referenceStop);
    ASSERT_NE(reference, 2);
    EXPECT_EQ(project, reference) << projectStop << referenceStop;
}

INSTANTIATE_TEST_SUITE_P(Rows, MultiLineAgainstPcre2grep, testing::Range<size_t>(0, 2 * MultiLine().size()),
                         [](const testing::TestParamInfo<size_t>& info) {
                             return "M" + std::to_string(info.param / 2) + (info.param % 2 ? "_latin5" : "_utf8");
                         });

// A pattern that does not compile: PCRE2's message, at the character where
// it stopped (pcre2grep tells the byte, of its pattern with (*UCP) before).
class BadPatternAgainstPcre2grep : public testing::TestWithParam<size_t> {};

TEST_P(BadPatternAgainstPcre2grep, SameMessageAtTheCharacter) {
    const std::string& pattern = BadPatterns()[GetParam()];
    SCOPED_TRACE(pattern);
    std::string stopped, err;
    ASSERT_EQ(ReferenceSearch(pattern, "x", false, &stopped, &err), 2);
    const std::string lead = "regex at offset ";
    const size_t at = err.find(lead);
    ASSERT_NE(at, std::string::npos) << err;
    const size_t colon = err.find(": ", at);
    const size_t byte = std::stoul(err.substr(at + lead.size(), colon - at - lead.size())) - 6;
    std::string message = err.substr(colon + 2);
    message = message.substr(0, message.find('\n'));
    size_t chars = 0;
    for (size_t i = 0; i < byte && i < pattern.size(); ++i) chars += (static_cast<unsigned char>(pattern[i]) & 0xC0) != 0x80;
    const std::string want = "matches: " + message + " at character " + std::to_string(chars + 1);
    for (const char* subject : {"body matches ", "xpath \"string(/r)\" matches "}) {
        const TCheckList list = ParseChecks(subject + Quoted(pattern));
        ASSERT_EQ(list.Errors.size(), 1u);
        EXPECT_EQ(list.Errors[0].Message.English(), want);
    }
    EXPECT_EQ(PatternError(pattern).English(), message + " at character " + std::to_string(chars + 1));
}

INSTANTIATE_TEST_SUITE_P(Rows, BadPatternAgainstPcre2grep, testing::Range<size_t>(0, BadPatterns().size()));

}  // namespace
