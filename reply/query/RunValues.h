#pragma once
// The values a run of request files puts into them: {{env:NAME}} from the
// environment (names starting with TESSAVO_, or allowed by name) and
// {{NAME}} from the data row being run, else kept by an earlier request's
// capture, else the chosen environment's value or secret. Every value goes
// in XML-escaped and in the request's declared encoding. No Qt here.

#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "reply/query/ReplyText.h"

struct TRunValues {
    std::map<std::string, std::string> Captured;  // UTF-8
    std::set<std::string> AllowedEnv;             // named on the command line
    // The environment; getenv unless a test says otherwise.
    std::function<const char*(const char*)> GetEnv;

    // The data row being run: column name -> value, UTF-8. Ahead of the
    // captures, as a row is the most particular value there is.
    std::map<std::string, std::string> Row;
    bool HasRow = false;
    // The chosen environment, after the captures; empty name: none chosen.
    std::string EnvironmentName;
    std::map<std::string, std::string> Environment;  // UTF-8
    // Names the environment declares secret: their values come from
    // ReadSecret (UTF-8), which says why on failure.
    std::set<std::string> SecretNames;
    std::function<bool(const std::string& name, std::string& value, std::string* error)> ReadSecret;
};

// Where each value went, for the views that must not show a secret.
enum class TValueKind { Row, Capture, Environment, Secret, ProcessEnvironment };
struct TValuePlace {
    size_t Offset = 0;  // in the request as sent
    size_t Length = 0;  // the value's bytes there, escaped and encoded
    std::string Name;
    TValueKind Kind = TValueKind::Capture;
};

// The request with its values put in; false with *error naming the first
// value that is missing or not allowed. places, when given, gets every
// value's place in out, in order.
bool SubstituteValues(const std::string& request, const TRunValues& values, std::string& out, std::string* error,
                      std::vector<TValuePlace>* places = nullptr);

// True for the environment variables a run may read: TESSAVO_ names and
// those allowed by name.
bool EnvironmentVariableAllowed(const std::string& name, const std::set<std::string>& allowed);

// A value as it goes into a request of that encoding: XML-escaped, and a
// character the encoding lacks as a character reference, which means the
// same character to the XML reader.
std::string RequestValueBytes(const std::string& utf8, TTextEncoding encoding);
