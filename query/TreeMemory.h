#pragma once
// What the parsed trees of replies take, for the benchmarks and the tools
// that report it: the bytes the live trees hold, and the most at once.

#include <cstdint>

// Bytes the live trees hold now, and the most they held at once.
uint64_t QueryTreeBytes();
uint64_t QueryTreePeakBytes();
void ResetQueryTreePeak();

// Told by each tree when it is made and when it goes.
void CountQueryTree(int64_t delta);
