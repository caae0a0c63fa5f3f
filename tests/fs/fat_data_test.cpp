#include "fs/fat_data.h"

#include <gtest/gtest.h>

#include <fstream>

#include "fat_fixture_support.h"
#include "fat_sha256.h"
#include "fs/damage_notes.h"
#include "fs/fat_geometry.h"

namespace kestrel {
namespace {

using test::ExportNode;

std::string ManifestSha(const char* manifest, const std::string& path) {
    for (const auto& m : test::ReadManifest(manifest))
        if (m.path == path) return m.sha;
    ADD_FAILURE() << "not in manifest: " << path;
    return "";
}

FatGeometry GeometryOf(const PartInfo& part) {
    FatGeometry g;
    EXPECT_TRUE(ParseFatGeometry(ByteView(part.bootSector, 512), part.startLba, part.fsKind, g));
    return g;
}

TEST(FatData, LiveChainThatEndsEarlyContinuesWithTheNextCluster) {
    test::ReadFatFixture r(test::FixturePath("fat16/fat16.img.gz"));
    ASSERT_TRUE(r.ok);
    const FileNode* found = r.Find("EXACT.BIN");  // two contiguous clusters
    ASSERT_NE(found, nullptr);
    const FileNode n = *found;
    const FatGeometry g = GeometryOf(r.part);
    ASSERT_GT(n.size, g.ClusterBytes());
    // Cut the chain after the first cluster in the FAT copy: free, then
    // end-of-chain. Export and preview both go on with the next cluster.
    for (uint16_t cut : {uint16_t(0), uint16_t(0xFFFF)}) {
        StoreU16(r.Fat() + n.firstCluster * 2, cut);
        const test::Exported e = ExportNode(r.part, r.tables.get(), n, kClearFile);
        EXPECT_TRUE(e.ok) << cut;
        EXPECT_EQ(test::Sha256Hex(e.bytes), ManifestSha("fat16/manifest.tsv", "EXACT.BIN"));
        std::vector<uint8_t> buf(n.size);
        uint32_t got = 0;
        EXPECT_TRUE(ReadFatFileData(r.part, r.tables.get(), n, {}, uint32_t(n.size), buf.data(), &got))
            << cut;
        EXPECT_EQ(got, n.size);
        EXPECT_EQ(buf, e.bytes);
    }
}

// A live file whose chain turns back into clusters it already used (a loop,
// or a link into its own earlier clusters) never reads a cluster twice: the
// chain is broken there, the rest of the size comes from the clusters that
// follow, and the file is noted as damaged. The file lies in consecutive
// clusters, so what comes out is its own content.
TEST(FatData, LoopingChainNeverReadsAClusterTwice) {
    test::ReadFatFixture r(test::FixturePath("fat16/fat16.img.gz"));
    ASSERT_TRUE(r.ok);
    const char* path = "docs/Long File Name With Spaces.txt";  // 4 clusters in a row
    const FileNode* found = r.Find(path);
    ASSERT_NE(found, nullptr);
    const FileNode n = *found;
    const FatGeometry g = GeometryOf(r.part);
    const uint32_t c = n.firstCluster;
    ASSERT_EQ(n.size, 6161u);
    for (uint32_t k = 0; k < 3; ++k)
        ASSERT_EQ(FatEntry(g, r.Fat(), r.tables->fat.size(), c + k), c + k + 1);
    const std::string sha = ManifestSha("fat16/manifest.tsv", path);
    struct Case {
        const char* what;
        uint32_t at, to;
    } cases[] = {
        {"second cluster links back to the first", c + 1, c},
        {"second cluster links to itself", c + 1, c + 1},
        {"third cluster links back to the second", c + 2, c + 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const std::vector<uint8_t> saved(r.Fat(), r.Fat() + r.tables->fat.size());
        StoreU16(r.Fat() + k.at * 2, uint16_t(k.to));
        TakeDamageNotes();
        const test::Exported e = ExportNode(r.part, r.tables.get(), n, kClearFile);
        EXPECT_TRUE(e.ok);
        EXPECT_EQ(test::Sha256Hex(e.bytes), sha);
        const std::vector<DamageNote> notes = TakeDamageNotes();
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].name, u"Long File Name With Spaces.txt");
        std::vector<uint8_t> buf(n.size);
        uint32_t got = 0;
        EXPECT_TRUE(ReadFatFileData(r.part, r.tables.get(), n, {}, uint32_t(n.size), buf.data(), &got));
        EXPECT_EQ(buf, e.bytes);
        std::copy(saved.begin(), saved.end(), r.Fat());
    }
    // The intact chain is no damage.
    TakeDamageNotes();
    EXPECT_EQ(test::Sha256Hex(ExportNode(r.part, r.tables.get(), n, kClearFile).bytes), sha);
    EXPECT_TRUE(TakeDamageNotes().empty());
}

TEST(FatData, FileRunningPastTheVolumeEndFails) {
    test::ReadFatFixture r(test::FixturePath("fat16/fat16.img.gz"));
    ASSERT_TRUE(r.ok);
    const FatGeometry g = GeometryOf(r.part);
    FileNode n = MakeNode();
    n.firstCluster = g.highestCluster;
    n.size = uint64_t(g.ClusterBytes()) * 3;
    for (uint32_t kind : {kDeletedFile, kLiveFile}) {
        SetNodeKind(n, kind);
        const test::Exported clear = ExportNode(r.part, r.tables.get(), n, kClearFile);
        EXPECT_FALSE(clear.ok);
        EXPECT_TRUE(clear.bytes.empty());
        const test::Exported keep = ExportNode(r.part, r.tables.get(), n, kRecoverAll);
        EXPECT_FALSE(keep.ok);
        EXPECT_EQ(keep.bytes.size(), g.ClusterBytes());
    }
    // A file without a first cluster has no data to give.
    n.firstCluster = 0;
    EXPECT_FALSE(ExportNode(r.part, r.tables.get(), n, kRecoverAll).ok);
    // An empty file exports as an empty file.
    n.size = 0;
    const test::Exported empty = ExportNode(r.part, r.tables.get(), n, kClearFile);
    EXPECT_TRUE(empty.ok);
    EXPECT_TRUE(empty.bytes.empty());
}

TEST(FatData, FoundDirectoryPartitionReadsContiguousRuns) {
    test::ReadFatFixture r(test::FixturePath("fat32/fat32.img.gz"));
    ASSERT_TRUE(r.ok);
    const FatGeometry g = GeometryOf(r.part);
    // A found-directory partition starts at cluster 2 and has no FAT.
    PartInfo dirs = r.part;
    dirs.fsKind = kFsFatDirs;
    dirs.startLba = g.dataLba;
    dirs.sizeSectors = kUnknownSizeSectors;
    for (const char* path : {"照片/旅行 2019/长城.jpg", "old project/!ATA.BIN"}) {
        SCOPED_TRACE(path);
        const FileNode* n = r.Find(path);
        ASSERT_NE(n, nullptr);
        const FileNode node = *n;
        const std::string out = test::TempDir("fat_dir_export") + "/file";
        bool ok = false;
        {
            OutputFile file;
            ASSERT_TRUE(file.Create(out));
            ScanState state{kScanRunning};
            ProgressSnapshot progress;
            ok = ExportFatDirFile(file, dirs, state, node, progress, kClearFile);
        }
        EXPECT_TRUE(ok);
        const std::vector<uint8_t> bytes = test::ReadFileBytes(out);
        const std::string sha = ManifestSha("fat32/manifest.tsv", path);
        EXPECT_EQ(test::Sha256Hex(bytes), sha);
        std::vector<uint8_t> head(1000);
        uint32_t got = 0;
        EXPECT_TRUE(ReadFatDirFileData(dirs, node, {}, 1000, head.data(), &got));
        ASSERT_EQ(got, 1000u);
        EXPECT_TRUE(std::equal(head.begin(), head.end(), bytes.begin()));
        // A stopped preview reads nothing.
        const JobStatus stopped{kJobCancelled};
        EXPECT_FALSE(ReadFatDirFileData(dirs, node, StopToken(stopped), 1000, head.data(), &got));
        EXPECT_EQ(got, 0u);
    }
}

}  // namespace
}  // namespace kestrel
