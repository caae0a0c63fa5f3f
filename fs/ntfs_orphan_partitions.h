#pragma once
// NTFS pseudo partitions rebuilt from FILE records the deep scan found loose
// on the disk, after the known partitions have been read: the records left
// over belong to no known MFT. Records are grouped into MFT runs; each group
// large enough becomes a partition of unknown size whose geometry is worked
// out from the records' allocated sizes and from matching index blocks.
#include <cstdint>
#include <vector>

#include "app/stop_token.h"
#include "fs/ntfs_carved_geometry.h"
#include "fs/ntfs_record_summary.h"
#include "fs/node_table.h"
#include "storage/part_info.h"

namespace kestrel {

// A FILE-record find (type 224) with the summary the scan kept for it.
struct NtfsRecordFind {
    uint64_t lba = 0;
    const FileRecordSummary* summary = nullptr;  // never null
};
// An index-block find (type 225): the directory record it belongs to.
struct NtfsIndexFind {
    uint64_t lba = 0;
    uint32_t directoryRecord = 0;
};

// Where a known NTFS volume starts and where its MFT begins.
struct NtfsVolumePlace {
    uint64_t startLba = 0;
    uint64_t mftLba = 0;
};

struct OrphanRebuildOptions {
    uint32_t knownPartitions = 0;  // partitions the scan already knows
    // The NTFS volumes already read: records whose MFT begins where one of
    // theirs does are an older volume of the same partition (formatted over).
    std::vector<NtfsVolumePlace> knownVolumes;
    // The files found by signature, sorted by LBA: where records' data runs
    // land on them tells the cluster size of an old volume.
    const std::vector<CarvedStart>* carved = nullptr;
    // The live view: the plain 40-member rule, the fixed geometry fallback
    // only, typeIds and first-run LBAs set, and at most maxPartitions built.
    bool live = false;
    uint32_t maxPartitions = UINT32_MAX;
};

// records and indexBlocks in LBA order; device names the scanned device.
// A group that begins with an MFT ($MFT as record 0) is split at that MFT's
// data size: the records beyond it are an older volume's. A member whose parent reference names a
// record of another sequence number (the parent was reused or overwritten) goes to the lost-files
// folder. Returns the built partitions (trees linked and compacted), owned by the caller.
std::vector<PartitionTree> BuildNtfsOrphanPartitions(const std::vector<NtfsRecordFind>& records,
                                                     const std::vector<NtfsIndexFind>& indexBlocks,
                                                     const PartInfo& device,
                                                     const OrphanRebuildOptions& options,
                                                     StopToken stop);

}  // namespace kestrel
