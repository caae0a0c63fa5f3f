#pragma once
// NodeTable: the node records (FileNode) of one partition, in one growable
// guarded array addressed by id (fs/file_node.h has the operations). A reader builds one next to the
// PartInfo facts of its partition and hands both to the result set, which
// keeps one table per partition slot. A table owns its records and what they
// point to (names in its name pool, child lists and run lists one by one); it
// moves, never copies, and frees everything when it goes.
#include <cstdint>
#include <memory>

#include "fs/name_pool.h"
#include "storage/part_info.h"

namespace kestrel {

struct SharedTables;

struct NodeTable {
    void* nodes = nullptr;
    uint32_t nodeCapacity = 0;
    uint32_t nodeCount = 0;
    uint32_t listedTotal = 0;
    // The found-files partition: a carved file keeps the type its signature
    // gave; in every other table a file's type comes from its name.
    bool keepsTypeIds = false;
    // The names of the table's nodes, created with the first name.
    std::unique_ptr<NamePool> names;
    // Set while the table belongs to a result set that readers on other
    // threads may look at (fs/shared_tables.h); null while a reader builds it.
    SharedTables* sharedIn = nullptr;

    NodeTable() = default;
    NodeTable(NodeTable&& other) noexcept;
    NodeTable& operator=(NodeTable&& other) noexcept;
    NodeTable(const NodeTable&) = delete;
    NodeTable& operator=(const NodeTable&) = delete;
    ~NodeTable();
};

// A partition on its way to the result set: its facts and its node table.
struct PartitionTree {
    PartInfo info;
    NodeTable table;
};

}  // namespace kestrel
