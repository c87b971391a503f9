#pragma once
// tessavo-post --run: every request file of a folder with its checks.

#include <string>

#include "tools/post/PostOptions.h"

class TIdHTTP;

namespace postchecks {

// Runs the folder's requests over http in name order; the exit code.
int RunFolder(const TOptions& options, TIdHTTP& http, const std::string& url);

}  // namespace postchecks
