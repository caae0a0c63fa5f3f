#pragma once
// A reader that walks a result set on its own thread for as long as it lives,
// the way a front end reads while a scan or an export works on the set: under
// the set's read lock, only what is published, counts loaded before what they
// cover. Under ThreadSanitizer (and AddressSanitizer) any write that breaks
// the sharing rules of fs/shared_tables.h shows up against these reads.
// Declare it after the set, so that it stops before the set goes.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "fs/file_node.h"
#include "fs/result_set.h"

namespace kestrel::test {

class ConcurrentTreeWalker {
public:
    explicit ConcurrentTreeWalker(const ResultSet& rs) : rs_(rs), thread_([this] { Loop(); }) {}
    ~ConcurrentTreeWalker() {
        stop_.store(true);
        thread_.join();
    }
    ConcurrentTreeWalker(const ConcurrentTreeWalker&) = delete;
    ConcurrentTreeWalker& operator=(const ConcurrentTreeWalker&) = delete;

    uint64_t Passes() const { return passes_.load(); }

private:
    void Loop() {
        while (!stop_.load()) {
            WalkOnce();
            passes_.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    static const FileNode* Node(const NodeTable& part, uint32_t id) {
        const uint32_t count = LoadShared(part.nodeCount);
        if (id == 0 || id >= count || part.nodes == nullptr) return nullptr;
        const FileNode& n = static_cast<const FileNode*>(part.nodes)[id];
        return n.id == id && n.name != nullptr ? &n : nullptr;
    }

    // Everything a list row shows of a node.
    void Read(const FileNode& n) {
        for (const char16_t* c = n.name; *c != 0; ++c) sink_ += *c;
        sink_ += n.size + n.created + n.modified + n.typeId + LoadShared(n.flags) +
                 LoadShared(n.listedCount);
    }

    // Depth first from the root, each id once; visit(id, pending) reads one
    // record and pushes its children.
    template <typename Visit>
    void Walk(uint32_t idBound, Visit visit) {
        seen_.assign(idBound, 0);
        std::vector<uint32_t> pending{kRootNodeId};
        while (!pending.empty()) {
            const uint32_t id = pending.back();
            pending.pop_back();
            if (id >= seen_.size() || seen_[id]) continue;
            seen_[id] = 1;
            visit(id, pending);
        }
    }

    void WalkPartition(const NodeTable& part) {
        Walk(LoadShared(part.nodeCount), [&](uint32_t id, std::vector<uint32_t>& pending) {
            const FileNode* n = Node(part, id);
            if (n == nullptr) return;
            Read(*n);
            const uint32_t count = LoadShared(n->childCount);
            for (uint32_t k = 0; k < count; ++k) pending.push_back(n->childIds[k]);
        });
    }

    // A view's folders and leaves, each read through the node it stands for.
    void WalkView(const ClassView& view, const NodeTable* tables, uint32_t slots) {
        sink_ += LoadShared(view.listedTotal);
        Walk(ViewIdBound(view), [&](uint32_t id, std::vector<uint32_t>& pending) {
            ViewEntry e;
            if (!FindViewEntry(view, id, e)) return;
            sink_ += e.parentId;
            if (e.slot < slots) {
                if (const FileNode* n = Node(tables[e.slot], e.nodeId)) Read(*n);
            }
            for (uint32_t child : e.children) pending.push_back(child);
        });
    }

    // Every other pass reads the views first: early in a pass, before the
    // counts that a building thread stores last order the reads after its
    // writes, so that an array written or moved out of turn shows.
    void WalkOnce() {
        SharedReadLock hold(rs_.shared);
        const uint32_t slots = PublishedSlots(rs_);
        if (slots == 0) return;
        const PartInfo* parts = rs_.partitions;
        const NodeTable* tables = rs_.tables;
        const bool viewsFirst = passes_.load() % 2 == 1;
        if (viewsFirst) WalkViews(tables, slots);
        for (uint32_t s = 0; s < slots; ++s) {
            sink_ += LoadShared(tables[s].listedTotal) + parts[s].label.size();
            WalkPartition(tables[s]);
        }
        if (!viewsFirst) WalkViews(tables, slots);
    }

    void WalkViews(const NodeTable* tables, uint32_t slots) {
        for (const ClassView& view : rs_.classTrees) WalkView(view, tables, slots);
    }

    const ResultSet& rs_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> passes_{0};
    std::vector<uint8_t> seen_;
    uint64_t sink_ = 0;
    std::thread thread_;
};

}  // namespace kestrel::test
