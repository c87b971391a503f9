#pragma once
// A message of the program's own, kept as a format and its arguments until
// it is shown, so that each reader words it in its own language: the tools
// print the format's English as it is, the window its Turkish from one
// catalogue keyed by the format. A text that is not the program's to word
// (a path, a value from a reply, the operating system's, SQLite's or
// PCRE2's message) goes in as it is and stays so in every language.
//
// Formats are made only in format lists (TESSAVO_FORMAT_LIST below), one a
// layer, so that a test can walk every format the layers can give and find
// its words in every catalogue.

#include <initializer_list>
#include <iosfwd>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// English words with %1 to %9 where the arguments go.
struct TFormat {
    const char* English;
};

class TMessageArg;

class TMessage {
public:
    TMessage() = default;
    TMessage(const TFormat& format, std::initializer_list<TMessageArg> args = {});
    // A text that is not the program's to word.
    static TMessage Verbatim(std::string text);

    // Neither a format nor any text.
    bool Empty() const noexcept { return FFormat == nullptr && FText.empty(); }
    // The format's English, or null for a verbatim text.
    const char* Format() const noexcept { return FFormat; }
    // A verbatim text.
    const std::string& Text() const noexcept { return FText; }
    const std::vector<TMessage>& Args() const noexcept { return FArgs; }

    // In English: the format with each argument worded so.
    std::string English() const;

    // The same format (or the same verbatim text) with equal arguments.
    bool operator==(const TMessage& other) const;
    bool operator!=(const TMessage& other) const { return !(*this == other); }

private:
    const char* FFormat = nullptr;
    std::string FText;
    std::vector<TMessage> FArgs;
};

// An argument: a message of its own, or a text or number taken as it is.
class TMessageArg {
public:
    TMessageArg(TMessage message) : FMessage(std::move(message)) {}
    TMessageArg(const TFormat& format) : FMessage(format) {}
    TMessageArg(std::string text) : FMessage(TMessage::Verbatim(std::move(text))) {}
    TMessageArg(const char* text) : FMessage(TMessage::Verbatim(text)) {}
    template <typename T, typename = std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                                                      !std::is_same_v<T, char>>>
    TMessageArg(T number) : FMessage(TMessage::Verbatim(std::to_string(number))) {}

    const TMessage& Message() const noexcept { return FMessage; }

private:
    TMessage FMessage;
};

// words with each %N (N from 1 to 9) replaced by args[N-1], in one pass, so
// an argument that holds "%2" stays as it is; a % not followed by such a
// digit, or one past the arguments, is kept.
std::string FillFormat(const std::string& words, const std::vector<std::string>& args);

// The highest %N a format's words use (0 for none): a catalogue's words use
// the same arguments as the English.
int FormatArgCount(const char* words) noexcept;

// English, so a test's failure shows the message.
std::ostream& operator<<(std::ostream& out, const TMessage& message);

// A layer's formats, each a constant of its own and all in one list:
//
//   #define QUERY_FORMATS(F) F(kNoNode, "no node") F(kNodes, "%1 nodes")
//   TESSAVO_FORMAT_LIST(kQueryFormats, QUERY_FORMATS)
#define TESSAVO_FORMAT_CONSTANT(name, english) inline constexpr TFormat name{english};
#define TESSAVO_FORMAT_ADDRESS(name, english) &name,
#define TESSAVO_FORMAT_LIST(list, formats) \
    formats(TESSAVO_FORMAT_CONSTANT) inline constexpr const TFormat* list[] = {formats(TESSAVO_FORMAT_ADDRESS)};
