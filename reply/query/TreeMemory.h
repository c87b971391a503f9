#pragma once
// Where the parsed trees live. The parser's pages (32 KiB and up) come from
// chunks that ask for transparent huge pages, so building the tree of a
// large reply is not held up by a page fault every 4 KiB; smaller blocks
// come from malloc. Installed before main whenever the queries are linked.

#include <cstdint>

// Bytes the parser holds now, and the most it held at once.
uint64_t QueryTreeBytes();
uint64_t QueryTreePeakBytes();
void ResetQueryTreePeak();
