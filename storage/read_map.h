#pragma once
// What reads have learnt about each device: which sectors were read and
// which could not be read. Every sector source records into the map of the
// device it opened, so the scan, the readers, preview and export all add to
// one map per device for the life of the process. It is written out in GNU
// ddrescue's mapfile format, so that a user can keep it and other tools of
// the trade can take it up.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/wide_text.h"

namespace kestrel {

enum class SectorState : char {
    kUntried = '?',
    kRead = '+',
    kBad = '-',
};

struct SectorExtent {
    uint64_t lba = 0;
    uint64_t count = 0;
    SectorState state = SectorState::kUntried;
};

class DeviceReadMap {
public:
    // Sectors [lba, lba + count) were read / could not be read. A sector
    // read later after all is no longer bad, and one that fails later after
    // a good read is bad.
    void MarkRead(uint64_t lba, uint64_t count);
    void MarkBad(uint64_t lba, uint64_t count);

    uint64_t BadSectorCount() const;
    // The bad extents in order, each as long as the run of bad sectors.
    std::vector<SectorExtent> BadExtents() const;
    // Every extent in order from LBA 0 to endLba (exclusive; 0: up to the
    // last known sector), gaps as kUntried.
    std::vector<SectorExtent> Extents(uint64_t endLba = 0) const;
    void Clear();

private:
    void Assign(uint64_t lba, uint64_t count, SectorState state);

    mutable std::mutex lock_;
    // start LBA -> (end LBA exclusive, state); extents are disjoint and
    // neighbours of the same state are merged.
    struct Extent {
        uint64_t end;
        SectorState state;
    };
    std::map<uint64_t, Extent> extents_;
};

// The map of the device at path (created empty on first use; never freed,
// so a source may keep the pointer for as long as it lives).
DeviceReadMap& ReadMapFor(const WString& path);

// The map in GNU ddrescue's mapfile format: comment lines, the status line
// ("0x… +" = finished), then one "pos size status" line per extent, positions
// and sizes in bytes as 0x hex. deviceSectors sets where the map ends (0:
// at the last known sector). toolName goes into the first comment line.
std::string FormatMapFile(const DeviceReadMap& map, uint64_t deviceSectors,
                          const std::string& toolName);
// Writes it to path; false (with errno set) when the file cannot be written.
bool WriteMapFile(const std::string& path, const DeviceReadMap& map, uint64_t deviceSectors,
                  const std::string& toolName);

}  // namespace kestrel
