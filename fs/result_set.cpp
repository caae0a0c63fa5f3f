#include "fs/result_set.h"

#include <algorithm>
#include <atomic>
#include <malloc.h>

#include <cstdio>
#include <new>
#include <utility>

#include "app/guarded_memory.h"
#include "app/run_state.h"
#include "fs/allocation_tables.h"

namespace kestrel {
namespace {

ClassificationHook gHook;
// The set whose figures the memory manager's summary reports: the last one reset.
std::atomic<const ResultSet*> gSummarySet{nullptr};

WString AsciiToWide(const char* text) {
    WString out;
    for (; *text != 0; ++text) out.push_back(char16_t(static_cast<unsigned char>(*text)));
    return out;
}

WString SummaryOfRegisteredSet() {
    const ResultSet* rs = gSummarySet.load();
    return rs == nullptr ? WString() : ResultSetSummaryText(*rs);
}

template <typename T>
T* AllocateSlots() {
    void* block = GuardedAlloc(kPartitionSlots * uint32_t(sizeof(T)), __LINE__);
    auto* slots = static_cast<T*>(block);
    for (uint32_t i = 0; i < kPartitionSlots; ++i) new (&slots[i]) T();
    return slots;
}

template <typename T>
void ReleaseSlots(T* slots) {
    for (uint32_t i = 0; i < kPartitionSlots; ++i) slots[i].~T();
    GuardedFree(slots);
}

}  // namespace

ResultSet::~ResultSet() {
    const ResultSet* self = this;
    gSummarySet.compare_exchange_strong(self, nullptr);
    ClearResultSet(*this);
}

void SetClassificationHook(const ClassificationHook& hook) { gHook = hook; }

void ResetResultSet(ResultSet& rs, const ScanState* stop, bool notify, PartitionTree* foundFiles) {
    ClearResultSet(rs);
    PartInfo* slots = AllocateSlots<PartInfo>();
    NodeTable* nodeTables = AllocateSlots<NodeTable>();
    {
        SharedWriteLock hold(&rs.shared);
        rs.filterState = kFilterRebuilt;
        rs.mode = Run().RecoverMode == kModeDeletedFiles ? 2 : 0;
        rs.partitions = slots;
        rs.tables = nodeTables;
        rs.partitionCount = 0;
        rs.slotTables.assign(kPartitionSlots, nullptr);
    }
    gSummarySet.store(&rs);
    SetResultSetSummaryHook(&SummaryOfRegisteredSet);

    if (gHook.buildViewSkeletons != nullptr) gHook.buildViewSkeletons(rs, stop);
    // Slot 3 is the found-files partition whatever the skeleton builder did.
    while (rs.partitionCount < kFoundFilesSlot) rs.partitionCount++;
    if (rs.partitionCount > kFoundFilesSlot) {
        if (foundFiles != nullptr) FreeTable(foundFiles->table);
        return;
    }
    if (foundFiles != nullptr) {
        if (!AddPartition(rs, std::move(*foundFiles), nullptr, notify))
            FreeTable(foundFiles->table);
    } else if (gHook.buildFoundFilesPartition != nullptr) {
        gHook.buildFoundFilesPartition(rs, notify);
    } else {
        AppendFoundFilesPartition(rs, nullptr, notify);
    }
}

void ClearResultSet(ResultSet& rs) {
    // Readers lose sight of everything at once; the tables are freed after.
    PartInfo* slots = nullptr;
    NodeTable* slotNodes = nullptr;
    ClassView trees[kClassTreeCount];
    std::vector<std::shared_ptr<const AllocationTables>> tables;
    {
        SharedWriteLock hold(&rs.shared);
        rs.shared.publishedSlots.store(0, std::memory_order_release);
        slots = rs.partitions;
        slotNodes = rs.tables;
        rs.partitions = nullptr;
        rs.tables = nullptr;
        rs.partitionCount = 0;
        tables.swap(rs.slotTables);
        for (uint32_t t = 0; t < kClassTreeCount; ++t) {
            trees[t] = std::move(rs.classTrees[t]);
        }
    }
    // A job that took a partition record before (an export copying a file)
    // is done with it once this is held.
    { std::unique_lock<std::shared_mutex> copiesDone(rs.shared.retire); }
    if (slots != nullptr) ReleaseSlots(slots);
    if (slotNodes != nullptr) ReleaseSlots(slotNodes);
    for (ClassView& tree : trees) FreeClassView(tree);
    // A preview or an export that still holds a slot's tables frees them
    // when it lets go.
    tables.clear();
    // Millions of names and child lists leave the heap full of free chunks
    // that the allocator would keep; one recovery follows another in the
    // desktop program, so they go back to the system here.
    if (slots != nullptr) malloc_trim(0);
}

bool AddPartition(ResultSet& rs, const PartInfo& part, NodeTable&& table, const ScanState* stop,
                  bool notify, std::shared_ptr<const AllocationTables> tables) {
    if (rs.partitions == nullptr || rs.partitionCount >= kPartitionSlots) return false;
    uint32_t slot = rs.partitionCount;
    rs.partitions[slot] = part;
    rs.tables[slot] = std::move(table);
    if (slot < rs.slotTables.size()) rs.slotTables[slot] = std::move(tables);
    rs.partitionCount++;
    // Counted and classified before readers may see it: from then on the
    // table only grows.
    if (slot >= kFoundFilesSlot) {
        UpdatePartitionCounts(rs, slot);
        if (gHook.classifyPartition != nullptr) gHook.classifyPartition(rs, slot, stop);
    }
    rs.tables[slot].sharedIn = &rs.shared;
    rs.shared.publishedSlots.store(rs.partitionCount, std::memory_order_release);
    if (notify) {
        NotifyObservers(rs, kMsgPartitionAdded, slot, 0);
        if (rs.partitionCount == kFirstReadSlot + 1 &&
            rs.tables[kFoundFilesSlot].listedTotal == 0 && rs.mainWindow != nullptr) {
            rs.mainWindow->OnMessage(kMsgFirstPartitionNoFound, 0, 0);
        }
    }
    return true;
}

void UpdatePartitionCounts(ResultSet& rs, uint32_t slot) {
    if (rs.partitions == nullptr || slot < kFoundFilesSlot || slot >= rs.partitionCount) return;
    NodeTable& table = rs.tables[slot];
    MarkListedByMode(table);
    if (rs.mode == 2 && rs.partitions[slot].startLba == Run().CurPartInfo.startLba) {
        table.listedTotal = CountDeletedView(table, kRootNodeId, false);
    } else {
        table.listedTotal = CountListed(table, kRootNodeId);
    }
}

namespace {

const ClassView* ViewOfRow(const ResultSet& rs, TreeRow row) {
    const uint32_t tree = row & 0xFFFF;
    return (row >> 16) == 1 && tree < kClassTreeCount ? &rs.classTrees[tree] : nullptr;
}

// The target of (row, id) among the first slots of the set.
bool RowTargetBelow(const ResultSet& rs, TreeRow row, uint32_t id, uint32_t slots,
                    RowTarget& out) {
    out = RowTarget{};
    if (rs.partitions == nullptr) return false;
    if (!IsClassTreeRow(row)) {
        if (row >= slots) return false;
        out = RowTarget{row, id};
        return true;
    }
    const ClassView* view = ViewOfRow(rs, row);
    ViewEntry e;
    if (view == nullptr || !FindViewEntry(*view, id, e) || e.slot >= slots) return false;
    out = RowTarget{e.slot, e.nodeId};
    return true;
}

}  // namespace

bool PublishedRowTarget(const ResultSet& rs, TreeRow row, uint32_t id, RowTarget& out) {
    return RowTargetBelow(rs, row, id, PublishedSlots(rs), out);
}

FileNode* SharedNode(const NodeTable& part, uint32_t id) {
    const uint32_t count = LoadShared(part.nodeCount);
    if (id == 0 || id >= count || part.nodes == nullptr) return nullptr;
    FileNode& n = static_cast<FileNode*>(part.nodes)[id];
    return n.id == id && n.name != nullptr ? &n : nullptr;
}

PinnedPartition PinPartition(ResultSet& rs, uint32_t slot) {
    PinnedPartition p;
    if (slot < PublishedSlots(rs)) {
        p.part = &rs.partitions[slot];
        p.tables = SlotTables(rs, slot);
        // Taken while the read lock is held: the clear that takes it
        // exclusively has not yet taken the record out of the set.
        p.pin = std::shared_lock<std::shared_mutex>(rs.shared.retire);
    }
    return p;
}

std::shared_ptr<const AllocationTables> SlotTables(const ResultSet& rs, TreeRow row) {
    if (IsClassTreeRow(row) || row >= rs.slotTables.size()) return nullptr;
    return rs.slotTables[row];
}

bool IsNodeVisible(const ResultSet& rs, const FileNode& node) {
    uint16_t bit = rs.filterState == kFilterActive ? kFlagFilterMatch : kFlagListed;
    return (LoadShared(node.flags) & bit) != 0;
}

bool RenameNode(ResultSet& rs, TreeRow row, uint32_t id, WStringView newName,
                const IObserver* sender) {
    if (newName.empty()) return false;
    {
        // Readers on other threads may be reading the node; the old name
        // stays readable in the pool until the table goes. The node is
        // looked up under the same hold, among the published slots: a scan
        // may be adding a partition meanwhile.
        SharedWriteLock hold(&rs.shared);
        RowTarget t;
        if (!PublishedRowTarget(rs, row, id, t)) return false;
        FileNode* node = SharedNode(rs.tables[t.slot], t.nodeId);
        if (node == nullptr || !IsNodeVisible(rs, *node)) return false;
        RenameStoredNode(rs.tables[t.slot], *node, newName);
    }
    NotifyObservers(rs, kMsgNodeRenamed, row, id, sender);
    return true;
}

void AddObserver(ResultSet& rs, IObserver* observer) {
    if (observer == nullptr) return;
    if (std::find(rs.observers.begin(), rs.observers.end(), observer) == rs.observers.end()) {
        rs.observers.push_back(observer);
    }
}

void RemoveObserver(ResultSet& rs, IObserver* observer) {
    rs.observers.erase(std::remove(rs.observers.begin(), rs.observers.end(), observer),
                       rs.observers.end());
}

void NotifyObservers(const ResultSet& rs, uint32_t code, uint64_t wParam, int64_t lParam,
                     const IObserver* sender) {
    // A copy: an observer may register or leave while it is being told.
    std::vector<IObserver*> targets = rs.observers;
    for (IObserver* o : targets) {
        if (o != sender) o->OnMessage(code, wParam, lParam);
    }
}

WString ResultSetSummaryText(const ResultSet& rs) {
    // Made on whichever thread's allocation crosses the report's mark, a
    // front end's among them, and perhaps with the set's lock held: the
    // published slots and the counts loaded atomically, no lock taken.
    char buf[48];
    uint32_t count = std::min(PublishedSlots(rs), kPartitionSlots);
    uint32_t real = count > kFoundFilesSlot ? count - kFoundFilesSlot : 0;
    std::snprintf(buf, sizeof buf, "RealPartNum: %u  ", real);
    WString text = AsciiToWide(buf);
    if (rs.tables == nullptr) return text;
    for (uint32_t i = 0; i < real; ++i) {
        std::snprintf(buf, sizeof buf, "[%u,%u] ", i,
                      LoadShared(rs.tables[kFoundFilesSlot + i].nodeCount));
        text += AsciiToWide(buf);
    }
    return text;
}

void AppendFoundFilesPartition(ResultSet& rs, void (*addFolders)(NodeTable&), bool notify) {
    PartInfo found;
    found.fsKind = kFsFoundFiles;
    found.label = u"找到的文件";
    found.devicePath = Run().CurPartInfo.devicePath;
    NodeTable table;
    table.keepsTypeIds = true;
    AddRootAndLostNodes(table);
    if (addFolders) addFolders(table);
    LinkChildren(table);
    if (FileNode* root = GetNode(table, kRootNodeId)) root->flags |= kFlagListed;
    AddPartition(rs, found, std::move(table), nullptr, notify);
}

}  // namespace kestrel
