#pragma once
// PartInfo: the facts of everything recovered from — a partition, a whole
// disk, an image, or a pseudo-partition built by the deep scan. It owns
// nothing and is copied by value. The node table of a partition is a
// NodeTable of its own (fs/node_table.h), and what a reader keeps of the
// volume beside the tree (the FAT copy, the allocation bitmap) its
// AllocationTables (fs/allocation_tables.h); the result set keeps both next
// to the record.
#include <cstdint>

#include "platform/wide_text.h"

namespace kestrel {

// File-system kind codes of PartInfo::fsKind.
enum FsKind : uint32_t {
    kFsUnknown = 0,
    kFsExfat = 4,
    kFsFat16 = 10,  // FAT12 volumes too
    kFsFat32 = 11,
    kFsNtfs = 12,
    kFsFoundFiles = 15,
    kFsFatDirs = 16,
    kFsExfatDirs = 17,
};

// 2^48 in sizeSectors marks a partition of unknown size.
constexpr uint64_t kUnknownSizeSectors = uint64_t(1) << 48;

struct PartInfo {
    uint32_t isActive = 0;
    uint32_t entryKind = 0;  // 0 not from a table, 1 extended container, 2 other entry
    uint8_t partType = 0;
    uint32_t fsKind = kFsUnknown;
    uint64_t startLba = 0;
    uint64_t freeSectors = 0;
    uint64_t sizeSectors = 0;
    uint64_t deviceSectors = 0;
    // The length a partition-table entry gave when it ran past the end of the
    // device and sizeSectors was cut to the device; 0 when nothing was cut.
    uint64_t tableSizeSectors = 0;
    uint32_t isRemovable = 0;
    uint8_t bootSector[512] = {};
    uint32_t serial = 0;
    WString diskName;  // also the device identity of the scan-state file
    WString diskDesc;
    WString devicePath;  // what OpenSourceFromPart opens: a disk device or an image file
    WString volumePath;  // the partition's own device when it has one, else empty
    WString label;
    WString fsName;
};

}  // namespace kestrel
