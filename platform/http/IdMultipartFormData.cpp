/*
 * Builds a multipart/form-data body from text fields: each field becomes a part head (delimiter
 * line and disposition), its value and a CR LF, and one closing delimiter ends the body. Segments
 * lays these pieces out in order, Recount sums their lengths into FSize after every change, and
 * Read copies from the current position across pieces without joining them.
 */
#include "platform/http/IdMultipartFormData.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {
const char kPartEnd[] = "\r\n";
}

ByteString TIdMultiPartFormDataStream::MakeBoundary(int year, int month, int day, int hour, int minute,
                                                    int second, int millisecond) {
    char text[32];
    // Fields go in the order month, day, year's last two digits, hour, minute, second,
    // millisecond, each padded with zeros.
    std::snprintf(text, sizeof text, "--------%02d%02d%02d%02d%02d%02d%03d", month % 100, day % 100,
                  year % 100, hour % 100, minute % 100, second % 100, millisecond % 1000);
    return text;
}

TIdMultiPartFormDataStream::TIdMultiPartFormDataStream() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    FBoundary = MakeBoundary(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                             local.tm_min, local.tm_sec, static_cast<int>(now.tv_nsec / 1000000));
    // Even with no fields, the body already holds the closing delimiter and FSize counts it.
    Recount();
}

void TIdMultiPartFormDataStream::AddFormField(const ByteString& name, const ByteString& value) {
    // Copies the value and takes the moving overload, so both build parts alike.
    AddFormField(name, ByteString(value));
}

void TIdMultiPartFormDataStream::AddFormField(const ByteString& name, ByteString&& value) {
    TPart part;
    part.Head = "--" + FBoundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n";
    part.Value = std::move(value);
    FParts.push_back(std::move(part));
    // Keeps FSize equal to the sum of the segment lengths.
    Recount();
}

const ByteString& TIdMultiPartFormDataStream::Boundary() const noexcept { return FBoundary; }

ByteString TIdMultiPartFormDataStream::RequestContentType() const {
    return "multipart/form-data; boundary=" + FBoundary;
}

void TIdMultiPartFormDataStream::Recount() {
    FClosing = "--" + FBoundary + "--\r\n";
    FSize = 0;
    for (const TSegment& s : Segments()) FSize += static_cast<int64_t>(s.second);
}

std::vector<TIdMultiPartFormDataStream::TSegment> TIdMultiPartFormDataStream::Segments() const {
    std::vector<TSegment> out;
    // Three segments per part, plus the closing delimiter.
    out.reserve(FParts.size() * 3 + 1);
    for (const TPart& p : FParts) {
        out.emplace_back(p.Head.data(), p.Head.size());
        out.emplace_back(p.Value.data(), p.Value.size());
        out.emplace_back(kPartEnd, 2);
    }
    out.emplace_back(FClosing.data(), FClosing.size());
    return out;
}

int32_t TIdMultiPartFormDataStream::Read(void* buffer, int32_t count) {
    // Seek can leave the position past the end; reading there gives 0.
    if (count <= 0 || FPosition >= FSize) return 0;
    auto* out = static_cast<char*>(buffer);
    int64_t done = 0;
    int64_t start = 0;  // offset of the current segment in the body
    // Each call walks the segments from the body's start. With segments of 10, 5 and 2 bytes,
    // position 12 and count 4: the first is skipped, the second gives 3 bytes from its offset 2,
    // the third gives 1, and the position becomes 16.
    for (const TSegment& s : Segments()) {
        int64_t len = static_cast<int64_t>(s.second);
        int64_t at = FPosition + done;
        if (at < start + len) {
            int64_t take = std::min<int64_t>(start + len - at, count - done);
            std::memcpy(out + done, s.first + (at - start), static_cast<size_t>(take));
            done += take;
            if (done == count) break;
        }
        start += len;
    }
    FPosition += done;
    return static_cast<int32_t>(done);
}

int32_t TIdMultiPartFormDataStream::Write(const void*, int32_t) {
    throw EStreamError("A form-data body takes no writes");
}

int64_t TIdMultiPartFormDataStream::Seek(int64_t offset, TSeekOrigin origin) {
    // Any origin other than beginning or current counts from the end; only a negative result is
    // clamped.
    int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? FPosition : FSize;
    int64_t pos = base + offset;
    FPosition = pos < 0 ? 0 : pos;
    return FPosition;
}
