#pragma once
// The read model of a result set for item views (a folder tree, a file list):
// nodes addressed by 64-bit handles, a folder's visible children listed once
// and then answered by row in constant time, per-folder sorting by the four
// list columns kept once made, typed node records, and check states that
// cover a whole subtree and mend the ancestors on the way up.
//
// It reads by the sharing rules of fs/shared_tables.h (the set's read lock
// for each call, published slots only, counts loaded before what they cover),
// so it may run on the front end's thread while a scan adds to the set. One
// model belongs to one thread.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "fs/file_node.h"
#include "fs/result_set.h"
#include "platform/wide_text.h"

namespace kestrel {

// A tree row (partition slot, or a classification tree with bit 16) and a
// node id: one node of the set, packed into 64 bits for an item view.
struct NodeHandle {
    TreeRow row = 0;
    uint32_t id = 0;  // 0 is never a node: the empty handle

    uint64_t Packed() const { return (uint64_t(row) << 32) | id; }
    static NodeHandle FromPacked(uint64_t packed) {
        return NodeHandle{uint32_t(packed >> 32), uint32_t(packed)};
    }
    bool Empty() const { return id == 0; }
    bool operator==(const NodeHandle&) const = default;
};

// What a row shows of a node; the texts are made from it at the edge
// (results/display_texts.h).
struct NodeRecord {
    WString name;          // UTF-16
    uint64_t size = 0;     // bytes
    uint32_t created = 0;  // PackedTime, 0 unknown
    uint32_t modified = 0;
    bool live = false;  // not deleted
    bool directory = false;
    uint8_t typeId = 0;
    uint8_t checkState = 0;    // 0 unchecked, 1 checked, 2 partly checked
    uint8_t verdict = 0;       // FileVerdict
    uint32_t listedCount = 0;  // folders: listed files below
};

// What the partition list shows of a tree row (a partition slot from 3 on,
// or a classification tree); its caption is made at the edge
// (TreeRowCaption). The label also names the partition's folder in an export.
struct TreeRowRecord {
    bool classTree = false;
    uint32_t number = 0;  // the slot less 3, or the tree
    uint32_t fsKind = 0;
    WString label;
    uint32_t listedTotal = 0;
    uint64_t startLba = 0;
    uint64_t sizeSectors = 0;
};

// What a partition's reader needs to read a file's bytes back, copied in one
// read so that the copy can go on while the set grows: the node, with its
// name and run list owned by the copy, and the slot of its partition.
class NodeData {
public:
    uint32_t slot = 0;
    // The node; its name and run list point into this copy.
    const FileNode& Node();

private:
    friend void CopyNodeData(const FileNode& node, uint32_t slot, NodeData& out);
    FileNode node_{};
    WString name_;
    std::vector<uint8_t> runList_;
};

// The file list's columns: name, size, creation time, modification time.
enum class SortColumn : uint8_t { Name, Size, Created, Modified };
constexpr uint32_t kSortColumns = 4;
constexpr uint32_t kNoRow = UINT32_MAX;

// Copies a node found by SharedNode (so with the set's read lock held) and
// the slot of its partition; the copy is all a file's reader needs once the
// lock is let go.
void CopyNodeData(const FileNode& node, uint32_t slot, NodeData& out);

class ResultModel {
public:
    // All: every visible child (the file list). Subfolders: only the visible
    // children that have visible children themselves (the folder tree).
    enum class Children : uint8_t { All, Subfolders };

    explicit ResultModel(ResultSet& rs, Children which = Children::All);

    // The roots of the partitions from slot 3 on whose root is visible, in
    // slot order; the root of a classification tree.
    std::vector<NodeHandle> PartitionRoots();
    static NodeHandle ClassTreeRoot(uint32_t tree);

    // False when the handle names nothing visible (any more).
    bool Valid(NodeHandle node);
    bool Record(NodeHandle node, NodeRecord& out);
    // False when the handle names nothing visible, or a classification
    // entry (whose file is read through its partition's handle). With
    // partition, the node's partition is pinned (PinPartition) in the same
    // read, so that the copy and the partition record its reader reads
    // through belong to the same set whatever a clear and a refill of the
    // set do afterwards; false, nothing pinned, when it is not published.
    bool Data(NodeHandle node, NodeData& out, PinnedPartition* partition = nullptr);
    // False for a row that names nothing (slots 0..2 among them); the root's
    // visibility is not asked.
    bool Row(TreeRow row, TreeRowRecord& out);

    // A folder's children in the current order of its listing. The first
    // call lists the folder; later calls cost constant time until the folder
    // gains children or listed files (a live scan), when it is listed again.
    uint32_t ChildCount(NodeHandle folder);
    NodeHandle ChildAt(NodeHandle folder, uint32_t row);
    // The whole listing in its current order, copied in one read: what a
    // walk over the tree (an export, a printout) holds between its reads, so
    // that children a live scan adds or lists meanwhile shift nothing it has
    // still to visit.
    std::vector<NodeHandle> ChildList(NodeHandle folder);
    // The empty handle for a root or an absent node.
    NodeHandle Parent(NodeHandle node);
    // The node's row in its parent's listing (listing the parent if it is
    // not yet), kNoRow when it is not shown there.
    uint32_t RowInParent(NodeHandle node);

    // Orders the folder's listing by a column, ascending (folders first for
    // the name) or descending (exactly the reverse). Each column's order is
    // kept per folder once made; ties keep the child-list order.
    void Sort(NodeHandle folder, SortColumn column, bool descending);
    // The listing's child-list order again.
    void Unsort(NodeHandle folder);

    // Sets the state on the node and on every visible node below it, then
    // recomputes its ancestors up to the root (checked when all their visible
    // listed children are, partly checked when mixed, unchecked otherwise).
    // Returns the node and the ancestors whose state changed, bottom-up;
    // everything below the node has the node's state.
    std::vector<NodeHandle> SetCheckState(NodeHandle node, uint32_t state);

    // Drops every listing: after the view, the filter or the set changed in
    // ways counts do not show (a reset, a filter applied, a view switched).
    void Invalidate();

private:
    struct Listing {
        std::vector<uint32_t> base;                   // child-list order
        std::vector<uint32_t> byColumn[kSortColumns];  // ascending, made on demand
        int shownColumn = -1;  // -1: base, else the byColumn shown
        bool descending = false;
        uint32_t seenChildren = 0;  // what the listing was made from
        uint32_t seenListed = 0;
        int32_t seenFilter = 0;
        const std::vector<uint32_t>& Shown() const {
            return shownColumn < 0 ? base : byColumn[shownColumn];
        }
    };
    struct Target {
        FileNode* node = nullptr;  // the file node shown (the one a view's entry stands for)
        ChildIdList children;
        uint32_t childCount = 0;  // children.Count(), taken once
        uint32_t parentId = 0;
        uint32_t tableCount = 0;  // ids of the tree row lie below this
    };

    Target Resolve(NodeHandle node) const;
    bool Visible(const FileNode& n) const;
    bool HasVisibleChild(const Target& t, TreeRow row) const;
    Listing* ListingOf(NodeHandle folder, const Target& t);
    void MakeListing(const Target& t, NodeHandle folder, Listing& l);
    void Show(NodeHandle folder, const Listing& l);
    void SortBy(NodeHandle folder, Listing& l, SortColumn column);
    NodeHandle ParentOf(NodeHandle node) const;
    uint32_t CheckStateFromChildren(const Target& folder, TreeRow row) const;
    std::vector<uint32_t>& RowsOf(TreeRow row, uint32_t tableCount);

    ResultSet& rs_;
    Children which_;
    std::unordered_map<uint64_t, Listing> listings_;
    // Per tree row: each node's index in the shown order of its parent's
    // listing, before a descending order is applied.
    std::unordered_map<TreeRow, std::vector<uint32_t>> rowOf_;
};

}  // namespace kestrel
