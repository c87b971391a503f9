#pragma once
// The window's words for what the layers below it write in English (they
// speak to a shell too): a checks file line that cannot be read, what a
// check's subject came to, the XML and XPath libraries' messages, the
// formatter's and the URL parser's. A text is matched as a whole; one that
// nothing here knows is given as it is, so nothing is lost. What comes from
// the system or another program (a path, a URL, an operating system's,
// SQLite's or PCRE2's message) stays as it is, and so do the exchange's
// failure messages, which reach the error box exactly as worded.

#include <QString>

#include <string>

// A checks file line that cannot be read (the grammar's message, UTF-8).
QString CheckErrorWords(const std::string& message);
// What a check's subject came to ("\"Hata\"", "no node", "404").
QString CheckResultWords(const std::string& got);
// The XML parser's description of why a reply is not well-formed.
QString XmlParseWords(const std::string& message);
// The XPath library's message for an expression it cannot run.
QString XPathWords(const std::string& message);
// Why the formatted view stopped: expat's message, or the formatter's limit.
QString FormatterWords(const std::string& message);
// Why the URL parser does not take an endpoint.
QString EndpointWords(const QString& message);
