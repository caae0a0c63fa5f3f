// MFT layouts the reader meets on other systems' volumes: clusters smaller
// than a FILE record, so that records lie across the boundaries of the MFT's
// runs (a volume made by mkfs.ntfs and filled by ntfs-3g); records in the
// older header layout without a record-number field (the reader fixture
// rewritten record by record); files whose names and data runs fill
// extension records behind an $ATTRIBUTE_LIST (131 hard links of one file, a
// file of 1200 runs); named data streams, listed as files "name:stream".
// Every file of the manifest, every name of a file with several, must be read
// at its path, with its state, size, time and bytes.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "fat_sha256.h"
#include "fs/ntfs_mft.h"
#include "fs/ntfs_runs.h"
#include "ntfs_fixture_support.h"
#include "ntfs_record_builder.h"

namespace kestrel {
namespace {

// Rewrites every record in the first run of the image's MFT with `change`.
void RewriteMftRecords(const std::string& image, const std::function<void(uint8_t*)>& change) {
    std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
    std::vector<uint8_t> boot(512);
    f.read(reinterpret_cast<char*>(boot.data()), 512);
    PartInfo part;
    std::copy(boot.begin(), boot.end(), part.bootSector);
    const ByteView b(boot.data(), boot.size());
    const uint64_t mft = b.U64(0x30) * b.U8(13);
    std::vector<uint8_t> record(1024);
    f.seekg(std::streamoff(mft * 512));
    f.read(reinterpret_cast<char*>(record.data()), 1024);
    std::vector<uint8_t> fixed = record;
    ASSERT_TRUE(FixupFileRecord(fixed.data()));
    const RunList runs = DataRunsOfRecord(fixed.data(), part);
    ASSERT_FALSE(runs.empty());
    for (uint64_t r = 0; r < runs[0].sectors / 2; ++r) {
        const std::streamoff at = std::streamoff((runs[0].startLba + 2 * r) * 512);
        f.seekg(at);
        f.read(reinterpret_cast<char*>(record.data()), 1024);
        change(record.data());
        f.seekp(at);
        f.write(reinterpret_cast<const char*>(record.data()), 1024);
    }
}

struct LayoutCase {
    const char* name;
    const char* image;
    const char* manifest;
    void (*rewrite)(uint8_t* record);  // applied to every MFT record, or null
    bool splitResident;                // some resident file's record lies in two runs
};
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

const LayoutCase kCases[] = {
    {"small_clusters", "ntfs_layouts/small_clusters.img.gz", "ntfs_layouts/small_clusters.tsv",
     nullptr, true},
    {"older_header", "ntfs/ntfs.img.gz", "ntfs/manifest.tsv", &test::ToOlderHeaderLayout, false},
    {"attribute_lists", "ntfs_layouts/attribute_lists.img.gz", "ntfs_layouts/attribute_lists.tsv",
     nullptr, false},
    {"streams", "ntfs_layouts/streams.img.gz", "ntfs_layouts/streams.tsv", nullptr, false},
};

class NtfsLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(NtfsLayoutTest, EveryFileIsReadAtItsPath) {
    const LayoutCase& c = GetParam();
    const std::string image = test::FixtureCopy(c.image, std::string(c.name) + ".img");
    if (c.rewrite) RewriteMftRecords(image, c.rewrite);
    const auto manifest = test::ReadManifest(c.manifest);
    ASSERT_FALSE(manifest.empty());
    test::ReadNtfsImage r(image);
    ASSERT_TRUE(r.ok);
    const auto paths = test::ListPaths(r.part);
    const FileNode* lost = GetNode(r.part, kLostFilesNodeId);
    ASSERT_NE(lost, nullptr);
    size_t missing = 0, split = 0;
    for (const auto& m : manifest) {
        SCOPED_TRACE(m.path);
        auto it = paths.find(m.path);
        if (it == paths.end()) {
            if (++missing <= 5) ADD_FAILURE() << "not read";
            continue;
        }
        const FileNode node = *GetNode(r.part, it->second);
        if ((node.flags & kFlagResidentData) && (node.locationLba & kMftRecordLocationMark)) ++split;
        EXPECT_EQ(NodeStateName(node), m.state);
        EXPECT_EQ(FormatNodeTime(node.modified), m.modified);
        if (m.sha == "-") continue;
        EXPECT_EQ(std::to_string(node.size), m.size);
        const test::Exported e = test::ExportNtfsNode(r.part, node, kClearFile);
        EXPECT_TRUE(e.ok);
        EXPECT_EQ(test::Sha256Hex(e.bytes), m.sha);
    }
    EXPECT_EQ(missing, 0u);
    EXPECT_EQ(split != 0, c.splitResident) << split;
}

INSTANTIATE_TEST_SUITE_P(Layouts, NtfsLayoutTest, ::testing::ValuesIn(kCases));

}  // namespace
}  // namespace kestrel
