/*
 * Turns the type catalogue into folder nodes: each category and each file type it lists becomes a
 * live directory added unlinked. Categories come first, so a type folder's category node is
 * already in the table.
 */
#include "fs/type_folders.h"

#include "carving/type_catalogue.h"
#include "carving/type_ids.h"
#include "fs/file_node.h"

namespace kestrel {
void AddFolderNode(NodeTable& table, uint32_t id, uint32_t parent, WStringView name) {
    FileNode n = MakeNode();
    n.id = id;
    n.parentId = parent;
    n.name = CopyNodeName(name);
    SetNodeKind(n, kLiveDir);
    AddNode(table, n, false);
}

void AddCategoryAndTypeFolders(NodeTable& table) {
    const CFileTypeCatalogue& cat = CFileTypeCatalogue::Instance();
    for (uint32_t c = kFirstCategory; c <= kLastCategory; ++c)
        if (const FileCategoryInfo* info = cat.GetCategory(c))
            AddFolderNode(table, c, kRootNodeId, info->name);
    // Ids the catalogue has no entry for are skipped; the type's category id is used as its parent
    // as given.
    for (uint32_t t = kFirstFileType; t <= kLastFileType; ++t)
        if (const FileTypeInfo* info = cat.GetType(t))
            AddFolderNode(table, t, info->categoryId, info->defaultExt);
}

}  // namespace kestrel
