#include "fs/fat_dir_partitions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "fat_fixture_support.h"
#include "fat_sha256.h"
#include "fs/fat_geometry.h"
#include "fs/fat_sector_test.h"
#include "fs/fat_visited.h"

namespace kestrel {
namespace {

// The subdirectory sectors of an image, as the deep scan's classifier finds them.
std::vector<FatDirFind> ScanForSubdirs(const std::string& image, uint64_t sectors) {
    std::vector<FatDirFind> finds;
    const std::vector<uint8_t> bytes = test::ReadFileBytes(image, 0, size_t(sectors) * 512);
    for (uint64_t lba = 0; lba * 512 + 512 <= bytes.size(); ++lba) {
        const ByteView s(bytes.data() + lba * 512, 512);
        if (!IsFatSubdirSector(s)) continue;
        const FatSubdirClusters c = ReadFatSubdirClusters(s);
        finds.push_back({kFatSubdirFind, lba, c.own, c.parent});
    }
    return finds;
}

// The root directory sectors of an image, as the classifier finds them.
std::vector<FatDirFind> ScanForRoots(const std::string& image, uint64_t sectors) {
    std::vector<FatDirFind> finds;
    const std::vector<uint8_t> bytes = test::ReadFileBytes(image, 0, size_t(sectors) * 512);
    for (uint64_t lba = 0; lba * 512 + 512 <= bytes.size(); ++lba)
        if (IsFatRootDirSector(ByteView(bytes.data() + lba * 512, 512)))
            finds.push_back({kFatRootDirFind, lba, 0, 0});
    return finds;
}

std::string ManifestSha(const char* manifest, const std::string& path) {
    for (const auto& m : test::ReadManifest(manifest))
        if (m.path == path) return m.sha;
    return "";
}

// A volume without its boot sector, rebuilt from the directory sectors the
// scan finds: the root directory and the real folder names come back, with
// the root sector found by its label entry or not found at all (then it is
// looked for where formatting tools put it). A tree whose parent was not
// found still takes its name from the parent's entry.
TEST(FatDirPartitions, RebuildsTheTreeOfAVolumeWithoutItsBootSector) {
    struct Case {
        const char* what;
        const char* image;
        const char* manifest;
        bool withRootFind;
        const char* missingFolder;  // a folder whose find is dropped
        std::vector<std::string> paths;
    } cases[] = {
        // The FAT32 root goes on in clusters elsewhere, which nothing leads
        // to without the FAT: the folders named there ("old project") come
        // numbered.
        {"FAT32, root found", "fat32/fat32.img.gz", "fat32/manifest.tsv", true, nullptr,
         {"docs/deep/er/still/bottom.txt", "照片/旅行 2019/长城.jpg", "EXACT.BIN",
          "Dir01/draft 1.txt"}},
        {"FAT16, root found", "fat16/fat16.img.gz", "fat16/manifest.tsv", true, nullptr,
         {"docs/deep/er/still/bottom.txt", "照片/旅行 2019/长城.jpg", "old project/draft 1.txt",
          "EXACT.BIN"}},
        {"FAT16, root not found", "fat16/fat16.img.gz", "fat16/manifest.tsv", false, nullptr,
         {"docs/deep/er/still/bottom.txt", "EXACT.BIN"}},
        {"FAT32, root wiped, parent of a tree not found", "fat32/fat32.img.gz",
         "fat32/manifest.tsv", false, "DOCS       ", {"deep/er/still/bottom.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string image =
            c.missingFolder ? test::FixtureCopy(c.image, "fat_dirs_wiped.img")
                            : test::FixturePath(c.image);
        PartInfo device;
        ASSERT_TRUE(test::LoadFatPart(image, device));
        FatGeometry g;
        ASSERT_TRUE(ParseFatGeometry(ByteView(device.bootSector, 512), 0, device.fsKind, g));
        const uint64_t span = g.dataLba + 4096;
        std::vector<FatDirFind> finds = ScanForSubdirs(image, span);
        ASSERT_GE(finds.size(), 8u);
        if (c.withRootFind) {
            // (mtools dates its label entries, which the classifier's root
            // test does not take: the root's first sector stands in.)
            std::vector<FatDirFind> roots = ScanForRoots(image, span);
            if (roots.empty())
                roots.push_back({kFatRootDirFind,
                                 g.fat32 ? g.ClusterLba(g.rootCluster) : g.rootDirLba, 0, 0});
            ASSERT_EQ(roots.size(), 1u);
            finds.insert(finds.begin(), roots.front());
        }
        if (c.missingFolder) {
            // The root is wiped and the scan does not find "docs": its
            // subtree hangs below the root under the name docs still gives
            // it; the folders that were in the root are numbered.
            const std::vector<uint8_t> all = test::ReadFileBytes(image, 0, size_t(span) * 512);
            uint32_t docs = 0;
            for (size_t off = size_t(g.dataLba) * 512; off + 32 <= all.size(); off += 32)
                if (std::memcmp(&all[off], c.missingFolder, 11) == 0) {
                    docs = uint32_t(all[off + 0x1A] | all[off + 0x1B] << 8);
                    break;
                }
            ASSERT_NE(docs, 0u);
            finds.erase(std::remove_if(finds.begin(), finds.end(),
                                       [&](const FatDirFind& f) { return f.ownCluster == docs; }),
                        finds.end());
            std::fstream f(image, std::ios::binary | std::ios::in | std::ios::out);
            f.seekp(std::streamoff(g.ClusterLba(g.rootCluster) * 512));
            const std::vector<char> zeros(g.ClusterBytes(), 0);
            f.write(zeros.data(), std::streamsize(zeros.size()));
        }
        ClearFatVisitedList();
        ScanState state{kScanRunning};
        std::vector<PartitionTree> parts = BuildFatDirPartitions(finds, device, 1, state);
        ASSERT_EQ(parts.size(), 1u);
        PartInfo& p = parts[0].info;
        NodeTable& table = parts[0].table;
        EXPECT_EQ(p.fsKind, kFsFatDirs);
        EXPECT_EQ(p.startLba, g.dataLba);
        const auto paths = test::ListPaths(table);
        if (!c.missingFolder && !g.fat32) {
            for (const auto& [path, id] : paths) {
                EXPECT_EQ(path.rfind("Dir0", 0), std::string::npos) << path;
            }
        }
        for (const std::string& want : c.paths) {
            SCOPED_TRACE(want);
            ASSERT_TRUE(paths.count(want));
            const std::string sha =
                ManifestSha(c.manifest, c.missingFolder ? "docs/" + want : want);
            if (sha.empty() || sha == "-") continue;
            const FileNode n = *GetNode(table, paths.at(want));
            const std::string out = test::TempDir("fat_dirs") + "/file";
            {
                OutputFile f;
                ASSERT_TRUE(f.Create(out));
                ScanState st{kScanRunning};
                ProgressSnapshot progress;
                EXPECT_TRUE(ExportFatDirFile(f, p, st, n, progress, kClearFile));
            }
            EXPECT_EQ(test::Sha256Hex(test::ReadFileBytes(out)), sha);
        }
    }
}

TEST(FatDirPartitions, HostileFindsMakeNothingOrStaySafe) {
    const std::string image = test::FixturePath("fat16/fat12.img.gz");
    PartInfo device;
    ASSERT_TRUE(test::LoadFatPart(image, device));
    ScanState state{kScanRunning};
    struct Case {
        const char* what;
        std::vector<FatDirFind> finds;
    } cases[] = {
        {"no finds", {}},
        {"a find naming itself as parent", {{231, 100, 5, 5}, {231, 101, 6, 5}}},
        {"finds naming each other", {{231, 100, 5, 6}, {231, 101, 6, 5}, {231, 102, 7, 5}}},
        {"cluster-2 LBA would be below 0", {{231, 10, 100, 0}, {231, 11, 101, 0}}},
        {"decreasing clusters", {{231, 100, 9, 0}, {231, 101, 5, 0}}},
        {"huge cluster numbers", {{231, 100, 0xFFFFFFF0, 0}, {231, 101, 0xFFFFFFFF, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearFatVisitedList();
        std::vector<PartitionTree> parts = BuildFatDirPartitions(c.finds, device, 1, state);
        for (PartitionTree& p : parts) EXPECT_EQ(p.info.fsKind, kFsFatDirs);
    }
    // With many known partitions a geometry needs four votes per partition.
    const std::vector<FatDirFind> two = {{231, 100, 5, 0}, {231, 101, 6, 0}};
    std::vector<PartitionTree> made = BuildFatDirPartitions(two, device, 1, state);
    EXPECT_EQ(made.size(), 1u);
    EXPECT_TRUE(BuildFatDirPartitions(two, device, 21, state).empty());
}

}  // namespace
}  // namespace kestrel
