#pragma once
// One job's read accounting (a scan, an export, a preview): the reads it
// counts, those that failed, and the sectors its reads could not read. A
// job's thread names its counters (ScopedReadCounters) and every read made
// on that thread counts into them, so that an export running while a scan
// runs counts its own reads and neither zeroes the other's. A read on a
// thread that named none counts nowhere.
#include <atomic>
#include <cstdint>

namespace kestrel {

enum ReadStatModeValue : int32_t {
    kReadStatOff = 0,
    kReadStatScan = 1,    // only reads of exactly 16384 sectors are counted
    kReadStatExport = 2,  // every read is counted
};

struct ReadCounters {
    std::atomic<int32_t> mode{kReadStatOff};
    std::atomic<uint32_t> calls{0};     // counted reads
    std::atomic<uint32_t> failures{0};  // counted reads that failed
    // Sectors that reads of the job could not read (after the split of a
    // failed read, only the unreadable ones), counted or not.
    std::atomic<uint64_t> badSectors{0};

    // Zeroes the counters and sets what is counted.
    void Start(int32_t countMode);
    // One read of sectorCount sectors that succeeded or failed.
    void CountRead(uint32_t sectorCount, bool ok);
};

// The counters the calling thread's reads go to; null when none.
ReadCounters* ThreadReadCounters();

// Directs the reads of the calling thread to a job's counters while it lives
// (null: to none).
class ScopedReadCounters {
public:
    explicit ScopedReadCounters(ReadCounters* counters);
    ~ScopedReadCounters();
    ScopedReadCounters(const ScopedReadCounters&) = delete;
    ScopedReadCounters& operator=(const ScopedReadCounters&) = delete;

private:
    ReadCounters* previous_;
};

}  // namespace kestrel
