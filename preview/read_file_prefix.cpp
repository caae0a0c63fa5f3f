#include "preview/read_file_prefix.h"

#include <algorithm>

#include "app/stop_token.h"
#include "fs/exfat_data.h"
#include "fs/fat_data.h"
#include "fs/ntfs_data.h"
#include "storage/sector_source.h"

namespace kestrel {
namespace {

// Carved files are read in runs of 1 MiB, the stop polled before each.
constexpr uint32_t kCarvedChunkBytes = 1 << 20;

// A carved file lies contiguously from its first sector on.
bool ReadCarvedPrefix(const PartInfo& part, const FileNode& node, uint32_t want, uint8_t* dest,
                      StopToken stop) {
    ScopedSource src;
    if (!OpenSourceFromPart(part, *src)) return false;
    // lastLba is far below 2^55, so the product cannot overflow.
    const uint64_t available =
        node.locationLba > src->lastLba ? 0 : (src->lastLba - node.locationLba + 1) * kSectorSize;
    if (want > available) return false;
    bool ok = true;
    for (uint32_t done = 0; done < want; done += kCarvedChunkBytes) {
        if (stop.StopRequested()) return false;
        const uint32_t n = std::min(want - done, kCarvedChunkBytes);
        // Every run is read, as one read of the whole would: the bytes that
        // can be read arrive, the others are zeros.
        if (!ReadBytesAt(*src, n, dest + done, node.locationLba * kSectorSize + done)) ok = false;
    }
    return ok;
}

}  // namespace

bool ReadFilePrefix(PartInfo& part, const AllocationTables* tables, const FileNode& node,
                    uint32_t byteCount, uint8_t* dest, StopToken stop) {
    if (IsDirectory(node) || dest == nullptr) return false;
    const uint32_t want = uint32_t(std::min<uint64_t>(byteCount, node.size));
    if (want == 0) return true;
    uint32_t got = 0;
    switch (part.fsKind) {
        case kFsNtfs: {
            // The reader reports success once the run list resolved; only a
            // full count means every read worked.
            return ReadNtfsFileData(part, node, stop, want, dest, &got) && got == want;
        }
        case kFsFat16:
        case kFsFat32:
            return ReadFatFileData(part, tables, node, stop, want, dest, &got) && got == want;
        case kFsFatDirs:
            return ReadFatDirFileData(part, node, stop, want, dest, &got) && got == want;
        case kFsExfat:
        case kFsExfatDirs:
            return ReadExfatFileData(part, tables, node, stop, want, dest);
        case kFsFoundFiles:
            return ReadCarvedPrefix(part, node, want, dest, stop);
        default:
            return false;
    }
}

}  // namespace kestrel
