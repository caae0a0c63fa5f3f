// What the front end changes in the set while a scan adds to it: the filter
// pass and renames run again and again while a scan thread appends files to
// a published table and adds partitions, and a reader walks the set. A read
// outside the set's lock, or of the count the scan keeps for itself, shows
// up under ThreadSanitizer (and as a freed array under AddressSanitizer).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "fs/result_set.h"
#include "results/file_filter.h"
#include "tests/support/tree_walker.h"
#include "view_test_support.h"

namespace kestrel {
namespace {

using test::Date;
using test::PartBuilder;
using test::ViewScope;

constexpr uint32_t kScanPartitions = 40;
constexpr uint32_t kAddedFileId = 6;  // the first node after the root and lost-files folders

// A partition with docs/report.doc, then the scan: files named late.doc join
// docs (its node array and child array move again and again), and every 64
// files a partition with one file, added.doc, is added to the set.
struct LiveScan : ::testing::Test {
    ViewScope v;
    ResultSet& rs = v.rs;
    uint32_t slot = 0, docs = 0, report = 0;
    std::atomic<bool> running{true};
    std::atomic<uint32_t> partitionsAdded{0};
    std::atomic<uint32_t> filesAdded{0};
    std::thread scan;

    void SetUp() override {
        PartBuilder b;
        docs = b.Dir(u"docs");
        report = b.File(u"report.doc", docs, 3000, Date(2010, 1, 1), Date(2010, 1, 2));
        b.File(u"notes.txt", docs, 10, Date(2010, 1, 1), Date(2010, 1, 2));
        slot = b.AddTo(rs);
        scan = std::thread([this] { Scan(); });
    }
    void TearDown() override {
        StopScan();
        StoreFilter(DefaultFileFilter());
    }
    void StopScan() {
        running = false;
        if (scan.joinable()) scan.join();
    }
    void Scan() {
        NodeTable& part = rs.tables[slot];
        for (uint32_t i = 0; running.load() && partitionsAdded.load() < kScanPartitions; ++i) {
            FileNode late = MakeNode();
            late.parentId = docs;
            late.flags = kFlagListed;
            late.size = 2048;
            late.created = late.modified = Date(2011, 1, 1);
            SetNodeKind(late, kLiveFile);
            late.name = CopyNodeName(u"late.doc");
            AddNode(part, late, true);
            filesAdded.fetch_add(1);
            if (i % 64 == 63) {
                PartBuilder added;
                added.File(u"added.doc", kRootNodeId, 4096, Date(2012, 1, 1), Date(2012, 1, 2));
                added.AddTo(rs);
                partitionsAdded.fetch_add(1);
            }
        }
    }
    bool ScanDone() { return partitionsAdded.load() >= kScanPartitions; }
    bool Match(uint32_t s, uint32_t id) {
        return GetNode(rs.tables[s], id)->flags & kFlagFilterMatch;
    }
};

TEST_F(LiveScan, FilterPassRunsWhileTheScanAdds) {
    test::ConcurrentTreeWalker walker(rs);
    FileFilter f = DefaultFileFilter();
    f.text = u"*.doc";
    uint32_t passes = 0;
    while (!ScanDone() || passes < 20) {
        uint32_t first = 0;
        ASSERT_EQ(RunFilterCommand(rs, f, first), u"");
        EXPECT_EQ(first, slot);
        ++passes;
    }
    StopScan();

    // Once the scan has ended, one more pass leaves every added file matched.
    RebuildFilterLists(f);
    ASSERT_TRUE(ApplyFilter(rs, f));
    EXPECT_EQ(rs.filterState, kFilterActive);
    EXPECT_TRUE(Match(slot, report));
    EXPECT_TRUE(Match(slot, docs));
    const NodeTable& part = rs.tables[slot];
    uint32_t lateMatched = 0;
    for (uint32_t id = 1; id < part.nodeCount; ++id) {
        const FileNode* n = GetNode(part, id);
        if (n != nullptr && WStringView(n->name) == u"late.doc" && (n->flags & kFlagFilterMatch))
            ++lateMatched;
    }
    EXPECT_EQ(lateMatched, filesAdded.load());
    for (uint32_t s = slot + 1; s < rs.partitionCount; ++s) EXPECT_TRUE(Match(s, kAddedFileId)) << s;
}

// Renames aim at the newest partition and at the one the scan is adding
// (which is renamed only once published), and at a file of the table the
// scan grows.
TEST_F(LiveScan, RenamesWhileTheScanAddsPartitions) {
    test::ConcurrentTreeWalker walker(rs);
    std::vector<uint8_t> renamed(kPartitionSlots, 0);
    while (!ScanDone()) {
        const uint32_t published = PublishedSlots(rs);
        for (uint32_t s = std::max(published - 1, slot + 1); s <= published; ++s) {
            const bool ok = RenameNode(rs, s, kAddedFileId, u"renamed.doc");
            if (s < published) {
                EXPECT_TRUE(ok) << s;
            }
            if (ok) renamed[s] = 1;
        }
        EXPECT_TRUE(RenameNode(rs, slot, report, u"report.doc"));
    }
    StopScan();
    for (uint32_t s = slot + 1; s < rs.partitionCount; ++s) {
        const WStringView name(GetNode(rs.tables[s], kAddedFileId)->name);
        EXPECT_EQ(name, renamed[s] ? u"renamed.doc" : u"added.doc") << s;
    }
    EXPECT_GT(std::count(renamed.begin(), renamed.end(), 1), 0);
}

}  // namespace
}  // namespace kestrel
