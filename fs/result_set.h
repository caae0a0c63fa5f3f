#pragma once
// The results of one recovery run: up to 4096 partition slots (0..2 the
// folder skeletons of the three classification views, 3 the found-files
// partition, read or rebuilt partitions from 4 on), the three classification
// views (fs/class_view.h), and the observers told about changes. The set
// owns every node table and view it holds.
#include <cstdint>
#include <memory>
#include <utility>
#include <shared_mutex>
#include <vector>

#include "app/observer.h"
#include "app/scan_state.h"
#include "fs/class_view.h"
#include "fs/file_node.h"
#include "fs/node_table.h"
#include "fs/shared_tables.h"
#include "platform/wide_text.h"
#include "storage/part_info.h"

namespace kestrel {

struct AllocationTables;

constexpr uint32_t kPartitionSlots = 4096;
constexpr uint32_t kFoundFilesSlot = 3;
constexpr uint32_t kFirstReadSlot = 4;
constexpr uint32_t kClassTreeCount = 3;
constexpr int32_t kFilterActive = -1;
constexpr int32_t kFilterRebuilt = -2;

struct ResultSet {
    uint32_t mode = 0;  // 2: show deleted files after a deep scan started in RecoverMode 1
    PartInfo* partitions = nullptr;  // kPartitionSlots records once reset
    NodeTable* tables = nullptr;     // each slot's node table, at the same index
    uint32_t partitionCount = 0;
    ClassView classTrees[kClassTreeCount];  // 0 by type, 1 by creation, 2 by modification
    // What the reader of each slot's partition kept of the volume for its
    // file reads (fs/allocation_tables.h), null where it kept nothing;
    // kPartitionSlots entries once reset. Set with the slot, before it is
    // published; released when the set is cleared.
    std::vector<std::shared_ptr<const AllocationTables>> slotTables;
    std::vector<IObserver*> observers;
    IObserver* mainWindow = nullptr;  // receives 1128
    int32_t filterState = kFilterRebuilt;
    // What readers on other threads go by (fs/shared_tables.h): the lock they
    // hold for each read and the count of the slots published to them.
    // partitionCount above is the building thread's own count.
    SharedTables shared;

    ResultSet() = default;
    ResultSet(const ResultSet&) = delete;
    ResultSet& operator=(const ResultSet&) = delete;
    ~ResultSet();
};

// A TreeRow addresses one tree: with bit 16 set the low bits pick a
// classification tree, otherwise it is a partition slot.
using TreeRow = uint32_t;
constexpr uint32_t kClassTreeRowBit = 1u << 16;
inline TreeRow ClassTreeRow(uint32_t tree) { return kClassTreeRowBit | tree; }
inline bool IsClassTreeRow(TreeRow row) { return (row & kClassTreeRowBit) != 0; }

// What the classification views add to the set. Each function may be null;
// the set then keeps the bare structure (empty skeleton slots, a found-files
// partition with only its root and lost-files folder, no classification).
struct ClassificationHook {
    // Fills slots 0..2 and the three trees; partitionCount is 0 on entry.
    void (*buildViewSkeletons)(ResultSet& rs, const ScanState* stop) = nullptr;
    // Appends slot 3, the found-files partition, and sends 1229 when notify.
    void (*buildFoundFilesPartition)(ResultSet& rs, bool notify) = nullptr;
    // Adds the listed files of one slot (3 and up) to the trees and recounts.
    void (*classifyPartition)(ResultSet& rs, uint32_t slot, const ScanState* stop) = nullptr;
};
void SetClassificationHook(const ClassificationHook& hook);

// Appends the empty found-files partition (slot 3) on the device being
// recovered, its root listed; addFolders (may be null) adds its folders.
void AppendFoundFilesPartition(ResultSet& rs, void (*addFolders)(NodeTable&), bool notify);

// Clears the set and rebuilds slots 0..3 for a new deep scan. With
// foundFiles, that partition (the set takes over its table) becomes slot 3
// instead of the empty one.
void ResetResultSet(ResultSet& rs, const ScanState* stop = nullptr, bool notify = false,
                    PartitionTree* foundFiles = nullptr);
// Frees every table of the set; partitionCount becomes 0.
void ClearResultSet(ResultSet& rs);

// Appends a partition (the set takes over its node table and shares the
// tables its reader kept), counts it, classifies it, publishes it to readers
// and notifies. False when the set is full: the caller then still owns the
// table.
bool AddPartition(ResultSet& rs, const PartInfo& part, NodeTable&& table, const ScanState* stop,
                  bool notify, std::shared_ptr<const AllocationTables> tables = nullptr);
inline bool AddPartition(ResultSet& rs, PartitionTree&& part, const ScanState* stop, bool notify,
                         std::shared_ptr<const AllocationTables> tables = nullptr) {
    return AddPartition(rs, part.info, std::move(part.table), stop, notify, std::move(tables));
}
void UpdatePartitionCounts(ResultSet& rs, uint32_t slot);

// Where the node (row, id) stands for lies: its partition slot and node id
// (through the view's entry for a classification row), among the published
// slots only. False when absent. Call it with the set's lock held (shared or
// exclusive): the building thread's own count runs ahead of what readers
// may look at.
struct RowTarget {
    uint32_t slot = 0;
    uint32_t nodeId = 0;
};
bool PublishedRowTarget(const ResultSet& rs, TreeRow row, uint32_t id, RowTarget& out);
// A valid node of a published table, read by the sharing rules (its count
// loaded first); null when absent. Call it with the set's lock held and
// keep the pointer no longer.
FileNode* SharedNode(const NodeTable& table, uint32_t id);
// What the reader of the slot's partition kept of it (null for none). A
// reader on another thread takes it with the set's read lock held; the
// pointer it keeps holds the tables for as long as it needs them.
std::shared_ptr<const AllocationTables> SlotTables(const ResultSet& rs, TreeRow row);
// Listed decides, or FilterMatch while a filter is active.
bool IsNodeVisible(const ResultSet& rs, const FileNode& node);

// The number of partition slots a reader on another thread may look at; call
// it with the set's read lock held.
inline uint32_t PublishedSlots(const ResultSet& rs) {
    return rs.shared.publishedSlots.load(std::memory_order_acquire);
}

// A published partition record held for a long read through its reader (a
// job copying a file's bytes without the lock): a clear of the set frees the
// record and its reader's tables only once every such hold is let go. part
// is null when the slot is not published.
struct PinnedPartition {
    PartInfo* part = nullptr;
    std::shared_ptr<const AllocationTables> tables;  // what its reader kept of it
    std::shared_lock<std::shared_mutex> pin;         // on shared.retire
};
// Call it with the set's read lock held.
PinnedPartition PinPartition(ResultSet& rs, uint32_t slot);

// Replaces the name of a visible node and sends 1231 (row, id).
bool RenameNode(ResultSet& rs, TreeRow row, uint32_t id, WStringView newName,
                const IObserver* sender = nullptr);

void AddObserver(ResultSet& rs, IObserver* observer);
void RemoveObserver(ResultSet& rs, IObserver* observer);
// A synchronous call to every registered observer except the sender.
void NotifyObservers(const ResultSet& rs, uint32_t code, uint64_t wParam, int64_t lParam,
                     const IObserver* sender = nullptr);

// "RealPartNum: %u  " and "[%u,%u] " per slot from 3 on (number, node count),
// the text the memory manager adds to its first report at 1000 MiB.
WString ResultSetSummaryText(const ResultSet& rs);

}  // namespace kestrel
