#pragma once
// Paths of the nodes of a read partition, as kestrel-cli prints and takes
// them: the names from the root down joined with "/", the root itself not
// named, control characters of names shown as '?'. Shared by ls and cat.
#include <cstdint>
#include <functional>
#include <string>

#include "fs/allocation_tables.h"
#include "fs/file_node.h"
#include "fs/node_table.h"
#include "fs/node_text.h"
#include "storage/part_info.h"

namespace kestrel::cli {

// A node name as listings print it: UTF-8, control characters as '?'.
std::string PrintableName(const char16_t* name);

// Calls visit for every node below the root, depth first in child order,
// with its path. The lost-files folder is skipped while it holds nothing.
void VisitNodePaths(NodeTable& table,
                    const std::function<void(const FileNode&, const std::string&)>& visit);

// The file (not directory) with this path; a live one wins over deleted ones
// of the same path. Null when none.
const FileNode* FindFileByPath(NodeTable& table, const std::string& path);

// Opens partition `number` of an image (0: the volume at LBA 0) and reads
// its file system into part's node table; tables receives what the reader
// kept of the volume for its file reads. On failure prints why to stderr
// (prefixed with command) and returns false.
bool OpenAndReadPartition(const std::string& command, const std::string& image, uint32_t number,
                          PartitionTree& tree, AllocationTablesPtr* tables = nullptr);

// Prints, on stderr, every file the last reads had to piece together from
// damaged metadata (a looping FAT chain, for example), prefixed with command.
void PrintDamageNotes(const std::string& command);

}  // namespace kestrel::cli
