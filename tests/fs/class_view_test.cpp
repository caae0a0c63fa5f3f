#include "fs/class_view.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/guarded_memory.h"
#include "fs/file_node.h"

namespace kestrel {
namespace {

// Root 5, lost files 4, folders 6 and 7 below the root, 8 below 6.
void MakeFolders(ClassView& view) {
    InitClassView(view, 1, 9);
    AddViewFolder(view, kRootNodeId, kRootNodeId);
    AddViewFolder(view, kLostFilesNodeId, kRootNodeId);
    AddViewFolder(view, 6, kRootNodeId);
    AddViewFolder(view, 7, kRootNodeId);
    AddViewFolder(view, 8, 6);
    LinkViewFolders(view);
}

std::vector<uint32_t> Children(const ClassView& view, uint32_t id) {
    ViewEntry e;
    if (!FindViewEntry(view, id, e)) return {};
    std::vector<uint32_t> ids(e.children.begin(), e.children.end());
    EXPECT_EQ(ids.size(), e.children.Count()) << id;
    return ids;
}

// (slot, node, folder) of each leaf below a folder, in child order.
struct Leaf {
    uint32_t slot, node, folder;
    bool operator==(const Leaf&) const = default;
};
std::vector<Leaf> LeavesOf(const ClassView& view, uint32_t folder) {
    std::vector<Leaf> out;
    for (uint32_t id : Children(view, folder)) {
        ViewEntry e;
        EXPECT_TRUE(FindViewEntry(view, id, e)) << id;
        if (id >= view.leafBase) out.push_back({e.slot, e.nodeId, e.parentId});
    }
    return out;
}

TEST(ClassView, LeavesKeepTheirSlotFolderAndNodeOrderAcrossPartitions) {
    const uint32_t before = LiveBytes();
    {
        ClassView view;
        MakeFolders(view);
        EXPECT_EQ(Children(view, kRootNodeId), (std::vector<uint32_t>{4, 6, 7}));
        EXPECT_EQ(Children(view, 6), (std::vector<uint32_t>{8}));

        // Two partitions, their files interleaved between folders; an id that
        // is no folder of the view (3, 9) files nothing.
        const uint32_t nodes4[] = {10, 11, 12, 13, 14};
        const uint16_t folders4[] = {8, 7, 8, 3, 4};
        EXPECT_EQ(AddViewLeaves(view, 4, nodes4, folders4, 5), 4u);
        const uint32_t nodes9[] = {20, 21, 22};
        const uint16_t folders9[] = {7, 9, 8};
        EXPECT_EQ(AddViewLeaves(view, 9, nodes9, folders9, 3), 2u);

        EXPECT_EQ(ViewIdBound(view), view.leafBase + 6);
        EXPECT_EQ(LeavesOf(view, 8), (std::vector<Leaf>{{4, 10, 8}, {4, 12, 8}, {9, 22, 8}}));
        EXPECT_EQ(LeavesOf(view, 7), (std::vector<Leaf>{{4, 11, 7}, {9, 20, 7}}));
        EXPECT_EQ(LeavesOf(view, 4), (std::vector<Leaf>{{4, 14, 4}}));
        // A third partition: folder 8's leaves now come from three runs, and
        // folder 6 lists its subfolder ahead of its leaves.
        const uint32_t nodes11[] = {30, 31, 32};
        const uint16_t folders11[] = {6, 8, 6};
        EXPECT_EQ(AddViewLeaves(view, 11, nodes11, folders11, 3), 3u);
        const uint32_t lb = view.leafBase;
        EXPECT_EQ(Children(view, 6), (std::vector<uint32_t>{8, lb + 6, lb + 7}));
        EXPECT_EQ(LeavesOf(view, 6), (std::vector<Leaf>{{11, 30, 6}, {11, 32, 6}}));
        EXPECT_EQ(Children(view, 8), (std::vector<uint32_t>{lb + 2, lb + 3, lb + 5, lb + 8}));
        EXPECT_EQ(LeavesOf(view, 8),
                  (std::vector<Leaf>{{4, 10, 8}, {4, 12, 8}, {9, 22, 8}, {11, 31, 8}}));

        ViewEntry e;
        ASSERT_TRUE(FindViewEntry(view, 8, e));
        EXPECT_EQ(e.slot, 1u);  // a folder stands for its skeleton node
        EXPECT_EQ(e.nodeId, 8u);
        EXPECT_EQ(e.parentId, 6u);
        EXPECT_FALSE(FindViewEntry(view, 3, e));
        EXPECT_FALSE(FindViewEntry(view, 0, e));
        EXPECT_FALSE(FindViewEntry(view, ViewIdBound(view), e));
    }
    EXPECT_EQ(LiveBytes(), before) << "a view frees what it holds";
}

TEST(ClassView, FilesBeyondTheEntryLimitAreLeftOut) {
    ClassView view;
    MakeFolders(view);
    const uint32_t room = kViewEntryLimit - view.leafBase;
    std::vector<uint32_t> nodes(room + 2);
    for (uint32_t k = 0; k < nodes.size(); ++k) nodes[k] = k + 1;
    // Every other file into folder 7, the rest into 8: the last two are cut.
    std::vector<uint16_t> folders(nodes.size());
    for (uint32_t k = 0; k < folders.size(); ++k) folders[k] = k % 2 == 0 ? 7 : 8;
    EXPECT_EQ(AddViewLeaves(view, 4, nodes.data(), folders.data(), uint32_t(nodes.size())), room);
    EXPECT_EQ(ViewIdBound(view), kViewEntryLimit);
    ViewEntry e;
    ASSERT_TRUE(FindViewEntry(view, kViewEntryLimit - 1, e));
    const uint32_t lastOdd = (room - 1) % 2 == 1 ? room - 1 : room - 2;
    EXPECT_EQ(e.nodeId, lastOdd + 1);  // the last file of folder 8 within the limit
    EXPECT_EQ(e.parentId, 8u);
    EXPECT_EQ(AddViewLeaves(view, 5, nodes.data(), folders.data(), 1), 0u);
}

}  // namespace
}  // namespace kestrel
