/*
 * Builds, compares and words TMessage values; a message's English is its format filled with each
 * argument's own English, worked out recursively.
 */
#include "platform/streams/Message.h"

#include <cstring>
#include <ostream>

// Only the pointer to the format's words is kept, so the format must outlive the message, as the
// list constants do.
TMessage::TMessage(const TFormat& format, std::initializer_list<TMessageArg> args) : FFormat(format.English) {
    FArgs.reserve(args.size());
    for (const TMessageArg& a : args) FArgs.push_back(a.Message());
}

TMessage TMessage::Verbatim(std::string text) {
    TMessage m;
    m.FText = std::move(text);
    return m;
}

std::string TMessage::English() const {
    if (FFormat == nullptr) return FText;
    std::vector<std::string> args;
    args.reserve(FArgs.size());
    for (const TMessage& a : FArgs) args.push_back(a.English());
    return FillFormat(FFormat, args);
}

bool TMessage::operator==(const TMessage& other) const {
    if ((FFormat == nullptr) != (other.FFormat == nullptr)) return false;
    // Formats compare by their words and not by their address, so equal words in two lists match.
    if (FFormat != nullptr ? std::strcmp(FFormat, other.FFormat) != 0 : FText != other.FText) return false;
    return FArgs == other.FArgs;
}

std::string FillFormat(const std::string& words, const std::vector<std::string>& args) {
    std::string out;
    out.reserve(words.size() + 16 * args.size());
    for (size_t i = 0; i < words.size(); ++i) {
        const char c = words[i];
        if (c == '%' && i + 1 < words.size() && words[i + 1] >= '1' && words[i + 1] <= '9') {
            // Example: "%2 left" with {"a", "b"} gives n 1, and so "b left".
            const size_t n = static_cast<size_t>(words[i + 1] - '1');
            if (n < args.size()) {
                out += args[n];
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

int FormatArgCount(const char* words) noexcept {
    int most = 0;
    // Reading p[1] stays in bounds because p[0] is not the terminator; "%2 and %1" gives 2.
    for (const char* p = words; p && *p; ++p)
        if (p[0] == '%' && p[1] >= '1' && p[1] <= '9' && p[1] - '0' > most) most = p[1] - '0';
    return most;
}

std::ostream& operator<<(std::ostream& out, const TMessage& message) { return out << message.English(); }
