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

// Rewrites every record in the first run of the image's MFT with `change`
// (given the record's number).
void RewriteMftRecords(const std::string& image,
                       const std::function<void(uint64_t, uint8_t*)>& change) {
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
        change(r, record.data());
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
    if (c.rewrite) RewriteMftRecords(image, [&](uint64_t, uint8_t* rec) { c.rewrite(rec); });
    const auto manifest = test::ReadManifest(c.manifest);
    ASSERT_FALSE(manifest.empty());
    test::ReadNtfsImage r(image);
    ASSERT_TRUE(r.ok);
    const auto paths = test::ListPaths(r.table);
    const FileNode* lost = GetNode(r.table, kLostFilesNodeId);
    ASSERT_NE(lost, nullptr);
    size_t missing = 0, split = 0;
    for (const auto& m : manifest) {
        SCOPED_TRACE(m.path);
        auto it = paths.find(m.path);
        if (it == paths.end()) {
            if (++missing <= 5) ADD_FAILURE() << "not read";
            continue;
        }
        const FileNode node = *GetNode(r.table, it->second);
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

// The transaction-log metafiles Windows keeps below $Extend\$RmMetadata: the
// folders are system files, some files in them are not. None of them is a
// user's file, and none may turn up in the lost-files folder.
TEST(NtfsMetadata, TransactionLogFilesBelowExtendAreNotListed) {
    using test::NtfsRecordBuilder;
    const std::string image = test::FixtureCopy("ntfs/ntfs.img.gz", "txf.img");
    const uint64_t t = test::FileTimeFromUnix(1600000000);
    constexpr uint32_t kSystemHidden = 0x06, kArchive = 0x20;
    struct Meta {
        uint32_t number, parent;
        uint16_t flags;
        uint32_t attributes;
        const char16_t* name;
    } metas[] = {
        // Written over the reserved, unused records 16..21 of the fixture.
        {16, 11, 3, kSystemHidden, u"$RmMetadata"},
        {17, 16, 3, kSystemHidden, u"$TxfLog"},
        {18, 17, 1, kArchive, u"$TxfLog.blf"},
        {19, 17, 1, kArchive, u"$TxfLogContainer00000000000000000001"},
        {20, 16, 3, kSystemHidden, u"$Txf"},
        {21, 20, 1, kArchive, u"0000000000000001"},
    };
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> records;
    for (const Meta& m : metas) {
        NtfsRecordBuilder b(m.number, m.flags);
        b.StandardInfo(t, t, m.attributes).FileName(m.parent, 3, m.name);
        if (m.flags == 1) b.Resident(0x80, std::vector<uint8_t>(40, 0x11));
        records.push_back({m.number, b.Disk()});
    }
    RewriteMftRecords(image, [&](uint64_t number, uint8_t* record) {
        for (const auto& [n, bytes] : records)
            if (n == number) std::copy(bytes.begin(), bytes.end(), record);
    });

    test::ReadNtfsImage r(image);
    ASSERT_TRUE(r.ok);
    const auto paths = test::ListPaths(r.table);
    for (const auto& [path, id] : paths) {
        EXPECT_EQ(path.find('$'), std::string::npos) << path;
        EXPECT_EQ(path.find("0000000000000001"), std::string::npos) << path;
    }
    EXPECT_EQ(GetNode(r.table, kLostFilesNodeId)->childCount, 0u);
    EXPECT_EQ(paths.count("docs/readme.txt"), 1u);  // the user's files are all still there
    EXPECT_EQ(paths.size(), test::ReadManifest("ntfs/manifest.tsv").size() + 1);
}

}  // namespace
}  // namespace kestrel
