// The heads of an exchange, parsed once: continuation lines belong to the
// field above, every head of a reply (interim ones too) is kept with its
// status code, the final head is cut out in one place, and the reply
// reader's heads are exactly what a parse of their bytes gives.

#include <gtest/gtest.h>

#include "platform/http/IdHeads.h"
#include "platform/http/IdReplyReader.h"
#include "platform/streams/SysUtils.h"

namespace {

// One expected field: the name, the unfolded value and the raw span it was read from, compared as
// a whole.
struct Field {
    std::string name, value, text;  // name trimmed (empty without ':'); text: the bytes from Begin to End
    bool operator==(const Field& o) const { return name == o.name && value == o.value && text == o.text; }
};

// Lets gtest print mismatched fields readably.
std::ostream& operator<<(std::ostream& os, const Field& f) {
    return os << "{" << f.name << " | " << f.value << " | " << f.text << "}";
}

// Every field of every head, a last line cut short counted too.
std::vector<Field> Walk(const std::string& bytes) {
    // The flag passed as true makes a last line with no line break count as a field, as the
    // "without the empty line" case needs.
    std::vector<Field> out;
    const THttpHeads heads = ParseHttpHeads(bytes, true);
    // The name is trimmed here only; the reader's own Name keeps surrounding blanks, as the lookup
    // test shows.
    for (const THttpHead& h : heads.Heads())
        for (const THeaderField& f : h.Fields)
            out.push_back({f.HasColon ? TrimBlanks(f.Name) : std::string(), f.Value,
                           bytes.substr(f.Begin, f.End - f.Begin)});
    return out;
}

// Folded lines join with one space, with leading blanks of the continuation and trailing blanks
// dropped. The span covers the continuation lines but not the final line break. A blank-led line
// straight after a start line has no field above it, so it stays its own field (" X: y"). \x01 and
// \x0b are trimmed at the edges, but \x7f is kept.
TEST(Heads, FieldsTable) {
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
        {"an empty line where a status line is due opens a head",
         "HTTP/1.1 100 Continue\r\n\r\n\r\nSet-Cookie: s=1\r\n\r\n", {{"Set-Cookie", "s=1", "Set-Cookie: s=1"}}},
        {"control bytes trimmed as blanks", "HTTP/1.1 200 OK\r\nA:\x01 v \x7f\x0b\r\n\r\n", {{"A", "v \x7f", "A:\x01 v \x7f\x0b"}}},
        {"nothing", "", {}},
    };
    // The whole list of fields is compared at once, so an extra or missing field fails too.
    for (const Case& c : cases) EXPECT_EQ(Walk(c.heads), c.fields) << c.name;
}

// The heads a reply is read into, one by one, and where its final head is.
TEST(Heads, InterimHeadsAndTheFinalOne) {
    // Each case lists every head's start line and status code (-1 when the start line is not a
    // status line), the bytes of the final head and whether a final head exists.
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::pair<std::string, int>> heads;  // start line, status code
        std::string finalBytes;
        bool hasFinal;
        std::string finalStatus;
    } cases[] = {
        {"one head", "HTTP/1.1 404 Yok\r\nA: 1\r\n\r\n", {{"HTTP/1.1 404 Yok", 404}}, "HTTP/1.1 404 Yok\r\nA: 1\r\n\r\n", true,
         "HTTP/1.1 404 Yok"},
        {"after two interim heads", "HTTP/1.1 100 A\r\n\r\nHTTP/1.1 100 B\nX: 1\n\nHTTP/1.0 200 OK\r\n\r\n",
         {{"HTTP/1.1 100 A", 100}, {"HTTP/1.1 100 B", 100}, {"HTTP/1.0 200 OK", 200}}, "HTTP/1.0 200 OK\r\n\r\n", true,
         "HTTP/1.0 200 OK"},
        {"the final head cut short", "HTTP/1.1 100 A\r\n\r\nHTTP/1.1 200 OK\r\nA: b\r\n",
         {{"HTTP/1.1 100 A", 100}, {"HTTP/1.1 200 OK", 200}}, "HTTP/1.1 200 OK\r\nA: b\r\n", true, "HTTP/1.1 200 OK"},
        {"nothing after an interim head", "HTTP/1.1 100 A\r\nX: 1\r\n\r\n", {{"HTTP/1.1 100 A", 100}}, "", false, ""},
        {"an unfinished status line after it", "HTTP/1.1 100 A\r\n\r\nHTTP/1.1 2", {{"HTTP/1.1 100 A", 100}},
         "HTTP/1.1 2", false, ""},
        {"an interim head without its empty line is the final one", "HTTP/1.1 100 A\r\nX: 1\r\n",
         {{"HTTP/1.1 100 A", 100}}, "HTTP/1.1 100 A\r\nX: 1\r\n", true, "HTTP/1.1 100 A"},
        {"a bare document", "<Tessavo>\r\n<Sonuc>Tamam</Sonuc>\r\n\r\n", {{"<Tessavo>", -1}},
         "<Tessavo>\r\n<Sonuc>Tamam</Sonuc>\r\n\r\n", true, "<Tessavo>"},
        {"nothing", "", {}, "", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const THttpHeads heads = ParseHttpHeads(c.bytes);
        std::vector<std::pair<std::string, int>> got;
        for (const THttpHead& h : heads.Heads()) got.emplace_back(h.StartLine, h.StatusCode);
        EXPECT_EQ(got, c.heads);
        EXPECT_EQ(heads.FinalBytes(), c.finalBytes);
        // The final head's bytes always run to the end of the input, so where they start plus
        // their length equals the total. With nothing after an interim head, that start is the
        // input's length.
        EXPECT_EQ(heads.FinalAt() + c.finalBytes.size(), c.bytes.size());
        ASSERT_EQ(heads.Final() != nullptr, c.hasFinal);
        // FinalHead parses only the final bytes. An unfinished status line such as "HTTP/1.1 2"
        // gives bytes but no head, so Final() stays null there too.
        const THttpHeads alone = heads.FinalHead();
        EXPECT_EQ(alone.Bytes(), c.finalBytes);
        if (!c.hasFinal) {
            EXPECT_EQ(alone.Final(), nullptr);
            continue;
        }
        EXPECT_EQ(heads.Final()->StartLine, c.finalStatus);
        ASSERT_EQ(alone.Heads().size(), 1u);
        // The final head alone keeps its fields, their places counted from its start.
        const THttpHead& h = alone.Heads()[0];
        // The head's positions and its fields' positions are rebased to count from the start of
        // the cut-out bytes.
        EXPECT_EQ(h.Begin, 0u);
        EXPECT_EQ(h.End, c.finalBytes.size());
        ASSERT_EQ(h.Fields.size(), heads.Final()->Fields.size());
        for (size_t i = 0; i < h.Fields.size(); ++i) {
            const THeaderField& a = h.Fields[i];
            const THeaderField& b = heads.Final()->Fields[i];
            EXPECT_EQ(alone.Bytes().substr(a.Begin, a.End - a.Begin), heads.Bytes().substr(b.Begin, b.End - b.Begin));
            // Colon must point at the ':' in the rebased bytes, proving the offsets moved
            // consistently.
            if (a.HasColon) EXPECT_EQ(alone.Bytes()[a.Colon], ':');
            EXPECT_EQ(a.Value, b.Value);
        }
    }
}

// The lookup compares names without regard to letter case and returns the first match. The value
// is trimmed ("  a/b " gives "a/b"), and an empty value is still found.
TEST(Heads, LookupByNameIgnoresLetterCaseAndTakesTheFirst) {
    const THttpHeads heads = ParseHttpHeads(
        "HTTP/1.1 200 OK\r\ncontent-TYPE:  a/b \r\nContent-Type: c/d\r\nX-Bos:\r\nNoColon\r\n Content-Length : 3\r\n\r\n");
    const THeaderBlock& f = heads.Final()->Fields;
    EXPECT_EQ(HeaderValue(f, "Content-Type"), "a/b");
    ASSERT_NE(FindHeader(f, "x-bos"), nullptr);
    EXPECT_EQ(FindHeader(f, "x-bos")->Value, "");
    // With no ':' the field gets no name, so its text can never be looked up.
    EXPECT_EQ(FindHeader(f, "NoColon"), nullptr);  // a line without ':' has no name
    // The reader's names stand as written: " Content-Length " is not Content-Length.
    EXPECT_EQ(FindHeader(f, "Content-Length"), nullptr);
    EXPECT_EQ(FindHeader(f, "Absent"), nullptr);
}

// Renders the bytes, the final offset and every head and field position, flag, status, raw name
// and value as one string. A single comparison then checks the reader against a fresh parse down
// to the offsets.
std::string Describe(const THttpHeads& heads) {
    std::string s = "bytes[" + heads.Bytes() + "] final@" + std::to_string(heads.FinalAt()) + "\n";
    for (const THttpHead& h : heads.Heads()) {
        s += "head " + std::to_string(h.Begin) + "-" + std::to_string(h.End) + (h.Complete ? " complete " : " open ") +
             std::to_string(h.StatusCode) + " [" + h.StartLine + "]\n";
        for (const THeaderField& f : h.Fields)
            s += "  " + std::to_string(f.Begin) + "," + (f.HasColon ? std::to_string(f.Colon) : "-") + "," +
                 std::to_string(f.End) + " [" + f.Name + "] [" + f.Value + "]\n";
    }
    return s;
}

// The reader builds the heads as the bytes come, whole or one byte at a
// time; what it ends with is a parse of the bytes it took.
TEST(Heads, TheReaderHoldsWhatAParseOfItsBytesGives) {
    // The replies cover a body after the head, an interim head, LF-only lines, an empty line after
    // an interim head, a head with no empty line and a bare document.
    const std::string replies[] = {
        "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nSet-Cookie: a=1;\r\n\tPath=/\r\nX:\r\n  \r\n y \r\n\r\nbody",
        "HTTP/1.1 100 Continue\r\nA: 1\r\n\r\nHTTP/1.1 200 OK\r\nB: 2\r\n folded\r\n\tagain\r\n\r\n",
        "HTTP/1.0 200 OK\nK:v\n\tw\nL: \n\n",
        "HTTP/1.1 100 Continue\r\n\r\n\r\nX: 1\r\n\r\n",
        "HTTP/1.0 500 Hata\r\nA: b\r\nC: d",
        "<Tessavo/>\r\n",
    };
    for (const std::string& r : replies) {
        // Feeding everything at once and one byte at a time must build identical heads.
        for (size_t step : {r.size(), size_t{1}}) {
            TIdReplyReader reader;
            std::vector<std::vector<std::pair<std::string, std::string>>> blocks;
            reader.OnHeaderBlock = [&](const THeaderBlock& block) {
                blocks.emplace_back();
                for (const THeaderField& f : block) blocks.back().emplace_back(f.Name, f.Value);
            };
            // Feeding stops once the reader reports Done, so bytes after that point are never
            // handed to it.
            for (size_t at = 0; at < r.size() && !reader.Done(); at += step)
                reader.Feed(r.data() + at, std::min(step, r.size() - at));
            // Finish closes off a head cut short at the end of the input, which is needed for
            // replies with no empty line.
            reader.Finish();
            // Parsing the exact bytes the reader kept must reproduce what it built incrementally.
            const THttpHeads parsed = ParseHttpHeads(reader.Heads().Bytes());
            EXPECT_EQ(Describe(reader.Heads()), Describe(parsed)) << r;
            // Each block the cookie store heard is a complete head's fields.
            std::vector<std::vector<std::pair<std::string, std::string>>> complete;
            for (const THttpHead& h : parsed.Heads()) {
                // Heads cut short are never passed to OnHeaderBlock, so only complete heads are
                // collected here.
                if (!h.Complete) continue;
                complete.emplace_back();
                for (const THeaderField& f : h.Fields) complete.back().emplace_back(f.Name, f.Value);
            }
            EXPECT_EQ(blocks, complete) << r;
            const THttpHead* final = parsed.Final();
            // The status text and code come from the final head, or are "" and -1 when there is
            // none.
            EXPECT_EQ(reader.StatusText(), final ? final->StartLine : "") << r;
            EXPECT_EQ(reader.StatusCode(), final ? final->StatusCode : -1) << r;
        }
    }
}

}  // namespace
