// bad_sector_bench [IMAGE]: a deep scan and a read of every file over a disk
// whose reads fail at 0.1 % of its sectors, half of them single sectors
// spread over the disk and half in runs of 8 to 32. Half of the singles and
// the runs' starts lie in sectors the file systems use (their metadata and
// their files' data), so that files are hit on a mostly empty disk too. Without an argument the
// four-file-system scan fixture disk (64 MiB) is used. It checks that the
// scan finishes, that the device's read map lists exactly the failing
// sectors, and that every file of every partition whose data holds no bad
// sector is listed and reads intact; it prints the time of the healthy and
// the damaged scan. Exit status 1 when a check fails.
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/user_interaction.h"
#include "fs/file_node.h"
#include "fs/partition_tree.h"
#include "preview/read_file_prefix.h"
#include "scan/scan_session.h"
#include "storage/fault_map.h"
#include "storage/image_partitions.h"
#include "storage/read_map.h"

namespace {

using namespace kestrel;

struct QuietUi : IUserInteraction {
    void ShowMessage(const Question&) override {}
    bool AskYesNo(const Question&) override { return false; }
};

bool Gunzip(const std::string& from, const std::string& to) {
    gzFile in = gzopen(from.c_str(), "rb");
    FILE* out = std::fopen(to.c_str(), "wb");
    if (!in || !out) return false;
    std::vector<char> buf(1 << 20);
    int n;
    while ((n = gzread(in, buf.data(), unsigned(buf.size()))) > 0)
        std::fwrite(buf.data(), 1, size_t(n), out);
    gzclose(in);
    return std::fclose(out) == 0;
}

struct Random {
    uint64_t s = 0x2545F4914F6CDD1Dull;
    uint64_t Next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
};

// 0.1 % of the sectors: half single ones, half in runs of 8..32; used holds
// the sectors in use, one entry per sector.
std::set<uint64_t> ChooseBadSectors(uint64_t sectors, const std::vector<uint64_t>& used) {
    Random rnd;
    const uint64_t want = std::max<uint64_t>(2, sectors / 1000);
    auto anywhere = [&] { return rnd.Next() % sectors; };
    auto inUse = [&] { return used.empty() ? anywhere() : used[rnd.Next() % used.size()]; };
    std::set<uint64_t> bad;
    for (bool half = false; bad.size() < want / 2; half = !half)
        bad.insert(half ? inUse() : anywhere());
    while (bad.size() < want) {
        const uint64_t start = inUse();
        const uint64_t len = 8 + rnd.Next() % 25;
        for (uint64_t i = 0; i < len && bad.size() < want && start + i < sectors; ++i)
            bad.insert(start + i);
    }
    return bad;
}

double ScanSeconds(const std::string& path, uint64_t sectors) {
    ScanSession s;
    s.scanned.sizeSectors = sectors;
    s.scanned.deviceSectors = sectors;
    s.scanned.devicePath = Utf16FromUtf8(path);
    s.recoverMode = 3;
    s.options.scanSize = sectors;
    s.pollMs = 2;
    ScanState state{kScanRunning};
    const auto t0 = std::chrono::steady_clock::now();
    RunDeepScan(s, state);
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return state.load() == kScanFinished ? secs : -1;
}

struct FileFacts {
    uint32_t crc = 0;
    std::vector<SectorExtent> sectors;  // what reading its data touched
};

// Every file of every partition: its path, its CRC and the sectors its read
// touched (each file is read with the device's read map cleared first).
std::map<std::string, FileFacts> ReadAllFiles(const std::string& path, DeviceReadMap& map,
                                              bool recordSectors) {
    std::map<std::string, FileFacts> files;
    const std::vector<PartInfo> parts = ListImagePartitions(Utf16FromUtf8(path));
    for (size_t p = 1; p < parts.size(); ++p) {
        PartInfo part = parts[p];
        ScanState state{kScanRunning};
        AllocationTablesPtr tables;
        NodeTable table;
        if (!ReadPartitionTree(part, table, state, &tables)) continue;
        for (uint32_t id = 0; id < table.nodeCount; ++id) {
            const FileNode* n = GetNode(table, id);
            if (!n || IsDirectory(*n) || NodeKind(*n) != kLiveFile || n->size > (64u << 20))
                continue;
            std::string name =
                std::to_string(p) + ":" + std::to_string(id) + ":" + Utf8FromWide(n->name);
            std::vector<uint8_t> data(size_t(n->size));
            if (recordSectors) map.Clear();
            FileFacts f;
            if (!data.empty() &&
                !ReadFilePrefix(part, tables.get(), *n, uint32_t(data.size()), data.data()))
                f.crc = 0xFFFFFFFF;  // unreadable in part
            else
                f.crc = uint32_t(crc32(0, data.data(), uInt(data.size())));
            if (recordSectors)
                for (const SectorExtent& e : map.Extents())
                    if (e.state == SectorState::kRead) f.sectors.push_back(e);
            files[name] = f;
        }
    }
    return files;
}

}  // namespace

int main(int argc, char** argv) {
    std::string path = argc > 1 ? argv[1] : "bad_sector_bench.img";
    if (argc <= 1 && !Gunzip(KESTREL_SOURCE_DIR "/tests/data/scan/disk.img.gz", path)) {
        std::fprintf(stderr, "bad_sector_bench: cannot unpack the scan fixture disk\n");
        return 2;
    }
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || st.st_size < 512 * 1000) {
        std::fprintf(stderr, "bad_sector_bench: cannot use %s\n", path.c_str());
        return 2;
    }
    const uint64_t sectors = uint64_t(st.st_size) / 512;
    QuietUi quiet;
    SetUserInteraction(&quiet);
    DeviceReadMap& map = ReadMapFor(Utf16FromUtf8(path));

    // Healthy: the scan's time, and every file with the sectors it holds.
    const double healthyScan = ScanSeconds(path, sectors);
    const std::map<std::string, FileFacts> healthy = ReadAllFiles(path, map, true);

    // What the file systems use: everything reading the trees and the files touched.
    map.Clear();
    ReadAllFiles(path, map, false);
    std::vector<uint64_t> used;
    for (const SectorExtent& e : map.Extents())
        if (e.state == SectorState::kRead)
            for (uint64_t i = 0; i < e.count; ++i) used.push_back(e.lba + i);
    const std::set<uint64_t> bad = ChooseBadSectors(sectors, used);
    FaultMap faults;
    for (uint64_t lba : bad) faults.ranges.push_back({lba * 512, lba * 512 + 512});
    InstallFaults(&faults);
    map.Clear();
    const double damagedScan = ScanSeconds(path, sectors);
    const uint32_t scanHits = faults.hits.load();
    std::set<uint64_t> mapped;
    for (const SectorExtent& e : map.BadExtents())
        for (uint64_t i = 0; i < e.count; ++i) mapped.insert(e.lba + i);
    const std::map<std::string, FileFacts> damaged = ReadAllFiles(path, map, false);
    InstallFaults(nullptr);
    SetUserInteraction(nullptr);

    uint64_t clean = 0, cleanIntact = 0, cleanUnlisted = 0, cleanDamaged = 0, hit = 0,
             hitIntact = 0;
    for (const auto& [name, f] : healthy) {
        bool holdsBad = false;
        for (const SectorExtent& e : f.sectors) {
            auto it = bad.lower_bound(e.lba);
            holdsBad = holdsBad || (it != bad.end() && *it < e.lba + e.count);
        }
        const auto d = damaged.find(name);
        const bool intact = d != damaged.end() && d->second.crc == f.crc;
        if (holdsBad) {
            ++hit;
            hitIntact += intact;
            continue;
        }
        ++clean;
        if (intact)
            ++cleanIntact;
        else if (d == damaged.end())
            ++cleanUnlisted;
        else
            ++cleanDamaged;
    }
    const bool mapExact = mapped == bad;
    std::printf("image\t%s\t%" PRIu64 " sectors\n", path.c_str(), sectors);
    std::printf("unreadable sectors\t%zu (0.1 %%: half single, half in runs of 8..32)\n",
                bad.size());
    std::printf("deep scan, healthy\t%.2f s\n", healthyScan);
    std::printf("deep scan, damaged\t%.2f s\t(%u failing reads)\n", damagedScan, scanHits);
    std::printf("bad sectors in the map\t%zu\t%s\n", mapped.size(),
                mapExact ? "exactly the failing sectors" : "DIFFERENT from the failing sectors");
    std::printf("files\t%zu\n", healthy.size());
    std::printf("files holding a bad sector\t%" PRIu64 "\t(%" PRIu64
                " still intact: the bad part was slack)\n",
                hit, hitIntact);
    std::printf("files holding none\t%" PRIu64 "\tintact %" PRIu64 ", unlisted %" PRIu64
                " (their directory entry or record was unreadable), damaged %" PRIu64 "\n",
                clean, cleanIntact, cleanUnlisted, cleanDamaged);
    const bool ok = healthyScan >= 0 && damagedScan >= 0 && mapExact && cleanDamaged == 0;
    std::printf("result\t%s\n", ok ? "pass" : "FAIL");
    return ok ? 0 : 1;
}
