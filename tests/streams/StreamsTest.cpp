// The byte streams: seeking, reading within the bytes, NUL bytes, growth, limits.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/streams/Classes.h"
#include "platform/streams/SysUtils.h"

namespace {

// Six bytes with a NUL at index 2 and a high byte last, so the cases show that neither ends or
// alters a read; the explicit length keeps the NUL from cutting the literal short.
const ByteString kBytes("ab\0cd\xff", 6);

std::unique_ptr<TStream> MakeString() { return std::make_unique<TStringStream>(kBytes); }
// The write leaves this stream at position 6, so each case sets its own start position before it
// seeks.
std::unique_ptr<TStream> MakeMemory() {
    auto m = std::make_unique<TMemoryStream>();
    m->WriteBuffer(kBytes.data(), static_cast<int32_t>(kBytes.size()));
    return m;
}

struct SeekCase {
    int64_t startPos;
    int64_t offset;
    TSeekOrigin origin;
    int64_t pos;      // position after the seek
    ByteString read;  // what a Read of up to 4 bytes then gives
};

TEST(Streams, SeekAndReadStayInsideTheBytes) {
    // Worked cases: from 4 by -1 is 3, and a read of up to 4 gets only the 3 bytes left; 3 past
    // the end is accepted as position 9 with size still 6; from 2 by -5 would be -3 and lands on
    // 0.
    const SeekCase cases[] = {
        {0, 2, soBeginning, 2, ByteString("\0cd\xff", 4)},
        {4, -1, soCurrent, 3, "cd\xff"},
        {1, 3, soCurrent, 4, "d\xff"},
        {0, -2, soEnd, 4, "d\xff"},
        {0, 0, soEnd, 6, ""},
        {0, 10, soBeginning, 10, ""},   // past the end: nothing to read
        {0, 3, soEnd, 9, ""},
        {2, -5, soCurrent, 0, ByteString("ab\0c", 4)},  // before the start: the start
        {0, -100, soEnd, 0, ByteString("ab\0c", 4)},
    };
    const std::pair<const char*, std::function<std::unique_ptr<TStream>()>> kinds[] = {
        {"string", MakeString}, {"memory", MakeMemory}};
    for (const auto& kind : kinds) {
        for (const SeekCase& c : cases) {
            SCOPED_TRACE(testing::Message() << kind.first << " from " << c.startPos << " by "
                                            << c.offset << " origin " << c.origin);
            std::unique_ptr<TStream> s = kind.second();
            s->SetPosition(c.startPos);
            EXPECT_EQ(s->Seek(c.offset, c.origin), c.pos);
            EXPECT_EQ(s->Position(), c.pos);
            EXPECT_EQ(s->Size(), 6);
            // Filled with '?' so that any byte written past the returned count shows; max(n, 0)
            // keeps a negative count from indexing before the buffer.
            char buf[8] = {'?', '?', '?', '?', '?', '?', '?', '?'};
            const int32_t n = s->Read(buf, 4);
            EXPECT_EQ(ByteString(buf, static_cast<size_t>(std::max(n, 0))), c.read);
            EXPECT_EQ(buf[std::max(n, 0)], '?');  // nothing beyond the count touched
        }
    }
}

TEST(Streams, WritesGrowAndKeepEveryByte) {
    struct WriteCase {
        const char* name;
        std::function<std::unique_ptr<TStream>()> make;
    };
    const WriteCase kinds[] = {
        {"string", [] { return std::make_unique<TStringStream>(); }},
        {"memory", [] { return std::make_unique<TMemoryStream>(); }},
    };
    for (const WriteCase& k : kinds) {
        SCOPED_TRACE(k.name);
        std::unique_ptr<TStream> s = k.make();
        ByteString expected;
        // Piece lengths run 1 to 37 and repeat, so 300 writes give 8 × 703 + 1 + 2 + 3 + 4 = 5634
        // bytes; the gap and the Z below make 5639.
        for (int i = 0; i < 300; ++i) {  // many small writes, NUL bytes among them
            ByteString piece(static_cast<size_t>(i % 37 + 1), static_cast<char>(i % 3 == 0 ? 0 : i));
            EXPECT_EQ(s->Write(piece.data(), static_cast<int32_t>(piece.size())),
                      static_cast<int32_t>(piece.size()));
            expected += piece;
        }
        s->Seek(4, soEnd);  // a write past the end fills the gap with zeros
        s->WriteBuffer("Z", 1);
        expected += ByteString(4, '\0') + "Z";
        ASSERT_EQ(s->Size(), static_cast<int64_t>(expected.size()));
        ByteString back(expected.size(), '?');
        s->SetPosition(0);
        s->ReadBuffer(&back[0], static_cast<int32_t>(back.size()));
        EXPECT_TRUE(back == expected);
        // Shrinking moves the position to the new end; ReadBuffer there throws because it needs
        // the whole count, where Read would return 0.
        s->SetSize(10);
        EXPECT_EQ(s->Size(), 10);
        EXPECT_EQ(s->Position(), 10);
        EXPECT_THROW(s->ReadBuffer(&back[0], 1), EStreamError);
    }
}

// A write that would pass the limit throws with the limit's own text and leaves the bytes as they
// were; growing by SetSize is held to the same limit. TakeDataString hands the bytes out and
// leaves an empty stream at position 0.
TEST(Streams, StringStreamLimitAndHandOver) {
    TStringStream s;
    s.SetLimit(4, "too big");
    s.WriteBuffer("abcd", 4);
    try {
        s.Write("e", 1);
        ADD_FAILURE() << "no failure past the limit";
    } catch (const EStreamError& e) {
        EXPECT_EQ(e.Message(), "too big");
    }
    EXPECT_EQ(s.DataString(), "abcd");
    EXPECT_THROW(s.SetSize(5), EStreamError);
    EXPECT_EQ(s.TakeDataString(), "abcd");
    EXPECT_EQ(s.Size(), 0);
    EXPECT_EQ(s.Position(), 0);
}

TEST(Streams, FixedMemoryTakesNoWrites) {
    // SetPointer lays the stream over the caller's array without taking it, so writes are refused
    // and a read of 10 returns only the 3 bytes there.
    struct TFixed : TCustomMemoryStream {
        TFixed(uint8_t* m, int64_t n) { SetPointer(m, n); }
    };
    uint8_t bytes[3] = {1, 0, 2};
    TFixed s(bytes, 3);
    EXPECT_EQ(s.Memory(), bytes);
    EXPECT_THROW(s.Write("x", 1), EStreamError);
    uint8_t back[3] = {};
    EXPECT_EQ(s.Read(back, 10), 3);
    EXPECT_EQ(back[2], 2);
    // A memory stream that never held bytes has no block yet.
    TMemoryStream empty;
    EXPECT_EQ(static_cast<const TCustomMemoryStream&>(empty).Memory(), nullptr);
}

// Every one of the five becomes its reference; every other byte, NUL and
// 8-bit ones included, stays; a reference already there is escaped again.
TEST(SysUtils, XmlEscapeTextTakesTheFiveAndNothingElse) {
    const struct {
        ByteString in, out;
    } cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"&<>\"'", "&amp;&lt;&gt;&quot;&apos;"},
        {"&amp;", "&amp;amp;"},
        {ByteString("a\0\xfe\r\n;", 6), ByteString("a\0\xfe\r\n;", 6)},
    };
    // Streaming c.in names the failing input in the report.
    for (const auto& c : cases) EXPECT_EQ(XmlEscapeText(c.in), c.out) << c.in;
}

}  // namespace
