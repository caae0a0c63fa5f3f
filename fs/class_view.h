#pragma once
// The storage of one classification view (by type, by creation date, by
// modification date): which listed files it shows and below which of its
// folders, in about 4 bytes a file.
//
// Entry ids are what a view's tree row addresses. Ids below leafBase are its
// folders: the folder nodes of its skeleton slot (0..2), under the same ids.
// Ids from leafBase on are its leaves, one per file shown; a leaf stores only
// the file's node id. The leaves of one partition are numbered folder by
// folder, so each folder's share is one run of consecutive ids, and a short
// table of runs gives every leaf its partition slot and its folder. A folder
// lists its subfolders one by one and its leaves as those runs (one span per
// partition that filed files in it), so a leaf costs nothing beyond its node
// id.
//
// Sharing (fs/shared_tables.h): a view only grows while its set lives. Leaves
// and runs are written before the counts that cover them are stored with
// release order, a folder's span before its span count; arrays move under
// the set's lock held exclusively.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "fs/shared_tables.h"

namespace kestrel {

// Entries of one view (folders and leaves) stay below this.
constexpr uint32_t kViewEntryLimit = 4000000;

// Leaves [firstLeaf, firstLeaf + length) of one folder, where length is
// leavesTo less the leavesTo of the span before (0 for the first): leavesTo
// counts the folder's leaves up to the end of this span.
struct ClassViewSpan {
    uint32_t firstLeaf;
    uint32_t leavesTo;
};

struct ClassViewFolder {
    uint32_t parentId = 0;  // 0: no folder has this id
    uint32_t subfolderCount = 0;  // fixed once the folders are linked
    uint32_t* subfolders = nullptr;
    uint32_t spanCount = 0;
    uint32_t spanCapacity = 0;
    ClassViewSpan* spans = nullptr;
};

// A folder's children as a reader sees them, in child order: ids given one
// by one (a partition folder's children, a view folder's subfolders), then
// a view folder's leaves, span by span.
class ChildIdList {
public:
    ChildIdList() = default;
    ChildIdList(const uint32_t* ids, uint32_t idCount) : ids_(ids), idCount_(idCount) {}
    ChildIdList(const uint32_t* ids, uint32_t idCount, const ClassViewSpan* spans,
                uint32_t spanCount)
        : ids_(ids), idCount_(idCount), spans_(spans), spanCount_(spanCount) {}

    uint32_t Count() const {
        return idCount_ + (spanCount_ != 0 ? spans_[spanCount_ - 1].leavesTo : 0);
    }
    bool Empty() const { return Count() == 0; }

    class Iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = uint32_t;
        using difference_type = std::ptrdiff_t;
        using pointer = const uint32_t*;
        using reference = uint32_t;

        Iterator(const ChildIdList* list, uint32_t k) : list_(list), k_(k) {}
        uint32_t operator*() const {
            if (k_ < list_->idCount_) return list_->ids_[k_];
            // Past the ids: the leaf's place among the folder's leaves, in
            // the span that holds it.
            const uint32_t at = k_ - list_->idCount_;
            while (at >= list_->spans_[span_].leavesTo) ++span_;
            const uint32_t before = span_ != 0 ? list_->spans_[span_ - 1].leavesTo : 0;
            return list_->spans_[span_].firstLeaf + (at - before);
        }
        Iterator& operator++() {
            ++k_;
            return *this;
        }
        bool operator==(const Iterator& other) const { return k_ == other.k_; }

    private:
        const ChildIdList* list_;
        uint32_t k_;
        mutable uint32_t span_ = 0;  // spans are walked forward only
    };
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, Count()); }

private:
    const uint32_t* ids_ = nullptr;
    uint32_t idCount_ = 0;
    const ClassViewSpan* spans_ = nullptr;
    uint32_t spanCount_ = 0;
};

// Leaves [firstLeaf, the next run's firstLeaf) are files of one partition
// slot filed in one folder.
struct ClassViewRun {
    uint32_t firstLeaf;
    uint16_t folder;
    uint16_t slot;
};

struct ClassView {
    uint32_t skeletonSlot = 0;
    uint32_t leafBase = 0;               // folder ids lie below it, leaf ids from it on
    ClassViewFolder* folders = nullptr;  // leafBase records, by folder id
    uint32_t* leafNodes = nullptr;       // node id of leaf leafBase + k
    uint32_t leafCapacity = 0;
    uint32_t leafCount = 0;
    ClassViewRun* runs = nullptr;
    uint32_t runCapacity = 0;
    uint32_t runCount = 0;
    uint32_t listedTotal = 0;  // listed files the view shows
    // Set once the view belongs to a result set readers may look at.
    SharedTables* sharedIn = nullptr;

    ClassView() = default;
    ClassView(ClassView&& other) noexcept;
    ClassView& operator=(ClassView&& other) noexcept;
    ClassView(const ClassView&) = delete;
    ClassView& operator=(const ClassView&) = delete;
    ~ClassView();
};

// Frees everything the view holds; it is empty afterwards.
void FreeClassView(ClassView& view);

// An empty view over the folders of a skeleton slot: folder ids below
// folderLimit, none yet present.
void InitClassView(ClassView& view, uint32_t skeletonSlot, uint32_t folderLimit);
// Makes a folder entry below parent (which must be a folder entry, or itself
// for the root). Returns false for an id out of range.
bool AddViewFolder(ClassView& view, uint32_t id, uint32_t parent);
// Appends the subfolders to their parents, in id order.
void LinkViewFolders(ClassView& view);
bool IsViewFolder(const ClassView& view, uint32_t id);

// The files one partition brings to a view, in two passes over them in node
// order: Count each file's folder, Prepare, Place each file (the same files
// in the same order), then Publish. A folder id that is no folder of the view
// files nothing; files beyond the entry limit are left out. No array is
// needed per file, however many the partition has.
class ViewLeafBatch {
public:
    ViewLeafBatch(ClassView& view, uint32_t slot);
    void Count(uint32_t folder);
    // Grows the view's arrays and lays out the runs.
    void Prepare();
    void Place(uint32_t nodeId, uint32_t folder);
    // Makes the leaves visible to readers; returns how many were added.
    uint32_t Publish();

private:
    ClassView& view_;
    uint32_t slot_;
    std::vector<uint32_t> next_;  // per folder: its count, then its next leaf id
    uint32_t room_ = 0;
    uint32_t added_ = 0;
    uint32_t placed_ = 0;
    uint32_t newRuns_ = 0;
};

// The same for files given as arrays: nodeIds[k] is filed in folders[k].
uint32_t AddViewLeaves(ClassView& view, uint32_t slot, const uint32_t* nodeIds,
                       const uint16_t* folders, uint32_t count);

// What an entry id stands for. Readers on other threads call it with the
// set's read lock held and keep the child list no longer; it covers the
// children published when it was made.
struct ViewEntry {
    uint32_t slot = 0;    // the partition slot whose table holds the node
    uint32_t nodeId = 0;  // 0: no such entry
    uint32_t parentId = 0;
    ChildIdList children;  // a leaf has none
};
bool FindViewEntry(const ClassView& view, uint32_t id, ViewEntry& out);
// Entry ids of the view lie below this.
uint32_t ViewIdBound(const ClassView& view);
// The bytes the view holds (its arrays at their capacity).
uint64_t ClassViewBytes(const ClassView& view);

}  // namespace kestrel
