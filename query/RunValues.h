#pragma once
// The values a run of request files puts into them: {{env:NAME}} from the
// environment (names starting with TESSAVO_, or allowed by name) and
// {{NAME}} kept by an earlier request's capture. Every value goes in
// XML-escaped and in the request's declared encoding. No Qt here.

#include <functional>
#include <map>
#include <set>
#include <string>

struct TRunValues {
    std::map<std::string, std::string> Captured;  // UTF-8
    std::set<std::string> AllowedEnv;             // named on the command line
    // The environment; getenv unless a test says otherwise.
    std::function<const char*(const char*)> GetEnv;
};

// The request with its values put in; false with *error naming the first
// value that is missing or not allowed.
bool SubstituteValues(const std::string& request, const TRunValues& values, std::string& out, std::string* error);
