/*
 * Decides whether a read of a byte range must fail by a binary search over sorted, merged fault
 * ranges, counts the reads that hit them for the first-N-attempts mode, turns "LBA" or "LBA+COUNT"
 * text into byte ranges, and keeps one process-wide map behind an atomic pointer. Overlaps depends
 * on the order and merging ParseFaultSectors produces.
 */
#include "storage/fault_map.h"

#include <algorithm>
#include <cstdlib>

namespace kestrel {

bool FaultMap::Overlaps(uint64_t offset, uint64_t length) const {
    if (length == 0) return false;
    // The last byte saturates instead of wrapping: offset UINT64_MAX-1 with length 4 gives last =
    // UINT64_MAX.
    const uint64_t last = length - 1 > UINT64_MAX - offset ? UINT64_MAX : offset + length - 1;
    // First range that ends after offset; ranges are sorted and disjoint.
    auto it = std::upper_bound(ranges.begin(), ranges.end(), offset,
                               [](uint64_t off, const FaultRange& r) { return off < r.end; });
    // Example: ranges [1024,1536), read at 1000 of 100 bytes: last 1099, the first range ending
    // after 1000 starts at 1024 <= 1099, so it overlaps.
    return it != ranges.end() && it->start <= last && it->start < it->end;
}

bool FaultMap::ShouldFail(uint64_t offset, uint64_t length) const {
    if (!Overlaps(offset, length)) return false;
    // Only overlapping reads are counted; with failFirstAttempts 2, hits 1 and 2 fail and hit 3
    // passes.
    const uint32_t n = hits.fetch_add(1) + 1;
    return failFirstAttempts == 0 || n <= failFirstAttempts;
}

bool ParseFaultSectors(const std::string& text, FaultMap& out) {
    out.ranges.clear();
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(',', at);
        if (end == std::string::npos) end = text.size();
        const std::string item = text.substr(at, end - at);
        at = end + 1;
        const size_t plus = item.find('+');
        const std::string lbaText = item.substr(0, plus);
        const std::string countText = plus == std::string::npos ? "1" : item.substr(plus + 1);
        auto number = [](const std::string& t, uint64_t& v) {
            // At most 15 digits keeps (lba + count) * 512 within 64 bits.
            if (t.empty() || t.find_first_not_of("0123456789") != std::string::npos ||
                t.size() > 15)
                return false;
            v = std::strtoull(t.c_str(), nullptr, 10);
            return true;
        };
        uint64_t lba = 0, count = 0;
        // A malformed item returns false at once, leaving the items before it in out.ranges as
        // parsed.
        if (!number(lbaText, lba) || !number(countText, count) || count == 0) return false;
        // Example: "8+2" gives bytes [4096, 5120).
        out.ranges.push_back({lba * 512, (lba + count) * 512});
    }
    std::sort(out.ranges.begin(), out.ranges.end(),
              [](const FaultRange& a, const FaultRange& b) { return a.start < b.start; });
    std::vector<FaultRange> merged;
    for (const FaultRange& r : out.ranges) {
        // Touching ranges merge too: "8,9" becomes one range [4096, 5120).
        if (!merged.empty() && r.start <= merged.back().end)
            merged.back().end = std::max(merged.back().end, r.end);
        else
            merged.push_back(r);
    }
    out.ranges = std::move(merged);
    // Empty text yields no ranges and so false.
    return !out.ranges.empty();
}

namespace {
std::atomic<const FaultMap*> gInstalled{nullptr};
}  // namespace

// Only the pointer is stored, so the map must outlive its installation.
void InstallFaults(const FaultMap* faults) { gInstalled.store(faults); }
const FaultMap* InstalledFaults() { return gInstalled.load(); }

}  // namespace kestrel
