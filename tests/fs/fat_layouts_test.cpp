// FAT volumes as other systems and tools lay them out: attribute bytes
// without the archive bit, files behind volume-label entries, "." and ".."
// after the files, very large folders, and sectors of 1024 to 4096 bytes.
#include <gtest/gtest.h>

#include "fat_fixture_support.h"
#include "fat_sha256.h"
#include "fs/fat_geometry.h"

namespace kestrel {
namespace {

using test::ExportNode;
using test::ReadFatFixture;

struct Layout {
    const char* image;
    const char* manifest;
    uint32_t clusterBytes;
};

// Every file of the manifest is listed with its state, size and time, and
// exports to its bytes; preview gives the same first bytes.
TEST(FatLayouts, EveryFileListedAndExported) {
    const Layout layouts[] = {
        {"fat_layouts/attrs.img.gz", "fat_layouts/attrs_manifest.tsv", 512},
        {"fat_layouts/sec4096x128.img.gz", "fat_layouts/layout_manifest.tsv", 512 * 1024},
        {"fat_layouts/sec1024.img.gz", "fat_layouts/layout_manifest.tsv", 2048},
        {"fat_layouts/sec2048.img.gz", "fat_layouts/layout_manifest.tsv", 2048},
        {"fat_layouts/sec4096.img.gz", "fat_layouts/layout_manifest.tsv", 4096},
    };
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.image);
        const auto manifest = test::ReadManifest(l.manifest);
        ASSERT_FALSE(manifest.empty());
        ReadFatFixture r(test::FixturePath(l.image));
        ASSERT_TRUE(r.ok);
        FatGeometry g;
        ASSERT_TRUE(ParseFatGeometry(ByteView(r.part.bootSector, 512), r.part.startLba,
                                     r.part.fsKind, g));
        EXPECT_EQ(g.ClusterBytes(), l.clusterBytes);
        const auto paths = test::ListPaths(r.table);
        for (const auto& m : manifest) {
            SCOPED_TRACE(m.path);
            const auto it = paths.find(m.path);
            ASSERT_NE(it, paths.end());
            const FileNode node = *GetNode(r.table, it->second);
            EXPECT_EQ(NodeStateName(node), m.state);
            EXPECT_EQ(std::to_string(node.size), m.size);
            EXPECT_EQ(FormatNodeTime(node.modified), m.modified);
            const test::Exported e = ExportNode(r.part, r.tables.get(), node, kClearFile);
            EXPECT_TRUE(e.ok);
            EXPECT_EQ(test::Sha256Hex(e.bytes), m.sha);
            std::vector<uint8_t> head(5000);
            uint32_t got = 0;
            EXPECT_TRUE(ReadFatFileData(r.part, r.tables.get(), node, {}, 5000, head.data(), &got));
            ASSERT_EQ(got, std::min<size_t>(5000, e.bytes.size()));
            EXPECT_TRUE(std::equal(head.begin(), head.begin() + got, e.bytes.begin()));
        }
    }
}

// A folder deleted by marking its own entry alone: its files and subfolder
// (deleted-file lines of the manifest) go with it.
TEST(FatLayouts, FolderDeletedByItsOwnEntryTakesItsTreeAlong) {
    ReadFatFixture r(test::FixturePath("fat_layouts/attrs.img.gz"));
    ASSERT_TRUE(r.ok);
    for (const char* path : {"!ONE", "!ONE/SUB"}) {
        const FileNode* n = r.Find(path);
        ASSERT_NE(n, nullptr) << path;
        EXPECT_EQ(NodeKind(*n), kDeletedDir) << path;
    }
}

// A camera folder of 6,000 photos with long names on 512-byte clusters:
// 18,000 entries in 1,125 clusters, every one of them read.
TEST(FatLayouts, LargeFolderListsEveryEntry) {
    ReadFatFixture r(test::FixturePath("fat_layouts/bigdir.img.gz"));
    ASSERT_TRUE(r.ok);
    const FileNode* camera = r.Find("camera");
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->childCount, 6000u);
    EXPECT_NE(r.Find("camera/00001 holiday photo.jpg"), nullptr);
    EXPECT_NE(r.Find("camera/06000 holiday photo.jpg"), nullptr);
}

}  // namespace
}  // namespace kestrel
