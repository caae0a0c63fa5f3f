#include "fs/partition_tree.h"

#include "fs/exfat_reader.h"
#include "fs/fat_reader.h"
#include "fs/ntfs_reader.h"

namespace kestrel {

bool ReadPartitionTree(PartInfo& part, StopToken stop, AllocationTablesPtr* tables) {
    if (tables != nullptr) tables->reset();
    switch (part.fsKind) {
        case kFsNtfs:
            return ReadNtfsPartition(part, stop);
        case kFsFat16:
        case kFsFat32:
            return ReadFatPartition(part, stop, tables);
        case kFsExfat:
            return ReadExfatPartition(part, stop, tables);
        default:
            return false;
    }
}

}  // namespace kestrel
