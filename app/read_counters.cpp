/*
 * Keeps a thread-local pointer to the current job's counters, set and restored by
 * ScopedReadCounters; CountRead adds only the reads its mode selects.
 */
#include "app/read_counters.h"

namespace kestrel {
namespace {

thread_local ReadCounters* tCounters = nullptr;

}  // namespace

// The counts are zeroed before the new mode is set.
void ReadCounters::Start(int32_t countMode) {
    calls = 0;
    failures = 0;
    badSectors = 0;
    mode = countMode;
}

// In scan mode an 8-sector read is skipped and a 16384-sector read is counted. badSectors is never
// changed here.
void ReadCounters::CountRead(uint32_t sectorCount, bool ok) {
    const int32_t m = mode.load(std::memory_order_relaxed);
    if ((m == kReadStatScan && sectorCount == 16384) || m == kReadStatExport) {
        calls.fetch_add(1, std::memory_order_relaxed);
        if (!ok) failures.fetch_add(1, std::memory_order_relaxed);
    }
}

ReadCounters* ThreadReadCounters() { return tCounters; }

ScopedReadCounters::ScopedReadCounters(ReadCounters* counters) : previous_(tCounters) {
    tCounters = counters;
}

ScopedReadCounters::~ScopedReadCounters() { tCounters = previous_; }

}  // namespace kestrel
