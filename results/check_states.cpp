/*
 * Walks the published node tables under the set's shared read lock. Directories get check states
 * from their visible, listed children in post-order, and checked files are totalled either across
 * every slot or below one node through the model. Each walk is iterative with visited marks, so a
 * looping or shared child list ends instead of recursing forever or counting twice.
 */
#include "results/check_states.h"

#include "fs/file_node.h"

namespace kestrel {
namespace {

bool VisibleAndListed(const ResultSet& rs, const FileNode& n) {
    const uint16_t flags = LoadShared(n.flags);
    // With a filter active a node must also match it; otherwise Listed alone decides, since the
    // second test requires it in both cases.
    const uint16_t visible = rs.filterState == kFilterActive ? kFlagFilterMatch : kFlagListed;
    return (flags & visible) != 0 && (flags & kFlagListed) != 0;
}

uint32_t ChildCountOf(const FileNode& n) {
    return n.childIds != nullptr ? LoadShared(n.childCount) : 0;
}

void RecomputeOne(const NodeTable& part, const ResultSet& rs, FileNode& dir) {
    const uint32_t count = ChildCountOf(dir);
    // A directory without children keeps its current state rather than becoming unchecked.
    if (count == 0) return;
    CheckTally tally;
    for (uint32_t i = 0; i < count; ++i) {
        const FileNode* c = SharedNode(part, dir.childIds[i]);
        if (c && VisibleAndListed(rs, *c)) tally.Add(CheckState(*c));
    }
    SetCheckState(dir, tally.State());
}

// Call with the set's read lock held.
void RecomputePartition(const NodeTable& part, const ResultSet& rs) {
    if (!SharedNode(part, kRootNodeId)) return;
    // Post-order without recursion; the visited marks keep a damaged tree
    // whose child lists loop from being walked forever.
    struct Frame {
        uint32_t id;
        uint32_t next;
    };
    // Marks are sized to the node count; a child id at or past it is never pushed, so visited is
    // not indexed beyond its end.
    std::vector<uint8_t> visited(LoadShared(part.nodeCount), 0);
    std::vector<Frame> stack{{kRootNodeId, 0}};
    visited[kRootNodeId] = 1;
    while (!stack.empty()) {
        const uint32_t id = stack.back().id;
        FileNode* node = SharedNode(part, id);
        if (!node) {
            stack.pop_back();
            continue;
        }
        // The frame's cursor takes one child per turn. Only visible, listed directories not yet
        // seen are pushed, so files are never entered and a directory is recomputed only after all
        // its subdirectories.
        if (stack.back().next < ChildCountOf(*node)) {
            const uint32_t c = node->childIds[stack.back().next++];
            const FileNode* child = SharedNode(part, c);
            if (child && c < visited.size() && IsDirectory(*child) &&
                VisibleAndListed(rs, *child) && !visited[c]) {
                visited[c] = 1;
                stack.push_back({c, 0});
            }
            continue;
        }
        if (IsDirectory(*node)) RecomputeOne(part, rs, *node);
        stack.pop_back();
    }
}

}  // namespace

void RecomputeCheckStates(ResultSet& rs) {
    // The lock is taken anew for each slot and PublishedSlots is checked again, so partitions
    // published meanwhile are still reached and a scan can write between partitions.
    for (uint32_t slot = kFoundFilesSlot;; ++slot) {
        SharedReadLock hold(rs.shared);
        if (slot >= PublishedSlots(rs)) break;
        RecomputePartition(rs.tables[slot], rs);
    }
}

std::vector<TreeRow> CheckedPartitionRows(ResultModel& model) {
    std::vector<TreeRow> rows;
    NodeRecord root;
    for (NodeHandle h : model.PartitionRoots())
        if (model.Record(h, root) && root.checkState != 0) rows.push_back(h.row);
    return rows;
}

CheckedTotals CountCheckedFiles(ResultSet& rs) {
    CheckedTotals t;
    SharedReadLock hold(rs.shared);
    const uint32_t slots = PublishedSlots(rs);
    for (uint32_t slot = 0; slot < slots; ++slot) {
        const NodeTable& part = rs.tables[slot];
        const uint32_t count = LoadShared(part.nodeCount);
        for (uint32_t id = 0; id < count; ++id) {
            const FileNode* n = SharedNode(part, id);
            // Directories are skipped because their state is derived; only file sizes add to the
            // byte total.
            if (!n || IsDirectory(*n) || CheckState(*n) == 0) continue;
            t.files += 1;
            t.bytes += n->size;
        }
    }
    return t;
}

void CountSelection(ResultModel& model, NodeHandle node, ProgressSnapshot& progress) {
    // Each node is counted once: damaged child lists may loop or share children.
    std::vector<uint8_t> visited;
    std::vector<NodeHandle> pending{node};
    NodeRecord r;
    while (!pending.empty()) {
        const NodeHandle cur = pending.back();
        pending.pop_back();
        // visited grows on demand to cover the largest id met so far.
        if (cur.id >= visited.size()) visited.resize(size_t(cur.id) + 1, 0);
        if (visited[cur.id]) continue;
        visited[cur.id] = 1;
        if (!model.Record(cur, r) || r.checkState == 0) continue;
        if (r.directory) {
            // A checked or partly checked directory pushes all its children, and each child's own
            // state then decides whether it counts.
            for (NodeHandle c : model.ChildList(cur)) pending.push_back(c);
            continue;
        }
        progress.exp.totalFiles += 1;
        progress.exp.totalBytes += r.size;
    }
}

}  // namespace kestrel
