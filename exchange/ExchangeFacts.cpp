/*
 * Builds a one-line summary of an HTTP exchange from the client's record: the status line or a
 * flattened failure message, then timings, byte counts, TLS close state and the URL, joined by " |
 * ".
 */
#include "exchange/ExchangeFacts.h"

#include <cstdio>

#include "platform/http/IdHTTP.h"

namespace {

// A negative duration prints as "-"; 12.34 prints as "12.3 ms".
ByteString Ms(double ms) {
    if (ms < 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", ms);
    return text;
}

}  // namespace

ByteString ShortFailure(const ByteString& message) {
    ByteString out;
    out.reserve(message.size());
    for (size_t i = 0; i < message.size(); ++i) {
        const char c = message[i];
        if (c == '\r' || c == '\n') {
            // CR LF counts as one break, and a space is added only after a non-space, so
            // "a\r\n\nb" gives "a b".
            if (c == '\r' && i + 1 < message.size() && message[i + 1] == '\n') ++i;
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
    return TrimBlanks(out);
}

ByteString ExchangeFactsLine(const TIdExchangeRecord& record, double totalMs, const ByteString& failure) {
    ByteString line = failure.empty() ? record.StatusLine : "failed: " + ShortFailure(failure);
    line += " | " + Ms(totalMs);
    line += " | " + std::to_string(record.BytesReceived) + " bytes received";
    // The inflated count shows only on success, while the inflate time below shows whenever
    // inflating began.
    if (record.Inflated && failure.empty())
        line += " | " + std::to_string(record.InflatedBytes) + " bytes inflated (" + record.Container + ")";
    if (record.ClosedWithoutNotify) line += " | closed without TLS close_notify";
    line += " | connect " + Ms(record.ConnectMs) + ", first byte " + Ms(record.FirstByteMs) + ", body " +
            Ms(record.BodyMs);
    if (record.Inflated) line += ", inflate " + Ms(record.InflateMs);
    line += " | " + record.Url;
    return line;
}
