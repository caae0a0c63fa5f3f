#pragma once
#include "app/stop_token.h"
#include "fs/allocation_tables.h"
#include "fs/node_table.h"
#include "storage/part_info.h"
#include "storage/sector_source.h"

namespace kestrel {

// Builds the node table of a FAT12/16/32 partition (deleted entries included).
// False when the device cannot be opened, the file system cannot be read,
// or the user stops. tables, when given, receives the FAT copy the tree was
// read with (null when none was made); the file reads of the partition need
// it. Without it the copy is freed at the end.
bool ReadFatPartition(PartInfo& part, NodeTable& table, StopToken stop,
                      AllocationTablesPtr* tables = nullptr);
// The same through a source the caller has opened on the partition's device.
bool ReadFatPartitionFrom(SectorSource& src, PartInfo& part, NodeTable& table, StopToken stop,
                          AllocationTablesPtr* tables = nullptr);

}  // namespace kestrel
