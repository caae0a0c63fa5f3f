/*
 * Turns an exFAT node's cluster list into file bytes, for preview and for export. ExtentsOf cuts a
 * list into runs of consecutive clusters no longer than one read chunk, and each run is read with
 * a single sector read starting at its first cluster's LBA. Preview fills a caller buffer that is
 * zeroed first. Export writes each run to the output as soon as it is read, retries a failed run
 * one cluster at a time, and pads the space between the valid length and the size with zeros. Fail
 * applies the kClearFile policy and supplies the false result of most failing export paths.
 */
#include "fs/exfat_data.h"

#include <algorithm>

#include "app/guarded_memory.h"
#include "app/text_utils.h"
#include "fs/exfat_chain.h"
#include "fs/exfat_reader.h"
#include "fs/export_times.h"

namespace kestrel {

namespace {

constexpr uint32_t kReadChunkSectors = 2048;  // 1 MiB per read

// A stretch of consecutive clusters of a list, cut to whole read chunks.
struct Extent {
    size_t first = 0;  // index into the list
    uint32_t clusters = 0;
};

std::vector<Extent> ExtentsOf(const ExfatGeometry& g, const std::vector<uint32_t>& list) {
    // Clusters per extent. With 8 sectors per cluster this gives 2048 / 8 = 256 clusters per
    // extent; a cluster larger than one chunk still gives 1.
    const uint32_t perChunk = std::max<uint32_t>(1, kReadChunkSectors / g.sectorsPerCluster);
    std::vector<Extent> extents;
    for (size_t i = 0; i < list.size();) {
        Extent e{i, 1};
        // Grows the extent while the next list entry is exactly one more than the last. For
        // example, {10, 11, 12, 20} gives {0, 3} and {3, 1}. The 64-bit sums keep a cluster near
        // UINT32_MAX from wrapping onto a small number.
        while (i + e.clusters < list.size() && e.clusters < perChunk &&
               uint64_t(list[i + e.clusters]) == uint64_t(list[i]) + e.clusters)
            ++e.clusters;
        extents.push_back(e);
        i += e.clusters;
    }
    return extents;
}

bool ReadExtent(SectorSource& src, const ExfatGeometry& g, uint32_t firstCluster, uint32_t clusters,
                uint8_t* out) {
    return ReadSectors(src, clusters * g.sectorsPerCluster, out, g.ClusterLba(firstCluster));
}

// Always returns false, so callers can write return Fail(...). Only kClearFile cuts the output to
// 0 bytes; the other policies keep what was already written.
bool Fail(OutputFile& out, ReadErrorPolicy policy) {
    if (policy == kClearFile) out.SetLengthZero();
    return false;
}

}  // namespace

bool ReadExfatClusters(SectorSource& src, const ExfatGeometry& g,
                       const std::vector<uint32_t>& clusters, uint8_t* buffer, StopToken stop) {
    for (const Extent& e : ExtentsOf(g, clusters)) {
        if (stop.StopRequested()) return false;
        // Each extent lands at its list index times the cluster size, so the buffer keeps list
        // order. The read result is ignored here: only a stop request makes this return false.
        ReadExtent(src, g, clusters[e.first], e.clusters, buffer + e.first * g.clusterBytes);
    }
    return true;
}

std::vector<uint32_t> ExfatNodeClusters(const PartInfo& part, const AllocationTables* tables,
                                        const ExfatGeometry& g, const FileNode& node) {
    // Found directory partitions have no FAT: their files are taken as one
    // extent, which is how a file that was never fragmented lies.
    // Only the valid bytes have clusters worth reading; the rest are zeros.
    const uint64_t valid = ExfatValidBytes(node);
    // Without a FAT the chain is taken as contiguous and never as deleted.
    if (part.fsKind == kFsExfatDirs)
        return ExfatFileClusters(g, ExfatTables{}, node.firstCluster, valid, true, false);
    const bool contiguous = (node.flags & kFlagExfatNoFatChain) != 0;
    // A node whose in-use flag is clear counts as deleted, which lets its chain continue into the
    // next cluster where the FAT links were cleared.
    const bool deleted = (node.flags & kFlagInUse) == 0;
    return ExfatFileClusters(g, ExfatTablesOf(tables), node.firstCluster, valid, contiguous,
                             deleted);
}

bool ReadExfatFileData(PartInfo& part, const AllocationTables* tables, const FileNode& node,
                       StopToken stop, uint32_t maxBytes, uint8_t* buffer) {
    ScopedSource src;
    if (!OpenSourceFromPart(part, *src)) {
        // A source that does not open still leaves the preview bytes zeroed before the call fails.
        std::fill_n(buffer, std::min<uint64_t>(maxBytes, node.size), uint8_t(0));
        return false;
    }
    return ReadExfatFileDataFrom(*src, part, tables, node, stop, maxBytes, buffer);
}

bool ReadExfatFileDataFrom(SectorSource& src, PartInfo& part, const AllocationTables* tables,
                           const FileNode& node, StopToken stop, uint32_t maxBytes,
                           uint8_t* buffer) {
    const uint64_t whole = std::min<uint64_t>(maxBytes, node.size);
    // An empty file, or maxBytes 0, succeeds without touching the buffer.
    if (whole == 0) return true;
    std::fill_n(buffer, whole, uint8_t(0));
    ExfatGeometry g;
    if (IsDirectory(node) || !ExfatGeometryOf(part, g)) return false;
    // Past the valid length the buffer keeps its zeros.
    const uint64_t want = std::min(whole, ExfatValidBytes(node));
    if (want == 0) return true;
    std::vector<uint32_t> list = ExfatNodeClusters(part, tables, g, node);
    // Rounds up to whole clusters. For example, want 5000 with 4096-byte clusters needs 2.
    const uint64_t needed = want / g.clusterBytes + (want % g.clusterBytes ? 1 : 0);
    // A list too short for want is still read as far as it goes, but the call then returns false.
    const bool mapped = list.size() >= needed;
    if (list.size() > needed) list.resize(size_t(needed));
    if (list.empty()) return false;

    bool ok = mapped;
    std::vector<uint8_t> chunk;
    uint64_t done = 0;
    for (const Extent& e : ExtentsOf(g, list)) {
        if (stop.StopRequested()) return false;
        // The chunk is zeroed again for every extent, so no bytes carry over from the previous
        // one.
        chunk.assign(size_t(e.clusters) * g.clusterBytes, 0);
        if (!ReadExtent(src, g, list[e.first], e.clusters, chunk.data())) ok = false;
        // Only the last extent is cut. For example, 5000 bytes from two 4096-byte clusters copies
        // 4096 and then 904.
        const uint64_t n = std::min<uint64_t>(chunk.size(), want - done);
        std::copy_n(chunk.data(), size_t(n), buffer + done);
        done += n;
    }
    return ok;
}

bool ExportExfatFile(OutputFile& out, PartInfo& part, const AllocationTables* tables,
                     StopToken stop, const FileNode& node, ProgressSnapshot& progress,
                     ReadErrorPolicy policy) {
    ScopedSource src;
    if (!OpenSourceFromPart(part, *src)) return Fail(out, policy);
    return ExportExfatFileFrom(*src, out, part, tables, stop, node, progress, policy);
}

bool ExportExfatFileFrom(SectorSource& src, OutputFile& out, PartInfo& part,
                         const AllocationTables* tables, StopToken stop, const FileNode& node,
                         ProgressSnapshot& progress, ReadErrorPolicy policy) {
    ExfatGeometry g;
    if (IsDirectory(node) || !ExfatGeometryOf(part, g)) return Fail(out, policy);
    std::vector<uint32_t> list;
    const uint64_t valid = ExfatValidBytes(node);
    // With no valid bytes the list stays empty, the loop does nothing, and the file is written as
    // zeros up to its size.
    if (valid != 0) {
        list = ExfatNodeClusters(part, tables, g, node);
        if (list.empty()) return false;  // nothing to write, nothing written
    }

    uint64_t written = 0;
    std::vector<uint8_t> chunk;
    for (const Extent& e : ExtentsOf(g, list)) {
        if (stop.StopRequested()) return Fail(out, policy);
        chunk.assign(size_t(e.clusters) * g.clusterBytes, 0);
        uint32_t good = e.clusters;  // clusters of the chunk that may be written
        if (!ReadExtent(src, g, list[e.first], e.clusters, chunk.data())) {
            // Cluster by cluster: the bytes before the first unreadable cluster
            // are kept, and with kRecoverAll only unreadable clusters are zeros.
            good = 0;
            bool failed = false;
            // Every cluster of the extent is read again, even after one has failed, so that
            // kRecoverAll can keep the later ones.
            for (uint32_t k = 0; k < e.clusters; ++k) {
                if (!ReadExtent(src, g, list[e.first + k], 1,
                                chunk.data() + size_t(k) * g.clusterBytes))
                    failed = true;
                // good is the count of clusters that may be written. For example, with 4 clusters
                // and the third unreadable, good ends at 2, or at 4 under kRecoverAll.
                if (!failed || policy == kRecoverAll) good = k + 1;
            }
        }
        // Checked again because the retry loop above can take a long time.
        if (stop.StopRequested()) return Fail(out, policy);
        // Caps the write at the valid length, so a last cluster that is only partly used is cut.
        const uint64_t n = std::min<uint64_t>(uint64_t(good) * g.clusterBytes, valid - written);
        if (!out.Write(chunk.data(), size_t(n))) return Fail(out, policy);
        written += n;
        // Byte counters advance only during the export phase, but progress is posted after every
        // extent.
        if (progress.phase == kPhaseExport) {
            progress.exp.doneBytes += n;
            progress.exp.fileDone += n;
        }
        PostProgress(progress);
        // The readable clusters before the bad one have already been written; the output keeps
        // them unless the policy is kClearFile.
        if (good < e.clusters) return Fail(out, policy);
    }
    // A chain that ends before the valid length is a damaged file, not a
    // short one.
    if (written < valid) return Fail(out, policy);
    // Space the file reserved but never wrote reads as zeros.
    if (written < node.size) {
        // One chunk of zeros, reused for every write of the padding.
        chunk.assign(size_t(kReadChunkSectors) * kSectorSize, 0);
        while (written < node.size) {
            if (stop.StopRequested()) return Fail(out, policy);
            const uint64_t n = std::min<uint64_t>(chunk.size(), node.size - written);
            if (!out.Write(chunk.data(), size_t(n))) return Fail(out, policy);
            written += n;
            if (progress.phase == kPhaseExport) {
                progress.exp.doneBytes += n;
                progress.exp.fileDone += n;
            }
            PostProgress(progress);
        }
    }

    // Found-directory partitions carry the entries' times too: restore them.
    SetExportTimes(out, node);
    return true;
}

}  // namespace kestrel
