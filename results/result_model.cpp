/*
 * Serves the result set's partitions and class views to a tree view as folders, rows and node
 * records, each addressed by a handle made of a row and a node id. Resolve turns a handle into the
 * node, its children and its parent, and Visible picks FilterMatch or Listed according to the
 * set's filter state. ListingOf caches each folder's visible children and rebuilds them when the
 * child count, listed count or filter state has moved. SortBy keeps one order per column, and Show
 * records each child's index in rowOf_ for RowInParent. Public methods take the set's read lock
 * before any helper reads the tables, and Invalidate drops both caches.
 */
#include "results/result_model.h"

#include <algorithm>

#include "fs/ntfs_record.h"
#include "results/check_states.h"

namespace kestrel {
namespace {

char16_t Fold(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

// Names compared with ASCII letters folded, everything else by code unit.
bool NameBefore(const char16_t* a, const char16_t* b) {
    // Walks both strings to the first folded difference; a shorter name reaches its terminating 0
    // first and so sorts first, and equal names give false, as a strict ordering needs.
    for (;; ++a, ++b) {
        const char16_t x = Fold(*a), y = Fold(*b);
        if (x != y) return x < y;
        if (x == 0) return false;
    }
}

}  // namespace

// Keeps a reference to rs, which must outlive the model; which selects whether listings show every
// visible child or only those with a visible child of their own.
ResultModel::ResultModel(ResultSet& rs, Children which) : rs_(rs), which_(which) {}

// A default Target with a null node means the handle did not resolve.
ResultModel::Target ResultModel::Resolve(NodeHandle h) const {
    Target t;
    const uint32_t slots = PublishedSlots(rs_);
    // A class-tree row carries the tree number in its low 16 bits and must have 1 in the bits
    // above; the view entry gives the slot, node, children and parent, and the id bound comes from
    // the view rather than from a table.
    if (IsClassTreeRow(h.row)) {
        const uint32_t tree = h.row & 0xFFFF;
        if (tree >= kClassTreeCount || (h.row >> 16) != 1) return t;
        const ClassView& view = rs_.classTrees[tree];
        ViewEntry e;
        if (!FindViewEntry(view, h.id, e) || e.slot >= slots) return t;
        t.node = SharedNode(rs_.tables[e.slot], e.nodeId);
        if (t.node == nullptr) return t;
        t.children = e.children;
        t.childCount = e.children.Count();
        t.parentId = e.parentId;
        t.tableCount = ViewIdBound(view);
        return t;
    }
    // Any other row is a partition slot and must already be published.
    if (h.row >= slots) return t;
    const NodeTable& part = rs_.tables[h.row];
    t.node = SharedNode(part, h.id);
    if (t.node == nullptr) return t;
    const uint32_t* ids = t.node->childIds;
    // A node without a child array counts as childless, whatever its child count says.
    t.childCount = ids != nullptr ? LoadShared(t.node->childCount) : 0;
    t.children = ChildIdList(ids, t.childCount);
    t.parentId = t.node->parentId;
    t.tableCount = LoadShared(part.nodeCount);
    return t;
}

bool ResultModel::Visible(const FileNode& n) const {
    const uint16_t bit = rs_.filterState == kFilterActive ? kFlagFilterMatch : kFlagListed;
    return (LoadShared(n.flags) & bit) != 0;
}

// Stops at the first visible child; the Subfolders mode uses it to keep only folders that lead
// somewhere.
bool ResultModel::HasVisibleChild(const Target& t, TreeRow row) const {
    for (uint32_t id : t.children) {
        const Target c = Resolve(NodeHandle{row, id});
        if (c.node != nullptr && Visible(*c.node)) return true;
    }
    return false;
}

// One index per tree row, shared by all folders of that row. It only grows, with new entries set
// to kNoRow, so old entries may be left from an earlier listing.
std::vector<uint32_t>& ResultModel::RowsOf(TreeRow row, uint32_t tableCount) {
    std::vector<uint32_t>& rows = rowOf_[row];
    if (rows.size() < tableCount) rows.resize(tableCount, kNoRow);
    return rows;
}

// Stores each shown id's position in the shown order; for example shown ids 9, 4, 7 set rows[9]=0,
// rows[4]=1 and rows[7]=2 in a vector grown to 10 entries.
void ResultModel::Show(NodeHandle folder, const Listing& l) {
    const std::vector<uint32_t>& shown = l.Shown();
    uint32_t highest = 0;
    for (uint32_t id : shown) highest = std::max(highest, id);
    std::vector<uint32_t>& rows = RowsOf(folder.row, highest + 1);
    for (uint32_t i = 0; i < shown.size(); ++i) rows[shown[i]] = i;
}

// Clearing every column order here is what lets SortBy treat a column whose size matches base as
// current.
void ResultModel::MakeListing(const Target& t, NodeHandle folder, Listing& l) {
    l.base.clear();
    for (auto& column : l.byColumn) column.clear();
    for (uint32_t id : t.children) {
        const Target c = Resolve(NodeHandle{folder.row, id});
        if (c.node == nullptr || !Visible(*c.node)) continue;
        // In Subfolders mode a child with no visible child of its own, such as a plain file, is
        // left out.
        if (which_ == Children::Subfolders && !HasVisibleChild(c, folder.row)) continue;
        l.base.push_back(id);
    }
    // The values this listing was built from, which ListingOf compares to decide when to rebuild.
    l.seenChildren = t.childCount;
    l.seenListed = LoadShared(t.node->listedCount);
    l.seenFilter = rs_.filterState;
    // Re-sorts only when a column is shown; Show then refreshes the row indexes for the resulting
    // order.
    if (l.shownColumn >= 0) SortBy(folder, l, SortColumn(l.shownColumn));
    Show(folder, l);
}

ResultModel::Listing* ResultModel::ListingOf(NodeHandle folder, const Target& t) {
    // A folder that is gone or hidden loses its cached listing.
    if (t.node == nullptr || !Visible(*t.node)) {
        listings_.erase(folder.Packed());
        return nullptr;
    }
    auto [it, made] = listings_.try_emplace(folder.Packed());
    Listing& l = it->second;
    // A live scan appends children and lists files below; a filter changes
    // what is visible. Either makes the folder listed again.
    if (made || l.seenChildren != t.childCount ||
        l.seenListed != LoadShared(t.node->listedCount) || l.seenFilter != rs_.filterState) {
        MakeListing(t, folder, l);
    }
    return &l;
}

void ResultModel::SortBy(NodeHandle folder, Listing& l, SortColumn column) {
    std::vector<uint32_t>& order = l.byColumn[uint32_t(column)];
    if (order.size() == l.base.size()) return;  // made before, still current
    // The keys are taken out of the nodes once, so that comparing touches no
    // node: a name's key is the folder bit and its first seven folded code
    // units, and only names equal that far are compared in full.
    struct Key {
        uint64_t high;
        uint64_t low;
        const char16_t* name;
        uint32_t id;
    };
    std::vector<Key> keys;
    keys.reserve(l.base.size());
    for (uint32_t id : l.base) {
        const Target c = Resolve(NodeHandle{folder.row, id});
        if (c.node == nullptr) continue;
        const FileNode& n = *c.node;
        Key k{0, 0, n.name, id};
        switch (column) {
            case SortColumn::Name: {
                // The folder bit is 0 for a directory, so every directory sorts before every file.
                // For example, a folder "b" gets high 0x0000006200000000 while a file "a" gets
                // 0x0001006100000000.
                uint64_t units[7] = {};
                for (uint32_t i = 0; i < 7 && n.name[i] != 0; ++i) units[i] = Fold(n.name[i]);
                // Seven units fill 112 bits; a shorter name pads with 0 and
                // so sorts before any longer one it begins.
                k.high = (uint64_t(IsDirectory(n) ? 0 : 1) << 48) |
                         (units[0] << 32) | (units[1] << 16) | units[2];
                k.low = (units[3] << 48) | (units[4] << 32) | (units[5] << 16) | units[6];
                break;
            }
            // Size and the dates use high alone with low 0, so ties keep child-list order through
            // the stable sort.
            case SortColumn::Size:
                k.high = n.size;
                break;
            case SortColumn::Created:
                k.high = n.created;
                break;
            default:
                k.high = n.modified;
                break;
        }
        keys.push_back(k);
    }
    const bool byName = column == SortColumn::Name;
    // The full name comparison is reached only when the folder bit and the first seven folded
    // units agree.
    std::stable_sort(keys.begin(), keys.end(), [byName](const Key& a, const Key& b) {
        if (a.high != b.high) return a.high < b.high;
        if (a.low != b.low) return a.low < b.low;
        return byName && NameBefore(a.name, b.name);
    });
    order.clear();
    order.reserve(keys.size());
    for (const Key& k : keys) order.push_back(k.id);
}

// The partitions from kFoundFilesSlot on whose root is visible, in slot order.
std::vector<NodeHandle> ResultModel::PartitionRoots() {
    SharedReadLock hold(rs_.shared);
    std::vector<NodeHandle> roots;
    const uint32_t slots = PublishedSlots(rs_);
    for (uint32_t slot = kFoundFilesSlot; slot < slots; ++slot) {
        const FileNode* root = SharedNode(rs_.tables[slot], kRootNodeId);
        if (root != nullptr && Visible(*root)) roots.push_back(NodeHandle{slot, kRootNodeId});
    }
    return roots;
}

// Reads nothing from the set, so it takes no lock; the handle can still fail to resolve later.
NodeHandle ResultModel::ClassTreeRoot(uint32_t tree) {
    return NodeHandle{ClassTreeRow(tree), kRootNodeId};
}

bool ResultModel::Valid(NodeHandle node) {
    SharedReadLock hold(rs_.shared);
    const Target t = Resolve(node);
    return t.node != nullptr && Visible(*t.node);
}

bool ResultModel::Record(NodeHandle node, NodeRecord& out) {
    SharedReadLock hold(rs_.shared);
    const Target t = Resolve(node);
    if (t.node == nullptr || !Visible(*t.node)) return false;
    const FileNode& n = *t.node;
    // One load of the flags: the scan and the front end change other bits
    // of the word meanwhile.
    FileNode flags{};
    // The flags go into a scratch node so that NodeKind, IsDirectory, CheckState and VerdictOf all
    // judge the same loaded value.
    flags.flags = LoadShared(n.flags);
    out.name = n.name;
    out.size = n.size;
    out.created = n.created;
    out.modified = n.modified;
    out.live = (NodeKind(flags) & 1u) != 0;
    out.directory = IsDirectory(flags);
    out.typeId = n.typeId;
    out.checkState = uint8_t(CheckState(flags));
    out.verdict = uint8_t(VerdictOf(flags));
    out.listedCount = LoadShared(n.listedCount);
    return true;
}

// The pointers are set on every call so they point into this object's own name and run-list
// storage, even after the NodeData was copied or moved; the result is valid only while this
// NodeData lives unchanged.
const FileNode& NodeData::Node() {
    node_.name = name_.data();
    node_.runList = runList_.empty() ? nullptr : runList_.data();
    return node_;
}

void CopyNodeData(const FileNode& n, uint32_t slot, NodeData& out) {
    // Field by field: the flags, the listed count and the child count change
    // in place while the scan goes on, and are loaded atomically or not at
    // all. The name and the run list are copied: a rename or a compaction
    // may free them once the lock is let go.
    out.slot = slot;
    FileNode& c = out.node_;
    c = FileNode{};
    // The flags first: a count stored before the Listed bit that shows it
    // is then at least as new as the bit.
    c.flags = LoadShared(n.flags);
    c.listedCount = LoadShared(n.listedCount);
    c.id = n.id;
    c.parentId = n.parentId;
    c.firstCluster = n.firstCluster;
    c.locationLba = n.locationLba;
    c.size = n.size;
    c.created = n.created;
    c.modified = n.modified;
    c.typeId = n.typeId;
    out.name_ = n.name;
    out.runList_.clear();
    // The run list's length is taken from firstCluster; a length of kMaxNodeRunListBytes or more
    // leaves the copy empty, and Node() then gives a null run list.
    if (n.runList != nullptr && n.firstCluster < kMaxNodeRunListBytes)
        out.runList_.assign(n.runList, n.runList + n.firstCluster);
}

// Class-tree rows give no data. The copy and the pin both happen under the read lock, and out is
// filled even when the pin then fails and false is returned.
bool ResultModel::Data(NodeHandle node, NodeData& out, PinnedPartition* partition) {
    if (IsClassTreeRow(node.row)) return false;
    SharedReadLock hold(rs_.shared);
    const Target t = Resolve(node);
    if (t.node == nullptr || !Visible(*t.node)) return false;
    CopyNodeData(*t.node, node.row, out);
    if (partition == nullptr) return true;
    *partition = PinPartition(rs_, node.row);
    return partition->part != nullptr;
}

// A class-tree row gives its tree number and listed total. A partition row gives its number
// counted from kFoundFilesSlot (that slot is number 0) along with the partition's kind, label and
// extent.
bool ResultModel::Row(TreeRow row, TreeRowRecord& out) {
    SharedReadLock hold(rs_.shared);
    if (IsClassTreeRow(row)) {
        const uint32_t tree = row & 0xFFFF;
        if (tree >= kClassTreeCount || (row >> 16) != 1) return false;
        out = TreeRowRecord{};
        out.classTree = true;
        out.number = tree;
        out.listedTotal = LoadShared(rs_.classTrees[tree].listedTotal);
        return true;
    }
    if (row < kFoundFilesSlot || row >= PublishedSlots(rs_)) return false;
    const PartInfo& part = rs_.partitions[row];
    out.classTree = false;
    out.number = row - kFoundFilesSlot;
    out.fsKind = part.fsKind;
    out.label = part.label;
    out.listedTotal = LoadShared(rs_.tables[row].listedTotal);
    out.startLba = part.startLba;
    out.sizeSectors = part.sizeSectors;
    return true;
}

// The size of the listing's base, which holds the visible children before any order is applied.
uint32_t ResultModel::ChildCount(NodeHandle folder) {
    SharedReadLock hold(rs_.shared);
    const Listing* l = ListingOf(folder, Resolve(folder));
    return l == nullptr ? 0 : uint32_t(l->base.size());
}

// With descending set, row indexes run from the end, so row 0 of five children is shown[4].
NodeHandle ResultModel::ChildAt(NodeHandle folder, uint32_t row) {
    SharedReadLock hold(rs_.shared);
    const Listing* l = ListingOf(folder, Resolve(folder));
    if (l == nullptr) return NodeHandle{};
    const std::vector<uint32_t>& shown = l->Shown();
    if (row >= shown.size()) return NodeHandle{};
    return NodeHandle{folder.row, shown[l->descending ? shown.size() - 1 - row : row]};
}

std::vector<NodeHandle> ResultModel::ChildList(NodeHandle folder) {
    SharedReadLock hold(rs_.shared);
    std::vector<NodeHandle> out;
    const Listing* l = ListingOf(folder, Resolve(folder));
    if (l == nullptr) return out;
    const std::vector<uint32_t>& shown = l->Shown();
    out.reserve(shown.size());
    for (uint32_t i = 0; i < shown.size(); ++i)
        out.push_back(NodeHandle{folder.row, shown[l->descending ? shown.size() - 1 - i : i]});
    return out;
}

// Gives an empty handle at the root, for a node that names itself as parent and for a parent id
// that does not resolve; callers hold the lock.
NodeHandle ResultModel::ParentOf(NodeHandle node) const {
    const Target t = Resolve(node);
    if (t.node == nullptr || t.parentId == node.id || node.id == kRootNodeId) return NodeHandle{};
    const NodeHandle parent{node.row, t.parentId};
    return Resolve(parent).node != nullptr ? parent : NodeHandle{};
}

NodeHandle ResultModel::Parent(NodeHandle node) {
    SharedReadLock hold(rs_.shared);
    return ParentOf(node);
}

// ListingOf runs first so that a stale listing is rebuilt, and Show has refreshed rowOf_ before
// the index is read.
uint32_t ResultModel::RowInParent(NodeHandle node) {
    SharedReadLock hold(rs_.shared);
    const NodeHandle parent = ParentOf(node);
    if (parent.Empty()) return kNoRow;
    const Listing* l = ListingOf(parent, Resolve(parent));
    if (l == nullptr) return kNoRow;
    auto rows = rowOf_.find(node.row);
    if (rows == rowOf_.end() || node.id >= rows->second.size()) return kNoRow;
    const uint32_t index = rows->second[node.id];
    const std::vector<uint32_t>& shown = l->Shown();
    // The entry may be left from an earlier listing the node has left.
    if (index >= shown.size() || shown[index] != node.id) return kNoRow;
    return l->descending ? uint32_t(shown.size() - 1 - index) : index;
}

// descending is stored even when nothing is re-sorted, because ChildAt applies it by reversing the
// index.
void ResultModel::Sort(NodeHandle folder, SortColumn column, bool descending) {
    SharedReadLock hold(rs_.shared);
    Listing* l = ListingOf(folder, Resolve(folder));
    if (l == nullptr) return;
    l->descending = descending;
    // Same column with a current order: only the direction changed.
    if (l->shownColumn == int(column) && l->byColumn[uint32_t(column)].size() == l->base.size())
        return;
    SortBy(folder, *l, column);
    l->shownColumn = int(column);
    Show(folder, *l);
}

// Falls back to the base order, ascending; Show rewrites the row indexes for that order.
void ResultModel::Unsort(NodeHandle folder) {
    SharedReadLock hold(rs_.shared);
    Listing* l = ListingOf(folder, Resolve(folder));
    if (l == nullptr || l->shownColumn < 0) return;
    l->shownColumn = -1;
    l->descending = false;
    Show(folder, *l);
}

// Only children that are visible in the current view and also listed are tallied.
uint32_t ResultModel::CheckStateFromChildren(const Target& folder, TreeRow row) const {
    CheckTally tally;
    for (uint32_t id : folder.children) {
        const Target c = Resolve(NodeHandle{row, id});
        if (c.node == nullptr || !Visible(*c.node) || (LoadShared(c.node->flags) & kFlagListed) == 0)
            continue;
        tally.Add(CheckState(*c.node));
    }
    return tally.State();
}

// Returns the node and each ancestor whose state changed; the descendants it sets are not
// returned.
std::vector<NodeHandle> ResultModel::SetCheckState(NodeHandle node, uint32_t state) {
    SharedReadLock hold(rs_.shared);
    std::vector<NodeHandle> changed;
    const Target t = Resolve(node);
    if (t.node == nullptr || !Visible(*t.node)) return changed;
    // kestrel:: selects the free function that writes the node's flags, not this member of the
    // same name.
    kestrel::SetCheckState(*t.node, state);
    changed.push_back(node);

    // Everything visible below takes the state. Each id is entered once:
    // damaged child lists may loop or share children.
    std::vector<uint8_t> seen(t.tableCount, 0);
    // A depth-first walk with an explicit stack; a hidden child is neither set nor descended into.
    std::vector<uint32_t> pending{node.id};
    // An id at or past tableCount is never marked or entered.
    if (node.id < seen.size()) seen[node.id] = 1;
    while (!pending.empty()) {
        const Target cur = Resolve(NodeHandle{node.row, pending.back()});
        pending.pop_back();
        for (const uint32_t c : cur.children) {
            if (c >= seen.size() || seen[c]) continue;
            seen[c] = 1;
            const Target child = Resolve(NodeHandle{node.row, c});
            if (child.node == nullptr || !Visible(*child.node)) continue;
            kestrel::SetCheckState(*child.node, state);
            if (child.childCount != 0) pending.push_back(c);
        }
    }

    // The ancestors, from the parent up to the root; a loop of damaged
    // parent ids ends after as many steps as the table has slots.
    NodeHandle at = node;
    // Each ancestor is recomputed from its children, and the walk continues past ancestors whose
    // state did not change.
    for (uint32_t steps = 0; steps < t.tableCount; ++steps) {
        const NodeHandle up = ParentOf(at);
        if (up.Empty()) break;
        const Target p = Resolve(up);
        // A parent without children keeps its state.
        if (p.childCount != 0) {
            const uint32_t now = CheckStateFromChildren(p, up.row);
            if (now != CheckState(*p.node)) {
                kestrel::SetCheckState(*p.node, now);
                changed.push_back(up);
            }
        }
        at = up;
    }
    return changed;
}

// Every listing and row index is rebuilt the next time it is used.
void ResultModel::Invalidate() {
    listings_.clear();
    rowOf_.clear();
}

}  // namespace kestrel
