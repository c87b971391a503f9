#pragma once
// What of an exchange may reach the disk: the password never does. The
// request keeps its shape with a fixed marker where the password stood;
// cookie values and credentials in headers are masked.

#include "SysUtils.h"

// Stands where a password was, in the request document and anywhere else.
extern const char kPasswordMarker[];
// Stands where a cookie value or an Authorization value was.
extern const char kMaskedValue[];

// The text of every Parola element (a plain scan of the bytes, so a request
// that is not well-formed is covered too) becomes kPasswordMarker.
ByteString MaskParolaElements(const ByteString& text);

// Every occurrence of password, raw and XML-escaped, becomes kPasswordMarker;
// a password shorter than 4 bytes is left alone, as it would mask common text.
ByteString MaskPassword(const ByteString& text, const ByteString& password);

// A header block (request or reply): the values of Cookie, Set-Cookie and
// Set-Cookie2 keep their cookie names and attributes with each value masked;
// Authorization and Proxy-Authorization values are masked whole.
ByteString MaskHeaderSecrets(const ByteString& heads);

// The request document as stored: Parola elements and the password masked.
ByteString ScrubRequest(const ByteString& document, const ByteString& password);

// The stored document made sendable again: each marker becomes the current
// password, XML-escaped as it stands in element text.
ByteString RestorePassword(const ByteString& stored, const ByteString& password);
bool HasPasswordMarker(const ByteString& stored);

// The text of the first Islem element, blanks trimmed, at most 200 bytes;
// empty when there is none.
ByteString OperationOf(const ByteString& document);
