#include "results/class_views.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "app/progress.h"
#include "carving/type_catalogue.h"
#include "carving/type_ids.h"
#include "fs/file_node.h"
#include "fs/type_folders.h"

namespace kestrel {
namespace {

constexpr uint32_t kProgressStride = 1879;

bool StopRequested(const ScanState* stop) {
    return stop != nullptr && stop->load() == kScanStopRequested;
}

WString NumberedName(const char* digits, const char16_t* suffix) {
    return Utf16FromUtf8(digits) + suffix;
}

NodeTable BuildTypeSkeleton() {
    NodeTable part;
    AddRootAndLostNodes(part);
    AddCategoryAndTypeFolders(part);
    LinkChildren(part);
    return part;
}

NodeTable BuildDateSkeleton() {
    NodeTable part;
    AddRootAndLostNodes(part);
    // One allocation up front instead of a dozen regrowths of 15,400 folders.
    ReserveNodes(part, kLastDayFolder + 1);
    char buf[16];
    for (uint32_t year = kFirstViewYear; year <= kLastViewYear; ++year) {
        std::snprintf(buf, sizeof buf, "%u", year);
        AddFolderNode(part, year, kRootNodeId, NumberedName(buf, u"年"));
        for (uint32_t month = 1; month <= 12; ++month) {
            uint32_t monthId = MonthFolderId(year, month);
            std::snprintf(buf, sizeof buf, "%02u", month);
            AddFolderNode(part, monthId, year, NumberedName(buf, u"月"));
            for (uint32_t day = 1; day <= 31; ++day) {
                std::snprintf(buf, sizeof buf, "%02u", day);
                AddFolderNode(part, DayFolderId(year, month, day), monthId,
                              NumberedName(buf, u"日"));
            }
        }
    }
    LinkChildren(part);
    return part;
}

void AppendSkeleton(ResultSet& rs, NodeTable table, const ScanState* stop) {
    AddPartition(rs, PartInfo(), std::move(table), stop, false);
}

// A view's folders are the skeleton's: the root, the lost files and the
// folders of ids [first, last]. A folder whose parent is not among them goes
// below the lost files, so that walking up always ends at the root.
// Built aside and put in place whole: readers may look at the set's views at
// any time.
void BuildClassTree(ResultSet& rs, uint32_t tree, uint32_t first, uint32_t last) {
    ClassView view;
    InitClassView(view, tree, last + 1);
    AddViewFolder(view, kRootNodeId, kRootNodeId);
    AddViewFolder(view, kLostFilesNodeId, kRootNodeId);
    NodeTable& skeleton = rs.tables[tree];
    for (uint32_t id = first; id <= last; ++id) {
        if (id == kRootNodeId || id == kLostFilesNodeId) continue;
        if (const FileNode* n = GetNode(skeleton, id)) AddViewFolder(view, id, n->parentId);
    }
    for (uint32_t id = first; id <= last; ++id) {
        if (id == kRootNodeId || id == kLostFilesNodeId || !IsViewFolder(view, id)) continue;
        const uint32_t parent = view.folders[id].parentId;
        if (parent == id || !IsViewFolder(view, parent))
            view.folders[id].parentId = kLostFilesNodeId;
    }
    LinkViewFolders(view);
    ClassView old;
    {
        SharedWriteLock hold(&rs.shared);
        old = std::move(rs.classTrees[tree]);
        rs.classTrees[tree] = std::move(view);
        rs.classTrees[tree].sharedIn = &rs.shared;
    }
}

// The folder of a view a file is filed in: the type's folder, the day
// folder of a time, or the lost files when the view has no such folder.
uint32_t FolderIn(const ClassView& view, uint32_t folder) {
    return IsViewFolder(view, folder) ? folder : kLostFilesNodeId;
}

bool HasTypeFolder(const FileNode& n) {
    return n.typeId >= kFirstFileType && n.typeId <= kLastFileType;
}

void PostClassifyProgress(uint32_t index, uint32_t count) {
    ProgressSnapshot snap;
    snap.phase = kPhaseClassify;
    snap.classify.nodeIndex = index;
    snap.classify.nodeCount = count;
    PostProgress(snap);
}

}  // namespace

uint32_t MonthFolderId(uint32_t year, uint32_t month) {
    return kFirstMonthFolder + (year - kFirstViewYear) * 12 + (month - 1);
}

uint32_t DayFolderId(uint32_t year, uint32_t month, uint32_t day) {
    return kFirstDayFolder + ((year - kFirstViewYear) * 12 + (month - 1)) * 31 + (day - 1);
}

uint32_t DateViewParent(uint32_t packed) {
    uint32_t code = packed >> 26;
    uint32_t month = (packed >> 22) & 0xF;
    uint32_t day = (packed >> 17) & 0x1F;
    // An unknown time, or fields a packed time never holds, would land in the
    // wrong folder (month 0 or day 0 give the last day of the month before);
    // such files are listed with the lost files, like dates after the last
    // year folder.
    if (packed == 0 || month < 1 || month > 12 || day < 1) return kLostFilesNodeId;
    uint32_t id = (code * 12 + month - 1) * 31 + day + (kFirstDayFolder - 1);
    return id <= kLastDayFolder ? id : kLostFilesNodeId;
}

void BuildViewSkeletons(ResultSet& rs, const ScanState* stop) {
    if (rs.partitions == nullptr || rs.partitionCount != 0) return;
    BuildTypeCatalogue();
    AppendSkeleton(rs, BuildTypeSkeleton(), stop);
    AppendSkeleton(rs, BuildDateSkeleton(), stop);
    AppendSkeleton(rs, BuildDateSkeleton(), stop);
    if (rs.partitionCount < kClassTreeCount) return;
    BuildClassTree(rs, 0, kRootNodeId, kLastFileType);
    BuildClassTree(rs, 1, kFirstViewYear, kLastDayFolder);
    BuildClassTree(rs, 2, kFirstViewYear, kLastDayFolder);
}

void BuildFoundFilesPartition(ResultSet& rs, bool notify) {
    if (rs.partitions == nullptr || rs.partitionCount != kFoundFilesSlot) return;
    BuildTypeCatalogue();
    AppendFoundFilesPartition(rs, &AddCategoryAndTypeFolders, notify);
}

void ClassifyPartition(ResultSet& rs, uint32_t slot, const ScanState* stop) {
    if (rs.partitions == nullptr || slot < kFoundFilesSlot || slot >= rs.partitionCount) return;
    if (rs.partitions[slot].fsKind == kFsFoundFiles) return;
    NodeTable& part = rs.tables[slot];
    // Without the skeletons and their views there is nothing to file into.
    if (rs.classTrees[0].folders == nullptr) return;
    ClassView& byType = rs.classTrees[0];
    ClassView& byCreated = rs.classTrees[1];
    ClassView& byModified = rs.classTrees[2];

    // Two passes over the listed files in node order: the first counts what
    // each folder gets (and ends at a requested stop), the second files them.
    ViewLeafBatch typeBatch(byType, slot), createdBatch(byCreated, slot),
        modifiedBatch(byModified, slot);
    const uint32_t count = std::min(part.nodeCount, part.nodeCapacity);
    uint32_t end = count;
    for (uint32_t id = kLostFilesNodeId; id < count; ++id) {
        if (StopRequested(stop)) {
            end = id;
            break;
        }
        if (id % kProgressStride == 0) PostClassifyProgress(id, count);
        const FileNode* n = GetNode(part, id);
        if (n == nullptr || IsDirectory(*n) || (n->flags & kFlagListed) == 0) continue;
        if (HasTypeFolder(*n)) typeBatch.Count(FolderIn(byType, n->typeId));
        createdBatch.Count(FolderIn(byCreated, DateViewParent(n->created)));
        modifiedBatch.Count(FolderIn(byModified, DateViewParent(n->modified)));
    }
    typeBatch.Prepare();
    createdBatch.Prepare();
    modifiedBatch.Prepare();
    for (uint32_t id = kLostFilesNodeId; id < end; ++id) {
        const FileNode* n = GetNode(part, id);
        if (n == nullptr || IsDirectory(*n) || (n->flags & kFlagListed) == 0) continue;
        if (HasTypeFolder(*n)) typeBatch.Place(id, FolderIn(byType, n->typeId));
        createdBatch.Place(id, FolderIn(byCreated, DateViewParent(n->created)));
        modifiedBatch.Place(id, FolderIn(byModified, DateViewParent(n->modified)));
    }
    typeBatch.Publish();
    createdBatch.Publish();
    modifiedBatch.Publish();

    for (ClassView& view : rs.classTrees) StoreShared(view.listedTotal, CountClassTree(rs, view));
}

uint32_t CountClassTree(ResultSet& rs, ClassView& view) {
    if (!IsViewFolder(view, kRootNodeId) || rs.partitions == nullptr) return 0;
    // The nodes counted are published: the front end renames them (under the
    // lock held exclusively) and changes their flags meanwhile.
    SharedReadLock hold(rs.shared);
    // The listed files each folder holds itself, run by run...
    std::vector<uint32_t> sums(view.leafBase, 0);
    const uint32_t end = view.leafBase + view.leafCount;
    for (uint32_t r = 0; r < view.runCount; ++r) {
        const ClassViewRun& run = view.runs[r];
        const uint32_t runEnd = r + 1 < view.runCount ? view.runs[r + 1].firstLeaf : end;
        if (run.slot >= rs.partitionCount) continue;
        NodeTable& part = rs.tables[run.slot];
        for (uint32_t leaf = run.firstLeaf; leaf < runEnd; ++leaf) {
            const FileNode* n = GetNode(part, view.leafNodes[leaf - view.leafBase]);
            if (n != nullptr && (LoadShared(n->flags) & kFlagListed) != 0) ++sums[run.folder];
        }
    }
    // ...then added up the folder tree, children before their parents. Each
    // folder is entered once, whatever its subfolder lists hold.
    struct Frame {
        uint32_t id;
        uint32_t next;
    };
    std::vector<uint8_t> seen(view.leafBase, 0);
    std::vector<Frame> stack{{kRootNodeId, 0}};
    seen[kRootNodeId] = 1;
    NodeTable& skeleton = rs.tables[view.skeletonSlot];
    while (!stack.empty()) {
        Frame& top = stack.back();
        const ClassViewFolder& f = view.folders[top.id];
        if (top.next < f.subfolderCount) {
            const uint32_t child = f.subfolders[top.next++];
            if (child < view.leafBase && IsViewFolder(view, child) && !seen[child]) {
                seen[child] = 1;
                stack.push_back(Frame{child, 0});
            }
            continue;
        }
        const uint32_t id = top.id;
        stack.pop_back();
        if (FileNode* folder = GetNode(skeleton, id)) {
            StoreShared(folder->listedCount, sums[id]);
            if (sums[id] != 0) SetFlagBits(folder->flags, kFlagListed);
        }
        if (!stack.empty()) sums[stack.back().id] += sums[id];
    }
    return sums[kRootNodeId];
}

void InstallClassificationViews() {
    ClassificationHook hook;
    hook.buildViewSkeletons = &BuildViewSkeletons;
    hook.buildFoundFilesPartition = &BuildFoundFilesPartition;
    hook.classifyPartition = &ClassifyPartition;
    SetClassificationHook(hook);
}

}  // namespace kestrel
