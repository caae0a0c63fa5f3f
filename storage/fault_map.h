#pragma once
// Injected read failures for tests: a read whose byte range overlaps one of
// the failing ranges fails as a device read error would (EIO), so the
// reopen-and-retry path and the zero-fill run exactly as on a bad disk.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrel {

struct FaultRange {
    uint64_t start = 0;  // first failing byte
    uint64_t end = 0;    // one past the last failing byte
};

struct FaultMap {
    std::vector<FaultRange> ranges;  // sorted by start, not overlapping
    // 0: the ranges fail every time. N > 0: only the first N reads that hit a
    // range fail (a transient error that the retry gets past).
    uint32_t failFirstAttempts = 0;
    // Reads that hit a range so far (sources on several threads may share a map).
    mutable std::atomic<uint32_t> hits{0};

    // True when [offset, offset + length) overlaps a failing range.
    bool Overlaps(uint64_t offset, uint64_t length) const;
    // Overlaps() and the attempt counting: true when this read must fail.
    bool ShouldFail(uint64_t offset, uint64_t length) const;
};

// A list of failing sectors, "LBA" or "LBA+COUNT" separated by commas
// (decimal), as ranges sorted and merged. False on any malformed item.
bool ParseFaultSectors(const std::string& text, FaultMap& out);

// Faults every source opened from now on takes (null: none). Lets a test
// or kestrel-cli under test make a whole run meet the same bad sectors.
void InstallFaults(const FaultMap* faults);
const FaultMap* InstalledFaults();

}  // namespace kestrel
