/*
 * Checks how the classification views are built and filled. Slot 0 holds the file-type folders and
 * slots 1 and 2 hold the year, month and day folders. Each of the three ClassViews maps ids to
 * entries that point either at a skeleton folder or at a file as a (slot, node) pair. Adding a
 * partition files each listed file into its type folder and its creation and modification day
 * folders, counting it in the folders' listedCount and in the view's listedTotal. Further tests
 * cover date placement, duplicates, unlisted and carved files, concurrent readers, progress and
 * stop requests.
 */
#include "results/class_views.h"

#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

#include "app/progress.h"
#include "carving/type_catalogue.h"
#include "tests/support/tree_walker.h"
#include "view_test_support.h"

namespace kestrel {
namespace {

using test::Date;
using test::PartBuilder;
using test::ViewScope;

// A missing entry fails the test, tagged with its id, and yields a default entry.
ViewEntry Entry(const ClassView& view, uint32_t id) {
    ViewEntry e;
    EXPECT_TRUE(FindViewEntry(view, id, e)) << id;
    return e;
}

std::vector<uint32_t> Children(const ClassView& view, uint32_t id) {
    ViewEntry e = Entry(view, id);
    return std::vector<uint32_t>(e.children.begin(), e.children.end());
}

// The (slot, node) pairs of the files below one folder of a view.
std::vector<std::pair<uint32_t, uint32_t>> Targets(const ClassView& view, uint32_t id) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (uint32_t c : Children(view, id)) {
        ViewEntry e = Entry(view, c);
        // Slots below kFoundFilesSlot are skeleton slots, so entries there are folders and are
        // skipped; only files reach the result.
        if (e.slot >= kFoundFilesSlot) out.push_back({e.slot, e.nodeId});
    }
    return out;
}

TEST(ClassViews, SkeletonsHoldTypeAndDateFolders) {
    ViewScope v;
    ResultSet& rs = v.rs;
    // A fresh set already holds four partitions: the three skeleton slots and the found-files
    // partition.
    ASSERT_EQ(rs.partitionCount, 4u);
    uint32_t jpg = TypeIdFromFileName(u"a.jpg");
    const FileNode* jpgFolder = GetNode(rs.tables[0], jpg);
    ASSERT_NE(jpgFolder, nullptr);
    EXPECT_EQ(WString(jpgFolder->name), u"jpg");
    const FileNode* category = GetNode(rs.tables[0], jpgFolder->parentId);
    ASSERT_NE(category, nullptr);
    EXPECT_EQ(category->parentId, kRootNodeId);

    // Years 1980 to 2019 use their own number as id. Months run from 2020 (1980-01) to 2499
    // (2019-12). Days take 31 ids per month from 2500, so 2019-12-31 is 2500 + 479 × 31 + 30 =
    // 17379, and February gets a 30th.
    struct Folder {
        uint32_t id, parent;
        const char16_t* name;
    } folders[] = {
        {1980, 5, u"1980年"},
        {2019, 5, u"2019年"},
        {2020, 1980, u"01月"},
        {2499, 2019, u"12月"},
        {2500, 2020, u"01日"},
        {17379, 2499, u"31日"},
        {DayFolderId(2004, 2, 30), MonthFolderId(2004, 2), u"30日"},
    };
    for (uint32_t slot : {1u, 2u}) {
        EXPECT_EQ(rs.tables[slot].nodeCount, 17380u);
        for (const Folder& f : folders) {
            const FileNode* n = GetNode(rs.tables[slot], f.id);
            ASSERT_NE(n, nullptr) << f.id;
            EXPECT_EQ(n->parentId, f.parent) << f.id;
            EXPECT_EQ(WString(n->name), f.name) << f.id;
            EXPECT_EQ(NodeKind(*n), kLiveDir);
        }
    }
    for (uint32_t t = 0; t < 3; ++t) {
        const ClassView& view = rs.classTrees[t];
        ViewEntry root = Entry(view, kRootNodeId);
        EXPECT_EQ(root.slot, t);
        EXPECT_EQ(root.nodeId, kRootNodeId);
        // Every view's root lists the lost-files folder first.
        EXPECT_EQ(Children(view, kRootNodeId).front(), kLostFilesNodeId);
    }
    // Both date views have slot 1's folders but each stands for its own slot.
    ViewEntry day = Entry(rs.classTrees[2], 17379);
    // The modified-time view reuses slot 1's folder ids, yet its entries carry slot 2, so its
    // counts and check states land in its own table.
    EXPECT_EQ(day.slot, 2u);
    EXPECT_EQ(day.parentId, 2499u);
    ViewEntry jpgEntry = Entry(rs.classTrees[0], jpg);
    EXPECT_EQ(jpgEntry.parentId, jpgFolder->parentId);

    PartInfo& found = rs.partitions[kFoundFilesSlot];
    EXPECT_EQ(found.fsKind, kFsFoundFiles);
    EXPECT_EQ(found.label, u"找到的文件");
    EXPECT_TRUE(GetNode(rs.tables[kFoundFilesSlot], kRootNodeId)->flags & kFlagListed);
    EXPECT_NE(GetNode(rs.tables[kFoundFilesSlot], jpg), nullptr);
}

TEST(ClassViews, DateViewParentPlacesEveryTime) {
    struct Case {
        // In the hand-built cases below, the year field starts at bit 26, the month at bit 22 and
        // the day at bit 17.
        uint32_t packed;
        uint32_t parent;
    } cases[] = {
        {Date(1980, 1, 1), 2500},
        {Date(2019, 12, 31), 17379},
        {Date(2004, 2, 30), DayFolderId(2004, 2, 30)},
        {Date(2020, 1, 1), kLostFilesNodeId},  // beyond the last year folder
        {Date(2043, 12, 31), kLostFilesNodeId},
        {0, kLostFilesNodeId},                                       // unknown time
        {(10u << 26) | (0u << 22) | (5u << 17), kLostFilesNodeId},   // month 0
        {(10u << 26) | (13u << 22) | (5u << 17), kLostFilesNodeId},  // month 13
        {(10u << 26) | (3u << 22) | (0u << 17), kLostFilesNodeId},   // day 0
    };
    // A valid day maps to its day folder, including 2004-02-30, since every month has 31. A zero
    // time, an out-of-range month or day, or a year past 2019 goes to the lost-files folder.
    for (const Case& c : cases) EXPECT_EQ(DateViewParent(c.packed), c.parent) << c.packed;
}

TEST(ClassViews, ListedFilesGoToTheirTypeAndDayFolders) {
    ViewScope v;
    ResultSet& rs = v.rs;
    PartBuilder b;
    uint32_t dir = b.Dir(u"photos");
    uint32_t photo = b.File(u"photo.jpg", dir, 5000, Date(2015, 3, 7), Date(2021, 6, 1));
    uint32_t odd = b.File(u"notes.zzq", dir, 10, Date(2010, 1, 1), Date(2010, 1, 2));
    uint32_t zero = b.File(u"zero.txt", kRootNodeId, 10, 0, 0);
    uint32_t slot = b.AddTo(rs);
    ASSERT_EQ(slot, 4u);

    const ClassView& byType = rs.classTrees[0];
    const ClassView& byCreated = rs.classTrees[1];
    const ClassView& byModified = rs.classTrees[2];
    uint32_t jpg = TypeIdFromFileName(u"a.jpg");
    uint32_t txt = TypeIdFromFileName(u"a.txt");
    using Targets_t = std::vector<std::pair<uint32_t, uint32_t>>;
    EXPECT_EQ(Targets(byType, jpg), (Targets_t{{slot, photo}}));
    EXPECT_EQ(Targets(byType, txt), (Targets_t{{slot, zero}}));
    EXPECT_EQ(Targets(byType, kLostFilesNodeId), Targets_t{});
    // notes.zzq has no type folder and is left out of the type view altogether; it is not placed
    // under that view's lost-files folder, which stays empty.
    EXPECT_EQ(byType.listedTotal, 2u);  // notes.zzq has no type folder

    EXPECT_EQ(Targets(byCreated, DayFolderId(2015, 3, 7)), (Targets_t{{slot, photo}}));
    EXPECT_EQ(Targets(byCreated, DayFolderId(2010, 1, 1)), (Targets_t{{slot, odd}}));
    // Zero times send zero.txt to the lost-files folder in both date views, and photo.jpg's 2021
    // modification time sends it there too.
    EXPECT_EQ(Targets(byCreated, kLostFilesNodeId), (Targets_t{{slot, zero}}));
    EXPECT_EQ(Targets(byModified, kLostFilesNodeId), (Targets_t{{slot, photo}, {slot, zero}}));
    EXPECT_EQ(Targets(byModified, DayFolderId(2010, 1, 2)), (Targets_t{{slot, odd}}));
    EXPECT_EQ(byCreated.listedTotal, 3u);
    EXPECT_EQ(byModified.listedTotal, 3u);
    // Entries placed below the lost files say so, so walking up ends at the root.
    for (uint32_t c : Children(byModified, kLostFilesNodeId))
        EXPECT_EQ(Entry(byModified, c).parentId, kLostFilesNodeId);

    // Each date view keeps its own counts in its own skeleton slot.
    const FileNode* created2015 = GetNode(rs.tables[1], 2015);
    // Slot 1 counts the 2015 creation time, slot 2 counts nothing under 2015 and two files under
    // the lost-files folder.
    EXPECT_EQ(created2015->listedCount, 1u);
    EXPECT_TRUE(created2015->flags & kFlagListed);
    EXPECT_EQ(GetNode(rs.tables[2], 2015)->listedCount, 0u);
    EXPECT_EQ(GetNode(rs.tables[2], kLostFilesNodeId)->listedCount, 2u);
    EXPECT_EQ(GetNode(rs.tables[1], kRootNodeId)->listedCount, 3u);
    EXPECT_EQ(GetNode(rs.tables[0], jpg)->listedCount, 1u);
}

TEST(ClassViews, SamePartitionTwiceIsShownTwiceAndLinkedOnce) {
    ViewScope v;
    ResultSet& rs = v.rs;
    for (int i = 0; i < 2; ++i) {
        PartBuilder b;
        b.File(u"a.jpg", kRootNodeId, 1, Date(2001, 5, 5), Date(2001, 5, 6));
        b.File(u"gone.doc", kRootNodeId, 1, Date(2001, 5, 5), Date(2001, 5, 6), false);
        b.AddTo(rs);
    }
    // Both copies are filed, deleted files included: two files in each of two partitions make
    // four.
    EXPECT_EQ(rs.classTrees[0].listedTotal, 4u);
    EXPECT_EQ(rs.classTrees[1].listedTotal, 4u);
    auto inDay = Targets(rs.classTrees[1], DayFolderId(2001, 5, 5));
    ASSERT_EQ(inDay.size(), 4u);
    // Entries in a day folder follow partition order, so slot 4's come before slot 5's.
    EXPECT_EQ(inDay[0].first, 4u);
    EXPECT_EQ(inDay[3].first, 5u);
    EXPECT_EQ(GetNode(rs.tables[2], DayFolderId(2001, 5, 6))->listedCount, 4u);
}

TEST(ClassViews, UnlistedAndCarvedFilesStayOutOfTheViews) {
    ViewScope v;
    ResultSet& rs = v.rs;
    uint32_t before[3];
    // ViewIdBound staying unchanged after the steps below shows that no entry was added to any
    // view.
    for (int t = 0; t < 3; ++t) before[t] = ViewIdBound(rs.classTrees[t]);

    // A carved file in the found-files partition, then the slot classified again.
    NodeTable& found = rs.tables[kFoundFilesSlot];
    uint32_t jpg = TypeIdFromFileName(u"a.jpg");
    FileNode carved = MakeNode();
    carved.parentId = jpg;
    carved.typeId = uint8_t(jpg);
    carved.flags = kFlagListed;
    SetNodeKind(carved, kLiveFile);
    carved.name = CopyNodeName(u"00000001.jpg");
    AddNode(found, carved, true);
    // Classifying the found-files slot again still leaves its carved file out of the views.
    ClassifyPartition(rs, kFoundFilesSlot, nullptr);

    // A recover-deleted-files run lists only deleted files.
    kestrel::Run().RecoverMode = kModeDeletedFiles;
    PartBuilder live;
    live.File(u"live.jpg", kRootNodeId, 1, Date(2001, 1, 1), Date(2001, 1, 1));
    live.AddTo(rs);
    // Run() is shared state, so the default mode is restored for the tests that follow.
    kestrel::Run().RecoverMode = kModePartitionFiles;

    for (int t = 0; t < 3; ++t) {
        EXPECT_EQ(ViewIdBound(rs.classTrees[t]), before[t]);
        EXPECT_EQ(rs.classTrees[t].listedTotal, 0u);
    }
}

// A front end walks the views on its own thread while partition after
// partition is filed into them, so that every array of the views grows under
// its reads (the ThreadSanitizer run checks them against the writes).
TEST(ClassViews, ReadersWalkTheViewsWhilePartitionsAreFiled) {
    ViewScope v;
    test::ConcurrentTreeWalker walker(v.rs);
    uint32_t files = 0, jpgs = 0;
    for (int p = 0; p < 12; ++p) {
        PartBuilder b;
        for (int i = 0; i < 300; ++i, ++files) {
            const bool jpg = (i + p) % 3 == 0;
            jpgs += jpg ? 1 : 0;
            b.File(jpg ? u"a.jpg" : u"b.txt", kRootNodeId, 1,
                   Date(2001 + i % 3, 1 + i % 12, 1 + i % 28), Date(2010 + p, 1, 1));
        }
        b.AddTo(v.rs);
        // A whole walk over what this partition added before the next grows it.
        const uint64_t passes = walker.Passes();
        while (walker.Passes() < passes + 2) std::this_thread::yield();
    }
    EXPECT_EQ(v.rs.classTrees[0].listedTotal, files);
    EXPECT_EQ(v.rs.classTrees[1].listedTotal, files);
    EXPECT_EQ(v.rs.classTrees[2].listedTotal, files);
    EXPECT_EQ(Targets(v.rs.classTrees[0], TypeIdFromFileName(u"a.jpg")).size(), jpgs);
    // Each partition's files of one day, in partition order.
    auto day = Targets(v.rs.classTrees[2], DayFolderId(2015, 1, 1));
    ASSERT_EQ(day.size(), 300u);
    // Partition p's files are modified on 2010+p-01-01, so 2015-01-01 holds the 300 files of
    // partition 5, starting with node id 6.
    EXPECT_EQ(day.front(), (std::pair<uint32_t, uint32_t>{kFirstReadSlot + 5, 6}));
}

TEST(ClassViews, ClassifyingPostsPhaseTen) {
    ViewScope v;
    PartBuilder b;
    for (int i = 0; i < 4000; ++i) b.File(u"f.jpg", kRootNodeId, 1, Date(2001, 1, 1), 0);
    ClearProgress();
    b.AddTo(v.rs);
    ProgressSnapshot snap;
    ASSERT_TRUE(TakeProgress(snap));
    // Progress is cleared first so that the snapshot comes from this classification. The node
    // index is a multiple of 1879, and the count of 4006 includes six nodes beyond the 4000 files.
    EXPECT_EQ(snap.phase, uint32_t(kPhaseClassify));
    EXPECT_EQ(snap.classify.nodeIndex % 1879, 0u);
    EXPECT_EQ(snap.classify.nodeCount, 4006u);
}

TEST(ClassViews, StopRequestedEndsTheClassification) {
    ViewScope v;
    ResultSet& rs = v.rs;
    PartBuilder b;
    for (int i = 0; i < 10; ++i) b.File(u"f.jpg", kRootNodeId, 1, Date(2001, 1, 1), 0);
    // AddPartition is called directly here, so the child lists are linked first.
    LinkChildren(b.table);
    ScanState stop{kScanStopRequested};
    uint32_t before = ViewIdBound(rs.classTrees[1]);
    AddPartition(rs, b.part, std::move(b.table), &stop, false);
    // With the stop already requested, nothing is filed into the views, yet the partition is still
    // added, making five.
    EXPECT_EQ(ViewIdBound(rs.classTrees[1]), before);
    EXPECT_EQ(rs.partitionCount, 5u);
}

}  // namespace
}  // namespace kestrel
