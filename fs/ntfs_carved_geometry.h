#pragma once
// The geometry of an NTFS volume known only by loose FILE records: the
// cluster size (and, when no live volume shares its MFT, the volume start)
// at which the records' data runs land on sectors where the deep scan found
// a file of the type their names give. A volume formatted over with another
// cluster size keeps its old records in the new MFT's zone; their runs count
// in old clusters, which nothing else on the disk states any more.
#include <cstdint>
#include <optional>
#include <vector>

namespace kestrel {

// A file the deep scan found by its signature.
struct CarvedStart {
    uint64_t lba = 0;
    uint32_t typeId = 0;
};

// The first data cluster of a record whose name gives a carvable type.
struct TypedDataStart {
    uint64_t cluster = 0;
    uint32_t typeId = 0;
};

struct CarvedGeometry {
    uint64_t startLba = 0;
    uint32_t sectorsPerCluster = 0;
    uint32_t hits = 0;  // records whose data starts on a carved file of their type
};

// carved sorted by LBA. mftLba is where the records' MFT begins (the record
// LBA less two sectors per record number): the volume starts at or before
// it, a whole number of clusters before. knownStart, when given, is the only
// start tried (a live volume whose MFT lies at mftLba too: a format keeps the
// partition). allocatedSizes (non-resident data, bytes) rule out every
// cluster size they are not multiples of. The answer needs at least three
// hits and more than any other cluster size or start gets.
std::optional<CarvedGeometry> GeometryFromCarvedStarts(const std::vector<TypedDataStart>& data,
                                                       const std::vector<CarvedStart>& carved,
                                                       uint64_t mftLba,
                                                       std::optional<uint64_t> knownStart,
                                                       const std::vector<uint64_t>& allocatedSizes);

// Sectors per cluster as the greatest power of two (at most 128) that
// divides every allocated size; 0 without sizes.
uint32_t ClusterSectorsFromAllocatedSizes(const std::vector<uint64_t>& allocatedSizes);

}  // namespace kestrel
