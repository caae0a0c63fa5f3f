#pragma once
#include <cstdint>

#include "app/progress.h"
#include "app/stop_token.h"
#include "fs/allocation_tables.h"
#include "fs/node_table.h"
#include "fs/file_node.h"
#include "storage/part_info.h"

namespace kestrel {

struct SectorSource;

// Reader-private bit of FileNode::flags on exFAT nodes: the stream extension
// said the data lies in consecutive clusters and the FAT holds no chain for it.
constexpr uint16_t kFlagExfatNoFatChain = 1 << 10;
// Reader-private bit: the file was written only up to its valid data length,
// which locationLba then holds (exFAT files keep no sector location); size is
// the whole length, and the bytes past the valid length read as zeros.
constexpr uint16_t kFlagExfatValidLength = 1 << 11;

// The bytes of an exFAT file that hold data; the rest reads as zeros.
inline uint64_t ExfatValidBytes(const FileNode& node) {
    return (node.flags & kFlagExfatValidLength) != 0 && node.locationLba < node.size
               ? node.locationLba
               : node.size;
}

// Builds the node table of an exFAT partition (deleted entries included).
// False when the device cannot be opened, the file system cannot be read,
// or the user stops. tables, when given, receives the FAT copy and the
// allocation bitmap the tree was read with (null when the boot sector gave
// no geometry); the file reads of the partition need them. Without it they
// are freed at the end.
bool ReadExfatPartition(PartInfo& part, NodeTable& table, StopToken stop,
                        AllocationTablesPtr* tables = nullptr);
// The same over an already open source on the partition's device (tests
// inject read faults through it).
bool ReadExfatPartitionFrom(SectorSource& src, PartInfo& part, NodeTable& table, StopToken stop,
                            AllocationTablesPtr* tables = nullptr);

// Reads one directory (firstCluster, byteSize) and, recursively, its
// subdirectories into the node table, with parentId as the parent of its
// entries, without a FAT copy or a bitmap (see ExfatDirectoryClusters): the
// builder of exFAT directory partitions found by the deep scan reads
// through it, and those have neither.
// False when the device cannot be opened or the user stops.
bool WalkExfatDirectory(PartInfo& part, NodeTable& table, StopToken stop, ProgressSnapshot& progress,
                        uint32_t firstCluster, uint64_t byteSize, uint32_t parentId);

}  // namespace kestrel
