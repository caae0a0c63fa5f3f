/*
 * Builds the found-files pseudo partition from carved finds, and runs the passes that reject a
 * find repeating another find or a partition's file. The marking passes take items in LBA order
 * and only ever set kFindRejected, which BuildFoundFilesPartition then skips, so they run before
 * it. The build lays the folder skeleton first, adds one listed node per kept signature find below
 * the folder whose id equals its type, and removes empty type folders before children are linked.
 */
#include "scan/found_files_partition.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "app/guarded_memory.h"
#include "carving/signature_find.h"
#include "carving/type_catalogue.h"
#include "carving/type_ids.h"
#include "fs/file_node.h"
#include "fs/type_folders.h"
#include "scan/length_estimate.h"
#include "storage/part_builders.h"

namespace kestrel {
namespace {

constexpr uint32_t kSignatureLimit = 154;
constexpr uint64_t kFewestNodesToCompare = 12;
constexpr uint64_t kMostNodesToCompare = 8000000;

bool IsSignatureFind(const FoundItem& it) { return it.type < kSignatureLimit; }

// One past the last sector, a partial sector counting whole: lba 100 with 1000 bytes gives 2
// sectors, so 102. A sum past UINT64_MAX saturates instead of wrapping.
uint64_t EndSector(const FoundItem& it) {
    const uint64_t len = it.FileLength();
    const uint64_t sectors = len / 512 + (len % 512 != 0);
    return sectors > UINT64_MAX - it.lba ? UINT64_MAX : it.lba + sectors;
}

// A folder slot that holds nothing: cleared so that linking passes over it.


}  // namespace

WString CarvedFileName(uint64_t lba, uint32_t typeId) {
    // The low half is zero-padded to eight digits: lba 1234 gives "00001234.", lba 2^32+5 gives
    // "1_00000005.". The ASCII digits are widened one char at a time before the type name is
    // appended.
    char digits[32];
    const uint32_t high = uint32_t(lba >> 32), low = uint32_t(lba);
    if (high != 0)
        std::snprintf(digits, sizeof digits, "%u_%08u.", high, low);
    else
        std::snprintf(digits, sizeof digits, "%08u.", low);
    WString name;
    for (const char* c = digits; *c != 0; ++c) name.push_back(char16_t(*c));
    name += TypeNameTable(typeId);
    return name;
}

void MarkNestedDuplicates(std::vector<FoundItem>& items) {
    // An outer find swallows only while it is still complete, so a find already rejected as inner
    // never swallows later ones. In LBA order the inner loop stops at the first find starting at
    // or past the outer end: an outer find over 100..150 rejects a complete same-type find over
    // 120..140, but not one over 140..160.
    for (size_t i = 0; i < items.size(); ++i) {
        const FoundItem& outer = items[i];
        if (!IsSignatureFind(outer) || outer.status != kFindComplete) continue;
        const uint64_t end = EndSector(outer);
        for (size_t j = i + 1; j < items.size() && items[j].lba < end; ++j) {
            FoundItem& inner = items[j];
            if (inner.type == outer.type && inner.status == kFindComplete &&
                EndSector(inner) <= end)
                inner.status = kFindRejected;
        }
    }
}

void MarkDuplicatesOfPartitionFiles(std::vector<FoundItem>& items,
                                    const std::vector<PartitionTree>& partitions) {
    uint64_t total = 0;
    for (const PartitionTree& p : partitions) total += p.table.nodeCount;
    if (total < kFewestNodesToCompare || total > kMostNodesToCompare) return;
    std::vector<std::pair<uint64_t, uint8_t>> files;
    for (const PartitionTree& tree : partitions) {
        const PartInfo& p = tree.info;
        // FAT and exFAT nodes keep their first cluster, not its LBA.
        uint64_t heap = 0;
        uint32_t spc = 0;
        // A kind whose heap ClusterHeapOf cannot give leaves clusters false. A by-cluster node of
        // such a kind keeps lba 0 and takes no part.
        const bool clusters = ClusterHeapOf(p, heap, spc);
        const bool byCluster = p.fsKind == kFsFat16 || p.fsKind == kFsFat32 ||
                               p.fsKind == kFsExfat || p.fsKind == kFsFatDirs ||
                               p.fsKind == kFsExfatDirs;
        for (uint32_t id = 0; id < tree.table.nodeCount; ++id) {
            const FileNode* n = GetNode(tree.table, id);
            if (!n || IsDirectory(*n)) continue;
            // FAT and exFAT files have no sector location of their own (an
            // exFAT file may keep another number in locationLba).
            uint64_t lba = byCluster ? 0 : n->locationLba;
            // Cluster 2 starts the heap: heap 10000, cluster 5 and 8 sectors per cluster give
            // 10024. Clusters 0 and 1 map to nothing.
            if (clusters && n->firstCluster >= 2) lba = heap + uint64_t(n->firstCluster - 2) * spc;
            if (lba != 0) files.emplace_back(lba, n->typeId);
        }
    }
    // Sorted by LBA, then type, so one forward index k serves every item, which is in LBA order
    // too; k never moves back.
    std::sort(files.begin(), files.end());
    size_t k = 0;
    for (FoundItem& it : items) {
        if (!IsSignatureFind(it)) continue;
        while (k < files.size() && files[k].first < it.lba) ++k;
        // Several files may start at one LBA; any of them with the find's type rejects it.
        for (size_t m = k; m < files.size() && files[m].first == it.lba; ++m) {
            if (files[m].second == it.type) {
                it.status = kFindRejected;
                break;
            }
        }
    }
}

void MarkCarvedCopiesOfRecordFiles(std::vector<FoundItem>& items,
                                   std::span<const PartitionTree> partitions) {
    std::vector<uint64_t> starts;
    for (const PartitionTree& p : partitions) {
        for (uint32_t id = 0; id < p.table.nodeCount; ++id) {
            const FileNode* n = GetNode(p.table, id);
            // Resident files have no data sector of their own, and an LBA of 0 is skipped. The
            // type is not compared in this pass.
            if (n && !IsDirectory(*n) && !(n->flags & kFlagResidentData) && n->locationLba != 0)
                starts.push_back(n->locationLba);
        }
    }
    std::sort(starts.begin(), starts.end());
    for (FoundItem& it : items)
        if (IsSignatureFind(it) && std::binary_search(starts.begin(), starts.end(), it.lba))
            it.status = kFindRejected;
}

FileVerdict VerdictOfFind(uint32_t status) {
    if (status == kFindComplete) return kVerdictComplete;
    if (status == kFindTruncated) return kVerdictTruncated;
    return kVerdictUnknown;
}

FileNode CarvedFileNode(const NodeTable& found, const FoundItem& item,
                        uint32_t parentWithoutFolder) {
    // With keepsTypeIds a type folder's node id equals its type, so the find's type looks up its
    // folder. A non-directory node or no node there sends the file to parentWithoutFolder.
    const FileNode* folder = GetNode(found, item.type);
    FileNode n = MakeNode();
    n.parentId = folder != nullptr && IsDirectory(*folder) ? item.type : parentWithoutFolder;
    n.locationLba = item.lba;
    n.size = item.FileLength();
    n.typeId = item.type;
    n.name = CopyNodeName(CarvedFileName(item.lba, item.type));
    SetNodeKind(n, kLiveFile);
    SetVerdict(n, VerdictOfFind(item.status));
    n.flags |= kFlagListed;
    return n;
}

PartitionTree BuildFoundFilesPartition(const std::vector<FoundItem>& items, const PartInfo& device,
                                       int32_t recoverMode) {
    BuildTypeCatalogue();
    PartitionTree built{RecordOnDevice(device), NodeTable()};
    built.info.fsKind = kFsFoundFiles;
    built.info.label = u"找到的文件";
    NodeTable& found = built.table;
    found.keepsTypeIds = true;
    AddRootAndLostNodes(found);
    AddCategoryAndTypeFolders(found);

    // Counts kept finds per type. An AddNode that returns 0 is not counted, so a type whose adds
    // all failed loses its folder as well.
    std::vector<uint32_t> perType(kSignatureLimit, 0);
    for (const FoundItem& it : items) {
        if (!IsSignatureFind(it) || it.status == kFindRejected) continue;
        FileNode n = CarvedFileNode(found, it, kLostFilesNodeId);
        if (AddNode(found, n, false) != 0) ++perType[it.type];
    }
    for (uint32_t t = kFirstFileType; t <= kLastFileType; ++t)
        if (perType[t] == 0) RemoveNode(found, t);
    LinkChildren(found);

    // A category with no live file or live directory child becomes a deleted directory; the scan
    // stops at the first live child.
    for (uint32_t c = kFirstCategory; c <= kLastCategory; ++c) {
        FileNode* cat = GetNode(found, c);
        if (cat == nullptr) continue;
        bool live = false;
        for (uint32_t k = 0; k < cat->childCount && !live; ++k) {
            const FileNode* child = GetNode(found, cat->childIds[k]);
            live = child && (NodeKind(*child) == kLiveFile || NodeKind(*child) == kLiveDir);
        }
        if (!live) SetNodeKind(*cat, kDeletedDir);
    }
    if (recoverMode == 1) {
        // Carved files of the free space are what was deleted: they show as
        // deleted files, their folders as deleted directories.
        for (uint32_t id = kFirstCategory; id < found.nodeCount; ++id)
            if (FileNode* n = GetNode(found, id)) n->flags ^= kFlagInUse;
    }
    if (FileNode* root = GetNode(found, kRootNodeId)) root->flags |= kFlagListed;
    return built;
}

}  // namespace kestrel
