/*
 * Filters the result set's nodes by name, size and dates and marks the files that pass with the
 * FilterMatch flag. The settings live in one process-wide FileFilter that StoreFilter fills from
 * an edited copy, rebuilding the keyword and extension lists from its text. TestNode judges one
 * file, and ApplyFilter runs it over every node of each published partition before
 * PropagateToDirectories lifts folders whose subtree holds a match. RunFilterCommand validates,
 * stores and applies in that order, then switches the shared view state and notifies observers of
 * the first read partition with a matching root.
 */
#include "results/file_filter.h"

#include <algorithm>

#include "app/packed_time.h"
#include "results/filter_dialog.h"

namespace kestrel {
namespace {

// Returned by RunFilterCommand when no shown root matched at all; kNoPartitionMatches is returned
// when matches exist only outside the read partitions from kFirstReadSlot on.
constexpr char16_t kNoMatchAtAll[] = u"没有任何文件符合您设置的过滤条件，请重新设置过滤条件！";
constexpr char16_t kNoPartitionMatches[] = u"没有文件符合您的过滤条件！";

// Only A to Z are folded, so any letter outside ASCII must match by its exact code unit.
char16_t FoldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

bool SameFolded(const char16_t* a, const char16_t* b, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return true;
}

// Tries every start position in turn; for example "Report.DOC" contains the keyword "doc" at
// position 7.
bool ContainsFolded(WStringView hay, const WString& needle) {
    if (needle.size() > hay.size()) return false;
    for (size_t at = 0; at + needle.size() <= hay.size(); ++at) {
        if (SameFolded(hay.data() + at, needle.data(), needle.size())) return true;
    }
    return false;
}

// Extensions keep their dot (".doc" from "*.doc"), so "a.DOC" matches while "adoc" does not.
bool EndsWithFolded(WStringView name, const WString& tail) {
    return tail.size() <= name.size() &&
           SameFolded(name.data() + (name.size() - tail.size()), tail.data(), tail.size());
}

// A name passes when it contains any keyword or ends in any extension; with both lists empty every
// name passes.
bool NamePasses(const FileFilter& f, const FileNode& node) {
    if ((f.keywords.empty() && f.extensions.empty()) || node.created == 0) return true;
    WStringView name(node.name);
    for (const WString& k : f.keywords)
        if (ContainsFolded(name, k)) return true;
    for (const WString& e : f.extensions)
        if (EndsWithFolded(name, e)) return true;
    return false;
}

// Both bounds are inclusive.
bool InRange(uint32_t v, uint32_t from, uint32_t to) { return v >= from && v <= to; }

// Directories take FilterMatch from their children, bottom-up from the root.
// Iterative, and each node is entered once, so damaged child lists that loop
// or share children cannot hang the pass. Call it with the set's read lock
// held: a live scan appends children meanwhile, so counts are loaded before
// the ids they cover.
void PropagateToDirectories(const NodeTable& part) {
    struct Frame {
        uint32_t id;
        uint32_t next;
        bool any;
    };
    FileNode* root = SharedNode(part, kRootNodeId);
    if (root == nullptr || !IsDirectory(*root)) return;
    // Sized by the node count loaded once here: children the scan appends later carry ids at or
    // past it and are skipped, and seen also keeps any node from being entered twice.
    std::vector<uint8_t> seen(LoadShared(part.nodeCount), 0);
    std::vector<Frame> stack{Frame{kRootNodeId, 0, false}};
    seen[kRootNodeId] = 1;
    while (!stack.empty()) {
        Frame& top = stack.back();
        FileNode* n = SharedNode(part, top.id);
        // The child count is reloaded on each step because the scan may raise it; the frame's next
        // index moves through the list one child per iteration.
        if (n != nullptr && n->childIds != nullptr && top.next < LoadShared(n->childCount)) {
            uint32_t childId = n->childIds[top.next++];
            FileNode* child =
                childId < seen.size() && !seen[childId] ? SharedNode(part, childId) : nullptr;
            if (child == nullptr) continue;
            seen[childId] = 1;
            // A directory child gets its own frame and reports back when that frame is popped; a
            // file counts only through its own FilterMatch bit.
            if (IsDirectory(*child)) {
                stack.push_back(Frame{childId, 0, false});
            } else if (LoadShared(child->flags) & kFlagFilterMatch) {
                top.any = true;
            }
            continue;
        }
        // Copied before pop_back, which would leave the reference top dangling.
        Frame done = top;
        stack.pop_back();
        if (n != nullptr) {
            // A folder with no matching file below has the flag cleared, so a match left by an
            // earlier filter does not survive.
            if (done.any) {
                SetFlagBits(n->flags, kFlagFilterMatch);
            } else {
                ClearFlagBits(n->flags, kFlagFilterMatch);
            }
        }
        // Hands the result to the parent's frame, so one match deep down lifts every folder on the
        // way up to the root.
        if (!stack.empty() && done.any) stack.back().any = true;
    }
}

}  // namespace

// filterState is read by other threads under the read lock, so it is changed only under the
// exclusive lock.
void SetFilterState(ResultSet& rs, int32_t state) {
    SharedWriteLock hold(&rs.shared);
    rs.filterState = state;
}

FileFilter DefaultFileFilter() {
    FileFilter f;
    CalendarTime today = UnpackTime(PackedTimeNow());
    uint32_t from = FilterDateBound(1980, 1, 1, false);
    uint32_t to = FilterDateBound(today.year, today.month, today.day, true);
    f.createdFrom = f.modifiedFrom = f.accessedFrom = from;
    f.createdTo = f.modifiedTo = f.accessedTo = to;
    return f;
}

FileFilter& RunFileFilter() {
    // Built from DefaultFileFilter on the first call; every later caller shares and may edit this
    // one object.
    static FileFilter settings = DefaultFileFilter();
    return settings;
}

// The loop runs while start is at most the size, so the part after the final ";" is also seen. For
// example "*.doc;report;;*." gives the extension ".doc" and the keywords "report" and "*.",
// because "*." has only two characters and the empty part is dropped.
void RebuildFilterLists(FileFilter& filter) {
    filter.keywords.clear();
    filter.extensions.clear();
    const WString& text = filter.text;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(u';', start);
        if (end == WString::npos) end = text.size();
        WString part = text.substr(start, end - start);
        if (part.size() > 2 && part[0] == u'*' && part[1] == u'.') {
            filter.extensions.push_back(part.substr(1));
        } else if (!part.empty()) {
            filter.keywords.push_back(part);
        }
        start = end + 1;
    }
}

// Only the text and the size and date bounds are copied; the lists are always rebuilt from the
// text, so they cannot disagree with it.
void StoreFilter(const FileFilter& edited) {
    FileFilter& f = RunFileFilter();
    f.text = edited.text;
    f.sizeMinKb = edited.sizeMinKb;
    f.sizeMaxKb = edited.sizeMaxKb;
    f.createdFrom = edited.createdFrom;
    f.createdTo = edited.createdTo;
    f.modifiedFrom = edited.modifiedFrom;
    f.modifiedTo = edited.modifiedTo;
    f.accessedFrom = edited.accessedFrom;
    f.accessedTo = edited.accessedTo;
    RebuildFilterLists(f);
}

// A star is allowed only right before a dot and a dot only right after a star: "*.doc;report"
// passes, while "report.doc" fails at its dot and "*doc" at its star.
WString ValidateFilterText(const WString& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c == u'|') return u"多个关键字请用';'隔开！";
        bool strayStar = c == u'*' && (i + 1 >= text.size() || text[i + 1] != u'.');
        bool strayDot = c == u'.' && (i == 0 || text[i - 1] != u'*');
        if (strayStar || strayDot) return u"只支持通配符 *.扩展名";
    }
    return WString();
}

// Clearing the match first makes every early return leave the node unmatched.
bool TestNode(const FileFilter& filter, FileNode& node) {
    // The scan may set Listed on the same word meanwhile.
    ClearFlagBits(node.flags, kFlagFilterMatch);
    const uint16_t flags = LoadShared(node.flags);
    // Only listed files that have a name are tested; directories get their flag later from
    // PropagateToDirectories.
    if ((flags & kFlagListed) == 0 || (flags & kFlagDirectory) != 0 || node.name == nullptr)
        return false;
    // Sizes are compared in whole kilobytes rounded down, so a 1500-byte file counts as 1 KB.
    uint32_t sizeKb = uint32_t(node.size / 1024);
    if (!InRange(sizeKb, filter.sizeMinKb, filter.sizeMaxKb)) return false;
    if (!NamePasses(filter, node)) return false;
    // A node with no creation time skips both date checks; the access bounds are not tested here.
    if (node.created != 0) {
        if (!InRange(node.created, filter.createdFrom, filter.createdTo)) return false;
        // An unknown modification time is no reason to hide a file whose
        // creation time is known: like an unknown creation time, it passes.
        if (node.modified != 0 && !InRange(node.modified, filter.modifiedFrom, filter.modifiedTo)) {
            return false;
        }
    }
    SetFlagBits(node.flags, kFlagFilterMatch);
    return true;
}

bool TestNode(FileNode& node) { return TestNode(RunFileFilter(), node); }

bool ApplyFilter(ResultSet& rs, const FileFilter& filter) {
    // A live scan may grow the tables meanwhile: each partition is tested
    // under the set's read lock, one at a time, so that the scan waits for
    // at most one partition's pass.
    bool anyRoot = false;
    // The lock is taken again for each slot and the bound is rechecked under it, so partitions
    // published during the pass are still reached.
    for (uint32_t slot = kFoundFilesSlot;; ++slot) {
        SharedReadLock hold(rs.shared);
        if (slot >= PublishedSlots(rs)) break;
        const NodeTable& part = rs.tables[slot];
        const uint32_t count = LoadShared(part.nodeCount);
        // Ids start at 1; nodes added after the count was loaded wait for a later pass.
        for (uint32_t id = 1; id < count; ++id) {
            if (FileNode* n = SharedNode(part, id)) TestNode(filter, *n);
        }
        PropagateToDirectories(part);
        const FileNode* root = SharedNode(part, kRootNodeId);
        if (root == nullptr) continue;
        const uint16_t flags = LoadShared(root->flags);
        if ((flags & kFlagFilterMatch) == 0) continue;
        // A matching root counts only when the filter view is already active or the root itself is
        // listed.
        if (rs.filterState == kFilterActive || (flags & kFlagListed) != 0) anyRoot = true;
    }
    return anyRoot;
}

bool ApplyFilter(ResultSet& rs) { return ApplyFilter(rs, RunFileFilter()); }

// Applying reads the process-wide settings, which StoreFilter has just filled from filter.
WString RunFilterCommand(ResultSet& rs, const FileFilter& filter, uint32_t& firstSlot) {
    firstSlot = 0;
    WString invalid = ValidateFilterSettings(filter);
    if (!invalid.empty()) return invalid;
    StoreFilter(filter);
    if (!ApplyFilter(rs)) return kNoMatchAtAll;

    // The previous state is kept so it can be put back when no read partition has a match.
    const int32_t previous = rs.filterState;
    SetFilterState(rs, kFilterActive);
    // Starts at kFirstReadSlot, so a match only in the found-files slot sends no notification.
    for (uint32_t slot = kFirstReadSlot;; ++slot) {
        bool shown = false;
        {
            SharedReadLock hold(rs.shared);
            if (slot >= PublishedSlots(rs)) break;
            const FileNode* root = SharedNode(rs.tables[slot], kRootNodeId);
            shown = root != nullptr && (LoadShared(root->flags) & kFlagFilterMatch) != 0;
        }
        if (shown) {
            firstSlot = slot;
            NotifyObservers(rs, kMsgFilterApplied, slot, 0);
            return WString();
        }
    }
    // Matches only in the found-files partition: the previous view stays.
    if (previous >= -2 && previous <= 2) SetFilterState(rs, previous);
    // When the previous state lay outside -2..2, the filtered state is left in place.
    return kNoPartitionMatches;
}

}  // namespace kestrel
