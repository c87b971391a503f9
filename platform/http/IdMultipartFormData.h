#pragma once
// The multipart/form-data body of a post, with one or more text fields.

#include "Classes.h"
#include "SysUtils.h"

class TIdMultiPartFormDataStream : public TStream {
public:
    TIdMultiPartFormDataStream();  // fixes the boundary from the local clock
    void AddFormField(const ByteString& name, const ByteString& value);
    const ByteString& Boundary() const noexcept;
    ByteString RequestContentType() const;  // "multipart/form-data; boundary=..."
    // TStream: Size is the total length; Read gives the bytes in order.
};
