// The header fields of heads as they stand in the bytes: continuation lines
// belong to the field above, every head of a reply (interim ones too) is
// walked, and each field's name and value are those the reply reader takes.

#include <gtest/gtest.h>

#include "platform/http/IdHeaderFields.h"
#include "platform/http/IdReplyReader.h"

namespace {

struct Field {
    std::string name, value, text;  // text: the bytes from Begin to End
    bool operator==(const Field& o) const { return name == o.name && value == o.value && text == o.text; }
};

std::ostream& operator<<(std::ostream& os, const Field& f) {
    return os << "{" << f.name << " | " << f.value << " | " << f.text << "}";
}

std::vector<Field> Walk(const std::string& heads) {
    std::vector<Field> out;
    for (const THeadField& f : HeadFields(heads))
        out.push_back({HeadFieldName(heads, f), HeadFieldValue(heads, f), heads.substr(f.Begin, f.End - f.Begin)});
    return out;
}

TEST(HeadFields, Table) {
    struct Case {
        const char* name;
        std::string heads;
        std::vector<Field> fields;
    } cases[] = {
        {"one head", "HTTP/1.1 200 OK\r\nA: 1\r\nB:2\r\n\r\n", {{"A", "1", "A: 1"}, {"B", "2", "B:2"}}},
        {"folded with TAB and SP",
         "HTTP/1.1 200 OK\r\nSet-Cookie:\r\n\ttok=x\r\nAuthorization: Basic\r\n  abc \r\nC: 3\r\n\r\n",
         {{"Set-Cookie", "tok=x", "Set-Cookie:\r\n\ttok=x"},
          {"Authorization", "Basic abc", "Authorization: Basic\r\n  abc "},
          {"C", "3", "C: 3"}}},
        {"LF alone", "HTTP/1.0 200 OK\nA: 1\n b\n\n", {{"A", "1 b", "A: 1\n b"}}},
        {"interim heads", "HTTP/1.1 100 Continue\r\nSet-Cookie: a=1\r\n\r\nHTTP/1.1 200 OK\r\n X: y\r\nZ: 2\r\n\r\n",
         {{"Set-Cookie", "a=1", "Set-Cookie: a=1"}, {"X", "y", " X: y"}, {"Z", "2", "Z: 2"}}},
        {"a request head", "POST / HTTP/1.0\r\nCookie: s=1;\r\n t=2\r\n\r\n", {{"Cookie", "s=1; t=2", "Cookie: s=1;\r\n t=2"}}},
        {"no colon, blanks around the name", "HTTP/1.1 200 OK\r\nbroken line\r\nName :v\r\n\r\n",
         {{"", "", "broken line"}, {"Name", "v", "Name :v"}}},
        {"without the empty line", "HTTP/1.1 200 OK\r\nA: 1\r\n\tz", {{"A", "1 z", "A: 1\r\n\tz"}}},
        {"nothing", "", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Walk(c.heads), c.fields) << c.name;
}

// The reply reader as the reference: the same names and values, field for field.
TEST(HeadFields, AgreeWithTheReplyReader) {
    const std::string heads[] = {
        "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nSet-Cookie: a=1;\r\n\tPath=/\r\nX:\r\n  \r\n y \r\n\r\n",
        "HTTP/1.1 100 Continue\r\nA: 1\r\n\r\nHTTP/1.1 200 OK\r\nB: 2\r\n folded\r\n\tagain\r\n\r\n",
        "HTTP/1.0 200 OK\nK:v\n\tw\nL: \n\n",
    };
    for (const std::string& h : heads) {
        std::vector<std::pair<std::string, std::string>> fromReader;
        TIdReplyReader reader;
        reader.OnHeaderBlock = [&](const THeaderBlock& block) {
            for (const THeaderField& f : block) fromReader.emplace_back(f.Name, f.Value);
        };
        reader.Feed(h.data(), h.size());
        std::vector<std::pair<std::string, std::string>> walked;
        for (const THeadField& f : HeadFields(h)) walked.emplace_back(HeadFieldName(h, f), HeadFieldValue(h, f));
        EXPECT_EQ(walked, fromReader) << h;
    }
}

}  // namespace
