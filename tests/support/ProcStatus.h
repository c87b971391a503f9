#pragma once
// A field of /proc/self/status in KiB, such as "VmRSS:" or "VmHWM:"; -1 when
// it cannot be read.

#include <cstdio>
#include <cstdlib>
#include <cstring>

inline long StatusKiB(const char* field) {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    const size_t n = std::strlen(field);
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, n) == 0) kb = std::strtol(line + n, nullptr, 10);
    std::fclose(f);
    return kb;
}
