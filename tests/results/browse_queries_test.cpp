// What the browser asks of a set through the read model: partition captions,
// children and paths in partitions and classification trees, check states
// under a filter, damaged tables, and the two browser queries.
#include "results/browse_queries.h"

#include <gtest/gtest.h>

#include "carving/type_catalogue.h"
#include "results/display_texts.h"
#include "view_test_support.h"

namespace kestrel {
namespace {

using test::Date;
using test::ObserverLog;
using test::PartBuilder;
using test::ViewScope;
using Ids = std::vector<uint32_t>;

// Captions number rows from the found-files row, which reads 00, so the seven partitions added
// here read 01 to 07. A kind with no file-system name shows only its label.
TEST(BrowseQueries, PartitionLabels) {
    ViewScope v;
    ResultSet& rs = v.rs;
    struct Case {
        uint32_t kind;
        const char16_t* label;
        // Sizes are in 512-byte sectors, so 3u << 21 is 3 GiB and 0x200000 exactly 1 GiB. The GB
        // pair appears only when the size exceeds 1 GiB, rounded down: 0x200001 sectors from 0
        // shows 0(GB) 1(GB), and an unknown size shows none.
        uint64_t start, sectors;
        const char16_t* expected;
    } cases[] = {
        {kFsNtfs, u"Data", 2048, 1024000, u"01  NTFS  Data     (1个文件)"},  // 500 MiB
        {kFsFat32, u"", 0, 0x200000, u"02  FAT32       (1个文件)"},          // exactly 1 GiB
        {kFsExfat, u"USB", 4u << 21, 3u << 21, u"03  EXFAT  USB     (1个文件)  4(GB) 3(GB)"},
        {kFsFatDirs, u"", 0, kUnknownSizeSectors, u"04  FatDir       (1个文件)"},
        {kFsExfatDirs, u"x", 0, 0x200001, u"05  ExfatDir  x     (1个文件)  0(GB) 1(GB)"},
        {kFsFat16, u"", 0, 10, u"06  FAT16       (1个文件)"},
        {99, u"odd", 0, 10, u"07  odd     (1个文件)"},
    };
    ResultModel m(rs);
    for (const Case& c : cases) {
        PartBuilder b(c.kind, c.label);
        b.part.startLba = c.start;
        b.part.sizeSectors = c.sectors;
        // One listed file per partition gives each caption a single file and each of the three
        // classification trees a total of seven.
        b.File(u"a.jpg", kRootNodeId, 1, Date(2001, 1, 1), Date(2021, 1, 1));
        uint32_t slot = b.AddTo(rs);
        EXPECT_EQ(TreeRowCaption(m, slot), c.expected);
    }
    EXPECT_EQ(TreeRowCaption(m, kFoundFilesSlot), u"00  找到的文件     (0个文件)");
    EXPECT_EQ(TreeRowCaption(m, ClassTreeRow(0)), u"00  按文件类型分类     (7个文件)");
    EXPECT_EQ(TreeRowCaption(m, ClassTreeRow(1)), u"01  按文件创建时间分类     (7个文件)");
    EXPECT_EQ(TreeRowCaption(m, ClassTreeRow(2)), u"02  按文件修改时间分类     (7个文件)");
    // Slot 1 holds a date-view skeleton rather than a partition row, and row 400 and a fourth
    // classification tree do not exist, so all three captions are empty.
    EXPECT_EQ(TreeRowCaption(m, 1), u"");
    EXPECT_EQ(TreeRowCaption(m, 400), u"");
    EXPECT_EQ(TreeRowCaption(m, ClassTreeRow(3)), u"");
}

// docs/{a.txt, pic.png, old/} and top.jpg; old/ holds one deleted file.
struct Browse : ::testing::Test {
    ViewScope v;
    ResultSet& rs = v.rs;
    ResultModel m{rs};
    // Built with Children::Subfolders, this model lists only directories, while m lists files too.
    ResultModel folders{rs, ResultModel::Children::Subfolders};
    uint32_t slot = 0, docs = 0, txt = 0, png = 0, old = 0, gone = 0, top = 0;
    void SetUp() override {
        PartBuilder b;
        docs = b.Dir(u"docs");
        txt = b.File(u"a.txt", docs, 10, Date(2005, 1, 2), Date(2021, 3, 3));
        png = b.File(u"pic.PNG", docs, 10, Date(2005, 1, 2), Date(2006, 3, 3));
        old = b.Dir(u"old", docs, false);
        // The trailing false makes gone.doc the deleted file the fixture comment names.
        gone = b.File(u"gone.doc", old, 10, Date(2005, 1, 3), Date(2006, 3, 3), false);
        top = b.File(u"top.jpg", kRootNodeId, 10, Date(2005, 1, 2), Date(2006, 3, 3));
        slot = b.AddTo(rs);
    }
    NodeHandle H(uint32_t id, TreeRow row = UINT32_MAX) const {
        return NodeHandle{row == UINT32_MAX ? slot : row, id};
    }
    static Ids IdsOf(const std::vector<NodeHandle>& handles) {
        Ids out;
        for (NodeHandle h : handles) out.push_back(h.id);
        return out;
    }
    Ids Children(ResultModel& model, NodeHandle folder) { return IdsOf(model.ChildList(folder)); }
    // The ids from the node up to the root.
    Ids PathToRoot(NodeHandle node) {
        Ids path;
        // The 100-step cap ends the walk if parent links form a loop.
        for (NodeHandle at = node; !at.Empty() && path.size() < 100; at = m.Parent(at))
            path.push_back(at.id);
        return path;
    }
    uint32_t State(NodeHandle h) {
        NodeRecord r;
        EXPECT_TRUE(m.Record(h, r));
        return r.checkState;
    }
};

TEST_F(Browse, ChildrenPathsAndTexts) {
    // Children come back in the order they were added. The folders model drops files, so old,
    // which holds only a file, counts none.
    EXPECT_EQ(Children(m, H(kRootNodeId)), (Ids{docs, top}));
    EXPECT_EQ(Children(m, H(docs)), (Ids{txt, png, old}));
    EXPECT_EQ(Children(folders, H(docs)), (Ids{old}));
    EXPECT_EQ(Children(folders, H(kRootNodeId)), (Ids{docs}));
    EXPECT_EQ(folders.ChildCount(H(old)), 0u);
    EXPECT_EQ(PathToRoot(H(gone)), (Ids{gone, old, docs, kRootNodeId}));
    // pic.PNG counts as an image despite its upper-case extension. With no image in the list the
    // first handle given is returned, and an empty list gives an empty handle.
    EXPECT_EQ(FirstImage(m, {H(txt), H(old), H(png)}), H(png));
    EXPECT_EQ(FirstImage(m, {H(txt), H(old)}), H(txt));
    EXPECT_TRUE(FirstImage(m, {}).Empty());

    NodeRecord r;
    ASSERT_TRUE(m.Record(H(docs), r));
    EXPECT_EQ(NameCellText(r.name, r.directory, r.listedCount), u"docs     (3个文件)");
    EXPECT_EQ(r.checkState, 0u);
    SetCheckState(*GetNode(rs.tables[slot], txt), 1);
    ASSERT_TRUE(m.Record(H(txt), r));
    EXPECT_EQ(NameCellText(r.name, r.directory, r.listedCount), u"a.txt");
    EXPECT_EQ(r.checkState, 1u);
    EXPECT_FALSE(m.Record(H(9999), r));

    // The lost-files folder holds nothing listed, so it is not shown.
    EXPECT_FALSE(m.Valid(H(kLostFilesNodeId)));
}

TEST_F(Browse, ClassificationTreesResolveThroughTheirEntries) {
    TreeRow byModified = ClassTreeRow(2);
    // a.txt was modified in 2021, past the last year folder, so the modified-time tree files it
    // under the lost-files folder, whose parent is the root.
    const std::vector<NodeHandle> lost = m.ChildList(H(kLostFilesNodeId, byModified));
    ASSERT_EQ(lost.size(), 1u);  // a.txt, modified 2021
    NodeRecord r;
    ASSERT_TRUE(m.Record(lost[0], r));
    EXPECT_EQ(r.name, u"a.txt");
    EXPECT_EQ(PathToRoot(lost[0]), (Ids{lost[0].id, kLostFilesNodeId, kRootNodeId}));

    // Year folders use the year itself as their id, so this tree's root holds the lost-files
    // folder and 2006.
    EXPECT_EQ(Children(folders, H(kRootNodeId, byModified)), (Ids{kLostFilesNodeId, 2006}));
    uint32_t day = DayFolderId(2006, 3, 3);
    const std::vector<NodeHandle> inDay = m.ChildList(H(day, byModified));
    // pic.PNG, gone.doc and top.jpg were all modified on 2006-03-03. A file's path climbs through
    // the day, month and year folders to the root.
    ASSERT_EQ(inDay.size(), 3u);
    EXPECT_EQ(PathToRoot(inDay[0]),
              (Ids{inDay[0].id, day, MonthFolderId(2006, 3), 2006, kRootNodeId}));
    ASSERT_TRUE(m.Record(H(2006, byModified), r));
    EXPECT_EQ(NameCellText(r.name, r.directory, r.listedCount), u"2006年     (3个文件)");
    EXPECT_EQ(FirstImage(m, inDay), inDay[0]);  // pic.PNG comes first by id

    // Checking a year checks the files below every month and day of it.
    m.SetCheckState(H(2006, byModified), 1);
    // The check reaches files through month and day folders. a.txt sits under the lost-files
    // folder and stays unchecked, and the day folder's own node in slot 2 is checked too.
    for (uint32_t id : {png, gone, top}) EXPECT_EQ(State(H(id)), 1u);
    EXPECT_EQ(State(H(txt)), 0u);
    EXPECT_EQ(CheckState(*GetNode(rs.tables[2], day)), 1u);
}

TEST_F(Browse, CheckStatesAndFoldersFollowVisibility) {
    // While a filter is active only FilterMatch counts.
    NodeTable& part = rs.tables[slot];
    for (uint32_t id : {uint32_t(kRootNodeId), docs, png})
        GetNode(part, id)->flags |= kFlagFilterMatch;
    rs.filterState = kFilterActive;
    EXPECT_EQ(Children(m, H(docs)), (Ids{png}));
    m.SetCheckState(H(kRootNodeId), 1);
    EXPECT_EQ(CheckState(*GetNode(part, docs)), 1u);
    EXPECT_EQ(CheckState(*GetNode(part, png)), 1u);
    EXPECT_EQ(CheckState(*GetNode(part, txt)), 0u);
    EXPECT_EQ(CheckState(*GetNode(part, top)), 0u);

    ObserverLog log;
    AddObserver(rs, &log);
    // OpenFolder posts kMsgOpenFolder to observers, carrying the slot and the folder id, and
    // returns true. A file or a folder hidden by the filter returns false and posts nothing, so
    // the log holds one message.
    EXPECT_TRUE(OpenFolder(rs, m, H(docs)));
    EXPECT_FALSE(OpenFolder(rs, m, H(png)));  // a file
    EXPECT_FALSE(OpenFolder(rs, m, H(old)));  // not visible under the filter
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.messages[0].code, uint32_t(kMsgOpenFolder));
    EXPECT_EQ(log.messages[0].wParam, slot);
    EXPECT_EQ(log.messages[0].lParam, int64_t(docs));
    RemoveObserver(rs, &log);
}

TEST_F(Browse, LoopedTablesEndEveryWalk) {
    // Two directories naming each other: parent walks and descents must end.
    NodeTable& part = rs.tables[slot];
    FileNode* d = GetNode(part, docs);
    FileNode* o = GetNode(part, old);
    // docs now names old as its parent while old lists docs as its child, which closes a loop.
    d->parentId = old;
    AppendChild(part, old, docs);
    // Each step up still answers; a walk up bounds itself.
    EXPECT_EQ(m.Parent(m.Parent(H(docs))), H(docs));
    // Two steps up from docs land on docs again. Checking docs still ends after reaching old, and
    // old now counts docs as a subfolder.
    m.SetCheckState(H(docs), 1);
    EXPECT_EQ(CheckState(*o), 1u);
    EXPECT_NE(folders.ChildCount(H(old)), 0u);
}

}  // namespace
}  // namespace kestrel
