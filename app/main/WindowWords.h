#pragma once
// The window's words for the messages of the layers below it (TMessage,
// platform/streams/Message.h): one catalogue, keyed by each format's
// English, gives its Turkish, and the arguments are worded the same way. A
// text that is not the program's own (a path, a value of the reply, the
// system's, SQLite's or PCRE2's message) stays as it is.
//
// The Turkish goes through tr() in the context "TMessage", as every other
// text of the window does, so a translation file covers these too.

#include <QString>

#include <vector>

#include "platform/streams/Failure.h"
#include "platform/streams/Message.h"
#include "platform/streams/SysUtils.h"

// A message as the window shows it. A format the catalogue lacks shows in
// English (a test walks every format the layers can give, so none does).
QString WindowText(const TMessage& message);

// The catalogue's Turkish (UTF-8, before any translation) for a format's
// English, or null.
const char* TurkishFormat(const char* english);

// Every English format the catalogue holds.
std::vector<const char*> CatalogueFormats();

// What the window tells of a failure (FailureOf), as pane bytes: a text from
// elsewhere (the exchange's messages among them) byte for byte, a message of
// the program's own in the window's words ("Bellek yetmedi" for memory that
// ran out, "Bilinmeyen hata" for what is no exception).
ByteString FailureText(const TFailure& failure);
