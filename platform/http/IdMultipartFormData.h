#pragma once
// The multipart/form-data body of a post, with one or more text fields.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "platform/streams/Classes.h"
#include "platform/streams/SysUtils.h"

class TIdMultiPartFormDataStream : public TStream {
public:
    TIdMultiPartFormDataStream();  // fixes the boundary from the local clock
    void AddFormField(const ByteString& name, const ByteString& value);
    void AddFormField(const ByteString& name, ByteString&& value);
    const ByteString& Boundary() const noexcept;
    ByteString RequestContentType() const;  // "multipart/form-data; boundary=..."
    // TStream: Size is the total length; Read gives the bytes in order.
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;  // read-only: raises EStreamError
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return FSize; }

    // The body as consecutive pieces, for sending without joining them.
    using TSegment = std::pair<const char*, size_t>;
    std::vector<TSegment> Segments() const;

    // The boundary for a given local time ("--------" and "mmddyyhhnnsszzz").
    static ByteString MakeBoundary(int year, int month, int day, int hour, int minute, int second,
                                   int millisecond);

private:
    struct TPart {
        ByteString Head;   // delimiter line and disposition, up to the value
        ByteString Value;
    };
    void Recount();

    ByteString FBoundary;
    std::vector<TPart> FParts;
    ByteString FClosing;
    int64_t FSize = 0;
    int64_t FPosition = 0;
};
