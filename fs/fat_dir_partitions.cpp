#include "fs/fat_dir_partitions.h"

#include <cstdio>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "app/guarded_memory.h"
#include "fs/fat_directory.h"
#include "fs/fat_visited.h"
#include "fs/file_node.h"
#include "storage/part_builders.h"
#include "storage/sector_source.h"

namespace kestrel {

namespace {

constexpr uint64_t kMaxSectorsPerCluster = 128;
// A FAT directory holds at most 65,536 entries.
constexpr uint64_t kMaxDirBytes = 65536ull * 32;
constexpr uint32_t kFallbackSectorsPerCluster = 8;
// Above this many known partitions a geometry needs 4 votes per partition.
constexpr uint32_t kManyPartitions = 21;

struct Geometry {
    uint64_t cluster2Lba = 0;
    uint32_t sectorsPerCluster = 0;
    uint32_t votes = 0;
};

std::vector<Geometry> VoteGeometries(const std::vector<const FatDirFind*>& subdirs) {
    std::vector<Geometry> out;
    std::unordered_map<uint64_t, size_t> index;
    for (size_t i = 0; i + 1 < subdirs.size(); ++i) {
        const FatDirFind& x = *subdirs[i];
        const FatDirFind& y = *subdirs[i + 1];
        const uint32_t a = x.ownCluster, b = y.ownCluster;
        if (a <= 1 || a >= b || y.lba < x.lba) continue;
        const uint64_t diff = y.lba - x.lba;
        if (diff % (b - a) != 0) continue;
        uint64_t spc = diff / (b - a);
        if (spc > kMaxSectorsPerCluster) spc = kFallbackSectorsPerCluster;
        if (spc == 0) continue;
        const uint64_t back = spc * (a - 2);
        const uint64_t c2 = x.lba > back ? x.lba - back : 0;
        auto it = index.find(c2);
        if (it == index.end()) {
            index.emplace(c2, out.size());
            out.push_back({c2, uint32_t(spc), 1});
        } else {
            ++out[it->second].votes;
        }
    }
    return out;
}

class FatDirTreeBuilder {
public:
    FatDirTreeBuilder(PartInfo& part, NodeTable& table, SectorSource& src, const Geometry& g,
                      std::vector<const FatDirFind*> collected,
                      std::vector<const FatDirFind*> roots, StopToken stop)
        : part_(part),
          table_(table),
          src_(src),
          g_(g),
          finds_(std::move(collected)),
          roots_(std::move(roots)),
          stop_(stop),
          used_(finds_.size(), false) {
        for (size_t i = 0; i < finds_.size(); ++i) byOwn_.emplace(finds_[i]->ownCluster, i);
        progress_.phase = kPhaseFsRead;
        progress_.fs = FsReadProgress{};
    }

    void Build() {
        // The root first: its entries name the folders below it, and the
        // walk down from there names everything it reaches.
        ReadRoot();
        Drain();
        // What the root does not reach hangs below it: each tree under its
        // top-most found folder, named by the entry its parent directory
        // still holds, or "Dir01", "Dir02", ... when none does.
        uint32_t unnamed = 0;
        for (size_t start = 0; start < finds_.size(); ++start) {
            if (used_[start] || Stopped()) continue;
            const size_t top = TopAncestor(start);
            FileNode folder = MakeNode();
            FatDirEntry entry;
            if (EntryInParent(*finds_[top], entry)) {
                SetNodeName(folder, entry.name);
                SetNodeKind(folder, entry.deleted ? kDeletedDir : kLiveDir);
                folder.created = entry.created;
                folder.modified = entry.modified;
            } else {
                SetNodeName(folder, NumberedName(++unnamed));
                SetNodeKind(folder, kLiveDir);
            }
            folder.parentId = kRootNodeId;
            folder.firstCluster = finds_[top]->ownCluster;
            folder.typeId = kFatDirTypeId;
            const uint32_t folderId = AddNode(table_, folder, false);
            if (folderId == 0) {
                GuardedFree(folder.name);
                used_[top] = true;
                continue;
            }
            queue_.push_back({finds_[top]->ownCluster, folderId});
            Drain();
        }
    }

private:
    struct Pending {
        uint32_t cluster;
        uint32_t nodeId;
    };

    bool Stopped() const { return stop_.StopRequested(); }

    static WString NumberedName(uint32_t n) {
        char text[16];
        std::snprintf(text, sizeof text, "Dir%02u", n);
        WString name;
        for (const char* c = text; *c; ++c) name.push_back(char16_t(*c));
        return name;
    }

    bool ClusterLbaOf(uint32_t c, uint64_t& lba) const {
        if (c < 2) return false;
        const uint64_t offset = uint64_t(c - 2) * g_.sectorsPerCluster;
        if (offset > UINT64_MAX - g_.cluster2Lba) return false;
        lba = g_.cluster2Lba + offset;
        return true;
    }

    std::vector<uint8_t> ReadCluster(uint64_t lba) const {
        std::vector<uint8_t> buf(size_t(g_.sectorsPerCluster) * kSectorSize, 0);
        ReadSectors(src_, g_.sectorsPerCluster, buf.data(), lba);
        return buf;
    }

    // Climbs through parents among the unused collected finds; a find seen
    // twice (a find naming itself, or finds naming each other) ends the climb.
    size_t TopAncestor(size_t i) const {
        std::unordered_set<size_t> seen{i};
        for (;;) {
            auto it = byOwn_.find(finds_[i]->parentCluster);
            if (it == byOwn_.end() || used_[it->second] || !seen.insert(it->second).second)
                return i;
            i = it->second;
        }
    }

    // The entry of the folder `f` in its parent directory's first cluster,
    // which the scan did not find as a directory (its first sector may be
    // damaged) but which may still be there.
    bool EntryInParent(const FatDirFind& f, FatDirEntry& out) const {
        uint64_t lba = 0;
        if (f.parentCluster == f.ownCluster || !ClusterLbaOf(f.parentCluster, lba)) return false;
        const std::vector<uint8_t> buf = ReadCluster(lba);
        for (const FatDirEntry& e : ParseFatEntries(ByteView(buf.data(), buf.size()), true)) {
            if (e.IsDirectory() && e.firstCluster == f.ownCluster) {
                out = e;
                return true;
            }
        }
        return false;
    }

    // How many of the root entries lead to found folders that name the root
    // (cluster 0) as their parent.
    uint32_t RootLinks(ByteView entries) const {
        uint32_t links = 0;
        for (const FatDirEntry& e : ParseFatEntries(entries, true)) {
            if (!e.IsDirectory()) continue;
            auto it = byOwn_.find(e.firstCluster);
            if (it != byOwn_.end() && finds_[it->second]->parentCluster == 0) ++links;
        }
        return links;
    }

    // The root directory: the fixed area just before cluster 2 (FAT12/16) or
    // a cluster of the grid (FAT32), where the scan found a root sector (one
    // that begins with the volume label), else where formatting tools put
    // it (512 entries before cluster 2, or cluster 2 itself). A place counts
    // when its entries lead to found folders whose ".." names the root; a
    // root sector the scan found counts without that.
    void ReadRoot() {
        struct Candidate {
            uint64_t lba;
            uint32_t sectors;
            uint32_t cluster;  // 0 for the fixed area
            bool found;
        };
        std::vector<Candidate> candidates;
        constexpr uint64_t kMaxFixedRootSectors = 4096;  // 65,535 entries
        for (const FatDirFind* r : roots_) {
            if (r->lba < g_.cluster2Lba && g_.cluster2Lba - r->lba <= kMaxFixedRootSectors) {
                candidates.push_back({r->lba, uint32_t(g_.cluster2Lba - r->lba), 0, true});
            } else if (r->lba >= g_.cluster2Lba &&
                       (r->lba - g_.cluster2Lba) % g_.sectorsPerCluster == 0) {
                const uint64_t c = (r->lba - g_.cluster2Lba) / g_.sectorsPerCluster + 2;
                if (c <= UINT32_MAX) candidates.push_back({r->lba, 0, uint32_t(c), true});
            }
        }
        constexpr uint32_t kDefaultRootSectors = 32;  // 512 entries
        if (g_.cluster2Lba >= kDefaultRootSectors)
            candidates.push_back(
                {g_.cluster2Lba - kDefaultRootSectors, kDefaultRootSectors, 0, false});
        if (byOwn_.count(2) == 0) candidates.push_back({g_.cluster2Lba, 0, 2, false});

        const Candidate* chosen = nullptr;
        std::vector<uint8_t> buf;
        for (const Candidate& c : candidates) {
            std::vector<uint8_t> b = c.cluster ? ReadDirectory(c.lba)
                                               : std::vector<uint8_t>(size_t(c.sectors) * kSectorSize);
            if (!c.cluster) ReadSectors(src_, c.sectors, b.data(), c.lba);
            if (RootLinks(ByteView(b.data(), b.size())) > 0) {
                chosen = &c;
                buf = std::move(b);
                break;
            }
        }
        if (!chosen) {
            for (const Candidate& c : candidates) {
                if (!c.found) continue;
                chosen = &c;
                buf = c.cluster ? ReadDirectory(c.lba)
                                : std::vector<uint8_t>(size_t(c.sectors) * kSectorSize);
                if (!c.cluster) ReadSectors(src_, c.sectors, buf.data(), c.lba);
                break;
            }
        }
        if (!chosen || !MarkFatDirectoryVisited(chosen->lba)) return;
        ParseInto(buf, kRootNodeId);
    }

    // A directory's clusters from its first: the first, then the clusters
    // that follow while the one before is full (no end mark) and the next
    // one holds directory entries and is not a folder of its own. Without a
    // FAT, that is how an unfragmented directory lies.
    std::vector<uint8_t> ReadDirectory(uint64_t lba) const {
        std::vector<uint8_t> all = ReadCluster(lba);
        const uint64_t maxClusters = (kMaxDirBytes + all.size() - 1) / all.size();
        for (uint64_t n = 1; n < maxClusters && !HasEndMark(all) && !Stopped(); ++n) {
            const uint64_t next = lba + n * g_.sectorsPerCluster;
            const uint64_t c = (next - g_.cluster2Lba) / g_.sectorsPerCluster + 2;
            if (byOwn_.count(uint32_t(c))) break;
            const std::vector<uint8_t> more = ReadCluster(next);
            if (!LooksLikeEntries(more)) break;
            all.insert(all.end(), more.begin(), more.end());
        }
        return all;
    }

    // True when the last cluster read holds the end-of-directory mark.
    bool HasEndMark(const std::vector<uint8_t>& all) const {
        const size_t clusterBytes = size_t(g_.sectorsPerCluster) * kSectorSize;
        for (size_t off = all.size() - clusterBytes; off < all.size(); off += kFatEntryBytes)
            if (all[off] == 0) return true;
        return false;
    }

    // Every entry up to the end mark could be a directory entry: a long-name
    // part, or a short name of printable bytes with sane attribute bits.
    static bool LooksLikeEntries(const std::vector<uint8_t>& cluster) {
        if (cluster.empty() || cluster[0] == 0) return false;
        for (size_t off = 0; off + kFatEntryBytes <= cluster.size(); off += kFatEntryBytes) {
            const uint8_t* e = cluster.data() + off;
            if (e[0] == 0) break;
            if (e[11] == kFatAttrLongName) continue;
            if ((e[11] & 0xC0) != 0) return false;
            for (int i = 0; i < 11; ++i)
                if (e[i] < 0x20 && !(i == 0 && e[i] == 0x05)) return false;
        }
        return true;
    }

    // Adds the entries under parentId and queues the folders among them.
    void ParseInto(const std::vector<uint8_t>& buf, uint32_t parentId) {
        const uint32_t from = table_.nodeCount;
        ParseFatDirectory(part_, table_, buf.data(), uint32_t(buf.size()), progress_, parentId);
        for (uint32_t id = from; id < table_.nodeCount; ++id) {
            const FileNode* n = GetNode(table_, id);
            if (!n || !IsDirectory(*n)) continue;
            // Deleted folders wait until the live ones are read: one whose
            // first cluster went to a live folder would claim its entries.
            (NodeKind(*n) == kDeletedDir ? deferred_ : queue_).push_back({n->firstCluster, id});
        }
    }

    // A subdirectory's first cluster holds "." naming that cluster, and "..".
    static bool IsDirectoryOf(const std::vector<uint8_t>& buf, uint32_t cluster) {
        bool dot = false, dotdot = false;
        for (size_t off = 0; off + kFatEntryBytes <= buf.size(); off += kFatEntryBytes) {
            const ByteView e(buf.data() + off, kFatEntryBytes);
            if (e.U8(0) == 0) break;
            if (e.Equals(0, ".          ", 11))
                dot = ((uint32_t(e.U16(0x14)) << 16 | e.U16(0x1A)) & 0x0FFFFFFF) == cluster;
            if (e.Equals(0, "..         ", 11)) dotdot = true;
        }
        return dot && dotdot;
    }

    // Reads the queued folders, breadth first. A folder the scan found is
    // read where it was found; another one where the geometry puts it, when
    // its first cluster still holds its "." and ".." entries.
    void Drain() {
        while ((!queue_.empty() || !deferred_.empty()) && !Stopped()) {
            std::deque<Pending>& from = queue_.empty() ? deferred_ : queue_;
            const Pending p = from.front();
            from.pop_front();
            uint64_t lba = 0;
            auto it = byOwn_.find(p.cluster);
            if (it != byOwn_.end()) {
                if (used_[it->second]) continue;
                used_[it->second] = true;
                lba = finds_[it->second]->lba;
            } else if (!ClusterLbaOf(p.cluster, lba)) {
                continue;
            }
            if (IsFatDirectoryVisited(lba)) continue;
            std::vector<uint8_t> buf = ReadDirectory(lba);
            if (it == byOwn_.end() && !IsDirectoryOf(buf, p.cluster)) continue;
            MarkFatDirectoryVisited(lba);
            ParseInto(buf, p.nodeId);
        }
    }

    PartInfo& part_;
    NodeTable& table_;
    SectorSource& src_;
    const Geometry& g_;
    std::vector<const FatDirFind*> finds_;
    std::vector<const FatDirFind*> roots_;
    StopToken stop_;
    std::vector<bool> used_;
    std::unordered_map<uint32_t, size_t> byOwn_;
    std::deque<Pending> queue_, deferred_;
    ProgressSnapshot progress_;
};

}  // namespace

std::vector<PartitionTree> BuildFatDirPartitions(const std::vector<FatDirFind>& finds,
                                                 const PartInfo& device, uint32_t knownPartitions,
                                            StopToken stop) {
    std::vector<PartitionTree> out;
    std::vector<const FatDirFind*> subdirs, roots;
    for (const FatDirFind& f : finds) {
        if (f.type == kFatSubdirFind) subdirs.push_back(&f);
        if (f.type == kFatRootDirFind) roots.push_back(&f);
    }
    const std::vector<Geometry> geometries = VoteGeometries(subdirs);
    if (geometries.empty()) return out;
    ScopedSource src;
    if (!OpenSourceFromPart(device, src.get())) return out;

    for (const Geometry& g : geometries) {
        if (stop.StopRequested()) break;
        if (knownPartitions >= kManyPartitions && g.votes < 4ull * knownPartitions) continue;
        if (g.cluster2Lba == 0) continue;
        // Every find on the geometry's grid is collected. Stopping at as many
        // finds as votes would always leave one out: n finds in a row give
        // n - 1 votes, so the last directory of the grid was never read.
        std::vector<const FatDirFind*> collected;
        for (const FatDirFind* f : subdirs) {
            if (f->lba < g.cluster2Lba || f->ownCluster <= 1) continue;
            if (f->lba - g.cluster2Lba == uint64_t(g.sectorsPerCluster) * (f->ownCluster - 2))
                collected.push_back(f);
        }
        if (collected.size() < g.votes) continue;

        PartInfo part = device;
        part.fsKind = kFsFatDirs;
        part.startLba = g.cluster2Lba;
        part.sizeSectors = kUnknownSizeSectors;
        std::fill(std::begin(part.bootSector), std::end(part.bootSector), uint8_t(0));
        part.bootSector[0x0D] = uint8_t(g.sectorsPerCluster);
        NodeTable table;
        AddRootAndLostNodes(table);
        FatDirTreeBuilder(part, table, src.get(), g, std::move(collected), roots, stop).Build();
        LinkChildren(table);
        out.push_back(PartitionTree{std::move(part), std::move(table)});
    }
    return out;
}

}  // namespace kestrel
