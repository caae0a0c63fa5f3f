/*
 * Filters and rewrites the item and partition lists after a scan. KeepFindsInFreeSpace and
 * ApplyScanOptionFilter erase items in place. NeutraliseUsedStructures only retypes structure
 * items that lie in sectors a reader already claimed, looking them up through UsedStructures,
 * whose SectorRanges must be sorted before any lookup. DropPartitionsOutsideOptions and
 * KeepBusyPartitions prune partition lists, and the latter keeps a parallel tables vector aligned
 * by position.
 */
#include "scan/post_scan_steps.h"

#include <algorithm>

#include "carving/type_catalogue.h"
#include "carving/type_ids.h"
#include "fs/file_node.h"
#include "fs/ntfs_known_extents.h"

namespace kestrel {
namespace {

// KeepFindsInFreeSpace keeps item codes at or above this limit wherever they lie; only lower codes
// are tested against free space.
constexpr uint32_t kSignatureLimit = 154;
// A scan range that begins this close to the disk start counts as the whole
// disk front: partitions of the first 2 GiB are not thrown away.
constexpr uint64_t kRangeFrontSectors = 0x400000;
// KeepBusyPartitions acts only on lists of at least this many entries, and keeps a partition once
// it counts more than kBusyFiles matching files.
constexpr size_t kBusyListSize = 9;
constexpr uint32_t kBusyFiles = 2;

// Builds the catalogue first. A type with no entry, or whose entry carries another id, is skipped,
// so only a real entry with selected == 0 gives false.
bool AllTypesSelected() {
    BuildTypeCatalogue();
    const CFileTypeCatalogue& cat = CFileTypeCatalogue::Instance();
    for (uint32_t t = kFirstFileType; t <= kLastFileType; ++t) {
        const FileTypeInfo* info = cat.GetType(t);
        if (info && info->typeId == t && info->selected == 0) return false;
    }
    return true;
}

bool TypeSelected(uint32_t t) {
    const FileTypeInfo* info = CFileTypeCatalogue::Instance().GetType(t);
    // Missing or mismatched entries count as selected, so their finds survive the filter.
    return !info || info->typeId != t || info->selected != 0;
}

void AddExtents(SectorRanges& to, const std::vector<NtfsExtent>& extents) {
    // An end past UINT64_MAX is clipped there; for example, start UINT64_MAX - 4 with 10 sectors
    // ends at UINT64_MAX.
    for (const NtfsExtent& e : extents)
        to.Add(e.startLba,
               e.sectors > UINT64_MAX - e.startLba ? UINT64_MAX : e.startLba + e.sectors);
    to.Sort();
}

}  // namespace

void KeepFindsInFreeSpace(std::vector<FoundItem>& items, const FreeClusterMap& freeMap,
                          bool clusterAlign) {
    if (!freeMap.Valid()) return;
    std::erase_if(items, [&](const FoundItem& it) {
        if (it.type >= kSignatureLimit) return false;
        // A find whose first sector is allocated is dropped; with clusterAlign, so is one inside a
        // free cluster but not at its start.
        if (!freeMap.IsFreeSector(it.lba)) return true;
        return clusterAlign && !freeMap.IsClusterStart(it.lba);
    });
}

void ApplyScanOptionFilter(std::vector<FoundItem>& items, const ScanOptions& options) {
    const bool ntfs = IsOn(options.analyseNtfs), fat = IsOn(options.analyseFat),
               exfat = IsOn(options.analyseExfat);
    // With every file system and every type on, nothing can be dropped, so the pass is skipped.
    if (ntfs && fat && exfat && AllTypesSelected()) return;
    std::erase_if(items, [&](const FoundItem& it) {
        const uint32_t t = it.type;
        if (t >= kCodeNtfsBoot && t <= kCodeIndexBlock) return !ntfs;
        if (t >= kCodeFat16Boot && t <= kCodeFatRootDir) return !fat;
        if (t >= kCodeExfatBoot && t <= kCodeExfatDir) return !exfat;
        if (t >= kFirstFileType && t <= kLastFileType) return !TypeSelected(t);
        return false;
    });
}

void DropPartitionsOutsideOptions(std::vector<PartInfo>& list, const ScanOptions& options) {
    // Example: scanStart 0x100000 is below kRangeFrontSectors, so from is 0 and no partition is
    // dropped for starting early.
    const uint64_t from = options.scanStart < kRangeFrontSectors ? 0 : options.scanStart;
    // A scanSize of 0, or an end that would overflow, leaves the upper side open; end is read only
    // when bounded.
    const bool bounded =
        options.scanSize != 0 && options.scanSize <= UINT64_MAX - options.scanStart;
    const uint64_t end = options.scanStart + options.scanSize;
    std::erase_if(list, [&](PartInfo& p) {
        bool drop = false;
        switch (p.fsKind) {
            case kFsNtfs:
                drop = !IsOn(options.analyseNtfs);
                break;
            case kFsFat16:
            case kFsFat32:
                drop = !IsOn(options.analyseFat);
                break;
            case kFsExfat:
                drop = !IsOn(options.analyseExfat);
                break;
            default:
                break;
        }
        drop = drop || p.startLba < from || (bounded && p.startLba >= end);
        return drop;
    });
}

void SectorRanges::Add(uint64_t start, uint64_t end) {
    if (start < end) ranges_.push_back({start, end});
}

// Must run after the last Add and before Contains, because maxEnd_ is rebuilt only here.
void SectorRanges::Sort() {
    std::sort(ranges_.begin(), ranges_.end(),
              [](const Range& a, const Range& b) { return a.start < b.start; });
    maxEnd_.resize(ranges_.size());
    uint64_t high = 0;
    // A running maximum never decreases, so the backward walk in Contains can stop at the first
    // value not above lba.
    for (size_t i = 0; i < ranges_.size(); ++i) maxEnd_[i] = high = std::max(high, ranges_[i].end);
}

bool SectorRanges::Contains(uint64_t lba, bool evenSteps) const {
    size_t i = size_t(std::upper_bound(ranges_.begin(), ranges_.end(), lba,
                                       [](uint64_t l, const Range& r) { return l < r.start; }) -
                      ranges_.begin());
    // Ranges before i start at or below lba; walk back only while one of
    // them can still reach it.
    while (i-- > 0 && maxEnd_[i] > lba) {
        const Range& r = ranges_[i];
        // Example: with ranges [10,20) and [15,18) and lba 19, the walk first meets [15,18), which
        // ends too early, then finds [10,20). With evenSteps, lba 13 in [10,20) fails because 3 is
        // odd.
        if (lba < r.end && (!evenSteps || (lba - r.start) % 2 == 0)) return true;
    }
    return false;
}

void UsedStructures::AddFatDirectories(const std::vector<uint64_t>& lbas) {
    directories.insert(lbas.begin(), lbas.end());
}

void UsedStructures::TakeNtfsExtents() {
    AddExtents(recordAreas, KnownMftExtents());
    AddExtents(indexAreas, KnownIndexExtents());
}

bool UsedStructures::Contains(const FoundItem& it) const {
    return directories.count(it.lba) != 0 || recordAreas.Contains(it.lba, true) ||
           indexAreas.Contains(it.lba, false);
}

void NeutraliseUsedStructures(std::vector<FoundItem>& items, UsedStructures& used) {
    for (FoundItem& it : items) {
        const uint32_t t = it.type;
        // Only these four structure codes are looked at. A match is retyped rather than erased, so
        // item order stays.
        if (t != kCodeFileRecord && t != kCodeIndexBlock && t != kCodeFatDir &&
            t != kCodeFatRootDir)
            continue;
        if (used.Contains(it)) it.type = kCodeNothing;
    }
}

void KeepBusyPartitions(std::vector<PartitionTree>& list, int32_t recoverMode,
                        std::vector<SharedAllocationTables>* tables) {
    if (list.size() < kBusyListSize) return;
    // recoverMode 1 counts deleted files; every other mode counts live ones.
    const uint32_t wanted = recoverMode == 1 ? kDeletedFile : kLiveFile;
    size_t kept = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        PartitionTree& p = list[i];
        uint32_t files = 0;
        // Ids start at 2, and counting stops at kBusyFiles + 1, which is enough to decide.
        for (uint32_t id = 2; id < p.table.nodeCount && files <= kBusyFiles; ++id) {
            const FileNode* n = GetNode(p.table, id);
            if (n && NodeKind(*n) == wanted && n->name[0] != u'$') ++files;
        }
        if (files <= kBusyFiles) {
            // A dropped partition's table is freed here; a later kept entry overwrites its slot,
            // or the final resize cuts it.
            FreeTable(p.table);
            continue;
        }
        if (kept != i) {
            list[kept] = std::move(p);
            // A tables entry moves with its partition; a position past the end of tables moves
            // nothing.
            if (tables != nullptr && i < tables->size()) (*tables)[kept] = std::move((*tables)[i]);
        }
        ++kept;
    }
    list.resize(kept);
    if (tables != nullptr && tables->size() > kept) tables->resize(kept);
}

}  // namespace kestrel
