#include "fs/ntfs_reader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/guarded_memory.h"
#include "fs/file_node.h"
#include "fs/ntfs_attributes.h"
#include "fs/ntfs_data.h"
#include "fs/ntfs_known_extents.h"
#include "fs/ntfs_mft.h"
#include "fs/ntfs_record.h"
#include "storage/sector_source.h"

namespace kestrel {
namespace {

constexpr uint32_t kChunkSectors = 8192;  // 4 MiB
// Records past this number can never become nodes, so no MFT walk goes further.
constexpr uint64_t kMaxMftSectors = 2 * (uint64_t(kNtfsMaxRecordNumber) + 1);

bool StopRequested(const ScanState& state) { return state.load() == kScanStopRequested; }

// One run of the MFT as the walk reads it: the part that lies on the device,
// and where its first sector lies in the MFT's own sequence of sectors (the
// record number is half of that; a run may begin in the middle of a record
// when clusters are smaller than records).
struct MftWalkRun {
    uint64_t startLba = 0;
    uint64_t sectors = 0;
    uint64_t mftSector = 0;
};

// No more sectors in all than a table of nodes can use: a hostile run list
// must not make the walk read terabytes of nothing. Runs that are sparse or
// off the device are passed over; the runs after them keep their place.
std::vector<MftWalkRun> ClipMftRuns(const RunList& runs, const SectorSource& src) {
    std::vector<MftWalkRun> out;
    uint64_t position = 0;
    for (const RunItem& r : runs) {
        const uint64_t at = position;
        position = r.sectors > UINT64_MAX - position ? UINT64_MAX : position + r.sectors;
        if (r.sparse || r.startLba > src.lastLba || at >= kMaxMftSectors) continue;
        const uint64_t beyondStart = src.lastLba - r.startLba;  // sectors after the first
        const uint64_t onDevice = beyondStart == UINT64_MAX ? beyondStart : beyondStart + 1;
        const uint64_t sectors = std::min({r.sectors, onDevice, kMaxMftSectors - at});
        if (sectors != 0) out.push_back({r.startLba, sectors, at});
    }
    return out;
}

// Parses one fixed-up record of the walk and adds its node. lba is where the
// record's two sectors lie together, or 0 when they lie in two runs.
void AddRecordNode(uint8_t* rec, uint64_t number, uint64_t lba, PartInfo& part,
                   ProgressSnapshot& progress) {
    if (!FixupFileRecord(rec)) return;
    FileNode node;
    if (!ParseFileRecord(rec, part, node, false, uint32_t(number))) return;
    if (node.flags & kFlagResidentData)
        node.locationLba = lba != 0 ? lba : MftRecordLocation(uint32_t(number));
    if (node.runList) {
        RunList own = DecodeRunList(node.runList, node.firstCluster);
        if (ResolveRuns(part, own)) node.locationLba = own.front().startLba;
    }
    if (AddNode(part, node, false) != 0) CountNodeProgress(node, progress);
}

// Directory chains that loop (a record naming itself or a descendant as its
// parent) would never be reached from the root; their first node moves to the
// lost-files folder instead. One pass with a state per slot keeps this linear.
void BreakParentLoops(PartInfo& part) {
    const uint32_t count = part.nodeCount;
    std::vector<uint8_t> state(count, 0);  // 0 unseen, 1 on the current path, 2 done
    std::vector<uint32_t> path;
    for (uint32_t i = 0; i < count; ++i) {
        if (state[i] != 0 || GetNode(part, i) == nullptr) continue;
        path.clear();
        uint32_t cur = i;
        while (true) {
            FileNode* n = GetNode(part, cur);
            if (n == nullptr || cur == kRootNodeId || state[cur] == 2) break;
            if (state[cur] == 1) {
                // cur closes a loop: the last node on the path points back to it.
                GetNode(part, path.back())->parentId = kLostFilesNodeId;
                break;
            }
            state[cur] = 1;
            path.push_back(cur);
            const uint32_t p = n->parentId;
            if (p >= count) break;
            cur = p;
        }
        for (uint32_t id : path) state[id] = 2;
    }
}

}  // namespace

bool ReadNtfsPartition(PartInfo& part, ScanState& state) {
    ScopedSource src;
    if (!OpenSourceFromPart(part, *src)) return false;
    const uint32_t spc = NtfsSectorsPerCluster(part);
    if (spc == 0) return false;

    const RunList mftRuns = ReadMftRecordRuns(*src, part, 0);
    if (mftRuns.empty()) return false;
    const std::vector<MftWalkRun> walk = ClipMftRuns(mftRuns, *src);

    uint64_t walkEnd = 0;
    for (const MftWalkRun& r : walk) walkEnd = std::max(walkEnd, r.mftSector + r.sectors);
    ReserveNodes(part, uint32_t(std::min<uint64_t>(walkEnd / 2, kFileNodeLimit)));

    uint8_t* buffer = static_cast<uint8_t*>(GuardedAlloc(kChunkSectors * kSectorSize, __LINE__));
    // The first half of a record whose second half lies in the next chunk or
    // run, with its place in the MFT and on the device.
    uint8_t split[kNtfsRecordBytes];
    uint64_t splitSector = UINT64_MAX, splitLba = 0;
    ProgressSnapshot progress;
    bool stopped = false;
    for (const MftWalkRun& run : walk) {
        if (StopRequested(state)) {
            stopped = true;
            break;
        }
        for (uint64_t done = 0; done < run.sectors && !stopped; done += kChunkSectors) {
            if (StopRequested(state)) {
                stopped = true;
                break;
            }
            const uint32_t n = uint32_t(std::min<uint64_t>(kChunkSectors, run.sectors - done));
            const uint64_t chunkLba = run.startLba + done;
            const uint64_t first = run.mftSector + done;  // MFT sector of buffer[0]
            // Unreadable sectors arrive as zeros and fail the signature test.
            ReadSectors(*src, n, buffer, chunkLba);
            uint32_t k = 0;
            if (first % 2 == 1) {
                // The chunk opens with the second half of a record.
                if (splitSector + 1 == first) {
                    std::memcpy(split + kSectorSize, buffer, kSectorSize);
                    const uint64_t lba = splitLba + 1 == chunkLba ? splitLba : 0;
                    AddRecordNode(split, first / 2, lba, part, progress);
                }
                k = 1;
            }
            splitSector = UINT64_MAX;
            for (; k + 2 <= n; k += 2)
                AddRecordNode(buffer + size_t(k) * kSectorSize, (first + k) / 2, chunkLba + k, part,
                              progress);
            if (k < n) {
                std::memcpy(split, buffer + size_t(k) * kSectorSize, kSectorSize);
                splitSector = first + k;
                splitLba = chunkLba + k;
            }
        }
    }
    GuardedFree(buffer);

    RegisterMftExtents(mftRuns);
    const RunList mirrorRuns = ReadMftRecordRuns(*src, part, 1);
    if (!mirrorRuns.empty()) RegisterMftExtents(mirrorRuns);

    if (stopped) {
        // The partial table never reaches the result set; nobody else frees it.
        FreeTable(part);
        return false;
    }
    BreakParentLoops(part);
    AddRootAndLostNodes(part);
    LinkChildren(part);
    CompactTable(part);
    return true;
}

}  // namespace kestrel
