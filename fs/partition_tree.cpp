/*
 * Hands one partition to the NTFS, FAT16/FAT32 or exFAT reader that its fsKind names, which fills
 * the node table; any other kind yields false.
 */
#include "fs/partition_tree.h"

#include "fs/exfat_reader.h"
#include "fs/fat_reader.h"
#include "fs/ntfs_reader.h"

namespace kestrel {

bool ReadPartitionTree(PartInfo& part, NodeTable& table, StopToken stop,
                       AllocationTablesPtr* tables) {
    // Reset first, so NTFS and unknown kinds return null tables.
    if (tables != nullptr) tables->reset();
    switch (part.fsKind) {
        case kFsNtfs:
            return ReadNtfsPartition(part, table, stop);
        case kFsFat16:
        case kFsFat32:
            return ReadFatPartition(part, table, stop, tables);
        case kFsExfat:
            return ReadExfatPartition(part, table, stop, tables);
        default:
            return false;
    }
}

}  // namespace kestrel
