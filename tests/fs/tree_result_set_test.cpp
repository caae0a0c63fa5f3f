/*
 * Tests the result set: ResetResultSet builds the fixed leading slots, including the found-files
 * partition, and AddPartition appends partition trees whose files get listed according to the
 * global Run() recover mode. Observers are notified in registration order. RenameNode,
 * classification views, the classification hook and the memory summary all work on those slots.
 * RunScope sets the global run state for one test and puts it back. MixedPartition supplies one
 * fixed tree of live and deleted entries under root 5, so listing results can be compared by node
 * id.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/guarded_memory.h"
#include "app/run_state.h"
#include "fs/allocation_tables.h"
#include "fs/file_node.h"
#include "fs/result_set.h"

namespace kestrel {
namespace {

// The defaulted == lets a whole callback log be compared with one EXPECT_EQ.
struct Message {
    std::string to;
    uint32_t code;
    uint64_t wParam;
    int64_t lParam;
    bool operator==(const Message&) const = default;
};

// All recorders push into one shared log, tagged with their name, so the order across observers
// can be checked.
struct Recorder : IObserver {
    std::string name;
    std::vector<Message>* log;
    Recorder(std::string n, std::vector<Message>* l) : name(std::move(n)), log(l) {}
    void OnMessage(uint32_t code, uint64_t w, int64_t l) override {
        log->push_back({name, code, w, l});
    }
};

// Sets the run mode and the partition being recovered for one test.
struct RunScope {
    int32_t savedMode;
    uint64_t savedStart;
    // Only the mode and start LBA are saved; devicePath is set here and cleared on exit, not
    // restored.
    RunScope(int32_t mode, uint64_t start) {
        savedMode = Run().RecoverMode;
        savedStart = Run().CurPartInfo.startLba;
        Run().RecoverMode = mode;
        Run().CurPartInfo.startLba = start;
        Run().CurPartInfo.devicePath = u"/dev/sdz";
    }
    ~RunScope() {
        Run().RecoverMode = savedMode;
        Run().CurPartInfo.startLba = savedStart;
        Run().CurPartInfo.devicePath.clear();
    }
};

void Add(NodeTable& part, uint32_t id, uint32_t parent, uint32_t kind, const char16_t* name) {
    FileNode n = MakeNode();
    n.id = id;
    n.parentId = parent;
    SetNodeKind(n, kind);
    n.name = CopyNodeName(name);
    AddNode(part, n, false);
}

// A live directory and a deleted one, each holding a live and a deleted file,
// and a live file at the root.
PartitionTree MixedPartition(uint64_t startLba) {
    PartitionTree built;
    built.info.fsKind = kFsNtfs;
    built.info.startLba = startLba;
    NodeTable& part = built.table;
    AddRootAndLostNodes(part);
    Add(part, 6, 5, kLiveDir, u"live");
    Add(part, 7, 6, kLiveFile, u"live.txt");
    Add(part, 8, 6, kDeletedFile, u"deleted.txt");
    Add(part, 9, 5, kDeletedDir, u"gone");
    Add(part, 10, 9, kLiveFile, u"still.txt");
    Add(part, 11, 9, kDeletedFile, u"erased.txt");
    Add(part, 12, 5, kLiveFile, u"top.txt");
    LinkChildren(part);
    return built;
}

std::set<uint32_t> ListedFiles(NodeTable& part) {
    std::set<uint32_t> ids;
    // Starts at 6, the first id MixedPartition adds, and skips missing nodes, directories and
    // unlisted files.
    for (uint32_t i = 6; i < part.nodeCount; ++i) {
        FileNode* n = GetNode(part, i);
        if (n != nullptr && !IsDirectory(*n) && (n->flags & kFlagListed)) ids.insert(i);
    }
    return ids;
}

TEST(TreeResultSet, ResetBuildsTheSkeletonSlotsAndTheFoundFilesPartition) {
    struct Case {
        int32_t recoverMode;
        uint32_t mode;
    } cases[] = {{kModeDeletedFiles, 2}, {kModePartitionFiles, 0}, {kModeDiskFiles, 0}};
    for (const Case& c : cases) {
        RunScope run(c.recoverMode, 2048);
        ResultSet rs;
        rs.filterState = kFilterActive;
        // Reset turns an active filter into kFilterRebuilt and leaves four slots, with the
        // found-files slot taking its device path from Run().
        ResetResultSet(rs);
        EXPECT_EQ(rs.mode, c.mode);
        EXPECT_EQ(rs.filterState, kFilterRebuilt);
        ASSERT_EQ(rs.partitionCount, 4u);
        PartInfo& found = rs.partitions[kFoundFilesSlot];
        EXPECT_EQ(found.fsKind, uint32_t(kFsFoundFiles));
        EXPECT_EQ(found.label, u"找到的文件");
        EXPECT_EQ(found.devicePath, u"/dev/sdz");
        NodeTable& table = rs.tables[kFoundFilesSlot];
        ASSERT_NE(GetNode(table, kRootNodeId), nullptr);
        EXPECT_TRUE(GetNode(table, kRootNodeId)->flags & kFlagListed);
    }
}

TEST(TreeResultSet, ClearReleasesEveryTable) {
    RunScope run(kModePartitionFiles, 0);
    FlushDeferred();
    // FlushDeferred runs first so that pending frees don't distort the baseline byte count.
    uint32_t before = LiveBytes();
    {
        ResultSet rs;
        ResetResultSet(rs);
        PartitionTree part = MixedPartition(0);
        auto tables = std::make_shared<AllocationTables>();
        // A guarded allocation inside the partition's tables, so the byte count shows whether
        // ClearResultSet frees the tables too.
        tables->fat = GuardedBytes(4096);
        ASSERT_TRUE(AddPartition(rs, std::move(part), nullptr, false, std::move(tables)));
        EXPECT_NE(SlotTables(rs, rs.partitionCount - 1), nullptr);
        ClearResultSet(rs);
        EXPECT_EQ(rs.partitionCount, 0u);
        EXPECT_EQ(rs.partitions, nullptr);
        FlushDeferred();
        EXPECT_EQ(LiveBytes(), before);
        ResetResultSet(rs);  // the destructor frees this one
    }
    FlushDeferred();
    EXPECT_EQ(LiveBytes(), before);
}

// Whatever lies below a deleted directory is deleted, at any depth, on any
// file system's tree; a damaged child list that loops does not hang it.
TEST(TreeResultSet, EverythingBelowADeletedDirectoryIsDeleted) {
    PartitionTree built = MixedPartition(0);
    NodeTable& part = built.table;
    // Node 10 is already reported deleted right after MixedPartition, although it was added as a
    // live file under deleted directory 9.
    EXPECT_EQ(NodeKind(*GetNode(part, 10)), kDeletedFile);
    EXPECT_EQ(NodeKind(*GetNode(part, 7)), kLiveFile);
    EXPECT_EQ(NodeKind(*GetNode(part, 12)), kLiveFile);
    Add(part, 13, 9, kLiveDir, u"inner");
    Add(part, 14, 13, kLiveFile, u"deep.txt");
    Add(part, 15, 13, kLiveDir, u"loop");
    LinkChildren(part);
    // Adds 13 again as a child of 15, so the child links of inner and loop form a cycle that
    // MarkDeletedSubtrees must not follow forever.
    AppendChild(part, 15, 13);  // inner -> loop -> inner
    MarkDeletedSubtrees(part);
    EXPECT_EQ(NodeKind(*GetNode(part, 13)), kDeletedDir);
    EXPECT_EQ(NodeKind(*GetNode(part, 14)), kDeletedFile);
    EXPECT_EQ(NodeKind(*GetNode(part, 15)), kDeletedDir);
    // The live directory 6 is outside the deleted subtree and stays live.
    EXPECT_EQ(NodeKind(*GetNode(part, 6)), kLiveDir);
    FreeTable(part);
}

TEST(TreeResultSet, ListingFollowsTheRecoverMode) {
    struct Case {
        int32_t recoverMode;
        uint64_t recoveredStart;  // the partition starts at 2048
        uint32_t total;
        std::set<uint32_t> listed;
    } cases[] = {
        // Deleted files only: still.txt lies in a deleted directory, so it is
        // deleted too, whatever its own entry says...
        {kModeDeletedFiles, 999, 3, {8, 10, 11}},
        // ...and so in the partition being recovered.
        {kModeDeletedFiles, 2048, 3, {8, 10, 11}},
        {kModePartitionFiles, 2048, 5, {7, 8, 10, 11, 12}},
        {kModeDiskFiles, 999, 5, {7, 8, 10, 11, 12}},
    };
    for (const Case& c : cases) {
        RunScope run(c.recoverMode, c.recoveredStart);
        ResultSet rs;
        ResetResultSet(rs);
        ASSERT_TRUE(AddPartition(rs, MixedPartition(2048), nullptr, false));
        NodeTable& part = rs.tables[kFirstReadSlot];
        EXPECT_EQ(part.listedTotal, c.total) << "mode " << c.recoverMode;
        EXPECT_EQ(ListedFiles(part), c.listed) << "mode " << c.recoverMode;
        EXPECT_EQ(GetNode(part, kRootNodeId)->listedCount, c.total);
    }
}

TEST(TreeResultSet, A4097thPartitionIsDropped) {
    RunScope run(kModePartitionFiles, 0);
    ResultSet rs;
    ResetResultSet(rs);
    // Reset has already filled the leading slots, and empty trees fill the rest up to
    // kPartitionSlots.
    while (rs.partitionCount < kPartitionSlots) {
        ASSERT_TRUE(AddPartition(rs, PartitionTree(), nullptr, false));
    }
    PartitionTree extra;
    extra.info.label = u"one too many";
    // The extra partition is refused and the count is unchanged.
    EXPECT_FALSE(AddPartition(rs, std::move(extra), nullptr, true));
    EXPECT_EQ(rs.partitionCount, kPartitionSlots);
}

TEST(TreeResultSet, ObserversAreToldInOrderAndTheMainWindowGets1128) {
    struct Case {
        bool foundFilesListsSomething;
        bool expect1128;
    } cases[] = {{false, true}, {true, false}};
    for (const Case& c : cases) {
        RunScope run(kModePartitionFiles, 0);
        std::vector<Message> log;
        Recorder main("main", &log), browser("browser", &log);
        ResultSet rs;
        AddObserver(rs, &main);
        AddObserver(rs, &browser);
        // Adding browser twice must still give it one message per event, as the expected log
        // shows.
        AddObserver(rs, &browser);
        rs.mainWindow = &main;
        ResetResultSet(rs, nullptr, true);
        if (c.foundFilesListsSomething) rs.tables[kFoundFilesSlot].listedTotal = 1;
        AddPartition(rs, MixedPartition(0), nullptr, true);
        AddPartition(rs, MixedPartition(0), nullptr, true);
        AddPartition(rs, MixedPartition(0), nullptr, false);

        std::vector<Message> expected = {
            {"main", kMsgPartitionAdded, 3, 0},
            {"browser", kMsgPartitionAdded, 3, 0},
            {"main", kMsgPartitionAdded, 4, 0},
            {"browser", kMsgPartitionAdded, 4, 0},
        };
        // The kMsgFirstPartitionNoFound message goes only to the main window, and only when the
        // found-files slot lists nothing. It is expected between the second and third pair of
        // partition-added messages.
        if (c.expect1128) expected.push_back({"main", kMsgFirstPartitionNoFound, 0, 0});
        expected.push_back({"main", kMsgPartitionAdded, 5, 0});
        expected.push_back({"browser", kMsgPartitionAdded, 5, 0});
        EXPECT_EQ(log, expected);

        log.clear();
        // After removal only browser hears later notifications.
        RemoveObserver(rs, &main);
        NotifyObservers(rs, kMsgDeepScanComplete, 6, 0);
        EXPECT_EQ(log, (std::vector<Message>{{"browser", kMsgDeepScanComplete, 6, 0}}));
    }
}

TEST(TreeResultSet, RenameNode) {
    RunScope run(kModePartitionFiles, 0);
    std::vector<Message> log;
    Recorder page("page", &log), other("other", &log);
    ResultSet rs;
    ResetResultSet(rs);
    AddObserver(rs, &page);
    AddObserver(rs, &other);
    AddPartition(rs, MixedPartition(0), nullptr, false);
    NodeTable& part = rs.tables[kFirstReadSlot];
    // Node 12 is made unlisted, so renaming it should fail while no filter is active.
    GetNode(part, 12)->flags &= uint16_t(~kFlagListed);

    // A classification view filing node 7 of slot 4 below its root: entry 6.
    ClassView& view = rs.classTrees[0];
    InitClassView(view, 0, kRootNodeId + 1);
    AddViewFolder(view, kRootNodeId, kRootNodeId);
    const uint32_t node = 7;
    const uint16_t folder = kRootNodeId;
    ASSERT_EQ(AddViewLeaves(view, kFirstReadSlot, &node, &folder, 1), 1u);
    ASSERT_EQ(view.leafBase, 6u);

    // An empty name, a missing node, an unlisted node and an unknown slot all fail and notify no
    // one.
    EXPECT_FALSE(RenameNode(rs, kFirstReadSlot, 8, u""));
    EXPECT_FALSE(RenameNode(rs, kFirstReadSlot, 99, u"x"));
    EXPECT_FALSE(RenameNode(rs, kFirstReadSlot, 12, u"x")) << "not listed";
    EXPECT_FALSE(RenameNode(rs, 77, 8, u"x"));
    EXPECT_TRUE(log.empty());

    // The observer passed as the source (page) is skipped, so only other hears of this rename.
    EXPECT_TRUE(RenameNode(rs, kFirstReadSlot, 8, u"新名字.txt", &page));
    EXPECT_EQ(std::u16string(GetNode(part, 8)->name), u"新名字.txt");
    // Entry 6 of class view 0 maps to node 7 of the first read slot, because leafBase is 6. This
    // rename passes no source, so both observers hear it, in the order they were added.
    EXPECT_TRUE(RenameNode(rs, ClassTreeRow(0), 6, u"via view"));
    EXPECT_EQ(std::u16string(GetNode(part, 7)->name), u"via view");
    EXPECT_EQ(log, (std::vector<Message>{
                       {"other", kMsgNodeRenamed, kFirstReadSlot, 8},
                       {"page", kMsgNodeRenamed, ClassTreeRow(0), 6},
                       {"other", kMsgNodeRenamed, ClassTreeRow(0), 6},
                   }));

    // While a filter is active, FilterMatch decides instead of Listed.
    rs.filterState = kFilterActive;
    GetNode(part, 12)->flags |= kFlagFilterMatch;
    // With the filter active, the FilterMatch flag lets unlisted node 12 be renamed, while listed
    // node 8 without it is refused.
    EXPECT_TRUE(RenameNode(rs, kFirstReadSlot, 12, u"matched"));
    EXPECT_FALSE(RenameNode(rs, kFirstReadSlot, 8, u"listed only"));
}

// The hook lambdas capture nothing, so they reach the call log through this global.
std::vector<std::string>* gHookCalls = nullptr;

TEST(TreeResultSet, ClassificationHookIsCalledAtResetAndPerPartition) {
    RunScope run(kModePartitionFiles, 0);
    std::vector<std::string> calls;
    gHookCalls = &calls;
    ClassificationHook hook;
    // Called once at reset while partitionCount is 0. The three partitions it adds take the
    // leading slots.
    hook.buildViewSkeletons = [](ResultSet& rs, const ScanState*) {
        gHookCalls->push_back("skeletons at " + std::to_string(rs.partitionCount));
        for (int i = 0; i < 3; ++i) AddPartition(rs, PartitionTree(), nullptr, false);
    };
    // Called per classified slot: the found-files slot 3 lists nothing, and the added partition in
    // slot 4 lists its 5 files.
    hook.classifyPartition = [](ResultSet& rs, uint32_t slot, const ScanState*) {
        gHookCalls->push_back("classify " + std::to_string(slot) + " counted " +
                              std::to_string(rs.tables[slot].listedTotal));
    };
    SetClassificationHook(hook);
    ResultSet rs;
    ResetResultSet(rs);
    AddPartition(rs, MixedPartition(0), nullptr, false);
    // The hook and the global are reset before the assertions, so a failure cannot leak the hook
    // into later tests.
    SetClassificationHook(ClassificationHook{});
    gHookCalls = nullptr;
    EXPECT_EQ(calls, (std::vector<std::string>{"skeletons at 0", "classify 3 counted 0",
                                               "classify 4 counted 5"}));
}

TEST(TreeResultSet, MemorySummaryNamesEveryRealPartition) {
    RunScope run(kModePartitionFiles, 0);
    ResultSet rs;
    ResetResultSet(rs);
    AddPartition(rs, MixedPartition(0), nullptr, false);
    // The exact text is compared, including the trailing space, so any format change breaks this
    // test.
    EXPECT_EQ(Utf8FromWide(ResultSetSummaryText(rs)), "RealPartNum: 2  [0,6] [1,13] ");
}

}  // namespace
}  // namespace kestrel
