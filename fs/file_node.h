#pragma once
// The recovered-file tree: one table of nodes per partition (a NodeTable,
// fs/node_table.h), stored by value in one growable guarded array and
// addressed by a 32-bit id that is also the array index. Parent and child
// relations are ids, never pointers.
#include <cstdint>

#include "app/guarded_memory.h"
#include "app/progress.h"
#include "fs/node_table.h"
#include "fs/shared_tables.h"
#include "platform/wide_text.h"

namespace kestrel {

// Bits of FileNode::flags.
enum NodeFlag : uint16_t {
    kFlagResidentData = 1 << 0,
    kFlagCheckMask = 3 << 1,  // CheckState: 0 unchecked, 1 checked, 2 partly checked
    kFlagInUse = 1 << 3,
    kFlagDirectory = 1 << 4,
    kFlagKindMask = 3 << 3,
    kFlagListed = 1 << 5,
    kFlagFilterMatch = 1 << 6,
    kFlagVerdictMask = 3 << 10,  // FileVerdict
};

// What is known about a file's bytes being whole: its format's structure
// (and checksums, where it has them) checked to the end, found cut off or
// damaged, or not checked at all (no analyzer, or a file-system file).
enum FileVerdict : uint32_t {
    kVerdictUnknown = 0,
    kVerdictComplete = 1,
    kVerdictTruncated = 2,
};

enum NodeKindValue : uint32_t {
    kDeletedFile = 0,
    kLiveFile = 1,
    kDeletedDir = 2,
    kLiveDir = 3,
};

constexpr uint32_t kRootNodeId = 5;
constexpr uint32_t kLostFilesNodeId = 4;
constexpr uint32_t kFileNodeLimit = 2000000;

struct FileNode {
    uint32_t id;
    uint32_t parentId;
    // A folder's children: the room in childIds is the size of its guarded
    // block (ChildCapacity), so no field holds it.
    uint32_t childCount;
    uint32_t listedCount;
    uint32_t* childIds;
    uint64_t locationLba;
    uint64_t size;
    // NUL-terminated; never null for a valid node. In the table's name pool
    // once stored, a guarded copy before (fs/name_pool.h).
    char16_t* name;
    uint8_t* runList;   // NTFS raw mapping pairs of the first $DATA extent
    uint32_t firstCluster;  // FAT/exFAT first cluster; NTFS byte length of runList
    uint32_t created;   // PackedTime, 0 = unknown
    uint32_t modified;  // PackedTime, 0 = unknown
    // Thumbnails are the preview service's, kept outside the node.
    uint8_t typeId;
    uint16_t flags;
};

// The number of child ids the folder's array has room for.
inline uint32_t ChildCapacity(const FileNode& n) {
    return n.childIds != nullptr ? GuardedSize(n.childIds) / uint32_t(sizeof(uint32_t)) : 0;
}

// The readers load the flags word atomically, so they may be used on
// published nodes whose flags other threads change.
inline uint32_t NodeKind(const FileNode& n) { return (LoadFlags(n.flags) & kFlagKindMask) >> 3; }
inline bool IsDirectory(const FileNode& n) { return (LoadFlags(n.flags) & kFlagDirectory) != 0; }
inline void SetNodeKind(FileNode& n, uint32_t kind) {
    n.flags = uint16_t((n.flags & ~kFlagKindMask) | ((kind & 3) << 3));
}
inline uint32_t CheckState(const FileNode& n) { return (LoadFlags(n.flags) & kFlagCheckMask) >> 1; }
// The front end sets check states while the scan may set Listed on the same
// node: both change the flags word atomically, so neither loses the other's bit.
inline void SetCheckState(FileNode& n, uint32_t s) {
    ReplaceFlagBits(n.flags, kFlagCheckMask, uint16_t((s & 3) << 1));
}

inline FileVerdict VerdictOf(const FileNode& n) {
    return FileVerdict((LoadFlags(n.flags) & kFlagVerdictMask) >> 10);
}
inline void SetVerdict(FileNode& n, FileVerdict v) {
    n.flags = uint16_t((n.flags & ~kFlagVerdictMask) | ((uint32_t(v) & 3) << 10));
}

// A zeroed node record (for builders to fill).
FileNode MakeNode();

// Table operations. A slot is valid when its id equals its index and its
// name is not null.
//
// AddNode stores the record in slot node.id (the next free id when 0) and
// returns that id, 0 when the id is at the limit or the table cannot grow.
// The table takes over name, childIds and runList in every case: when the
// node is refused they are released and set to null in node. Unless the
// table keepsTypeIds a file's typeId is derived from its name. With linkNow the
// node is appended to its parent's children and, when Listed, counted in its
// ancestors and in listedTotal.
uint32_t AddNode(NodeTable& table, FileNode& node, bool linkNow);
FileNode* GetNode(NodeTable& table, uint32_t id);
const FileNode* GetNode(const NodeTable& table, uint32_t id);
bool ReserveNodes(NodeTable& table, uint32_t wantedSlots);
void AddRootAndLostNodes(NodeTable& table);
// Rebuilds every child list from the parent ids, then marks deleted
// whatever lies below a deleted directory (MarkDeletedSubtrees).
void LinkChildren(NodeTable& table);
// A file or folder inside a deleted folder is deleted with it, whatever its
// own entry says: the entry was simply never touched when its folder went.
void MarkDeletedSubtrees(NodeTable& table);
// Links the nodes from firstId on to their parents, in id order, without
// touching older child lists: what a shared table that gained folders needs.
void LinkAddedNodes(NodeTable& table, uint32_t firstId);
void CompactTable(NodeTable& table);
// Frees every record and what it owns; the table is empty afterwards.
void FreeTable(NodeTable& table);
void SplitLostFiles(NodeTable& table);
// Appends childId to the node's child array (grows by half when full).
bool AppendChild(NodeTable& table, uint32_t parentId, uint32_t childId);
// Copies a text into a new guarded NUL-terminated name, for a node not yet
// stored (AddNode moves it into the table's name pool).
char16_t* CopyNodeName(WStringView name);
// Replaces the guarded name of a node not yet stored.
void SetNodeName(FileNode& node, WStringView name);
// Gives a stored node a new name from its table's pool. The old name stays
// where it is until the table goes: a reader may still be reading it.
void RenameStoredNode(NodeTable& table, FileNode& node, WStringView name);
// Empties a slot: the node's child list and run list are freed, its name
// stays in the pool. Linking passes go over the empty slot.
void RemoveNode(NodeTable& table, uint32_t id);

// Listing passes. MarkListedByMode lists deleted files (RecoverMode 1) or all
// files. The counting passes walk down from id, store each directory's count
// and mark non-empty directories Listed; CountDeletedView also lists every
// file inside a deleted directory. A node met twice in one walk (damaged child
// lists) is counted once, so every walk ends.
void MarkListedByMode(NodeTable& table);
uint32_t CountListed(NodeTable& table, uint32_t id);
uint32_t CountDeletedView(NodeTable& table, uint32_t id, bool insideDeletedDir);

// Counts the node in a phase-1 snapshot and posts it.
void CountNodeProgress(const FileNode& node, ProgressSnapshot& phase1);

}  // namespace kestrel
