#pragma once
#include "app/stop_token.h"
#include "fs/allocation_tables.h"
#include "fs/node_table.h"
#include "storage/part_info.h"

namespace kestrel {

// Reads the file system of one partition into its node table with the reader
// its kind names (NTFS, FAT16/FAT32, exFAT). False for any other kind, or when
// the reader fails or is stopped; on success the caller hands the partition to
// AddPartition. tables, when given, receives what the FAT and exFAT readers
// keep of the volume for its file reads and free-space questions (null for
// NTFS and on failure before the tree); AddPartition takes it with the tree.
bool ReadPartitionTree(PartInfo& part, NodeTable& table, StopToken stop,
                       AllocationTablesPtr* tables = nullptr);

}  // namespace kestrel
