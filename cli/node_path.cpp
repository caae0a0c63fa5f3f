/*
 * Turns a read partition's node table into the slash-joined, printable paths that kestrel-cli
 * lists and matches, and opens partitions for the commands that need them. PrintableName cleans
 * each name. VisitNodePaths walks the tree depth first and builds paths from those names.
 * FindFileByPath reuses that walk, so a path typed back matches exactly what a listing printed.
 * OpenAndReadPartition fills the PartitionTree that the walk reads, and PrintDamageNotes reports
 * what the reads noted as damaged.
 */
#include "cli/node_path.h"

#include <cstdio>
#include <vector>

#include "app/scan_state.h"
#include "cli/partition_notes.h"
#include "fs/damage_notes.h"
#include "fs/partition_tree.h"
#include "platform/wide_text.h"
#include "storage/image_partitions.h"

namespace kestrel::cli {

namespace {

// A tree this deep is damage; the bound keeps the walk off a cycle and the stack.
constexpr size_t kMaxDepth = 512;

}  // namespace

// A name from disk may hold tabs or line breaks, which would split or forge
// lines of the listing, or C1 controls (U+009B acts as ESC [ on some
// terminals); each prints as '?', and cat matches the printed form.
std::string PrintableName(const char16_t* name) {
    const std::string text = Utf8FromWide(name);
    std::string out;
    out.reserve(text.size());
    // Works on the UTF-8 bytes. A C1 control U+0080 to U+009F is encoded as 0xC2 followed by 0x80
    // to 0x9F, so that pair becomes a single '?'. Other bytes below 0x20 and 0x7F also become '?',
    // and every other byte passes through unchanged.
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = (unsigned char)text[i];
        if (c == 0xC2 && i + 1 < text.size() && (unsigned char)text[i + 1] >= 0x80 &&
            (unsigned char)text[i + 1] <= 0x9F) {
            out += '?';
            ++i;
        } else {
            out += c < 0x20 || c == 0x7F ? '?' : char(c);
        }
    }
    return out;
}

// Iterative depth-first walk in which each frame holds a directory, the index of its next child
// and the path prefix of its children, so a deep tree does not grow the call stack.
void VisitNodePaths(NodeTable& table,
                    const std::function<void(const FileNode&, const std::string&)>& visit) {
    struct Frame {
        uint32_t id;
        uint32_t next;  // index of the next child to visit
        std::string prefix;
    };
    const FileNode* root = GetNode(table, kRootNodeId);
    if (!root) return;
    std::vector<bool> seen(table.nodeCount, false);
    seen[kRootNodeId] = true;
    std::vector<Frame> stack{{kRootNodeId, 0, ""}};
    while (!stack.empty()) {
        // f is not used after the push_back below, which may move the stack's frames.
        Frame& f = stack.back();
        const FileNode* dir = GetNode(table, f.id);
        if (!dir || f.next >= dir->childCount) {
            stack.pop_back();
            continue;
        }
        const uint32_t childId = dir->childIds[f.next++];
        const FileNode* child = GetNode(table, childId);
        // A node reached a second time, through a shared or looping child list, is skipped, so
        // each node is reported at most once.
        if (!child || seen[childId]) continue;
        seen[childId] = true;
        if (childId == kLostFilesNodeId && child->childCount == 0) continue;
        const std::string path = f.prefix + PrintableName(child->name);
        visit(*child, path);
        // Past kMaxDepth levels a directory is still reported, but its contents are not walked.
        if (IsDirectory(*child) && child->childCount > 0 && stack.size() < kMaxDepth)
            stack.push_back({childId, 0, path + "/"});
    }
}

const FileNode* FindFileByPath(NodeTable& table, const std::string& path) {
    const FileNode* found = nullptr;
    VisitNodePaths(table, [&](const FileNode& n, const std::string& p) {
        if (IsDirectory(n) || p != path) return;
        // The first match in walk order is kept unless a later live file replaces a non-live one,
        // so among several deleted files with the same path the first one walked wins.
        if (!found || (NodeKind(n) == kLiveFile && NodeKind(*found) != kLiveFile)) found = &n;
    });
    return found;
}

bool OpenAndReadPartition(const std::string& command, const std::string& image, uint32_t number,
                          PartitionTree& tree, AllocationTablesPtr* tables) {
    PartInfo& part = tree.info;
    NodeTable& table = tree.table;
    if (!FindImagePartition(Utf16FromUtf8(image), number, part)) {
        std::fprintf(stderr,
                     "kestrel-cli %s: '%s' has no partition %u (see kestrel-cli partitions)\n",
                     command.c_str(), image.c_str(), number);
        return false;
    }
    WarnIfCutToDevice(command, part);
    // The reader gets its own running state, which nothing here ever stops.
    ScanState state{kScanRunning};
    if (!ReadPartitionTree(part, table, state, tables)) {
        std::fprintf(stderr,
                     "kestrel-cli %s: partition %u of '%s' holds no readable NTFS, FAT or "
                     "exFAT file system\n",
                     command.c_str(), number, image.c_str());
        return false;
    }
    return true;
}

void PrintDamageNotes(const std::string& command) {
    for (const DamageNote& note : TakeDamageNotes())
        std::fprintf(stderr, "kestrel-cli %s: warning: '%s' is damaged: %s\n", command.c_str(),
                     PrintableName(note.name.c_str()).c_str(), note.what.c_str());
}

}  // namespace kestrel::cli
