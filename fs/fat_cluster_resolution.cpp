/*
 * Guesses the lost upper 16 bits of deleted FAT32 first clusters. The scan's finds sit in gFinds
 * under gLock; BuildFatClusterMap copies them into gClusterMap, ResolveFatFirstClusters then works
 * over node ranges with it, and FreeFatClusterMap releases it, so calls must come in that order.
 * For a node whose type id lies in 36..236, every high half allowed by the partition size is
 * tried, keeping clusters that are free in the FAT copy and whose map entry has the same type.
 * Neighbour proposals, ordered by creation-time distance, fill in when there are no candidates or
 * break ties between several.
 */
#include "fs/fat_cluster_resolution.h"

#include <mutex>

#include "fs/file_node.h"

namespace kestrel {

namespace {

// Caps the map at 64 Mi entries (128 MiB); clusters above the cap never get a type and end the
// candidate search.
constexpr uint32_t kMaxMapEntries = 0x4000000;
// Neighbours are searched up to 999 ids on each side; the search stops once a proposal exists and
// either its creation time matches exactly or 50 ids were covered.
constexpr uint32_t kMaxNeighbourDistance = 1000;
constexpr uint32_t kEnoughNeighbourDistance = 50;
constexpr size_t kMaxProposals = 5;

// gLock covers only gFinds and gFindsSet; gClusterMap stays outside it.
std::mutex gLock;
std::vector<FatScanFind> gFinds;
bool gFindsSet = false;
// Used only by the worker that reads the partition.
std::vector<uint16_t> gClusterMap;

uint32_t FatEntryCount(ByteView fat) { return uint32_t(fat.size() / 4); }

bool IsFreeInCopy(ByteView fat, const FatGeometry& g, uint32_t c) {
    // A cluster past the end of a partial FAT copy never counts as free.
    return g.IsDataCluster(c) && c < FatEntryCount(fat) &&
           FatEntry(g, fat.data(), uint32_t(fat.size()), c) == 0;
}

uint32_t TimeDistance(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

}  // namespace

void SetFatScanFinds(std::vector<FatScanFind> finds) {
    std::lock_guard<std::mutex> hold(gLock);
    gFinds = std::move(finds);
    gFindsSet = true;
}

void ClearFatScanFinds() {
    std::lock_guard<std::mutex> hold(gLock);
    gFinds.clear();
    gFinds.shrink_to_fit();
    gFindsSet = false;
}

bool FatCompleteDeepScanAvailable() {
    std::lock_guard<std::mutex> hold(gLock);
    return gFindsSet;
}

std::vector<uint16_t> MakeFatClusterMap(const PartInfo& part, const FatGeometry& g,
                                        const std::vector<FatScanFind>& finds) {
    // One slot per cluster number, so index c is cluster c; slots 0 and 1 stay 0.
    uint64_t entries = uint64_t(g.highestCluster) + 1;
    if (entries > kMaxMapEntries) entries = kMaxMapEntries;
    std::vector<uint16_t> map(size_t(entries), 0);
    const uint64_t end = part.startLba + part.sizeSectors;
    for (const FatScanFind& f : finds) {
        // Only finds that start exactly on a cluster's first sector mark it: with 8 sectors per
        // cluster, dataLba + 24 marks cluster 24/8 + 2 = 5, while dataLba + 25 marks none. A later
        // find on the same cluster overwrites an earlier one.
        if (f.lba < g.dataLba || f.lba >= end) continue;
        const uint64_t rel = f.lba - g.dataLba;
        if (rel % g.sectorsPerCluster != 0) continue;
        const uint64_t c = rel / g.sectorsPerCluster + 2;
        if (c < map.size()) map[size_t(c)] = f.type;
    }
    return map;
}

std::vector<uint32_t> FatNeighbourProposals(NodeTable& table, const FatGeometry& g, ByteView fat,
                                            uint32_t id) {
    struct Proposal {
        uint32_t cluster;
        uint32_t distance;
    };
    std::vector<Proposal> list;
    const FileNode* self = GetNode(table, id);
    if (!self) return {};
    const uint32_t low = self->firstCluster & 0xFFFF;
    const uint32_t created = self->created;
    auto consider = [&](uint64_t nid) {
        if (nid <= kRootNodeId || nid >= table.nodeCount || nid == id) return;
        const FileNode* nb = GetNode(table, uint32_t(nid));
        if (!nb) return;
        const bool live = (nb->flags & kFlagInUse) != 0;
        // A deleted neighbour whose first cluster fits in 16 bits has no high half to lend; a live
        // one proposes even with a high half of 0.
        if (!live && nb->firstCluster <= 0xFFFF) return;
        // The neighbour's high half joins this node's low half: 0x00030010 with low 0x1234
        // proposes 0x00031234.
        const uint32_t cluster = (nb->firstCluster & 0xFFFF0000) | low;
        if (!IsFreeInCopy(fat, g, cluster)) return;
        const uint32_t d = TimeDistance(nb->created, created);
        // Before the first farther entry, or the first equally near one with
        // another cluster: among equals the newer proposal comes first.
        size_t at = 0;
        while (at < list.size() &&
               !(list[at].distance > d || (list[at].distance == d && list[at].cluster != cluster)))
            ++at;
        list.insert(list.begin() + long(at), Proposal{cluster, d});
        // Only the five nearest proposals are kept.
        if (list.size() > kMaxProposals) list.pop_back();
    };
    for (uint32_t i = 0; i < kMaxNeighbourDistance; ++i) {
        // i = 0 is the node itself, which consider rejects; i <= id keeps id - i from wrapping
        // below zero.
        if (i > 0 && i <= id) consider(uint64_t(id) - i);
        consider(uint64_t(id) + i);
        if (!list.empty() && (list.front().distance == 0 || i >= kEnoughNeighbourDistance)) break;
    }
    std::vector<uint32_t> out;
    for (const Proposal& p : list) out.push_back(p.cluster);
    return out;
}

void ResolveFatFirstClustersWith(const PartInfo& part, NodeTable& table, const FatGeometry& g,
                                 ByteView fat,
                                 const std::vector<uint16_t>& clusterMap, uint32_t fromId,
                                 uint32_t toId, bool dirsOnly) {
    if (fromId < kRootNodeId) fromId = kRootNodeId;
    if (toId > table.nodeCount) toId = table.nodeCount;
    // The largest high half the partition size allows: 4,194,304 clusters give 64, so h runs
    // 0..64.
    const uint64_t highestH = (part.sizeSectors / g.sectorsPerCluster) / 0x10000;
    for (uint32_t id = fromId; id < toId; ++id) {
        FileNode* node = GetNode(table, id);
        if (!node) continue;
        const uint32_t kind = NodeKind(*node);
        // Deleted directories are always handled and deleted files only when dirsOnly is false;
        // live nodes never are.
        if (kind != kDeletedDir && (dirsOnly || kind != kDeletedFile)) continue;
        if (node->firstCluster >= 0x10000) continue;
        const uint32_t low = node->firstCluster;
        const uint8_t type = node->typeId;
        if (type < 36 || type > 236) {
            const auto proposals = FatNeighbourProposals(table, g, fat, id);
            if (!proposals.empty()) GetNode(table, id)->firstCluster = proposals.front();
            continue;
        }
        std::vector<uint32_t> candidates;
        for (uint64_t h = 0; h <= highestH; ++h) {
            const uint64_t c = h * 0x10000 + low;
            // Cluster numbers rise with h, so the first one past the FAT copy or the map ends the
            // search.
            if (c >= FatEntryCount(fat) || c >= clusterMap.size()) break;
            if (FatEntry(g, fat.data(), uint32_t(fat.size()), uint32_t(c)) == 0 &&
                clusterMap[size_t(c)] == type)
                candidates.push_back(uint32_t(c));
        }
        const auto proposals = FatNeighbourProposals(table, g, fat, id);
        node = GetNode(table, id);
        if (candidates.size() == 1) {
            node->firstCluster = candidates.front();
        } else if (candidates.empty()) {
            if (!proposals.empty()) node->firstCluster = proposals.front();
        } else if (kind == kDeletedDir || proposals.empty()) {
            node->firstCluster = candidates.front();
        } else {
            uint32_t chosen = 0;
            for (uint32_t p : proposals) {
                // Proposals are tried nearest first, and matching starts at index 1, so this
                // branch never picks the lowest candidate.
                for (size_t k = 1; k < candidates.size() && !chosen; ++k)
                    if (candidates[k] == p) chosen = p;
                if (chosen) break;
            }
            if (!chosen) {
                // Without a match, the candidate numerically closest to the nearest proposal wins:
                // candidates 0x1234, 0x11234 and 0x21234 with proposal 0x20000 give 0x21234.
                const uint32_t target = proposals.front();
                uint32_t best = UINT32_MAX;
                for (size_t k = 1; k < candidates.size(); ++k) {
                    const uint32_t d = TimeDistance(candidates[k], target);
                    if (d < best) {
                        best = d;
                        chosen = candidates[k];
                    }
                }
            }
            node->firstCluster = chosen;
        }
    }
}

void BuildFatClusterMap(const PartInfo& part, const FatGeometry& g) {
    std::vector<FatScanFind> finds;
    {
        std::lock_guard<std::mutex> hold(gLock);
        // The finds are copied under the lock, so the map is built without holding it.
        finds = gFinds;
    }
    gClusterMap = MakeFatClusterMap(part, g, finds);
}

void ResolveFatFirstClusters(const PartInfo& part, NodeTable& table, const FatGeometry& g,
                             ByteView fat, uint32_t fromId,
                             uint32_t toId, bool dirsOnly) {
    ResolveFatFirstClustersWith(part, table, g, fat, gClusterMap, fromId, toId, dirsOnly);
}

void FreeFatClusterMap() {
    gClusterMap.clear();
    // shrink_to_fit releases the map's memory as well as its entries.
    gClusterMap.shrink_to_fit();
}

}  // namespace kestrel
