// Messages kept as a format and arguments, and the one reading of a caught
// failure.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "platform/streams/Failure.h"
#include "platform/streams/Message.h"
#include "platform/streams/SysUtils.h"

namespace {

#define TEST_FORMATS(F)                    \
    F(kTestPair, "%1 and %2")              \
    F(kTestWrapped, "[%1]")                \
    F(kTestPlain, "nothing to fill")       \
    F(kTestReversed, "%2 before %1")
TESSAVO_FORMAT_LIST(kTestFormats, TEST_FORMATS)

class ETestError : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "ETestError"; }
};

}  // namespace

TEST(Message, EnglishFillsEachArgumentOnceAndNests) {
    struct Case {
        TMessage message;
        const char* english;
    };
    const Case cases[] = {
        {TMessage(kTestPlain), "nothing to fill"},
        {TMessage(kTestPair, {"a", "b"}), "a and b"},
        {TMessage(kTestReversed, {"a", "b"}), "b before a"},
        {TMessage(kTestPair, {size_t{7}, -3}), "7 and -3"},
        // An argument holding a placeholder is not filled in again.
        {TMessage(kTestPair, {"%2", "x"}), "%2 and x"},
        // A missing argument leaves its placeholder; a % of another kind stays.
        {TMessage(kTestPair, {"only"}), "only and %2"},
        {TMessage(kTestWrapped, {"100%"}), "[100%]"},
        {TMessage(kTestWrapped, {TMessage(kTestPair, {"a", TMessage(kTestWrapped, {"b"})})}), "[a and [b]]"},
        {TMessage::Verbatim("as it is: %1"), "as it is: %1"},
        {TMessage(), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.message.English(), c.english);
    EXPECT_EQ(FillFormat("%1%1%9", {"x"}), "xx%9");
    EXPECT_EQ(FillFormat("trailing %", {"x"}), "trailing %");
}

TEST(Message, KeepsItsFormatAndArgumentsForAnotherLanguage) {
    const TMessage m(kTestPair, {"a", TMessage(kTestWrapped, {"b"})});
    EXPECT_EQ(m.Format(), kTestPair.English);
    ASSERT_EQ(m.Args().size(), 2u);
    EXPECT_EQ(m.Args()[0].Format(), nullptr);
    EXPECT_EQ(m.Args()[0].Text(), "a");
    EXPECT_EQ(m.Args()[1].Format(), kTestWrapped.English);
    // A verbatim text equal to a format's words is still no format.
    EXPECT_EQ(TMessage::Verbatim("nothing to fill").Format(), nullptr);
    EXPECT_NE(TMessage::Verbatim("nothing to fill"), TMessage(kTestPlain));
    EXPECT_EQ(m, TMessage(kTestPair, {"a", TMessage(kTestWrapped, {"b"})}));
    EXPECT_NE(m, TMessage(kTestPair, {"a", "b"}));
    EXPECT_TRUE(TMessage().Empty());
    EXPECT_FALSE(TMessage(kTestPlain).Empty());
    EXPECT_EQ(FormatArgCount(kTestReversed.English), 2);
    EXPECT_EQ(FormatArgCount(kTestPlain.English), 0);
    EXPECT_EQ(sizeof kTestFormats / sizeof kTestFormats[0], 4u);
}

TEST(Message, AnExceptionKeepsItsWords) {
    const ETestError made(TMessage(kTestPair, {"x", "y"}));
    EXPECT_EQ(made.Message(), "x and y");
    EXPECT_STREQ(made.what(), "x and y");
    EXPECT_EQ(made.Words(), TMessage(kTestPair, {"x", "y"}));
    EXPECT_NE(made.RaiseAddress(), nullptr);
    const ETestError text("said so");
    EXPECT_EQ(text.Words(), TMessage::Verbatim("said so"));
}

// Every kind of failure a catch sees, as each teller reads it.
TEST(Failure, EveryKindOfFailureReadsOneWay) {
    struct Case {
        const char* name;
        std::exception_ptr failure;
        TFailureKind kind;
        const char* english;    // the words as the tools print them
        const char* className;  // as the start-up box names it
        const char* what;
        bool place;             // where it was raised is known
    };
    const Case cases[] = {
        {"EAbort", std::make_exception_ptr(EAbort()), TFailureKind::Aborted, "Operation aborted", "EAbort",
         "Operation aborted", true},
        {"bad_alloc", std::make_exception_ptr(std::bad_alloc()), TFailureKind::OutOfMemory, "Out of memory",
         "std::bad_alloc", "std::bad_alloc", false},
        {"standard exception", std::make_exception_ptr(std::runtime_error("disk on fire")), TFailureKind::Raised,
         "disk on fire", "std::runtime_error", "disk on fire", false},
        {"the project's exception", std::make_exception_ptr(ETestError("Socket Error # 10061\r\nConnection refused.")),
         TFailureKind::Raised, "Socket Error # 10061\r\nConnection refused.", "ETestError",
         "Socket Error # 10061\r\nConnection refused.", true},
        {"the project's exception with words", std::make_exception_ptr(ETestError(TMessage(kTestPair, {"a", "b"}))),
         TFailureKind::Raised, "a and b", "ETestError", "a and b", true},
        {"unknown", std::make_exception_ptr(42), TFailureKind::Unknown, "Unknown error", "Exception", "", false},
        {"none", std::exception_ptr(), TFailureKind::Unknown, "Unknown error", "Exception", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TFailure f = FailureOf(c.failure);
        EXPECT_EQ(f.Kind, c.kind);
        EXPECT_EQ(f.Words.English(), c.english);
        EXPECT_EQ(f.ClassName, c.className);
        EXPECT_EQ(f.What, c.what);
        EXPECT_EQ(f.RaiseAddress != nullptr, c.place);
    }
    // The program's own words for a failure that carries none are formats,
    // so the window words them too; a library's text is no format.
    EXPECT_EQ(FailureOf(std::make_exception_ptr(std::bad_alloc())).Words.Format(), kOutOfMemory.English);
    EXPECT_EQ(FailureOf(std::make_exception_ptr(42)).Words.Format(), kUnknownFailure.English);
    EXPECT_EQ(FailureOf(std::make_exception_ptr(std::runtime_error("x"))).Words.Format(), nullptr);
    EXPECT_EQ(FailureOf(std::make_exception_ptr(ETestError("x"))).Words.Format(), nullptr);
}
