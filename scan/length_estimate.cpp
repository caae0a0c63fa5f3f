/*
 * Derives the cluster geometry of FAT, exFAT and NTFS volumes from their boot sector, builds a
 * free-cluster map, and estimates the length of carved finds whose signature gave none.
 * MakeFreeClusterMap picks its source by file system kind: a kept FAT, a kept exFAT bitmap, or an
 * NTFS bitmap kept or read now. It returns an empty map when geometry or allocation data is
 * missing. EstimateFindLengths cuts each unknown length at the next boundary find and, with a
 * valid map, at the end of the free run where the find starts.
 */
#include "scan/length_estimate.h"

#include <algorithm>
#include <memory>

#include "fs/ntfs_mft.h"
#include "fs/ntfs_runs.h"
#include "platform/bytes.h"
#include "storage/sector_source.h"

namespace kestrel {
namespace {

// All sector values are in 512-byte units, scaled from the volume's own sector size.
struct FatGeometry {
    uint64_t dataStart = 0;  // absolute LBA of cluster 2
    uint64_t clusters = 0;
    uint64_t clusterSectors = 0;
    uint32_t entryBits = 0;  // 12, 16 or 32
};

bool ReadFatGeometry(const PartInfo& p, FatGeometry& g) {
    const ByteView b(p.bootSector, 512);
    const uint32_t bps = b.U16(11);
    const uint32_t spc = b.U8(13);
    if (bps < 512 || bps % 512 != 0 || bps > 4096 || spc == 0) return false;
    const uint64_t scale = bps / 512;
    const uint64_t reserved = b.U16(14);
    const uint64_t fats = b.U8(16);
    // Root entries are 32 bytes each, rounded up to whole sectors: 512 entries at 512 bytes per
    // sector give 32 sectors.
    const uint64_t rootSectors = (uint64_t(b.U16(17)) * 32 + bps - 1) / bps;
    uint64_t fatSize = b.U16(22);
    if (fatSize == 0) fatSize = b.U32(36);
    uint64_t total = b.U16(19);
    if (total == 0) total = b.U32(32);
    // Example: 1 reserved sector, 2 FATs of 200 and 32 root sectors give meta 433; with 100000
    // total sectors and 4 sectors per cluster that is 24891 clusters, so 16-bit entries.
    const uint64_t meta = reserved + fats * fatSize + rootSectors;
    if (fatSize == 0 || meta >= total) return false;
    g.clusterSectors = spc * scale;
    g.dataStart = p.startLba + meta * scale;
    g.clusters = (total - meta) / spc;
    g.entryBits = p.fsKind == kFsFat32 ? 32 : g.clusters < 4085 ? 12 : 16;
    return true;
}

// FAT entry of cluster c; entries the copy does not hold read as free, so
// nothing is taken for in use without the FAT saying so.
uint32_t FatEntry(ByteView fat, const FatGeometry& g, uint64_t c) {
    if (g.entryBits == 32) return fat.Has(c * 4, 4) ? fat.U32(c * 4) & 0x0FFFFFFF : 0;
    if (g.entryBits == 16) return fat.Has(c * 2, 2) ? fat.U16(c * 2) : 0;
    // FAT12 packs two entries into three bytes. Cluster 2 reads bytes 3..4 and keeps the low 12
    // bits; cluster 3 reads bytes 4..5 and keeps the high 12.
    const uint64_t off = c + c / 2;
    if (!fat.Has(off, 2)) return 0;
    const uint16_t v = fat.U16(off);
    return (c & 1) ? v >> 4 : v & 0xFFF;
}

bool NtfsClusterSectors(const PartInfo& p, uint64_t& sectors) {
    const ByteView b(p.bootSector, 512);
    const uint32_t bps = b.U16(11);
    const uint8_t raw = b.U8(13);
    if (bps < 512 || bps % 512 != 0 || bps > 4096 || raw == 0) return false;
    // Values above 0x80 encode 2^(256 - value) sectors per cluster.
    const uint64_t spc = raw <= 0x80 ? raw : (raw >= 0xF4 ? uint64_t(1) << (256 - raw) : 0);
    if (spc == 0) return false;
    sectors = spc * (bps / 512);
    return true;
}

// $Bitmap is MFT record 6: one bit per cluster, set when the cluster is in
// use. Sparse runs and unreadable sectors read as zeros (free).
std::shared_ptr<std::vector<uint8_t>> ReadNtfsBitmap(const PartInfo& part, uint64_t spc) {
    const uint64_t totalSectors = ByteView(part.bootSector, 512).U64(0x28);
    // One more than the whole clusters, which covers a partial one. More than 2^32 clusters fails.
    const uint64_t clusters = totalSectors / spc + 1;
    if (clusters > (uint64_t(1) << 32)) return nullptr;
    ScopedSource src;
    if (!OpenSourceFromPart(part, *src)) return nullptr;
    const RunList runs = ReadMftRecordRuns(*src, part, 6);
    if (runs.empty()) return nullptr;
    // Zero-filled, so sparse runs and runs never reached stay free.
    auto bitmap = std::make_shared<std::vector<uint8_t>>(size_t((clusters + 7) / 8), 0);
    const uint64_t wantSectors = (bitmap->size() + 511) / 512;
    std::vector<uint8_t> chunk(1 << 20);
    uint64_t doneSectors = 0;
    for (const RunItem& r : runs) {
        if (doneSectors >= wantSectors) break;
        uint64_t n = r.sectors < wantSectors - doneSectors ? r.sectors : wantSectors - doneSectors;
        for (uint64_t off = 0; off < n;) {
            const uint32_t step =
                uint32_t(n - off < chunk.size() / 512 ? n - off : chunk.size() / 512);
            if (!r.sparse) {
                ReadSectors(*src, step, chunk.data(), r.startLba + off);
                const size_t at = size_t((doneSectors + off) * 512);
                const size_t len = std::min<size_t>(size_t(step) * 512, bitmap->size() - at);
                std::copy(chunk.data(), chunk.data() + len, bitmap->data() + at);
            }
            off += step;
        }
        // doneSectors counts sparse runs too, so each later run lands at its own place in the
        // bitmap.
        doneSectors += n;
    }
    return bitmap;
}

}  // namespace

bool ClusterHeapOf(const PartInfo& part, uint64_t& cluster2Lba, uint32_t& sectorsPerCluster) {
    if (part.fsKind == kFsFat16 || part.fsKind == kFsFat32) {
        FatGeometry g;
        if (!ReadFatGeometry(part, g)) return false;
        cluster2Lba = g.dataStart;
        sectorsPerCluster = uint32_t(g.clusterSectors);
        return true;
    }
    if (part.fsKind != kFsExfat) return false;
    const ByteView b(part.bootSector, 512);
    const uint32_t shift = b.U8(109);
    // Only 512-byte sectors (shift 9) and at most 2^16 sectors per cluster are accepted. The heap
    // offset counts from the partition start.
    if (b.U8(108) != 9 || shift > 16) return false;
    cluster2Lba = part.startLba + b.U32(88);
    sectorsPerCluster = uint32_t(1) << shift;
    return true;
}

bool FreeClusterMap::ClusterOf(uint64_t lba, uint64_t& cluster) const {
    if (sectorsPerCluster == 0 || lba < firstClusterLba) return false;
    const uint64_t index = (lba - firstClusterLba) / sectorsPerCluster;
    if (index >= clusterCount) return false;
    cluster = firstCluster + index;
    return true;
}

bool FreeClusterMap::IsFreeSector(uint64_t lba) const {
    uint64_t c = 0;
    return Valid() && ClusterOf(lba, c) && isFree(c);
}

bool FreeClusterMap::IsClusterStart(uint64_t lba) const {
    uint64_t c = 0;
    return ClusterOf(lba, c) && (lba - firstClusterLba) % sectorsPerCluster == 0;
}

uint64_t FreeClusterMap::FreeBytesFrom(uint64_t lba) const {
    uint64_t c = 0;
    if (!Valid() || !ClusterOf(lba, c)) return 0;
    const uint64_t last = firstCluster + clusterCount;  // exclusive
    // The run stops at limit clusters, so the bytes can exceed kMaxEstimateSectors sectors by up
    // to one cluster. EstimateFindLengths keeps the smaller value.
    const uint64_t limit = kMaxEstimateSectors / sectorsPerCluster + 1;
    uint64_t n = 0;
    while (c + n < last && n < limit && isFree(c + n)) ++n;
    return n * sectorsPerCluster * 512;
}

FreeClusterMap MakeFreeClusterMap(const PartInfo& part, SharedAllocationTables tables) {
    FreeClusterMap map;
    const bool haveFat = tables && !tables->fat.empty();
    const bool haveBitmap = tables && !tables->bitmap.empty();
    if ((part.fsKind == kFsFat16 || part.fsKind == kFsFat32) && haveFat) {
        FatGeometry g;
        if (!ReadFatGeometry(part, g)) return {};
        map.firstClusterLba = g.dataStart;
        map.firstCluster = 2;
        map.clusterCount = g.clusters;
        map.sectorsPerCluster = uint32_t(g.clusterSectors);
        // The closure captures tables and reads its FAT on every query. An entry of 0 means free,
        // and entries outside the kept copy read as 0.
        map.isFree = [tables, g](uint64_t c) { return FatEntry(tables->fat.view(), g, c) == 0; };
        return map;
    }
    if (part.fsKind == kFsNtfs) {
        uint64_t spc = 0;
        if (!NtfsClusterSectors(part, spc)) return {};
        std::shared_ptr<std::vector<uint8_t>> bitmap;
        // A kept bitmap is copied into a new vector, so this map holds only the bitmap, not the
        // tables.
        if (haveBitmap)
            bitmap = std::make_shared<std::vector<uint8_t>>(
                tables->bitmap.data(), tables->bitmap.data() + tables->bitmap.size());
        else
            bitmap = ReadNtfsBitmap(part, spc);
        if (!bitmap) return {};
        map.firstClusterLba = part.startLba;
        map.firstCluster = 0;
        // Counts every bit of the bitmap, which can run past the volume's last cluster; isFree
        // also treats any cluster beyond the vector as free.
        map.clusterCount = uint64_t(bitmap->size()) * 8;
        map.sectorsPerCluster = uint32_t(spc);
        map.isFree = [bitmap](uint64_t c) {
            return c / 8 >= bitmap->size() || !((*bitmap)[size_t(c / 8)] & (1u << (c % 8)));
        };
        return map;
    }
    if (part.fsKind == kFsExfat && haveBitmap) {
        // The allocation bitmap holds one bit per cluster of the heap,
        // starting at cluster 2.
        if (!ClusterHeapOf(part, map.firstClusterLba, map.sectorsPerCluster)) return {};
        map.firstCluster = 2;
        map.clusterCount = ByteView(part.bootSector, 512).U32(92);
        map.isFree = [tables](uint64_t c) {
            // Bit 0 of the bitmap is cluster 2.
            const uint64_t bit = c - 2;
            return !(tables->bitmap.view().U8(size_t(bit / 8)) & (1u << (bit % 8)));
        };
        return map;
    }
    return {};
}

void EstimateFindLengths(std::vector<FoundItem>& items, uint64_t recordEnd,
                         const FreeClusterMap* freeMap) {
    if (items.empty()) return;
    const bool cutAtUsed = freeMap != nullptr && freeMap->Valid();
    // Walking backwards keeps the next boundary at hand: one pass.
    bool haveNext = false;
    uint64_t nextLba = 0;
    // Walking backwards leaves nextLba at the nearest later boundary find already passed.
    for (size_t i = items.size(); i-- > 0;) {
        FoundItem& it = items[i];
        // Signature finds and types above 220 end the find before them; types 154 to 220 do not.
        const bool boundary = it.type < 154 || it.type > 220;
        // Only a signature find with no length gets one, and never the last item. recordEnd bounds
        // it when no later item is a boundary.
        if (it.type < 154 && it.FileLength() == 0 && i + 1 < items.size()) {
            const uint64_t end = haveNext ? nextLba : recordEnd;
            // Example: a find at 1000 with the next boundary at 1200 gives 200 sectors, 102400
            // bytes. If its free run is 4 clusters of 8 sectors, the length becomes 16384.
            uint64_t sectors = end > it.lba ? end - it.lba : 0;
            if (sectors > kMaxEstimateSectors) sectors = kMaxEstimateSectors;
            uint64_t bytes = sectors * 512;
            if (cutAtUsed && bytes != 0) {
                const uint64_t free = freeMap->FreeBytesFrom(it.lba);
                // A free run of 0, meaning the start sector is in use or outside the map, leaves
                // the distance as it is.
                if (free != 0 && free < bytes) bytes = free;
            }
            it.SetFileLength(bytes);
        }
        // Set after the estimate, so a find never bounds itself.
        if (boundary) {
            haveNext = true;
            nextLba = it.lba;
        }
    }
}

}  // namespace kestrel
