/*
 * Builds and reads the storage of a classification view. InitClassView sizes the folder table, and
 * AddViewFolder and LinkViewFolders fill it once, before the view is shared. Each partition's
 * files then arrive through ViewLeafBatch in the order Count, Prepare, Place, Publish. Prepare
 * copies any array that must grow outside the lock and swaps the copies in under the write lock.
 * Publish then raises the counts with shared stores, so readers see only complete leaves, runs and
 * spans. FindViewEntry resolves a folder id directly and a leaf id by a binary search of the runs.
 */
#include "fs/class_view.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "app/guarded_memory.h"

namespace kestrel {
namespace {

// Capping leafBase here keeps every folder id at or below 65535, which fits the uint16_t folder
// field of a ClassViewRun.
constexpr uint32_t kMaxFolders = 65536;  // a run stores its folder in 16 bits

// The capacity an array of `capacity` grows to when it must hold `needed`:
// exactly what is needed the first time (a whole partition is classified at
// once), by half at least afterwards, so that many small partitions do not
// copy a long array again each time.
uint32_t GrownCapacity(uint32_t capacity, uint32_t needed, uint32_t limit) {
    // Example: capacity 0 with 1000 needed gives 1000; capacity 1000 with 1010 needed gives 1500.
    // Every result is cut to the limit.
    if (capacity == 0) return std::min(needed, limit);
    uint64_t grown = std::max<uint64_t>(needed, uint64_t(capacity) + capacity / 2);
    return uint32_t(std::min<uint64_t>(grown, limit));
}

// A bigger copy of an array, made while readers may still read the old one
// (only the builder writes it). The caller puts it in place under the lock.
template <typename T>
T* BiggerCopy(const T* old, uint32_t used, uint32_t capacity) {
    T* bigger = GuardedNew<T>(capacity, __LINE__);
    if (old != nullptr && used != 0) std::memcpy(bigger, old, size_t(used) * sizeof(T));
    return bigger;
}

}  // namespace

ClassView::ClassView(ClassView&& other) noexcept { *this = std::move(other); }

ClassView& ClassView::operator=(ClassView&& other) noexcept {
    if (this == &other) return *this;
    FreeClassView(*this);
    // skeletonSlot is copied, not cleared. Every array and count is taken and left zero in other,
    // so the destructor of other frees nothing.
    skeletonSlot = other.skeletonSlot;
    leafBase = std::exchange(other.leafBase, 0);
    folders = std::exchange(other.folders, nullptr);
    leafNodes = std::exchange(other.leafNodes, nullptr);
    leafCapacity = std::exchange(other.leafCapacity, 0);
    leafCount = std::exchange(other.leafCount, 0);
    runs = std::exchange(other.runs, nullptr);
    runCapacity = std::exchange(other.runCapacity, 0);
    runCount = std::exchange(other.runCount, 0);
    listedTotal = std::exchange(other.listedTotal, 0);
    sharedIn = std::exchange(other.sharedIn, nullptr);
    return *this;
}

ClassView::~ClassView() { FreeClassView(*this); }

void FreeClassView(ClassView& view) {
    if (view.folders != nullptr) {
        for (uint32_t f = 0; f < view.leafBase; ++f) {
            GuardedFree(view.folders[f].subfolders);
            GuardedFree(view.folders[f].spans);
        }
        delete[] view.folders;
    }
    GuardedFree(view.leafNodes);
    GuardedFree(view.runs);
    view.folders = nullptr;
    view.leafBase = 0;
    view.leafNodes = nullptr;
    // Everything is reset so the view can be initialized again. A second call finds folders null
    // and skips the loop.
    view.leafCapacity = view.leafCount = 0;
    view.runs = nullptr;
    view.runCapacity = view.runCount = 0;
    view.listedTotal = 0;
    view.sharedIn = nullptr;
}

void InitClassView(ClassView& view, uint32_t skeletonSlot, uint32_t folderLimit) {
    FreeClassView(view);
    view.skeletonSlot = skeletonSlot;
    // Each record starts with parentId 0, so no folder is present until AddViewFolder gives it a
    // parent.
    view.leafBase = std::min(folderLimit, kMaxFolders);
    view.folders = new ClassViewFolder[view.leafBase];
}

bool AddViewFolder(ClassView& view, uint32_t id, uint32_t parent) {
    // Id 0 and parent 0 are refused because parentId 0 marks an absent folder. The root is added
    // as its own parent.
    if (id == 0 || id >= view.leafBase || parent == 0 || parent >= view.leafBase) return false;
    view.folders[id].parentId = parent;
    return true;
}

bool IsViewFolder(const ClassView& view, uint32_t id) {
    return id != 0 && id < view.leafBase && view.folders[id].parentId != 0;
}

void LinkViewFolders(ClassView& view) {
    // Three passes: count each parent's subfolders, allocate each list at exactly its count, then
    // fill the lists in ascending id order. Example: with folder 1 as its own parent and folders 2
    // and 3 below it, counts[1] is 2 and folder 1 lists 2 then 3.
    std::vector<uint32_t> counts(view.leafBase, 0);
    for (uint32_t id = 1; id < view.leafBase; ++id) {
        const uint32_t parent = view.folders[id].parentId;
        // The root, being its own parent, is no one's subfolder, and neither is a folder whose
        // parent is absent.
        if (parent != 0 && parent != id && IsViewFolder(view, parent)) ++counts[parent];
    }
    // Linked once, before the view is shared: a folder's subfolders never
    // change afterwards.
    for (uint32_t id = 1; id < view.leafBase; ++id) {
        ClassViewFolder& f = view.folders[id];
        if (counts[id] == 0 || f.subfolders != nullptr) continue;
        f.subfolders = GuardedNew<uint32_t>(counts[id], __LINE__);
    }
    for (uint32_t id = 1; id < view.leafBase; ++id) {
        const uint32_t parent = view.folders[id].parentId;
        if (parent == 0 || parent == id || !IsViewFolder(view, parent)) continue;
        ClassViewFolder& p = view.folders[parent];
        // Stopping at the count means a repeated call adds nothing to lists that are already full.
        if (p.subfolders == nullptr || p.subfolderCount >= counts[parent]) continue;
        p.subfolders[p.subfolderCount++] = id;
    }
}

ViewLeafBatch::ViewLeafBatch(ClassView& view, uint32_t slot)
    : view_(view), slot_(slot), next_(view.folders != nullptr ? view.leafBase : 0, 0) {
    // Room counts folder ids and existing leaves against kViewEntryLimit. Example: leafBase 100
    // with 3,999,850 leaves leaves room for 50.
    const uint32_t used = view.leafBase + view.leafCount;
    room_ = view.folders != nullptr && used < kViewEntryLimit ? kViewEntryLimit - used : 0;
}

void ViewLeafBatch::Count(uint32_t folder) {
    // Once room runs out, every later file is dropped. Place, given the same files in the same
    // order, therefore fills exactly the files counted here.
    if (added_ >= room_ || !IsViewFolder(view_, folder)) return;
    ++next_[folder];
    ++added_;
}

void ViewLeafBatch::Prepare() {
    if (added_ == 0) return;
    ClassView& view = view_;
    const uint32_t leafLimit = kViewEntryLimit - std::min(view.leafBase, kViewEntryLimit);
    for (uint32_t f = 1; f < view.leafBase; ++f) newRuns_ += next_[f] != 0 ? 1 : 0;

    // Every array that must grow is copied first, then all are put in place
    // under one hold of the lock; the old ones go after it.
    uint32_t leafCap = view.leafCapacity, runCap = view.runCapacity;
    uint32_t* leaves = nullptr;
    ClassViewRun* runs = nullptr;
    if (view.leafCount + added_ > leafCap) {
        leafCap = GrownCapacity(leafCap, view.leafCount + added_, leafLimit);
        leaves = BiggerCopy(view.leafNodes, view.leafCount, leafCap);
    }
    if (view.runCount + newRuns_ > runCap) {
        runCap = GrownCapacity(runCap, view.runCount + newRuns_, kViewEntryLimit);
        runs = BiggerCopy(view.runs, view.runCount, runCap);
    }
    // Each folder that gets files gets one span more.
    struct GrownList {
        uint32_t folder;
        uint32_t capacity;
        ClassViewSpan* spans;
    };
    std::vector<GrownList> lists;
    for (uint32_t f = 1; f < view.leafBase; ++f) {
        const ClassViewFolder& folder = view.folders[f];
        if (next_[f] == 0 || folder.spanCount + 1 <= folder.spanCapacity) continue;
        const uint32_t cap =
            GrownCapacity(folder.spanCapacity, folder.spanCount + 1, kViewEntryLimit);
        lists.push_back({f, cap, BiggerCopy(folder.spans, folder.spanCount, cap)});
    }
    std::vector<void*> old;
    old.reserve(lists.size() + 2);
    {
        // The old arrays are freed only after this exclusive hold ends, when readers under the
        // read lock can see only the new ones.
        SharedWriteLock hold(view.sharedIn);
        if (leaves != nullptr) {
            old.push_back(std::exchange(view.leafNodes, leaves));
            view.leafCapacity = leafCap;
        }
        if (runs != nullptr) {
            old.push_back(std::exchange(view.runs, runs));
            view.runCapacity = runCap;
        }
        for (const GrownList& g : lists) {
            ClassViewFolder& folder = view.folders[g.folder];
            old.push_back(std::exchange(folder.spans, g.spans));
            folder.spanCapacity = g.capacity;
        }
    }
    for (void* p : old) GuardedFree(p);
    // Node id 0 is no node: a leaf the second pass misses stands for nothing.
    std::memset(view.leafNodes + view.leafCount, 0, size_t(added_) * sizeof(uint32_t));

    // The runs, folder by folder in id order; next_[f] becomes the id of the
    // folder's next leaf.
    uint32_t id = view.leafBase + view.leafCount;
    // Example: leafBase 100, no leaves yet, folder 3 getting 2 files and folder 5 getting 1. The
    // runs are {100, 3} and {102, 5}, next_[3] becomes 100 and next_[5] becomes 102.
    uint32_t run = view.runCount;
    for (uint32_t f = 1; f < view.leafBase; ++f) {
        if (next_[f] == 0) continue;
        // Runs are appended in ascending firstLeaf order, which the binary search in FindViewEntry
        // relies on. Readers cannot see them until Publish raises runCount.
        view.runs[run++] = ClassViewRun{id, uint16_t(f), uint16_t(slot_)};
        const uint32_t length = next_[f];
        next_[f] = id;
        id += length;
    }
}

void ViewLeafBatch::Place(uint32_t nodeId, uint32_t folder) {
    if (placed_ >= added_ || !IsViewFolder(view_, folder)) return;
    // next_[folder] is the leaf id to fill, and subtracting leafBase gives its index in leafNodes.
    // Continuing the example, node 40 filed in folder 3 lands in leafNodes[0], and next_[3]
    // becomes 101.
    view_.leafNodes[next_[folder]++ - view_.leafBase] = nodeId;
    ++placed_;
}

uint32_t ViewLeafBatch::Publish() {
    ClassView& view = view_;
    if (added_ == 0) return 0;
    const uint32_t firstRun = view.runCount;
    // runCount is stored before leafCount, so any leaf a reader counts already has its run stored.
    StoreShared(view.runCount, view.runCount + newRuns_);
    StoreShared(view.leafCount, view.leafCount + added_);
    // Each run joins its folder's children as one span; next_[f] now ends
    // the run.
    for (uint32_t r = firstRun; r < firstRun + newRuns_; ++r) {
        const ClassViewRun& entry = view.runs[r];
        ClassViewFolder& folder = view.folders[entry.folder];
        // leavesTo is cumulative. If folder 3's last span had leavesTo 7 and its new run is ids
        // 500..501, the new span is {500, 9}.
        const uint32_t before =
            folder.spanCount != 0 ? folder.spans[folder.spanCount - 1].leavesTo : 0;
        folder.spans[folder.spanCount] =
            ClassViewSpan{entry.firstLeaf, before + (next_[entry.folder] - entry.firstLeaf)};
        StoreShared(folder.spanCount, folder.spanCount + 1);
    }
    const uint32_t added = added_;
    added_ = 0;
    return added;
}

uint32_t AddViewLeaves(ClassView& view, uint32_t slot, const uint32_t* nodeIds,
                       const uint16_t* folders, uint32_t count) {
    ViewLeafBatch batch(view, slot);
    for (uint32_t k = 0; k < count; ++k) batch.Count(folders[k]);
    batch.Prepare();
    for (uint32_t k = 0; k < count; ++k) batch.Place(nodeIds[k], folders[k]);
    return batch.Publish();
}

bool FindViewEntry(const ClassView& view, uint32_t id, ViewEntry& out) {
    out = ViewEntry{};
    if (id == 0 || view.folders == nullptr) return false;
    if (id < view.leafBase) {
        const ClassViewFolder& f = view.folders[id];
        if (f.parentId == 0) return false;
        out.slot = view.skeletonSlot;
        out.nodeId = id;
        out.parentId = f.parentId;
        const uint32_t spans = LoadShared(f.spanCount);
        out.children = ChildIdList(f.subfolders, f.subfolderCount, f.spans, spans);
        return true;
    }
    const uint32_t leaf = id - view.leafBase;
    // Publish stores runCount before leafCount, and this reads them in the reverse order, so a
    // leaf counted here has its run among the loaded runs.
    if (leaf >= LoadShared(view.leafCount)) return false;
    const uint32_t runs = LoadShared(view.runCount);
    // The last run starting at or before the leaf holds it.
    const ClassViewRun* begin = view.runs;
    // With runs starting at 100 and 102, id 101 lands on the run at 102; stepping back once gives
    // the run at 100, with its folder and slot.
    const ClassViewRun* it = std::upper_bound(
        begin, begin + runs, id, [](uint32_t v, const ClassViewRun& r) { return v < r.firstLeaf; });
    if (it == begin) return false;
    --it;
    out.slot = it->slot;
    // A leaf slot that Place never filled reads as node 0.
    out.nodeId = view.leafNodes[leaf];
    out.parentId = it->folder;
    return true;
}

uint32_t ViewIdBound(const ClassView& view) {
    return view.folders == nullptr ? 0 : view.leafBase + LoadShared(view.leafCount);
}

// Arrays are counted at their capacity. Subfolder lists are counted at their count, which is also
// their allocated size.
uint64_t ClassViewBytes(const ClassView& view) {
    uint64_t bytes = uint64_t(view.leafBase) * sizeof(ClassViewFolder) +
                     uint64_t(view.leafCapacity) * sizeof(uint32_t) +
                     uint64_t(view.runCapacity) * sizeof(ClassViewRun);
    for (uint32_t f = 0; f < view.leafBase; ++f) {
        bytes += uint64_t(view.folders[f].subfolderCount) * sizeof(uint32_t) +
                 uint64_t(view.folders[f].spanCapacity) * sizeof(ClassViewSpan);
    }
    return bytes;
}

}  // namespace kestrel
