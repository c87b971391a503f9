#pragma once
// tessavo-post's files and terminal: reading a request or checks file,
// writing a reply or a report, and messages made safe for a terminal.

#include <cstddef>
#include <string>

namespace postchecks {

// Whether a report can be written at path once the run is over: it is not
// a folder, and the folder it goes into is there and writable (the report
// is made beside it and renamed). False with *error set. Told before
// anything is sent, for every report the run writes.
bool CheckReportPath(const std::string& path, std::string* error);

// A message as it may go to a terminal: text that is not UTF-8 read as
// ISO-8859-9 (as the replies are), control characters written as \xNN
// (C1 ones as \u0080...) so that bytes of a reply cannot steer the
// terminal. Tabs, line feeds and a CR before a LF stay.
std::string PrintableText(const std::string& message);

// The whole file, "-" standing for standard input; false with *error set.
bool ReadFile(const std::string& path, std::string& out, std::string* error);
// Writes all of data to fd; false with errno set on failure.
bool WriteAll(int fd, const char* data, size_t size);
// Writes a message line, printable (see PrintableText).
void Say(int fd, const std::string& line);

}  // namespace postchecks
