/*
 * Tests the node table: helpers build FileNodes with copied names and store them through AddNode,
 * and each test checks how the table assigns ids, owns and frees names, run lists and child lists,
 * and builds child lists from parent ids. Nodes are added first and LinkChildren runs afterwards
 * to turn every parentId into an entry of its parent's child list. Leak checks compare LiveBytes
 * before and after, calling FlushDeferred on both sides so that frees still pending do not shift
 * the numbers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/guarded_memory.h"
#include "carving/type_ids.h"
#include "fs/file_node.h"

namespace kestrel {
namespace {

// The returned node owns a freshly copied name; IdLimit shows that AddNode releases that name even
// when it refuses the node.
FileNode Node(uint32_t id, uint32_t parent, uint32_t kind, const char16_t* name) {
    FileNode n = MakeNode();
    n.id = id;
    n.parentId = parent;
    SetNodeKind(n, kind);
    n.name = CopyNodeName(name);
    return n;
}

// An id of 0 lets AddNode pick the next free slot, for example 6 and then 7 in a fresh table;
// linkNow appends the node to its parent's child list at once instead of waiting for LinkChildren.
uint32_t Add(NodeTable& part, uint32_t id, uint32_t parent, uint32_t kind, const char16_t* name,
             bool linkNow = false) {
    FileNode n = Node(id, parent, kind, name);
    return AddNode(part, n, linkNow);
}

// Returns a copy, and an empty one both for an absent id and for a node that was never linked, so
// callers cannot tell the two apart.
std::vector<uint32_t> Children(NodeTable& part, uint32_t id) {
    FileNode* n = GetNode(part, id);
    if (n == nullptr || n->childIds == nullptr) return {};
    return std::vector<uint32_t>(n->childIds, n->childIds + n->childCount);
}

// The "<absent>" text keeps Edges and the name checks from dereferencing a missing node.
std::u16string NameOf(NodeTable& part, uint32_t id) {
    FileNode* n = GetNode(part, id);
    return n == nullptr ? u"<absent>" : std::u16string(n->name);
}

// Starts every table with the reserved root (5) and lost-files (4) nodes, so nodeCount begins at 6
// and the first automatic id is 6; the destructor frees everything the table still holds.
struct Table {
    NodeTable part;
    Table() { AddRootAndLostNodes(part); }
    ~Table() { FreeTable(part); }
};

// A table moves, never copies: the source is left empty, and whichever table
// holds the records last frees them once, names and child lists included.
TEST(FileTree, ATableMovesAndFreesWhatItHoldsOnce) {
    // Flushing first keeps frees deferred by earlier tests out of the baseline.
    FlushDeferred();
    const uint32_t before = LiveBytes();
    {
        NodeTable a;
        AddRootAndLostNodes(a);
        Add(a, 0, kRootNodeId, kLiveFile, u"x.txt");
        LinkChildren(a);
        // Moving leaves the source with no records, which the next two checks confirm.
        NodeTable b(std::move(a));
        EXPECT_EQ(a.nodes, nullptr);
        EXPECT_EQ(a.nodeCount, 0u);
        EXPECT_EQ(NameOf(b, 6), u"x.txt");
        NodeTable c;
        AddRootAndLostNodes(c);
        // c's own root and lost nodes must be freed by the assignment, or the final LiveBytes
        // check would find them still allocated.
        c = std::move(b);  // what c held goes
        EXPECT_EQ(NameOf(c, 6), u"x.txt");
        // The two children are the lost-files node and x.txt.
        EXPECT_EQ(Children(c, kRootNodeId).size(), 2u);
    }
    FlushDeferred();
    EXPECT_EQ(LiveBytes(), before);
}

TEST(FileTree, RootAndLostNodesAreReservedIds) {
    Table t;
    FileNode* root = GetNode(t.part, kRootNodeId);
    FileNode* lost = GetNode(t.part, kLostFilesNodeId);
    ASSERT_NE(root, nullptr);
    ASSERT_NE(lost, nullptr);
    EXPECT_EQ(std::u16string(root->name), u".");
    // The root is its own parent, yet LinkChildren does not list it among its own children.
    EXPECT_EQ(root->parentId, kRootNodeId);
    EXPECT_EQ(NodeKind(*root), kLiveDir);
    EXPECT_EQ(std::u16string(lost->name), u"丢失的文件");
    EXPECT_EQ(lost->parentId, kRootNodeId);
    EXPECT_EQ(NodeKind(*lost), kDeletedDir);
    // nodeCount counts slots, not nodes: the slots below 4 are empty, so GetNode returns null for
    // them just as it does for ids past the end.
    EXPECT_EQ(t.part.nodeCount, 6u);
    for (uint32_t id : {0u, 1u, 3u, 6u, 1000u}) EXPECT_EQ(GetNode(t.part, id), nullptr) << id;

    LinkChildren(t.part);
    EXPECT_EQ(Children(t.part, kRootNodeId), std::vector<uint32_t>{kLostFilesNodeId});
}

TEST(FileTree, AddNodeAssignsIdsAndDerivesTypeOutsideFoundFiles) {
    Table t;
    // For files the type is taken from the name's extension regardless of case, so "a.JPG" gets
    // 46, the same id other tests use for jpg.
    EXPECT_EQ(Add(t.part, 0, 5, kLiveFile, u"a.JPG"), 6u);
    EXPECT_EQ(Add(t.part, 0, 5, kLiveDir, u"dir.jpg"), 7u);
    EXPECT_EQ(GetNode(t.part, 6)->typeId, 46);
    EXPECT_EQ(GetNode(t.part, 7)->typeId, 0) << "directories keep the builder's typeId";

    NodeTable found;
    // With keepsTypeIds set, AddNode keeps the carved typeId 61 instead of deriving one from the
    // ".jpg" name.
    found.keepsTypeIds = true;
    AddRootAndLostNodes(found);
    FileNode carved = Node(0, 5, kLiveFile, u"00000001.jpg");
    carved.typeId = 61;
    uint32_t id = AddNode(found, carved, false);
    EXPECT_EQ(GetNode(found, id)->typeId, 61);
    FreeTable(found);
}

TEST(FileTree, ReplacingANodeReleasesWhatTheOldOneOwned) {
    Table t;
    Add(t.part, 6, 5, kLiveFile, u"abc");
    // Baseline with a plain node; after the later replacement the byte count must return exactly
    // to this.
    uint32_t withPlainNode = LiveBytes();

    FileNode loaded = Node(6, 5, kLiveDir, u"abc");
    // Allocated through GuardedNew so that its bytes count in LiveBytes; once added, the table
    // owns the run list.
    loaded.runList = GuardedNew<uint8_t>(64, __LINE__);
    loaded.firstCluster = 64;
    ASSERT_EQ(AddNode(t.part, loaded, false), 6u);
    // Twenty children push the child list past its first capacity of 8, so a grown buffer is in
    // play.
    for (uint32_t c = 0; c < 20; ++c) AppendChild(t.part, 6, 100 + c);
    EXPECT_GT(LiveBytes(), withPlainNode);

    // Replacing id 6 with a new node frees the old name, run list and child list, which is why
    // LiveBytes drops back to the baseline and childIds is null.
    ASSERT_EQ(Add(t.part, 6, 5, kLiveFile, u"xyz"), 6u);
    EXPECT_EQ(LiveBytes(), withPlainNode);
    EXPECT_EQ(NameOf(t.part, 6), u"xyz");
    EXPECT_EQ(GetNode(t.part, 6)->childIds, nullptr);

    // Re-adding a modified copy of the stored node keeps the buffers it shares.
    FileNode copy = *GetNode(t.part, 6);
    // The copy shares the stored node's name pointer; AddNode must see that it is the same buffer
    // and keep it, or the stored name would dangle.
    copy.size = 99;
    ASSERT_EQ(AddNode(t.part, copy, false), 6u);
    EXPECT_EQ(NameOf(t.part, 6), u"xyz");
    EXPECT_EQ(LiveBytes(), withPlainNode);
}

// Stored names live in the table's pool: they survive the pool growing by
// many chunks, a name too long for any file system is cut, a NUL inside one
// shows as U+FFFD, and a renamed node's old name stays readable (a reader on
// another thread may hold it) until the table goes, which frees every chunk.
TEST(FileTree, NamesLiveInTheTablesPool) {
    FlushDeferred();
    const uint32_t before = LiveBytes();
    {
        Table t;
        std::vector<std::u16string> names;
        // Names run from 6 to 55 units, so 20,000 of them make the name pool grow through many
        // chunks.
        for (uint32_t i = 0; i < 20000; ++i) {
            std::u16string name(u"file-");
            name.append(i % 50, u'x');
            name.push_back(char16_t(u'A' + i % 26));
            names.push_back(name);
            ASSERT_EQ(Add(t.part, 0, kRootNodeId, kLiveFile, names.back().c_str()), 6 + i);
        }
        // 40,000 units is more than kMaxNameUnits, so the stored name is cut to kMaxNameUnits.
        const std::u16string huge(40000, u'h');
        const uint32_t hugeId = Add(t.part, 0, kRootNodeId, kLiveFile, huge.c_str());
        FileNode withNul = Node(0, kRootNodeId, kLiveFile, u"");
        // The empty name is freed before it is replaced, because the node owns it; the string_view
        // with length 3 keeps the inner NUL.
        GuardedFree(withNul.name);
        withNul.name = CopyNodeName(std::u16string_view(u"a\0b", 3));
        const uint32_t nulId = AddNode(t.part, withNul, false);

        // A step of 997 samples names spread over many chunks, including the first.
        for (uint32_t i = 0; i < names.size(); i += 997) EXPECT_EQ(NameOf(t.part, 6 + i), names[i]);
        EXPECT_EQ(NameOf(t.part, hugeId), std::u16string(kMaxNameUnits, u'h'));
        EXPECT_EQ(NameOf(t.part, nulId), u"a\uFFFDb");
        // The stored name points into the table's pool, not into the caller's copy.
        EXPECT_TRUE(t.part.names->Holds(GetNode(t.part, 6)->name));

        FileNode* n = GetNode(t.part, 6);
        // The old pointer is kept to prove that the pre-rename text stays readable until the table
        // is freed.
        const char16_t* old = n->name;
        RenameStoredNode(t.part, *n, u"renamed.txt");
        EXPECT_EQ(NameOf(t.part, 6), u"renamed.txt");
        EXPECT_EQ(std::u16string(old), names[0]);
    }
    FlushDeferred();
    EXPECT_EQ(LiveBytes(), before);
}

// Growth by half: 8 × 1.5 = 12 at the 9th child (index 8), 12 × 1.5 = 18 at index 12, 18 × 1.5 =
// 27 at index 18, and 27 still holds at index 19.
TEST(FileTree, AppendChildStartsAtEightAndGrowsByHalf) {
    Table t;
    Add(t.part, 6, 5, kLiveDir, u"d");
    std::vector<uint32_t> capacities;
    for (uint32_t c = 0; c < 20; ++c) {
        ASSERT_TRUE(AppendChild(t.part, 6, 1000 + c));
        capacities.push_back(ChildCapacity(*GetNode(t.part, 6)));
    }
    EXPECT_EQ(capacities[0], 8u);
    EXPECT_EQ(capacities[8], 12u);
    EXPECT_EQ(capacities[12], 18u);
    EXPECT_EQ(capacities[19], 27u);
    std::vector<uint32_t> kids = Children(t.part, 6);
    ASSERT_EQ(kids.size(), 20u);
    for (uint32_t c = 0; c < 20; ++c) EXPECT_EQ(kids[c], 1000 + c);
    // Appending to an id with no node fails and returns false.
    EXPECT_FALSE(AppendChild(t.part, 77, 1));
}

// The steps fit this rule: when wanted is at least the capacity, the new capacity is the larger of
// wanted and capacity plus 1024. For example, 1024 on 1024 gives 2048, 10000 on 3072 gives 10000,
// and 10000 on 10000 gives 11024.
TEST(FileTree, ReserveNodesGrowthSteps) {
    NodeTable part;
    struct Step {
        uint32_t wanted;
        uint32_t capacity;
    } steps[] = {{0, 1024},    {0, 1024},    {1023, 1024},   {1024, 2048},
                 {1600, 2048}, {2048, 3072}, {10000, 10000}, {10000, 11024}};
    for (const Step& s : steps) {
        ASSERT_TRUE(ReserveNodes(part, s.wanted));
        EXPECT_EQ(part.nodeCapacity, s.capacity) << "wanted " << s.wanted;
    }
    FreeTable(part);
}

// Growing by a fixed 1024 would take about 146 distinct capacities for 150,000 nodes; fewer than
// 20 shows that the growth is geometric.
TEST(FileTree, SequentialAddsGrowTheTableGeometrically) {
    // A reader adding nodes one by one must not copy the table every 1024 nodes.
    Table t;
    std::set<uint32_t> capacities;
    for (uint32_t i = 0; i < 150000; ++i) {
        FileNode n = MakeNode();
        n.parentId = 5;
        n.name = CopyNodeName(u"f");
        // AddNode returns 0 when it refuses a node, as IdLimit shows.
        ASSERT_NE(AddNode(t.part, n, false), 0u);
        capacities.insert(t.part.nodeCapacity);
    }
    EXPECT_LT(capacities.size(), 20u);
    EXPECT_EQ(*capacities.begin(), 1024u);
}

// Nodes 9 to 11 test that both live and deleted directories stay valid parents, so 11 stays under
// deleted 10.
TEST(FileTree, OrphansEndUpInLostFiles) {
    Table t;
    Add(t.part, 6, 5, kLiveDir, u"dir");
    Add(t.part, 7, 5, kLiveFile, u"file");
    Add(t.part, 9, 6, kLiveFile, u"in dir");
    Add(t.part, 10, 6, kDeletedDir, u"deleted sub");
    Add(t.part, 11, 10, kDeletedFile, u"in deleted sub");
    struct Case {
        uint32_t id;
        uint32_t parent;
        const char16_t* why;
    } orphans[] = {
        {12, 7, u"parent is a file"}, {13, 8, u"parent slot is empty"},
        {14, 0, u"parent id 0"},      {15, 500, u"parent beyond count"},
        {16, 16, u"its own parent"},
    };
    // Each case's reason is also its name, so a failing check shows which kind of parent was
    // rejected.
    for (const Case& c : orphans) Add(t.part, c.id, c.parent, kLiveDir, c.why);
    // Each orphan ends up in the lost-files node's list, and its parentId is rewritten to 4.
    LinkChildren(t.part);

    EXPECT_EQ(Children(t.part, 6), (std::vector<uint32_t>{9, 10}));
    EXPECT_EQ(Children(t.part, 10), std::vector<uint32_t>{11});
    // Child lists come out in ascending id order.
    EXPECT_EQ(Children(t.part, 5), (std::vector<uint32_t>{4, 6, 7}));
    EXPECT_EQ(Children(t.part, 4), (std::vector<uint32_t>{12, 13, 14, 15, 16}));
    for (const Case& c : orphans) {
        EXPECT_EQ(GetNode(t.part, c.id)->parentId, kLostFilesNodeId) << "node " << c.id;
    }
    // Linking twice rebuilds rather than appends.
    LinkChildren(t.part);
    // Still five after the second link, because the lists are rebuilt from parent ids rather than
    // appended to.
    EXPECT_EQ(Children(t.part, 4).size(), 5u);
}

// Each listed node added with linkNow raises listedCount on every ancestor below the root and sets
// kFlagListed on them, while listedTotal counts the listed nodes.
TEST(FileTree, LinkNowMarksListedAncestorsUpToTheRoot) {
    NodeTable found;
    found.keepsTypeIds = true;
    AddRootAndLostNodes(found);
    Add(found, 7, 5, kLiveDir, u"照片");
    Add(found, 46, 7, kLiveDir, u"jpg");
    // The directories are linked first so that 46 already sits in 7's list when the carved files
    // arrive.
    LinkChildren(found);
    for (int i = 0; i < 3; ++i) {
        FileNode carved = Node(0, 46, kLiveFile, u"x.jpg");
        carved.flags |= kFlagListed;
        ASSERT_NE(AddNode(found, carved, true), 0u);
    }
    FileNode unlisted = Node(0, 46, kLiveFile, u"y.jpg");
    // Appended to 46's list but not counted, because kFlagListed is not set.
    AddNode(found, unlisted, true);

    EXPECT_EQ(Children(found, 46).size(), 4u);
    EXPECT_EQ(GetNode(found, 46)->listedCount, 3u);
    EXPECT_EQ(GetNode(found, 7)->listedCount, 3u);
    EXPECT_TRUE(GetNode(found, 7)->flags & kFlagListed);
    EXPECT_EQ(GetNode(found, 5)->listedCount, 0u) << "the root is not changed";
    EXPECT_EQ(found.listedTotal, 3u);
    FreeTable(found);
}

// An explicit id equal to kFileNodeLimit is refused and its name freed. The id just below it is
// accepted, leaving count and capacity exactly at the limit, and after that an automatic id has no
// room left.
TEST(FileTree, IdLimit) {
    NodeTable files;
    AddRootAndLostNodes(files);
    uint32_t before = LiveBytes();
    EXPECT_EQ(Add(files, kFileNodeLimit, 5, kLiveFile, u"too far"), 0u);
    EXPECT_EQ(LiveBytes(), before) << "a refused node's name is released";
    EXPECT_EQ(Add(files, kFileNodeLimit - 1, 5, kLiveFile, u"last"), kFileNodeLimit - 1);
    EXPECT_EQ(files.nodeCount, kFileNodeLimit);
    EXPECT_EQ(files.nodeCapacity, kFileNodeLimit);
    EXPECT_EQ(Add(files, 0, 5, kLiveFile, u"next"), 0u);
    FreeTable(files);
}

// A table of record numbers with gaps, as the NTFS reader leaves it:
// directories every 100 ids, each file parented by a directory above or below.
void FillSparse(NodeTable& part, uint32_t count, uint32_t emptyEvery) {
    AddRootAndLostNodes(part);
    for (uint32_t i = 6; i < count; ++i) {
        if (i % 100 == 50) {
            const char16_t name[] = {u'd', char16_t(i), 0};
            Add(part, i, 5, kLiveDir, name);
        } else if (i % emptyEvery != 0 && i % 100 != 51) {
            uint32_t dir = (i / 100) * 100 + 50;
            if ((i / 100) % 2 == 1 && dir + 100 < count) dir += 100;
            if (dir >= count) dir = 50;
            const char16_t name[] = {u'f', char16_t(i), 0};
            Add(part, i, dir, i % 3 ? kLiveFile : kDeletedFile, name);
        }
    }
    LinkChildren(part);
}

// Compares by names rather than ids because compaction renumbers the nodes, and it also checks
// that every child list agrees with its children's parentId.
std::set<std::pair<std::u16string, std::u16string>> Edges(NodeTable& part) {
    std::set<std::pair<std::u16string, std::u16string>> edges;
    for (uint32_t i = 1; i < part.nodeCount; ++i) {
        FileNode* n = GetNode(part, i);
        if (n == nullptr) continue;
        edges.insert({NameOf(part, n->parentId), NameOf(part, i)});
        for (uint32_t c : Children(part, i)) {
            EXPECT_EQ(GetNode(part, c)->parentId, i) << "child list and parent id disagree";
        }
    }
    return edges;
}

TEST(FileTree, CompactTableOnlyWhenMoreThan5000SlotsAreEmpty) {
    struct Case {
        uint32_t emptyEvery;
        bool compacted;
    } cases[] = {{3, true}, {5, false}};  // about 6,600 and 4,200 empty of 20,000
    for (const Case& c : cases) {
        NodeTable part;
        FillSparse(part, 20000, c.emptyEvery);
        uint32_t valid = 0;
        for (uint32_t i = 0; i < part.nodeCount; ++i) valid += GetNode(part, i) ? 1 : 0;
        auto before = Edges(part);
        // The parent and child edges must survive the renumbering unchanged.
        CompactTable(part);
        auto after = Edges(part);
        EXPECT_EQ(before, after);
        if (c.compacted) {
            EXPECT_EQ(part.nodeCount, valid + 4) << "ids 0..3 stay free, the rest is dense";
            EXPECT_EQ(part.nodeCapacity, part.nodeCount);
            for (uint32_t i = 4; i < part.nodeCount; ++i) ASSERT_NE(GetNode(part, i), nullptr);
        } else {
            EXPECT_EQ(part.nodeCount, 20000u);
        }
        FreeTable(part);
    }
}

TEST(FileTree, SplitLostFilesIntoFoldersOf300) {
    Table t;
    // A parent id of 0 makes each of them an orphan, so all 650 go under the lost-files node.
    for (uint32_t i = 0; i < 650; ++i) Add(t.part, 0, 0, kDeletedFile, u"orphan");
    LinkChildren(t.part);
    ASSERT_EQ(Children(t.part, 4).size(), 650u);
    std::vector<uint32_t> orphans = Children(t.part, 4);

    // The entries are split in their original order into deleted folders of 300 named from "000"
    // up: 650 gives 300, 300 and 50.
    SplitLostFiles(t.part);
    std::vector<uint32_t> folders = Children(t.part, 4);
    ASSERT_EQ(folders.size(), 3u);
    const char16_t* names[] = {u"000", u"001", u"002"};
    size_t sizes[] = {300, 300, 50};
    size_t next = 0;
    for (size_t f = 0; f < 3; ++f) {
        FileNode* folder = GetNode(t.part, folders[f]);
        ASSERT_NE(folder, nullptr);
        EXPECT_EQ(std::u16string(folder->name), names[f]);
        EXPECT_EQ(NodeKind(*folder), kDeletedDir);
        EXPECT_EQ(folder->parentId, kLostFilesNodeId);
        std::vector<uint32_t> kids = Children(t.part, folders[f]);
        ASSERT_EQ(kids.size(), sizes[f]);
        for (uint32_t k : kids) {
            EXPECT_EQ(k, orphans[next++]);
            EXPECT_EQ(GetNode(t.part, k)->parentId, folders[f]);
        }
    }

    Table small;
    for (uint32_t i = 0; i < 300; ++i) Add(small.part, 0, 0, kDeletedFile, u"orphan");
    LinkChildren(small.part);
    SplitLostFiles(small.part);
    // The split happens only when there are more than 300 entries.
    EXPECT_EQ(Children(small.part, 4).size(), 300u) << "300 entries are left alone";
}

TEST(FileTree, CountingPassesEndOnLoopsInChildLists) {
    Table t;
    Add(t.part, 6, 5, kLiveDir, u"a");
    Add(t.part, 7, 6, kLiveDir, u"b");
    Add(t.part, 8, 7, kDeletedFile, u"f");
    LinkChildren(t.part);
    GetNode(t.part, 8)->flags |= kFlagListed;
    // Damage no builder makes: a directory listed as its own child, and a
    // child that names its grandparent.
    AppendChild(t.part, 6, 6);
    AppendChild(t.part, 7, 6);
    // 8 is already in 7's list, so this adds a duplicate entry; the listed file is still counted
    // once.
    AppendChild(t.part, 7, 8);
    EXPECT_EQ(CountListed(t.part, kRootNodeId), 1u);
    EXPECT_EQ(CountDeletedView(t.part, kRootNodeId, false), 1u);
    // The counting pass writes listedCount on the directories it walks through.
    EXPECT_EQ(GetNode(t.part, 6)->listedCount, 1u);
}

TEST(FileTree, CountDeletedViewListsEverythingInsideDeletedDirectories) {
    Table t;
    Add(t.part, 6, 5, kLiveDir, u"live");
    Add(t.part, 7, 6, kLiveFile, u"live/live");
    Add(t.part, 8, 6, kDeletedFile, u"live/deleted");
    Add(t.part, 9, 5, kDeletedDir, u"gone");
    Add(t.part, 10, 9, kLiveDir, u"gone/sub");
    Add(t.part, 11, 10, kLiveFile, u"gone/sub/live");
    Add(t.part, 12, 9, kDeletedFile, u"gone/deleted");
    Add(t.part, 13, 5, kLiveFile, u"top");
    LinkChildren(t.part);

    // The count is of listed files: 8, 11 and 12 under the root, and 11 and 12 under "gone". A
    // live directory such as 6 is listed because it holds a deleted file, and everything inside a
    // deleted directory is listed, even live entries like 10 and 11.
    EXPECT_EQ(CountDeletedView(t.part, kRootNodeId, false), 3u);
    std::set<uint32_t> listed;
    for (uint32_t i = 6; i < t.part.nodeCount; ++i) {
        if (GetNode(t.part, i)->flags & kFlagListed) listed.insert(i);
    }
    EXPECT_EQ(listed, (std::set<uint32_t>{6, 8, 9, 10, 11, 12}));
    EXPECT_EQ(GetNode(t.part, 9)->listedCount, 2u);
    EXPECT_EQ(GetNode(t.part, 5)->listedCount, 3u);
}

}  // namespace
}  // namespace kestrel
