#include "fs/fat_reader.h"

#include <cstring>
#include <unordered_set>
#include <vector>

#include "app/guarded_memory.h"
#include "fs/fat_cluster_resolution.h"
#include "fs/fat_directory.h"
#include "fs/fat_geometry.h"
#include "fs/fat_visited.h"
#include "fs/file_node.h"
#include "storage/sector_source.h"

namespace kestrel {

namespace {

// The FAT copy held in memory is at most 128 MiB.
constexpr uint32_t kMaxFatCopySectors = 0x40000;
// A FAT directory holds at most 65,536 entries (2 MiB); a chain running on
// past that has left the directory for other data.
constexpr uint64_t kMaxDirBytes = 65536ull * 32;
// Deeper nesting than any path a FAT volume can hold is damage.
constexpr uint32_t kMaxDirDepth = 128;

uint32_t FatCopySectors(const PartInfo& part, const FatGeometry& g) {
    if (g.fatSectors <= kMaxFatCopySectors) return g.fatSectors;
    const uint64_t cut = (part.sizeSectors / g.sectorsPerCluster) / 8;
    return cut < kMaxFatCopySectors ? uint32_t(cut) : kMaxFatCopySectors;
}

// Reads the first FAT. Unreadable sectors stay zero; the copy is made in
// every case.
GuardedBytes LoadFatCopy(const PartInfo& part, const FatGeometry& g, SectorSource& src) {
    const uint32_t sectors = FatCopySectors(part, g);
    if (sectors == 0) return {};
    GuardedBytes copy(sectors * kSectorSize);
    if (ReadSectors(src, sectors, copy.data(), g.fatLba)) return copy;
    if (g.fatCount < 2) {
        ReadSectors(src, sectors, copy.data(), g.fatLba);
        return copy;
    }
    // The second FAT starts one whole FAT after the first, even when the copy
    // was cut shorter than the FAT.
    const uint64_t secondLba = g.fatLba + g.fatSectors;
    if (ReadSectors(src, sectors, copy.data(), secondLba)) return copy;
    for (uint32_t i = 0; i < sectors; ++i) {
        uint8_t* at = copy.data() + uint64_t(i) * kSectorSize;
        if (!ReadSectors(src, 1, at, secondLba + i)) ReadSectors(src, 1, at, g.fatLba + i);
    }
    return copy;
}

class FatTreeWalker {
public:
    FatTreeWalker(PartInfo& part, NodeTable& table, const FatGeometry& g, ByteView fat,
                  SectorSource& src, StopToken stop, ProgressSnapshot& progress,
                  bool resolveClusters)
        : part_(part),
          table_(table),
          g_(g),
          fat_(fat),
          src_(src),
          stop_(stop),
          progress_(progress),
          resolve_(resolveClusters) {}

    // Live directories are walked first, deleted ones afterwards: a deleted
    // directory whose first cluster now belongs to a live directory would
    // otherwise claim that directory's entries (the visited list lets only
    // the first reader of a cluster have them) and leave the live one empty.
    void WalkRoot() {
        if (g_.fat32)
            WalkChain(g_.rootCluster, kRootNodeId, false, 0);
        else
            WalkFixedRoot();
        for (size_t i = 0; i < deferred_.size() && !stop_.StopRequested(); ++i) {
            const Deferred d = deferred_[i];
            WalkChain(d.firstCluster, d.id, true, d.depth);
        }
    }

private:
    void WalkFixedRoot() {
        if (stop_.StopRequested()) return;
        const uint32_t sectors = g_.rootEntries * 32 / kSectorSize;
        if (sectors == 0 || !MarkFatDirectoryVisited(g_.rootDirLba)) return;
        auto* buf = static_cast<uint8_t*>(GuardedAlloc(sectors * kSectorSize, __LINE__));
        ReadSectors(src_, sectors, buf, g_.rootDirLba);
        ParseAndDescend(buf, sectors * kSectorSize, kRootNodeId, 0);
    }

    // The clusters of a directory: its whole chain, no cluster twice (a
    // looping chain would repeat the entries), and no further than the
    // largest directory FAT allows.
    std::vector<uint32_t> DirectoryChain(uint32_t first) const {
        std::vector<uint32_t> chain;
        std::unordered_set<uint32_t> seen;
        const uint64_t maxClusters = (kMaxDirBytes + g_.ClusterBytes() - 1) / g_.ClusterBytes();
        for (uint32_t c = first; g_.IsDataCluster(c) && chain.size() < maxClusters;
             c = FatEntry(g_, fat_.data(), uint32_t(fat_.size()), c)) {
            if (!seen.insert(c).second) break;
            chain.push_back(c);
        }
        return chain;
    }

    // A subdirectory holds "." and ".."; most writers put them first, but
    // not all do. A deleted directory whose first cluster went to other data
    // has neither.
    static bool HasDotEntries(const uint8_t* buf, uint32_t bytes) {
        bool dot = false, dotdot = false;
        for (uint32_t off = 0; off + kFatEntryBytes <= bytes && !(dot && dotdot);
             off += kFatEntryBytes) {
            const uint8_t* e = buf + off;
            if (e[0] == 0) break;
            if (e[11] == kFatAttrLongName) continue;
            if (std::memcmp(e, ".          ", 11) == 0) dot = true;
            if (std::memcmp(e, "..         ", 11) == 0) dotdot = true;
        }
        return dot && dotdot;
    }

    void WalkChain(uint32_t first, uint32_t dirId, bool dotTest, uint32_t depth) {
        if (stop_.StopRequested() || depth > kMaxDirDepth || !g_.IsDataCluster(first)) return;
        if (!MarkFatDirectoryVisited(g_.ClusterLba(first))) return;
        const std::vector<uint32_t> chain = DirectoryChain(first);
        const uint32_t clusterBytes = g_.ClusterBytes();
        const uint32_t bytes = uint32_t(chain.size()) * clusterBytes;
        auto* buf = static_cast<uint8_t*>(GuardedAlloc(bytes, __LINE__));
        for (size_t i = 0; i < chain.size(); ++i)
            ReadSectors(src_, g_.sectorsPerCluster, buf + i * clusterBytes,
                        g_.ClusterLba(chain[i]));
        if (dotTest && !HasDotEntries(buf, bytes)) {
            GuardedFree(buf);
            return;
        }
        ParseAndDescend(buf, bytes, dirId, depth);
    }

    // Parses the directory buffer (and frees it), then walks the new
    // directory nodes depth first in id order.
    void ParseAndDescend(uint8_t* buf, uint32_t bytes, uint32_t dirId, uint32_t depth) {
        const uint32_t from = table_.nodeCount;
        ParseFatDirectory(part_, table_, buf, bytes, progress_, dirId);
        GuardedFree(buf);
        const uint32_t to = table_.nodeCount;
        if (resolve_) ResolveFatFirstClusters(part_, table_, g_, fat_, from, to, true);
        for (uint32_t id = from; id < to; ++id) {
            if (stop_.StopRequested()) return;
            const FileNode* node = GetNode(table_, id);
            if (!node || !IsDirectory(*node)) continue;
            // The table may grow while the subtree is read: copy what is needed.
            const uint32_t first = node->firstCluster;
            if (NodeKind(*node) == kDeletedDir)
                deferred_.push_back({first, id, depth + 1});
            else
                WalkChain(first, id, true, depth + 1);
        }
    }

    struct Deferred {
        uint32_t firstCluster;
        uint32_t id;
        uint32_t depth;
    };

    PartInfo& part_;
    NodeTable& table_;
    const FatGeometry& g_;
    ByteView fat_;
    SectorSource& src_;
    StopToken stop_;
    ProgressSnapshot& progress_;
    bool resolve_;
    std::vector<Deferred> deferred_;
};

}  // namespace

bool ReadFatPartition(PartInfo& part, NodeTable& table, StopToken stop,
                      AllocationTablesPtr* tables) {
    if (tables != nullptr) tables->reset();
    ScopedSource src;
    if (!OpenSourceFromPart(part, src.get())) return false;
    return ReadFatPartitionFrom(src.get(), part, table, stop, tables);
}

bool ReadFatPartitionFrom(SectorSource& src, PartInfo& part, NodeTable& table, StopToken stop,
                          AllocationTablesPtr* tables) {
    if (tables != nullptr) tables->reset();
    FatGeometry g;
    if (!ParseFatGeometry(ByteView(part.bootSector, sizeof part.bootSector), part.startLba,
                          part.fsKind, g))
        return false;
    auto read = std::make_shared<AllocationTables>();
    read->fat = LoadFatCopy(part, g, src);
    // The copy goes to the caller even when the read stops: the tree read so
    // far may still be shown and read from.
    if (tables != nullptr) *tables = read;
    if (stop.StopRequested()) return false;
    const ByteView fat = read->fat.view();

    ProgressSnapshot progress;
    progress.phase = kPhaseFsRead;
    progress.fs = FsReadProgress{};
    PostProgress(progress);
    AddRootAndLostNodes(table);
    ClearFatVisitedList();

    const bool resolve = g.fat32 && FatCompleteDeepScanAvailable();
    if (resolve) BuildFatClusterMap(part, g);
    FatTreeWalker(part, table, g, fat, src, stop, progress, resolve).WalkRoot();
    if (resolve) {
        ResolveFatFirstClusters(part, table, g, fat, kRootNodeId, table.nodeCount, false);
        FreeFatClusterMap();
    }
    if (stop.StopRequested()) return false;
    LinkChildren(table);
    return true;
}

}  // namespace kestrel
