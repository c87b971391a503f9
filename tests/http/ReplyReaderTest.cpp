// The reply reader on its own: the reply table fed whole, a byte at a time
// and received in place, and the number parsers.
#include "platform/http/IdReplyReader.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/http/ReplyCases.h"

namespace {

// Everything a run yields, so the three feeding modes can be compared whole; used counts the bytes
// the reader accepted, whether written in place or taken through Feed.
struct Outcome {
    bool ok = false;
    std::string result;
    std::string contentType;
    std::vector<size_t> blocks;  // field count of each header block handed on
    size_t used = 0;

    bool operator==(const Outcome& o) const {
        return ok == o.ok && result == o.result && contentType == o.contentType && blocks == o.blocks &&
               used == o.used;
    }
};

// Whole gives the rest of the reply in one Feed and ByteAtATime one byte per Feed; InPlace writes
// up to 7 bytes into the reader's body space whenever it offers some, and otherwise Feeds 3 bytes.
enum class Mode { Whole, ByteAtATime, InPlace };

Outcome Feed(const std::string& reply, const TIdLimits& limits, Mode mode) {
    TIdReplyReader reader(limits);
    Outcome out;
    reader.OnHeaderBlock = [&](const THeaderBlock& b) { out.blocks.push_back(b.size()); };
    size_t at = 0;
    // Bytes left once the reader is Done are never offered, and used counts only what Feed
    // reported taking, so trailing extras such as "EXTRA" weigh the same in every mode.
    while (at < reply.size() && !reader.Done()) {
        size_t room = 0;
        // A null space means the reader is not taking body bytes in place just then, and this
        // round falls back to Feed.
        char* space = mode == Mode::InPlace ? reader.BodySpace(room) : nullptr;
        if (space) {
            size_t n = std::min({room, reply.size() - at, size_t{7}});
            std::copy_n(reply.data() + at, n, space);
            reader.BodyCommit(n);
            out.used += n;
            at += n;
            continue;
        }
        size_t n = mode == Mode::Whole ? reply.size() - at : std::min<size_t>(mode == Mode::InPlace ? 3 : 1, reply.size() - at);
        out.used += reader.Feed(reply.data() + at, n);
        at += n;
    }
    // Finish stands for the peer's close, so replies cut short are judged here; afterwards the
    // reader must report Done.
    reader.Finish();
    EXPECT_TRUE(reader.Done());
    out.ok = reader.State() == TReplyState::Success;
    out.result = out.ok ? reader.TakeBody() : reader.FailureMessage();
    out.contentType = reader.ContentType();
    return out;
}

class ReplyTable : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyTable, SameResultWholeByteByByteAndInPlace) {
    const ReplyCase& c = GetParam();
    const TIdLimits limits = c.lowLimits ? LowLimits() : TIdLimits();
    Outcome whole = Feed(c.reply, limits, Mode::Whole);
    EXPECT_EQ(whole.ok, c.ok);
    EXPECT_EQ(whole.result, c.result);
    if (c.contentType) {
        EXPECT_EQ(whole.contentType, c.contentType);
    }
    // The split runs must match the whole run exactly, header block sizes and bytes used included,
    // so where the input is split must never change the outcome.
    EXPECT_TRUE(Feed(c.reply, limits, Mode::ByteAtATime) == whole);
    EXPECT_TRUE(Feed(c.reply, limits, Mode::InPlace) == whole);
}

// The cases that end in a plain close; resets and pauses need a connection.
std::vector<ReplyCase> ClosingCases() {
    std::vector<ReplyCase> out;
    for (const ReplyCase& c : ReplyCases())
        if (c.end == ReplyCase::Close) out.push_back(c);
    return out;
}

INSTANTIATE_TEST_SUITE_P(Replies, ReplyTable, ::testing::ValuesIn(ClosingCases()),
                         [](const ::testing::TestParamInfo<ReplyCase>& i) { return std::string(i.param.name); });

TEST(ReplyReader, StopsTakingBytesOnceTheReplyIsComplete) {
    TIdReplyReader reader;
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokMORE";
    // "MORE" is 4 bytes past the 2-byte body, so Feed takes all but those 4, and once Success is
    // reached it takes nothing more.
    EXPECT_EQ(reader.Feed(reply.data(), reply.size()), reply.size() - 4);
    EXPECT_EQ(reader.State(), TReplyState::Success);
    EXPECT_EQ(reader.Feed("x", 1), 0u);
}

// The 503 is judged as soon as its head is in, and KeepAlive holds despite the blank after
// Keep-Alive; only Finish settles the Status failure, with the status line as its message.
TEST(ReplyReader, JudgesAFailureBeforeItsBodyIsRead) {
    TIdReplyReader reader;
    const std::string head = "HTTP/1.1 503 Busy\r\nConnection: Keep-Alive \r\n\r\n";
    reader.Feed(head.data(), head.size());
    EXPECT_TRUE(reader.ReadingFailureBody());
    EXPECT_TRUE(reader.KeepAlive());
    EXPECT_EQ(reader.StatusCode(), 503);
    size_t room;
    EXPECT_EQ(reader.BodySpace(room), nullptr);  // a failure's body is dropped, not kept
    reader.Finish();
    EXPECT_EQ(reader.Failure(), TReplyFailure::Status);
    EXPECT_EQ(reader.FailureMessage(), "HTTP/1.1 503 Busy");
}

// 3 MiB plus 17 bytes go in through BodySpace and BodyCommit, at most 100000 per step, while the
// guard caps the rounds; each byte is its offset times 7 cut to a char, and every 4099th byte is
// checked, so a lost or shifted stretch shows.
TEST(ReplyReader, LargeBodyReceivedInPlaceArrivesIntact) {
    const size_t size = 3 * 1024 * 1024 + 17;
    TIdReplyReader reader;
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n";
    reader.Feed(head.data(), head.size());
    size_t sent = 0;
    for (int guard = 0; !reader.Done() && guard < 100000; ++guard) {
        size_t room;
        char* p = reader.BodySpace(room);
        ASSERT_NE(p, nullptr);
        size_t n = std::min<size_t>(room, 100000);
        for (size_t i = 0; i < n; ++i) p[i] = static_cast<char>((sent + i) * 7);
        reader.BodyCommit(n);
        sent += n;
    }
    ASSERT_EQ(reader.State(), TReplyState::Success);
    std::string body = reader.TakeBody();
    ASSERT_EQ(body.size(), size);
    for (size_t i = 0; i < size; i += 4099) ASSERT_EQ(body[i], static_cast<char>(i * 7));
}

// The code is the number after the version and any run of blanks; a missing, non-numeric, mixed or
// oversized code, or a line that is not a status line, gives -1.
TEST(ReplyReader, StatusCodeField) {
    struct {
        const char* line;
        int code;
    } cases[] = {{"HTTP/1.1 200 OK", 200},   {"HTTP/1.1   404   Not Found", 404}, {"HTTP/1.1 200", 200},
                 {"HTTP/1.1", -1},           {"HTTP/1.1 OK 200", -1},            {"<html>", -1},
                 {"HTTP/1.1 2x0 OK", -1},    {"HTTP/1.1 99999999999 Big", -1},   {"", -1}};
    for (const auto& c : cases) EXPECT_EQ(ParseStatusCode(c.line), c.code) << c.line;
}

// Content-Length takes digits only and gives -1 otherwise. A chunk size reads leading hex digits
// of either case up to a blank and gives 0 for a leading blank or for a ';' right after the
// digits. Leading zeros are skipped, and a value past 64 bits gives 0: 1 followed by 16 hex zeros
// is 2^64.
TEST(ReplyReader, NumbersOfTheBody) {
    EXPECT_EQ(TIdReplyReader::ParseContentLength("123"), 123);
    EXPECT_EQ(TIdReplyReader::ParseContentLength("12a"), -1);
    EXPECT_EQ(TIdReplyReader::ParseContentLength(""), -1);
    EXPECT_EQ(TIdReplyReader::ParseChunkSize("1a"), 26u);
    EXPECT_EQ(TIdReplyReader::ParseChunkSize("1A some"), 26u);
    EXPECT_EQ(TIdReplyReader::ParseChunkSize("1a;ext=1"), 0u);
    EXPECT_EQ(TIdReplyReader::ParseChunkSize(" 1a"), 0u);
    EXPECT_EQ(TIdReplyReader::ParseChunkSize("00000000000000000010"), 16u);
    EXPECT_EQ(TIdReplyReader::ParseChunkSize("10000000000000000"), 0u);  // past 64 bits
}

}  // namespace
