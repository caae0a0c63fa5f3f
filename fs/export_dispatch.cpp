/*
 * Routes a node's data export to the reader for the partition's file-system kind; CanExportKind
 * and ExportNodeData accept the same six kinds, so a kind that passes the check always reaches an
 * export path.
 */
#include "fs/export_dispatch.h"

#include "fs/exfat_data.h"
#include "fs/fat_data.h"
#include "fs/ntfs_data.h"

namespace kestrel {

bool CanExportKind(uint32_t fsKind) {
    switch (fsKind) {
        case kFsNtfs:
        case kFsFat16:
        case kFsFat32:
        case kFsFatDirs:
        case kFsExfat:
        case kFsExfatDirs:
            return true;
        default:
            return false;
    }
}

bool ExportNodeData(OutputFile& out, PartInfo& part, const AllocationTables* tables, StopToken stop,
                    const FileNode& node, ProgressSnapshot& progress, ReadErrorPolicy policy) {
    // Directories hold no data to write, so they fail before any reader is called.
    if (IsDirectory(node)) return false;
    switch (part.fsKind) {
        case kFsNtfs:
            return ExportNtfsFile(out, part, stop, node, progress, policy);
        case kFsFat16:
        case kFsFat32:
            return ExportFatFile(out, part, tables, stop, node, progress, policy);
        case kFsFatDirs:
            // Found FAT directories take no tables: their files are read as one consecutive run
            // from the first cluster.
            return ExportFatDirFile(out, part, stop, node, progress, policy);
        case kFsExfat:
        case kFsExfatDirs:
            return ExportExfatFile(out, part, tables, stop, node, progress, policy);
        default:
            return false;
    }
}

}  // namespace kestrel
