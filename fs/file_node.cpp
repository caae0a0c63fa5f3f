#include "fs/file_node.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/guarded_memory.h"
#include "app/run_state.h"
#include "carving/type_catalogue.h"

namespace kestrel {

static_assert(sizeof(FileNode) == 72, "records stay packed");

namespace {

constexpr uint32_t kFirstChildCapacity = 8;
constexpr uint32_t kLostFolderSize = 300;

template <typename T>
T* Slots(NodeTable& table) {
    return static_cast<T*>(table.nodes);
}

template <typename T>
T* RawSlot(NodeTable& table, uint32_t id) {
    if (table.nodes == nullptr || id >= table.nodeCount || id >= table.nodeCapacity) return nullptr;
    return Slots<T>(table) + id;
}

bool SlotValid(const FileNode& n, uint32_t index) { return n.id == index && n.name != nullptr; }

template <typename T>
T* ValidSlot(NodeTable& table, uint32_t id) {
    if (id == 0) return nullptr;
    T* slot = RawSlot<T>(table, id);
    return (slot != nullptr && SlotValid(*slot, id)) ? slot : nullptr;
}

// A stored node's name lies in its table's pool and goes with the pool.
void ReleaseOwned(FileNode& n) {
    GuardedFree(n.childIds);
    GuardedFree(n.runList);
}

// Frees what the old occupant of a slot owns, except the buffers the new
// record takes over (a caller may re-add a modified copy of the same node).
void ReleaseReplaced(FileNode& old, const FileNode& incoming) {
    if (old.childIds != incoming.childIds) GuardedFree(old.childIds);
    if (old.runList != incoming.runList) GuardedFree(old.runList);
}


// Appends to a child list. In a shared table a reader may hold the old array,
// so a new or bigger array is put in place under the set's lock, and the id
// is written before the count that makes it visible.
template <typename T>
bool AppendChildTo(NodeTable& table, T& parent, uint32_t childId) {
    if (parent.childIds == nullptr) {
        auto* first = GuardedNew<uint32_t>(kFirstChildCapacity, __LINE__);
        SharedWriteLock hold(table.sharedIn);
        parent.childIds = first;
        parent.childCount = 0;
    }
    const uint32_t cap = ChildCapacity(parent);
    if (parent.childCount > cap) parent.childCount = cap;
    if (parent.childCount == cap) {
        if (cap >= kFileNodeLimit) return false;
        uint32_t grown = std::max<uint32_t>(cap + cap / 2, cap + 1);
        grown = std::max(grown, kFirstChildCapacity);
        uint32_t* bigger = GuardedNew<uint32_t>(grown, __LINE__);
        SharedWriteLock hold(table.sharedIn);
        std::memcpy(bigger, parent.childIds, size_t(parent.childCount) * sizeof(uint32_t));
        GuardedFree(parent.childIds);
        parent.childIds = bigger;
    }
    parent.childIds[parent.childCount] = childId;
    StoreShared(parent.childCount, parent.childCount + 1);
    return true;
}

// Marks the ancestors of a newly linked listed node. The walk is bounded by
// the table size because damaged parent ids can form a loop.
void PropagateListed(NodeTable& table, uint32_t parentId) {
    uint32_t id = parentId;
    for (uint32_t steps = 0; steps <= table.nodeCount; ++steps) {
        FileNode* n = ValidSlot<FileNode>(table, id);
        if (n == nullptr || n->parentId == id) return;
        SetFlagBits(n->flags, kFlagListed);
        AddShared(n->listedCount, 1u);
        if (n->parentId == kRootNodeId) return;
        id = n->parentId;
    }
}

uint32_t NextGrowth(uint32_t capacity) {
    if (capacity == 0) return 1024;
    if (capacity < 102400) return capacity + capacity / 2;
    return capacity + 51200;
}

// The name of a node about to be stored goes into the table's pool and the
// caller's guarded copy is freed. A name from the pool already (a re-added
// copy of a stored node) stays as it is.
void PoolName(NodeTable& table, FileNode& rec) {
    if (rec.name == nullptr) return;
    if (!table.names) table.names = std::make_unique<NamePool>();
    char16_t* pooled = table.names->Adopt(rec.name);
    if (pooled != rec.name) {
        GuardedFree(rec.name);
        rec.name = pooled;
    }
}

template <typename T>
uint32_t AddRecord(NodeTable& table, T& rec, bool linkNow) {
    uint32_t id = rec.id == 0 ? table.nodeCount : rec.id;
    if (id == 0 || id >= kFileNodeLimit) return 0;
    if (id >= table.nodeCapacity) {
        // Readers add nodes one by one: growing by 1024 slots each time would
        // copy the whole table again every 1024 nodes (quadratic; minutes for
        // two million nodes), so the table grows by half, then by 51,200.
        ReserveNodes(table, std::max(id + 1, NextGrowth(table.nodeCapacity)));
        if (id >= table.nodeCapacity) return 0;
    }
    T* slot = Slots<T>(table) + id;
    PoolName(table, rec);
    if (id < table.nodeCount) {
        // Replacing a node readers may see: they must not meet it half written.
        SharedWriteLock hold(table.sharedIn);
        // Slots at or above count may hold the leftovers of a table that shrank.
        if (slot->id == id) ReleaseReplaced(*slot, rec);
        std::memcpy(static_cast<void*>(slot), &rec, sizeof(T));
        slot->id = id;
    } else {
        std::memcpy(static_cast<void*>(slot), &rec, sizeof(T));
        slot->id = id;
        StoreShared(table.nodeCount, id + 1);
    }
    if (!linkNow) return id;

    uint32_t parentId = slot->parentId;
    if (parentId == id) return id;
    T* parent = ValidSlot<T>(table, parentId);
    if (parent == nullptr) return id;
    AppendChildTo(table, *parent, id);
    if constexpr (std::is_same_v<T, FileNode>) {
        // The copy's flags: in a published table the front end may already
        // be changing the node's (the filter's match).
        if (rec.flags & kFlagListed) {
            PropagateListed(table, parentId);
            AddShared(table.listedTotal, 1u);
        }
    }
    return id;
}

// A refused node's name is still the caller's guarded copy, unless it came
// from the pool (a copy of a stored node).
void DropOwnedOnFailure(const NodeTable& table, FileNode& rec) {
    ReleaseOwned(rec);
    rec.childIds = nullptr;
    rec.childCount = 0;
    if (rec.name != nullptr && !(table.names && table.names->Holds(rec.name))) GuardedFree(rec.name);
    rec.name = nullptr;
    rec.runList = nullptr;
}

// Iterative post-order walk from one node: deep or damaged trees must not
// exhaust the stack, and a node met a second time (a loop or a node listed
// under two parents) contributes nothing, so every walk ends.
template <typename Visit, typename Finish>
uint32_t WalkCount(NodeTable& table, uint32_t startId, bool startInside, Visit fileValue,
                   Finish finishDir) {
    struct Frame {
        uint32_t id;
        uint32_t next;
        uint32_t sum;
        bool inside;
    };
    FileNode* start = ValidSlot<FileNode>(table, startId);
    if (start == nullptr) return 0;
    if (!IsDirectory(*start)) return fileValue(*start, startInside);
    std::vector<uint8_t> seen(table.nodeCount, 0);
    std::vector<Frame> stack;
    uint32_t result = 0;

    auto enter = [&](uint32_t id, bool inside, uint32_t* parentSum) {
        FileNode* n = ValidSlot<FileNode>(table, id);
        if (n == nullptr || seen[id]) return;
        seen[id] = 1;
        if (!IsDirectory(*n)) {
            uint32_t v = fileValue(*n, inside);
            if (parentSum != nullptr) {
                *parentSum += v;
            } else {
                result = v;
            }
            return;
        }
        stack.push_back(Frame{id, 0, 0, inside});
    };

    enter(startId, startInside, nullptr);
    while (!stack.empty()) {
        Frame& top = stack.back();
        FileNode* n = ValidSlot<FileNode>(table, top.id);
        if (n != nullptr && n->childIds != nullptr &&
            top.next < std::min(n->childCount, ChildCapacity(*n))) {
            uint32_t child = n->childIds[top.next++];
            bool childInside = top.inside || NodeKind(*n) == kDeletedDir;
            size_t depth = stack.size();
            enter(child, childInside, &stack[depth - 1].sum);
            continue;
        }
        Frame done = top;
        stack.pop_back();
        if (n != nullptr) finishDir(*n, done.sum);
        if (stack.empty()) {
            result = done.sum;
        } else {
            stack.back().sum += done.sum;
        }
    }
    return result;
}

}  // namespace

FileNode MakeNode() {
    FileNode n;
    std::memset(static_cast<void*>(&n), 0, sizeof n);
    return n;
}

uint32_t AddNode(NodeTable& table, FileNode& node, bool linkNow) {
    if (!table.keepsTypeIds && node.name != nullptr && NodeKind(node) <= kLiveFile) {
        node.typeId = uint8_t(TypeIdFromFileName(node.name));
    }
    uint32_t id = AddRecord(table, node, linkNow);
    if (id == 0) DropOwnedOnFailure(table, node);
    return id;
}

FileNode* GetNode(NodeTable& table, uint32_t id) { return ValidSlot<FileNode>(table, id); }

const FileNode* GetNode(const NodeTable& table, uint32_t id) {
    return ValidSlot<FileNode>(const_cast<NodeTable&>(table), id);
}

bool ReserveNodes(NodeTable& table, uint32_t wanted) {
    uint32_t cap = table.nodeCapacity;
    uint32_t limit = kFileNodeLimit;
    if (wanted < cap) return true;
    if (cap >= limit) return false;
    uint32_t grown;
    if (wanted != 0) {
        grown = (wanted - cap >= 1024) ? wanted : cap + 1024;
    } else if (cap == 0) {
        grown = 1024;
        table.nodeCount = 0;
    } else if (cap < 102400) {
        grown = cap + cap / 2;
    } else {
        grown = cap + 51200;
    }
    grown = std::min(grown, limit);
    uint32_t recSize = uint32_t(sizeof(FileNode));
    void* array = GuardedAlloc(grown * recSize, __LINE__);
    // A shared table moves while no reader is inside, so the old array can go
    // at once (no grace period for readers that might still hold it: none
    // can); the copy also keeps the check states set up to then. A table
    // that is not shared has no reader but its builder.
    SharedWriteLock hold(table.sharedIn);
    uint32_t keep = std::min(table.nodeCount, cap);
    if (table.nodes != nullptr && keep != 0) {
        std::memcpy(array, table.nodes, size_t(keep) * recSize);
    }
    void* old = table.nodes;
    table.nodes = array;
    table.nodeCapacity = grown;
    table.nodeCount = keep;
    GuardedFree(old);
    return true;
}

bool AppendChild(NodeTable& table, uint32_t parentId, uint32_t childId) {
    FileNode* p = ValidSlot<FileNode>(table, parentId);
    return p != nullptr && AppendChildTo(table, *p, childId);
}

char16_t* CopyNodeName(WStringView name) {
    auto* copy = GuardedNew<char16_t>(uint32_t(NameUnits(name) + 1), __LINE__);
    WriteNodeName(copy, name);
    return copy;
}

void SetNodeName(FileNode& node, WStringView name) {
    char16_t* copy = CopyNodeName(name);
    GuardedFree(node.name);
    node.name = copy;
}

void RenameStoredNode(NodeTable& table, FileNode& node, WStringView name) {
    if (!table.names) table.names = std::make_unique<NamePool>();
    node.name = table.names->Copy(name);
}

void RemoveNode(NodeTable& table, uint32_t id) {
    FileNode* n = ValidSlot<FileNode>(table, id);
    if (n == nullptr) return;
    SharedWriteLock hold(table.sharedIn);
    ReleaseOwned(*n);
    *n = MakeNode();
}

void AddRootAndLostNodes(NodeTable& table) {
    FileNode root = MakeNode();
    root.id = kRootNodeId;
    root.parentId = kRootNodeId;
    SetNodeKind(root, kLiveDir);
    root.name = CopyNodeName(u".");
    AddNode(table, root, false);

    FileNode lost = MakeNode();
    lost.id = kLostFilesNodeId;
    lost.parentId = kRootNodeId;
    SetNodeKind(lost, kDeletedDir);
    lost.name = CopyNodeName(u"丢失的文件");
    AddNode(table, lost, false);
}

void LinkChildren(NodeTable& table) {
    FileNode* slots = Slots<FileNode>(table);
    if (slots == nullptr) return;
    uint32_t count = std::min(table.nodeCount, table.nodeCapacity);
    // Rebuilt from the parent ids alone, so a second call does not list a
    // child twice.
    for (uint32_t i = 1; i < count; ++i) {
        if (SlotValid(slots[i], i)) slots[i].childCount = 0;
    }
    bool haveLost = ValidSlot<FileNode>(table, kLostFilesNodeId) != nullptr;
    for (uint32_t i = 1; i < count; ++i) {
        if (i == kRootNodeId || !SlotValid(slots[i], i)) continue;
        if (i == kLostFilesNodeId) {
            slots[i].parentId = kRootNodeId;
            AppendChild(table, kRootNodeId, i);
            continue;
        }
        uint32_t p = slots[i].parentId;
        FileNode* parent = p == i ? nullptr : ValidSlot<FileNode>(table, p);
        if (parent == nullptr || !IsDirectory(*parent)) {
            slots[i].parentId = kLostFilesNodeId;
            if (haveLost) AppendChild(table, kLostFilesNodeId, i);
        } else {
            AppendChildTo(table, *parent, i);
        }
    }
    MarkDeletedSubtrees(table);
}

void LinkAddedNodes(NodeTable& table, uint32_t firstId) {
    const uint32_t count = std::min(table.nodeCount, table.nodeCapacity);
    for (uint32_t i = std::max<uint32_t>(firstId, 1); i < count; ++i) {
        FileNode* n = ValidSlot<FileNode>(table, i);
        if (n == nullptr || i == kRootNodeId || n->parentId == i) continue;
        FileNode* parent = ValidSlot<FileNode>(table, n->parentId);
        if (parent != nullptr && IsDirectory(*parent)) AppendChildTo(table, *parent, i);
    }
}

void MarkDeletedSubtrees(NodeTable& table) {
    FileNode* slots = Slots<FileNode>(table);
    const uint32_t count = std::min(table.nodeCount, table.nodeCapacity);
    if (slots == nullptr || count <= kRootNodeId || !SlotValid(slots[kRootNodeId], kRootNodeId))
        return;
    // Iterative, and each node is entered once: damaged child lists may
    // name a node twice or form a loop.
    std::vector<uint8_t> seen(count, 0);
    std::vector<std::pair<uint32_t, bool>> stack{{kRootNodeId, false}};
    seen[kRootNodeId] = 1;
    while (!stack.empty()) {
        const auto [id, insideDeleted] = stack.back();
        stack.pop_back();
        FileNode& n = slots[id];
        if (insideDeleted && (NodeKind(n) & 1u) != 0) SetNodeKind(n, NodeKind(n) & ~1u);
        const bool below = insideDeleted || (IsDirectory(n) && NodeKind(n) == kDeletedDir);
        for (uint32_t k = 0; k < n.childCount; ++k) {
            const uint32_t c = n.childIds[k];
            if (c >= count || seen[c] || !SlotValid(slots[c], c)) continue;
            seen[c] = 1;
            stack.push_back({c, below});
        }
    }
}

void CompactTable(NodeTable& table) {
    SharedWriteLock hold(table.sharedIn);
    FileNode* slots = Slots<FileNode>(table);
    uint32_t count = std::min(table.nodeCount, table.nodeCapacity);
    if (slots == nullptr || count <= 5) return;
    uint32_t valid = 0;
    for (uint32_t i = 0; i < count; ++i) valid += SlotValid(slots[i], i) ? 1 : 0;
    if (count - valid <= 5000) return;

    // newId[old] is the slot a node ends in, 0 for an empty slot. References
    // are rewritten in one pass afterwards: searching a parent's child list for
    // every move would be quadratic in large directories.
    std::vector<uint32_t> newId(count, 0);
    for (uint32_t i = 1; i < std::min<uint32_t>(count, kRootNodeId); ++i) {
        if (SlotValid(slots[i], i)) newId[i] = i;
    }
    uint32_t to = kRootNodeId;
    for (uint32_t j = kRootNodeId; j < count; ++j) {
        if (!SlotValid(slots[j], j)) continue;
        while (to < j && SlotValid(slots[to], to)) ++to;
        if (to < j) {
            std::memcpy(static_cast<void*>(&slots[to]), &slots[j], sizeof(FileNode));
            std::memset(static_cast<void*>(&slots[j]), 0, sizeof(FileNode));
            slots[to].id = to;
            newId[j] = to;
        } else {
            newId[j] = j;
        }
    }
    uint32_t highest = 0;
    for (uint32_t i = 1; i < count; ++i) {
        if (SlotValid(slots[i], i)) highest = std::max(highest, i);
    }
    uint32_t newCount = highest + 1;
    auto remap = [&](uint32_t old) { return old < count ? newId[old] : 0u; };
    for (uint32_t i = 1; i < newCount; ++i) {
        FileNode& n = slots[i];
        if (!SlotValid(n, i)) continue;
        if (i != kRootNodeId) {
            uint32_t p = remap(n.parentId);
            n.parentId = p != 0 ? p : kLostFilesNodeId;
        }
        if (n.childIds == nullptr) continue;
        uint32_t kept = 0;
        for (uint32_t c = 0, end = std::min(n.childCount, ChildCapacity(n)); c < end; ++c) {
            uint32_t moved = remap(n.childIds[c]);
            if (moved != 0) n.childIds[kept++] = moved;
        }
        n.childCount = kept;
    }
    table.nodeCount = newCount;

    if (table.nodeCapacity - newCount > 3000) {
        auto* smaller = GuardedAlloc(newCount * uint32_t(sizeof(FileNode)), __LINE__);
        std::memcpy(smaller, table.nodes, size_t(newCount) * sizeof(FileNode));
        void* old = table.nodes;
        table.nodes = smaller;
        table.nodeCapacity = newCount;
        GuardedFree(old);
    }
}

void FreeTable(NodeTable& table) {
    if (table.nodes != nullptr) {
        uint32_t count = std::min(table.nodeCount, table.nodeCapacity);
        for (uint32_t i = 0; i < count; ++i) {
            FileNode& n = Slots<FileNode>(table)[i];
            if (n.id == i) ReleaseOwned(n);
        }
        GuardedFree(table.nodes);
    }
    table.nodes = nullptr;
    table.nodeCapacity = 0;
    table.nodeCount = 0;
    table.listedTotal = 0;
    table.names.reset();
    table.sharedIn = nullptr;
}

NodeTable::NodeTable(NodeTable&& other) noexcept { *this = std::move(other); }

NodeTable& NodeTable::operator=(NodeTable&& other) noexcept {
    if (this == &other) return *this;
    FreeTable(*this);
    nodes = std::exchange(other.nodes, nullptr);
    nodeCapacity = std::exchange(other.nodeCapacity, 0);
    nodeCount = std::exchange(other.nodeCount, 0);
    listedTotal = std::exchange(other.listedTotal, 0);
    names = std::move(other.names);
    keepsTypeIds = other.keepsTypeIds;
    sharedIn = std::exchange(other.sharedIn, nullptr);
    return *this;
}

NodeTable::~NodeTable() { FreeTable(*this); }

void SplitLostFiles(NodeTable& table) {
    FileNode* lost = GetNode(table, kLostFilesNodeId);
    if (lost == nullptr || !IsDirectory(*lost) || lost->childIds == nullptr) return;
    uint32_t total = std::min(lost->childCount, ChildCapacity(*lost));
    if (total <= kLostFolderSize) return;
    if (table.nodeCount > kFileNodeLimit - 100) return;
    std::vector<uint32_t> children(lost->childIds, lost->childIds + total);

    std::vector<uint32_t> folders;
    uint32_t placed = 0;
    for (uint32_t f = 0; placed < total; ++f) {
        char16_t name[16];
        char ascii[16];
        int len = std::snprintf(ascii, sizeof ascii, "%03u", f);
        for (int k = 0; k <= len; ++k) name[k] = char16_t(ascii[k]);
        FileNode folder = MakeNode();
        folder.parentId = kLostFilesNodeId;
        SetNodeKind(folder, kDeletedDir);
        folder.name = CopyNodeName(WStringView(name, size_t(len)));
        folder.childIds = GuardedNew<uint32_t>(kLostFolderSize, __LINE__);
        uint32_t take = std::min(kLostFolderSize, total - placed);
        for (uint32_t k = 0; k < take; ++k) folder.childIds[k] = children[placed + k];
        folder.childCount = take;
        // A table near its limit keeps the remaining entries in the lost folder.
        uint32_t id = AddNode(table, folder, false);
        if (id == 0) break;
        for (uint32_t k = 0; k < take; ++k) {
            if (FileNode* child = GetNode(table, children[placed + k])) child->parentId = id;
        }
        folders.push_back(id);
        placed += take;
    }
    lost = GetNode(table, kLostFilesNodeId);
    uint32_t n = 0;
    for (uint32_t id : folders) lost->childIds[n++] = id;
    for (uint32_t k = placed; k < total; ++k) lost->childIds[n++] = children[k];
    lost->childCount = n;
}

void MarkListedByMode(NodeTable& table) {
    bool deletedOnly = Run().RecoverMode == kModeDeletedFiles;
    uint32_t count = std::min(table.nodeCount, table.nodeCapacity);
    for (uint32_t i = kLostFilesNodeId; i < count; ++i) {
        FileNode* n = GetNode(table, i);
        if (n == nullptr) continue;
        uint32_t kind = NodeKind(*n);
        if (kind == kDeletedFile || (kind == kLiveFile && !deletedOnly)) n->flags |= kFlagListed;
    }
}

uint32_t CountListed(NodeTable& table, uint32_t id) {
    return WalkCount(
        table, id, false,
        [](FileNode& n, bool) -> uint32_t { return (n.flags & kFlagListed) ? 1 : 0; },
        [](FileNode& dir, uint32_t sum) {
            dir.listedCount = sum;
            if (sum != 0) dir.flags |= kFlagListed;
        });
}

uint32_t CountDeletedView(NodeTable& table, uint32_t id, bool insideDeletedDir) {
    return WalkCount(
        table, id, insideDeletedDir,
        [](FileNode& n, bool inside) -> uint32_t {
            if (!inside && NodeKind(n) != kDeletedFile) return 0;
            n.flags |= kFlagListed;
            n.listedCount = 1;
            return 1;
        },
        [](FileNode& dir, uint32_t sum) {
            if (sum == 0) return;
            dir.flags |= kFlagListed;
            dir.listedCount = sum;
        });
}

void CountNodeProgress(const FileNode& node, ProgressSnapshot& phase1) {
    CountKindProgress(NodeKind(node), phase1);
}

}  // namespace kestrel
