#include "scan/reassembly.h"

#include <algorithm>
#include <optional>
#include <span>
#include <utility>

#include "app/observer.h"
#include "app/progress.h"
#include "carving/signature_find.h"
#include "carving/type_ids.h"
#include "fs/exfat_dir_partitions.h"
#include "fs/fat_dir_partitions.h"
#include "fs/fat_visited.h"
#include "fs/file_node.h"
#include "fs/ntfs_known_extents.h"
#include "fs/ntfs_orphan_partitions.h"
#include "fs/partition_tree.h"
#include "fs/result_set.h"
#include "scan/found_files_partition.h"
#include "scan/length_estimate.h"
#include "scan/live_view.h"
#include "scan/partition_discovery.h"
#include "scan/post_scan_steps.h"
#include "scan/scan_catalogue.h"
#include "scan/sector_classifier.h"
#include "storage/part_builders.h"
#include "storage/sector_source.h"

namespace kestrel {
namespace {

constexpr const char16_t* kTitle = u"准备恢复文件";

void Say(const char16_t* text) { PostProgressText(kTitle, text); }

bool Stopped(const ScanState& state) { return state.load() == kScanStopRequested; }

uint64_t RecordSize(const PartInfo& p) {
    // A record without a size stands for all of its device.
    return p.sizeSectors == 0 ? UINT64_MAX - p.startLba : p.sizeSectors;
}

uint64_t RecordEnd(const PartInfo& p) {
    const uint64_t size = RecordSize(p);
    return size > UINT64_MAX - p.startLba ? UINT64_MAX : p.startLba + size;
}

// The whole device the scanned record lies on: what the builders read from
// and the identity every found record takes over.
PartInfo DeviceRecord(const PartInfo& scanned) { return RecordOnDevice(scanned); }

void FreeAll(std::vector<PartitionTree>& list) { list.clear(); }

void Append(std::vector<PartitionTree>& to, std::vector<PartitionTree>&& from) {
    for (PartitionTree& p : from) to.push_back(std::move(p));
}

// The scanned volume's own boot sector goes through the boot-record rules
// like any other, so its tree is read again below with the rest, even when
// the scan did not report it at the start of its range.
void AddScannedBootRecord(const PartInfo& scanned, std::vector<FoundItem>& items) {
    const uint32_t code = ClassifySector(scanned.bootSector, scanned.startLba);
    if (code != kCodeNtfsBoot && code != kCodeFat16Boot && code != kCodeFat32Boot &&
        code != kCodeExfatBoot)
        return;
    FoundItem it;
    it.type = uint8_t(code);
    it.lba = scanned.startLba;
    it.data = const_cast<uint8_t*>(scanned.bootSector);  // borrowed, never freed
    auto at = std::lower_bound(items.begin(), items.end(), it.lba,
                               [](const FoundItem& a, uint64_t l) { return a.lba < l; });
    for (auto same = at; same != items.end() && same->lba == it.lba; ++same)
        if (same->type == it.type) return;  // the scan reported it
    items.insert(at, it);
}

// The scanned volume, as the device list recognised it, when no boot record
// or record run put its start in the list: the free-space scan's volume is
// readable by definition, and in a partition scan the live view may have
// read it already, so that the scan passed over its file records. True when
// it was added.
bool KeepScannedVolume(const PartInfo& scanned, const PartInfo& device,
                       std::vector<PartInfo>& list) {
    const uint32_t k = scanned.fsKind;
    if (k != kFsNtfs && k != kFsFat16 && k != kFsFat32 && k != kFsExfat) return false;
    if (HasPartitionStart(list, scanned.startLba)) return false;
    PartInfo fresh = scanned;
    fresh.devicePath = device.devicePath;
    list.push_back(fresh);
    return true;
}

// Reads every partition's tree; tables receives, by position, what each
// reader kept of its volume. A partition that does not read keeps an empty
// tree, except the stand-in for the scanned volume of a partition scan
// (dropUnreadStart), which only stood in case it would read.
std::vector<PartitionTree> ReadPartitions(std::vector<PartInfo>& found,
                                          std::vector<SharedAllocationTables>& tables,
                                          UsedStructures& used, ScanState& state,
                                          std::optional<uint64_t> dropUnreadStart) {
    tables.clear();
    std::vector<PartitionTree> list;
    list.reserve(found.size());
    for (PartInfo& info : found) {
        PartitionTree p{info, NodeTable()};
        // After a stop request the partitions left keep an empty tree.
        const bool stopped = Stopped(state);
        AllocationTablesPtr kept;
        const bool read = !stopped && ReadPartitionTree(p.info, p.table, state, &kept);
        // The FAT reader forgets its directories at the start of the next
        // partition: keep what this one marked.
        if (p.info.fsKind == kFsFat16 || p.info.fsKind == kFsFat32)
            used.AddFatDirectories(FatVisitedLbas());
        if (!read && !stopped && dropUnreadStart && p.info.startLba == *dropUnreadStart) continue;
        if (!read && GetNode(p.table, kRootNodeId) == nullptr) {
            FreeTable(p.table);
            AddRootAndLostNodes(p.table);
            LinkChildren(p.table);
            kept.reset();
        }
        tables.push_back(std::move(kept));
        list.push_back(std::move(p));
    }
    found.clear();
    used.TakeNtfsExtents();
    return list;
}

// Where each NTFS volume read so far starts and where its MFT begins.
std::vector<NtfsVolumePlace> NtfsVolumePlaces(const std::vector<PartitionTree>& list) {
    std::vector<NtfsVolumePlace> places;
    for (const PartitionTree& tree : list) {
        const PartInfo& p = tree.info;
        if (p.fsKind != kFsNtfs) continue;
        const uint64_t spc = p.bootSector[0x0D];
        const uint64_t cluster = ByteView(p.bootSector, sizeof p.bootSector).U64(0x30);
        if (spc == 0 || cluster > (uint64_t(1) << 48) || p.startLba > UINT64_MAX - cluster * spc)
            continue;
        places.push_back({p.startLba, p.startLba + cluster * spc});
    }
    return places;
}

// The files found by signature, in LBA order (as the items are).
std::vector<CarvedStart> CarvedStarts(const std::vector<FoundItem>& items) {
    std::vector<CarvedStart> carved;
    for (const FoundItem& it : items)
        if (it.type >= kFirstFileType && it.type <= kLastFileType && it.status != kFindRejected)
            carved.push_back({it.lba, it.type});
    return carved;
}

// Appends the pseudo partitions; returns where the NTFS ones rebuilt from
// loose file records lie in the list, [first, second).
std::pair<size_t, size_t> AddPseudoPartitions(const std::vector<FoundItem>& items,
                                              const PartInfo& device,
                                              std::vector<PartitionTree>& list,
                                              ScanState& state) {
    Say(u"正在获取exFat格式的分区信息，预计要几十秒钟，请稍等！");
    std::vector<uint64_t> exfatDirs;
    std::vector<NtfsRecordFind> records;
    std::vector<NtfsIndexFind> indexBlocks;
    std::vector<FatDirFind> fatDirs;
    for (const FoundItem& it : items) {
        switch (it.type) {
            case kCodeExfatRootDir:
            case kCodeExfatDir:
                exfatDirs.push_back(it.lba);
                break;
            case kCodeFileRecord:
                if (const FileRecordSummary* s = FileRecordOf(it)) records.push_back({it.lba, s});
                break;
            case kCodeIndexBlock:
                indexBlocks.push_back({it.lba, it.payload});
                break;
            case kCodeFatDir:
                fatDirs.push_back({kFatSubdirFind, it.lba, it.payload, it.extra});
                break;
            case kCodeFatRootDir:
                fatDirs.push_back({kFatRootDirFind, it.lba, 0, 0});
                break;
            default:
                break;
        }
    }
    if (!exfatDirs.empty() && !Stopped(state))
        Append(list, BuildExfatDirPartitions(exfatDirs, device, list, state));
    std::pair<size_t, size_t> rebuilt{list.size(), list.size()};
    if (!records.empty() && !Stopped(state)) {
        OrphanRebuildOptions options;
        options.knownPartitions = uint32_t(list.size());
        options.knownVolumes = NtfsVolumePlaces(list);
        const std::vector<CarvedStart> carved = CarvedStarts(items);
        options.carved = &carved;
        Append(list, BuildNtfsOrphanPartitions(records, indexBlocks, device, options, state));
        rebuilt.second = list.size();
    }
    if (!fatDirs.empty() && !Stopped(state))
        Append(list, BuildFatDirPartitions(fatDirs, device, uint32_t(list.size()), state));
    return rebuilt;
}

void ResetForScan(ScanSession& s) {
    ResetLiveView(s);
    FreeAll(s.foundPartitions);
    s.foundTables.clear();
    if (s.results) ResetResultSet(*s.results, nullptr, true);
}

bool PostScanHook(ScanSession& s, ScanState& state) { return PostScanProcessing(s, state); }

void RebuildTreeHook(ScanSession& s) { InstallFoundPartitions(s); }

// A record whose name begins with "$M" opens a copy of the area's first
// records; without the geometry only its own position tells where that
// copy begins.
bool MftStartOfRecord(const FoundItem& record, uint64_t& areaStart) {
    uint32_t number = 0;
    if (!FileRecordNumber(record, number) || record.lba < 2 * uint64_t(number)) return false;
    areaStart = record.lba - 2 * uint64_t(number);
    return true;
}

}  // namespace

bool PostScanProcessing(ScanSession& s, ScanState& state) {
    const PartInfo& scanned = s.scanned;
    const bool freeSpace = s.recoverMode == 1;

    Say(u"处理搜索到的信息");
    std::vector<FoundItem> items =
        s.catalogue.Collect(false, true, scanned.startLba, RecordSize(scanned));
    std::stable_sort(items.begin(), items.end(),
                     [](const FoundItem& a, const FoundItem& b) { return a.lba < b.lba; });
    FreeClusterMap freeMap;
    if (freeSpace) {
        freeMap = MakeFreeClusterMap(scanned, s.scannedTables);
        KeepFindsInFreeSpace(items, freeMap, IsOn(s.options.clusterAlign));
    }
    ApplyScanOptionFilter(items, s.options);
    EstimateFindLengths(items, RecordEnd(scanned), freeSpace ? &freeMap : nullptr);

    const PartInfo device = DeviceRecord(scanned);
    ScopedSource src;
    if (!OpenSourceFromPart(device, *src)) return false;
    std::vector<PartInfo> list;
    ClearNtfsKnownExtents();
    ClearFatVisitedList();
    const bool partitionScan = s.recoverMode == 2;
    if (freeSpace || partitionScan) AddScannedBootRecord(scanned, items);

    Say(u"整理搜索到的分区关键信息!");
    AddPartitionsFromTablesAndBootRecords(items, *src, device, list);
    if (freeSpace) KeepScannedVolume(scanned, device, list);
    Say(u"正在获取NTFS格式的分区信息，预计要几十秒钟，请稍等！");
    AddNtfsPartitionsFromRecordRuns(items, *src, device, list);
    // After the record runs, so that a damaged volume's stand-in never takes
    // the start a run of its records gives.
    std::optional<uint64_t> standIn;
    if (partitionScan && KeepScannedVolume(scanned, device, list)) standIn = scanned.startLba;
    for (PartInfo& p : list) p.devicePath = device.devicePath;
    DropPartitionsOutsideOptions(list, s.options);

    UsedStructures used;
    std::vector<SharedAllocationTables> tables;
    std::vector<PartitionTree> trees = ReadPartitions(list, tables, used, state, standIn);
    NeutraliseUsedStructures(items, used);
    const auto [rebuiltFrom, rebuiltTo] = AddPseudoPartitions(items, device, trees, state);
    tables.resize(trees.size());  // the rebuilt partitions have no reader tables
    // A file of a volume rebuilt from its records that was also carved keeps
    // one copy: the one with its name and folder.
    MarkCarvedCopiesOfRecordFiles(
        items,
        std::span<const PartitionTree>(trees).subspan(rebuiltFrom, rebuiltTo - rebuiltFrom));
    KeepBusyPartitions(trees, s.recoverMode, &tables);

    Say(u"处理根据文件标志搜索到的各种文件!");
    MarkNestedDuplicates(items);
    if (IsOn(s.options.removeDuplicates)) MarkDuplicatesOfPartitionFiles(items, trees);
    trees.push_back(BuildFoundFilesPartition(items, device, s.recoverMode));
    tables.resize(trees.size());

    for (PartitionTree& p : trees) SplitLostFiles(p.table);
    FreeAll(s.foundPartitions);
    s.foundPartitions = std::move(trees);
    s.foundTables = std::move(tables);
    return !s.foundPartitions.empty();
}

void InstallFoundPartitions(ScanSession& s) {
    if (s.results == nullptr) {
        FreeAll(s.foundPartitions);
        s.foundTables.clear();
        return;
    }
    ResultSet& rs = *s.results;
    std::vector<PartitionTree>& list = s.foundPartitions;
    s.foundTables.resize(list.size());
    size_t found = 0;
    while (found < list.size() && list[found].info.fsKind != kFsFoundFiles) ++found;
    // The found-files partition built takes slot 3 in place of an empty one.
    ResetResultSet(rs, nullptr, false, found < list.size() ? &list[found] : nullptr);
    for (size_t i = 0; i < list.size(); ++i) {
        if (i == found) continue;
        AddPartition(rs, std::move(list[i]), nullptr, false, std::move(s.foundTables[i]));
    }
    // The set owns the tables now.
    list.clear();
    s.foundTables.clear();
    NotifyObservers(rs, kMsgDeepScanComplete, rs.partitionCount ? rs.partitionCount - 1 : 0, 0);
}

void InstallReassemblyHooks(ScanSession& s) {
    PostScanHooks& h = s.hooks;
    h.resetForScan = &ResetForScan;
    h.liveStart = &LiveStart;
    h.liveBootRecord = &LiveBootRecord;
    h.liveBlockEnd = &LiveBlockEnd;
    h.liveSignatureFinds = &LiveSignatureFinds;
    h.postScan = &PostScanHook;
    h.rebuildTree = &RebuildTreeHook;
    h.mftStart = &MftStartOfRecord;
}

}  // namespace kestrel
