#pragma once
// The allocation answer of the free-space-only scan ("恢复删除的文件"): which
// blocks of a partition hold nothing but clusters in use.
#include "fs/allocation_tables.h"
#include "scan/block_schedule.h"
#include "storage/part_info.h"

namespace kestrel {

// Built from the allocation data of the volume: the FAT copy the reader kept
// in tables (FAT12/16/32), the exFAT allocation bitmap it kept there, or the
// NTFS cluster bitmap ($Bitmap, read from the device here unless
// tables->bitmap already holds it). Missing allocation data and an unknown
// cluster size give an empty query: every block is read. The query holds
// the tables it reads.
BlockAllocatedQuery MakeAllocationQuery(const PartInfo& part, SharedAllocationTables tables);

}  // namespace kestrel
