// Arbitrary environment files: every line reads or is an error with its
// number, in order; a name that reads fits a value's place.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "workspace/Environment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    TEnvironment env;
    int last = 0;
    for (const TEnvironmentError& e : ParseEnvironment(text, env)) {
        if (e.Line <= last || e.Message.empty()) std::abort();
        last = e.Line;
    }
    for (const auto& v : env.Values)
        if (!IsValueName(v.first) || v.first == "endpoint") std::abort();
    for (const std::string& s : env.Secrets)
        if (!IsValueName(s) || env.Value(s) != nullptr) std::abort();
    return 0;
}
