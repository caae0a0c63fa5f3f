// The read model for item views: rows of a folder and back, sorting by the
// list columns, live growth, check states up and down, and the texts drawn
// from its records.
#include "results/result_model.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>
#include <vector>

#include "carving/type_catalogue.h"
#include "results/display_texts.h"
#include "view_test_support.h"

namespace kestrel {
namespace {

using test::Date;
using test::PartBuilder;
using test::ViewScope;

std::vector<std::u16string> Names(ResultModel& m, NodeHandle folder) {
    std::vector<std::u16string> out;
    for (uint32_t row = 0; row < m.ChildCount(folder); ++row) {
        NodeRecord r;
        EXPECT_TRUE(m.Record(m.ChildAt(folder, row), r));
        out.push_back(r.name);
    }
    return out;
}

// Every row leads to a child whose row in its parent is that row.
void ExpectRowsRoundTrip(ResultModel& m, NodeHandle folder) {
    for (uint32_t row = 0; row < m.ChildCount(folder); ++row) {
        const NodeHandle child = m.ChildAt(folder, row);
        EXPECT_EQ(m.Parent(child), folder);
        EXPECT_EQ(m.RowInParent(child), row);
    }
}

TEST(ResultModel, HandlesRowsParentsAndRecords) {
    ViewScope v;
    PartBuilder b(kFsNtfs, u"Data");
    const uint32_t docs = b.Dir(u"docs");
    const uint32_t empty = b.Dir(u"empty");
    b.File(u"a.txt", docs, 10, Date(2001, 2, 3), Date(2002, 3, 4));
    const uint32_t deleted = b.File(u"b.jpg", docs, 2048, Date(2003, 1, 1), 0, false);
    b.File(u"top.doc", kRootNodeId, 5, 0, 0);
    const uint32_t slot = b.AddTo(v.rs);

    const NodeHandle h{slot, deleted};
    EXPECT_EQ(NodeHandle::FromPacked(h.Packed()), h);
    EXPECT_EQ(h.Packed(), (uint64_t(slot) << 32) | deleted);

    ResultModel m(v.rs);
    const NodeHandle root{slot, kRootNodeId};
    ASSERT_EQ(m.PartitionRoots().back(), root);
    // The empty folder lists nothing, so it is not shown; the root's listing
    // follows the child-list order.
    EXPECT_EQ(Names(m, root), (std::vector<std::u16string>{u"docs", u"top.doc"}));
    EXPECT_FALSE(m.Valid(NodeHandle{slot, empty}));
    EXPECT_EQ(m.RowInParent(NodeHandle{slot, empty}), kNoRow);
    ExpectRowsRoundTrip(m, root);
    ExpectRowsRoundTrip(m, NodeHandle{slot, docs});
    EXPECT_TRUE(m.Parent(root).Empty());
    EXPECT_TRUE(m.ChildAt(root, 2).Empty());

    NodeRecord r;
    ASSERT_TRUE(m.Record(h, r));
    EXPECT_EQ(r.name, u"b.jpg");
    EXPECT_EQ(r.size, 2048u);
    EXPECT_EQ(r.created, Date(2003, 1, 1));
    EXPECT_FALSE(r.live);
    EXPECT_FALSE(r.directory);
    ASSERT_TRUE(m.Record(NodeHandle{slot, docs}, r));
    EXPECT_TRUE(r.directory);
    EXPECT_EQ(r.listedCount, 2u);

    // The folder tree shows only folders with something in them.
    ResultModel tree(v.rs, ResultModel::Children::Subfolders);
    EXPECT_EQ(Names(tree, root), (std::vector<std::u16string>{u"docs"}));

    // A classification view: the type tree's picture folder holds the jpg.
    const NodeHandle byType = ResultModel::ClassTreeRoot(0);
    bool found = false;
    for (uint32_t row = 0; row < tree.ChildCount(byType); ++row) {
        const NodeHandle category = tree.ChildAt(byType, row);
        EXPECT_EQ(tree.RowInParent(category), row);
        for (uint32_t k = 0; k < tree.ChildCount(category); ++k) {
            const NodeHandle type = tree.ChildAt(category, k);
            ASSERT_EQ(m.ChildCount(type), 1u) << "one file per type folder here";
            NodeRecord file;
            ASSERT_TRUE(m.Record(m.ChildAt(type, 0), file));
            EXPECT_EQ(m.Parent(m.ChildAt(type, 0)), type);
            found |= file.name == u"b.jpg";
        }
    }
    EXPECT_TRUE(found);
}

TEST(ResultModel, SortsByEachColumnAndKeepsRowsInStep) {
    ViewScope v;
    PartBuilder b;
    const uint32_t dir = b.Dir(u"zeta");
    b.File(u"inner.txt", dir, 1, 0, 0);
    b.File(u"b.txt", kRootNodeId, 300, Date(2005, 1, 1), Date(2010, 1, 1));
    b.File(u"A.txt", kRootNodeId, 100, Date(2007, 1, 1), Date(2009, 1, 1));
    b.File(u"c.txt", kRootNodeId, 100, Date(2006, 1, 1), Date(2011, 1, 1));
    const uint32_t slot = b.AddTo(v.rs);
    const NodeHandle root{slot, kRootNodeId};
    ResultModel m(v.rs);
    using L = std::vector<std::u16string>;

    struct Case {
        SortColumn column;
        L ascending;
    } cases[] = {
        // Folders first, then names with ASCII case folded.
        {SortColumn::Name, {u"zeta", u"A.txt", u"b.txt", u"c.txt"}},
        // Ties keep the child-list order; the folder's size is 0.
        {SortColumn::Size, {u"zeta", u"A.txt", u"c.txt", u"b.txt"}},
        {SortColumn::Created, {u"zeta", u"b.txt", u"c.txt", u"A.txt"}},
        {SortColumn::Modified, {u"zeta", u"A.txt", u"b.txt", u"c.txt"}},
    };
    for (const Case& c : cases) {
        m.Sort(root, c.column, false);
        EXPECT_EQ(Names(m, root), c.ascending) << int(c.column);
        ExpectRowsRoundTrip(m, root);
        // Descending is the ascending order reversed, folders then last.
        m.Sort(root, c.column, true);
        EXPECT_EQ(Names(m, root), L(c.ascending.rbegin(), c.ascending.rend())) << int(c.column);
        ExpectRowsRoundTrip(m, root);
    }
    m.Unsort(root);
    EXPECT_EQ(Names(m, root), (L{u"zeta", u"b.txt", u"A.txt", u"c.txt"}));
}

TEST(ResultModel, LiveFolderIsListedAgainWhenItGrows) {
    ViewScope v;
    ResultModel m(v.rs);
    // The found-files partition takes carved files while the view shows it.
    const NodeHandle jpg{kFoundFilesSlot, 36};
    NodeTable& found = v.rs.tables[kFoundFilesSlot];
    ASSERT_NE(GetNode(found, 36), nullptr);
    EXPECT_EQ(m.ChildCount(jpg), 0u);
    for (const char16_t* name : {u"00000002.jpg", u"00000001.jpg"}) {
        FileNode n = MakeNode();
        n.parentId = 36;
        n.typeId = 36;
        n.flags = kFlagListed;
        SetNodeKind(n, kLiveFile);
        n.name = CopyNodeName(name);
        ASSERT_NE(AddNode(found, n, true), 0u);
    }
    m.Sort(jpg, SortColumn::Name, false);
    EXPECT_EQ(Names(m, jpg), (std::vector<std::u16string>{u"00000001.jpg", u"00000002.jpg"}));
    ExpectRowsRoundTrip(m, jpg);
}

// A view folder whose files come from several partitions, one more arriving
// after it was listed: rows and parents hold across them, and a check
// reaches every file it shows.
TEST(ResultModel, ViewFolderListsFilesOfEveryPartition) {
    ViewScope v;
    std::vector<std::pair<uint32_t, uint32_t>> files;  // (slot, node) of each jpg
    auto addPartition = [&](std::initializer_list<const char16_t*> names) {
        PartBuilder b;
        std::vector<uint32_t> ids;
        for (const char16_t* name : names) ids.push_back(b.File(name, kRootNodeId, 1, 0, 0));
        const uint32_t slot = b.AddTo(v.rs);
        for (uint32_t id : ids) files.push_back({slot, id});
    };
    addPartition({u"a1.jpg", u"a2.jpg"});
    addPartition({u"b1.jpg"});
    ResultModel m(v.rs);
    const NodeHandle jpg{ClassTreeRow(0), TypeIdFromFileName(u"x.jpg")};
    EXPECT_EQ(Names(m, jpg), (std::vector<std::u16string>{u"a1.jpg", u"a2.jpg", u"b1.jpg"}));
    ExpectRowsRoundTrip(m, jpg);

    addPartition({u"c1.jpg", u"c2.jpg"});
    m.Sort(jpg, SortColumn::Name, true);
    EXPECT_EQ(Names(m, jpg),
              (std::vector<std::u16string>{u"c2.jpg", u"c1.jpg", u"b1.jpg", u"a2.jpg", u"a1.jpg"}));
    ExpectRowsRoundTrip(m, jpg);

    m.SetCheckState(jpg, 1);
    for (auto [slot, id] : files) {
        NodeRecord r;
        ASSERT_TRUE(m.Record(NodeHandle{slot, id}, r));
        EXPECT_EQ(r.checkState, 1) << slot << ":" << id;
    }
}

TEST(ResultModel, CheckStatesGoDownAndMendTheAncestors) {
    ViewScope v;
    PartBuilder b;
    const uint32_t top = b.Dir(u"top");
    const uint32_t sub = b.Dir(u"sub", top);
    const uint32_t f1 = b.File(u"1.txt", sub, 1, 0, 0);
    const uint32_t f2 = b.File(u"2.txt", sub, 1, 0, 0);
    const uint32_t f3 = b.File(u"3.txt", top, 1, 0, 0);
    const uint32_t slot = b.AddTo(v.rs);
    ResultModel m(v.rs);
    auto state = [&](uint32_t id) {
        NodeRecord r;
        EXPECT_TRUE(m.Record(NodeHandle{slot, id}, r));
        return r.checkState;
    };
    using H = std::vector<NodeHandle>;

    // One file of two: its folder and everything above are partly checked.
    EXPECT_EQ(m.SetCheckState(NodeHandle{slot, f1}, 1),
              (H{{slot, f1}, {slot, sub}, {slot, top}, {slot, kRootNodeId}}));
    EXPECT_EQ(state(sub), 2);
    EXPECT_EQ(state(kRootNodeId), 2);
    // The other file too: the folder is checked, its parent still mixed,
    // which it was already, so it is not reported again.
    EXPECT_EQ(m.SetCheckState(NodeHandle{slot, f2}, 1), (H{{slot, f2}, {slot, sub}}));
    EXPECT_EQ(state(top), 2);
    // Checking the top folder checks all below and, being the root's only
    // child, the root.
    EXPECT_EQ(m.SetCheckState(NodeHandle{slot, top}, 1), (H{{slot, top}, {slot, kRootNodeId}}));
    EXPECT_EQ(state(f3), 1);
    // Unchecking it clears the whole subtree.
    m.SetCheckState(NodeHandle{slot, top}, 0);
    for (uint32_t id : {top, sub, f1, f2, f3, kRootNodeId}) EXPECT_EQ(state(id), 0) << id;
}

TEST(DisplayTexts, CellsCaptionsAndNotices) {
    struct Size {
        bool dir;
        uint64_t bytes;
        const char16_t* text;
    } sizes[] = {
        {true, 0, u"      "},          {false, 0, u"      0 KB"},
        {false, 1023, u"      1 KB"},  {false, 1400, u"      1 KB"},
        {false, 1536, u"      2 KB"},  {false, 2047, u"      2 KB"},
        {false, 3000, u"      3 KB"},  {false, 5ull << 30, u"5242880 KB"},
    };
    for (const Size& s : sizes) EXPECT_EQ(SizeCellText(s.dir, s.bytes), s.text) << s.bytes;

    EXPECT_EQ(NameCellText(u"docs", true, 12), u"docs     (12个文件)");
    EXPECT_EQ(NameCellText(u"a.txt", false, 12), u"a.txt");
    EXPECT_EQ(ClassTreeCaption(1, 7), u"01  按文件创建时间分类     (7个文件)");

    EXPECT_EQ(SelectionText(0, 0), u"请勾选您需要恢复的文件，然后点\"导出\"按钮。");
    EXPECT_EQ(SelectionText(1, 1000), u"您选择了1个文件，共1000 B数据");
    EXPECT_EQ(SelectionText(2, 1536), u"您选择了2个文件，共1.50 KB数据");
    EXPECT_EQ(SelectionText(3, 3ull << 20), u"您选择了3个文件，共3.00 MB数据");
    EXPECT_EQ(SelectionText(4, 5ull << 30), u"您选择了4个文件，共5.00 GB数据");
    EXPECT_EQ(SortNoticeText(250000), u"排序文件共25万个，可能需要几秒钟时间排序，请稍等！");
}

}  // namespace
}  // namespace kestrel
