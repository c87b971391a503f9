#pragma once
// Environments: environments/NAME.env in a workspace, one setting a line,
// UTF-8:
//
//   # the staging service
//   endpoint=https://staging.tessavo.example/XML/xml.php
//   KULLANICI=deneme
//   secret TESSAVO_PAROLA
//
// NAME=VALUE sets a value: the value is everything after the first '=', as
// written (blanks too); blanks around the name are passed over. endpoint=
// names the service the requests go to. "secret NAME" declares a value that
// never goes into a file: the window keeps it in the desktop's keyring, the
// runner reads the environment variable of that name. Lines starting with
// '#' and blank lines are skipped. No Qt here.

#include <cstddef>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct TEnvironment {
    std::string Name;  // the file's name without ".env"
    std::string Path;
    bool HasEndpoint = false;
    std::string Endpoint;
    std::vector<std::pair<std::string, std::string>> Values;  // in file order
    std::vector<std::string> Secrets;                         // in file order

    const std::string* Value(const std::string& name) const;
    bool IsSecret(const std::string& name) const;
};

struct TEnvironmentError {
    int Line = 0;
    std::string Message;
};

// Every line that cannot be read is an error; the lines that can are kept.
std::vector<TEnvironmentError> ParseEnvironment(const std::string& text, TEnvironment& out);

// "PATH: line N: message".
std::string EnvironmentErrorText(const std::string& path, const TEnvironmentError& error);

// The names of the workspace's environments, sorted; empty when it has no
// environments folder. False with *error when the folder cannot be read.
bool ListEnvironments(const std::string& root, std::vector<std::string>& names, std::string* error);

// The path of environment name in the workspace at root.
std::string EnvironmentPath(const std::string& root, const std::string& name);

// Reads and parses one; false after putting every problem into problems.
bool LoadEnvironment(const std::string& root, const std::string& name, TEnvironment& out,
                     std::vector<std::string>& problems);

// A name that fits a value's place: letters, digits, '_', '.' and '-'.
bool IsValueName(const std::string& name);
