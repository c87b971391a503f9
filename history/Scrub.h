#pragma once
// What of an exchange may reach the disk: the password never does. The
// request keeps its shape with a fixed marker where the password stood;
// cookie values and credentials in headers are masked. A reply is masked
// the same way, and its entry says so.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/streams/SysUtils.h"

// Stands where a password was, in the request document and anywhere else.
extern const char kPasswordMarker[];
// Stands where a cookie value or an Authorization value was.
extern const char kMaskedValue[];

// A value shorter than this many bytes (in UTF-8) is not looked for outside
// the places named for a password: it would mask common text.
constexpr size_t kShortestMaskedValue = 4;

// The passwords a scrub looks for, each as characters: found however a
// document writes them (UTF-8 or ISO-8859-9 bytes, the five XML entities,
// decimal and hex character references, any mix).
class TSecretValues {
public:
    // The password setting, ISO-8859-9 or UTF-8 bytes (both readings kept).
    void AddPassword(const ByteString& value);
    // The text of every Parola element and attribute of document.
    void AddParolaTextsOf(const ByteString& document);
    bool Empty() const noexcept { return FValues.empty(); }
    const std::vector<std::u32string>& Values() const noexcept { return FValues; }
    // Per value: the setting's (its place gets kPasswordMarker), or another
    // password (kMaskedValue, which a restore leaves as it is).
    const std::vector<bool>& Setting() const noexcept { return FSetting; }

private:
    void Add(std::u32string value, bool setting);
    std::vector<std::u32string> FValues;
    std::vector<bool> FSetting;
};

// A scrub over a byte stream: what it is given comes out masked, in pieces,
// with memory bounded by the piece size (plus a bounded look-ahead), in one
// pass. Each found secret value becomes kPasswordMarker; byName: so does
// the text of every element and the value of every attribute whose name
// (letter case not counting, a prefix allowed) is or ends in "Parola": a
// plain scan of the bytes, so a document that is not well-formed is
// covered too. An element's text runs to its end tag; through CDATA
// sections, comments and child elements when its end tag follows, else to
// its first markup. Overlapping finds make one marker, adjacent ones two.
class TScrubber {
public:
    using TOut = std::function<void(const char* data, size_t size)>;
    // named, when given, hears the span [begin, end) (offsets into the whole
    // input) of each Parola element's text and attribute value.
    using TNamed = std::function<void(uint64_t begin, uint64_t end)>;
    TScrubber(const TSecretValues& secrets, bool byName, TOut out, TNamed named = {});
    ~TScrubber();
    TScrubber(const TScrubber&) = delete;
    TScrubber& operator=(const TScrubber&) = delete;

    void Write(const char* data, size_t size);
    // The rest; nothing may be written after it.
    void Finish();
    // A marker was written.
    bool Masked() const noexcept;

private:
    struct TImpl;
    std::unique_ptr<TImpl> F;
};

// text scrubbed whole; masked, when given, tells whether a marker went in.
ByteString Scrub(const ByteString& text, const TSecretValues& secrets, bool byName, bool* masked = nullptr);

// The Parola elements' and attributes' texts become kPasswordMarker.
ByteString MaskParolaElements(const ByteString& text);

// Every occurrence of password, in any of the forms above, becomes
// kPasswordMarker; a password shorter than kShortestMaskedValue is left alone.
ByteString MaskPassword(const ByteString& text, const ByteString& password);

// A head or heads (a request's; a reply's interim ones and its final one):
// the values of Cookie, Set-Cookie and Set-Cookie2 keep their cookie names
// and a Set-Cookie's attributes with each value masked; Authorization and
// Proxy-Authorization values are masked whole. Continuation lines count as
// the field above them.
ByteString MaskHeaderSecrets(const ByteString& heads);

// The request document as stored: Parola elements and attributes, the
// password and every password the document carries, masked.
ByteString ScrubRequest(const ByteString& document, const ByteString& password);

// The stored document made sendable again: each marker becomes the current
// password, XML-escaped.
ByteString RestorePassword(const ByteString& stored, const ByteString& password);
bool HasPasswordMarker(const ByteString& stored);

// The text of the first Islem element, blanks trimmed, at most 200 bytes;
// empty when there is none.
ByteString OperationOf(const ByteString& document);
