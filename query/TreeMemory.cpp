/*
 * Keeps a global total of tree bytes and its peak. A compare-exchange loop raises the peak, and a
 * reset lowers it to the current total.
 */
#include "TreeMemory.h"

#include <atomic>

namespace {

std::atomic<uint64_t> gBytes{0}, gPeak{0};

}  // namespace

void CountQueryTree(int64_t delta) {
    const uint64_t now = gBytes += static_cast<uint64_t>(delta);
    uint64_t peak = gPeak.load();
    while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {
    }
}

uint64_t QueryTreeBytes() { return gBytes.load(); }
uint64_t QueryTreePeakBytes() { return gPeak.load(); }
void ResetQueryTreePeak() { gPeak = gBytes.load(); }
