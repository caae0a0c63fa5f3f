/*
 * Prints a ResultSet as text: for each partition root the model lists, a caption line, then a
 * depth-first walk of the nodes below it. PrintPartition keeps its own stack of frames instead of
 * recursing. Each frame holds a folder's child list, the next index and the path prefix. Node ids
 * are marked as seen, so a node reached twice is printed only once.
 */
#include "cli/recover_tree.h"

#include <cinttypes>
#include <string>
#include <vector>

#include "cli/node_path.h"
#include "fs/node_text.h"
#include "platform/wide_text.h"
#include "results/display_texts.h"
#include "results/result_model.h"

namespace kestrel::cli {
namespace {

// A rebuilt tree this deep is damage; the bound keeps the walk finite.
constexpr size_t kMaxDepth = 512;

// "live-file", "deleted-dir", ... as ls prints a node's state.
const char* StateName(const NodeRecord& r) {
    FileNode n{};
    // Kind bits: 1 when the node is live, 2 for a directory, so a deleted directory has kind 2.
    SetNodeKind(n, (r.live ? 1u : 0u) | (r.directory ? 2u : 0u));
    return NodeStateName(n);
}

void PrintPartition(ResultModel& model, TreeRow row, std::FILE* out) {
    struct Frame {
        std::vector<NodeHandle> children;
        size_t next;
        std::string prefix;
    };
    std::vector<bool> seen;
    std::vector<Frame> stack;
    stack.push_back({model.ChildList(NodeHandle{row, kRootNodeId}), 0, ""});
    NodeRecord r;
    while (!stack.empty()) {
        // f is not used after the push below, which may move the frames. The pushed prefix is
        // built from the local path string.
        Frame& f = stack.back();
        if (f.next >= f.children.size()) {
            stack.pop_back();
            continue;
        }
        const NodeHandle h = f.children[f.next++];
        // A node is marked only after its record is read, so a node whose record fails is skipped
        // without being marked.
        if (h.id < seen.size() && seen[h.id]) continue;
        if (!model.Record(h, r)) continue;
        if (h.id >= seen.size()) seen.resize(size_t(h.id) + 1, false);
        seen[h.id] = true;
        const std::string path = f.prefix + PrintableName(r.name.c_str());
        const char* verdict = r.directory ? "-" : VerdictName(FileVerdict(r.verdict));
        std::fprintf(out, "%s\t%" PRIu64 "\t%s\t%s\t%s\n", StateName(r), r.size,
                     FormatNodeTime(r.modified).c_str(), verdict, path.c_str());
        if (r.directory && stack.size() < kMaxDepth) {
            std::vector<NodeHandle> below = model.ChildList(h);
            if (!below.empty()) stack.push_back({std::move(below), 0, path + "/"});
        }
    }
}

}  // namespace

void PrintResultTree(ResultSet& rs, std::FILE* out) {
    ResultModel model(rs);
    for (NodeHandle root : model.PartitionRoots()) {
        std::fprintf(out, "%s\n", Utf8FromWide(TreeRowCaption(model, root.row)).c_str());
        PrintPartition(model, root.row, out);
    }
}

}  // namespace kestrel::cli
