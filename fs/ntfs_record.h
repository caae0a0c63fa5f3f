#pragma once
// Turning one fixed-up 1 KiB NTFS FILE record into a node of the recovered-
// file tree. Shared by the MFT reader and the deep-scan builders.
#include <cstdint>
#include <string>
#include <vector>

#include "fs/file_node.h"
#include "fs/ntfs_attributes.h"
#include "fs/ntfs_runs.h"
#include "storage/part_info.h"

namespace kestrel {

// Fills node from record (1024 bytes, fix-up already applied): id = record
// number, parent, kind, times, size, resident flag, a copy of the first $DATA
// run list, and the name. The runs of an $INDEX_ALLOCATION are registered as
// known index extents. Metadata files (system records named "$...") are
// rejected unless keepSystemFiles; "$RECYCLE.BIN" becomes "回收站". On success
// node owns a guarded name (never null) and maybe a run list; on failure it
// owns nothing.
// positionNumber is the record's number by its place in the MFT, when the
// caller walks the MFT: it stands in for the header's number in records of
// the older layout, which have none (without it such records are refused).
// extras, when given, receives what else the record holds for the caller to
// list as nodes of their own: the other names of the file (hard links: every
// POSIX, Win32 or Win32-and-DOS name besides the one the node takes, with its
// parent), and its named data streams.
struct NtfsLinkName {
    uint32_t parentRecord = 0;
    std::u16string name;
};
struct NtfsStream {
    std::u16string name;
    uint64_t size = 0;
    bool resident = false;
    std::vector<uint8_t> pairs;  // mapping pairs of a non-resident stream
};
struct NtfsRecordExtras {
    std::vector<NtfsLinkName> links;
    std::vector<NtfsStream> streams;
};
bool ParseFileRecord(const uint8_t* record, PartInfo& part, FileNode& node, bool keepSystemFiles,
                     uint32_t positionNumber = kNoRecordNumber,
                     NtfsRecordExtras* extras = nullptr);

// The same for a base record with an $ATTRIBUTE_LIST and its extension
// records (fixed up, in any order): names, times and data are taken from
// all of them; the data's extents, wherever they lie, become one run list.
bool ParseFileRecordSet(const uint8_t* base, const std::vector<const uint8_t*>& extensions,
                        PartInfo& part, FileNode& node, bool keepSystemFiles,
                        uint32_t positionNumber, NtfsRecordExtras* extras);

// The longest run list a node keeps (one put together from many extents).
constexpr uint32_t kMaxNodeRunListBytes = 65536;

// Mapping pairs of a run list whose deltas are relative as DecodeRunList
// gives them (sparse runs carry no offset).
std::vector<uint8_t> EncodeRunList(const RunList& runs);

// Frees the name and run list a parsed node owns (for a node that is not
// handed to the table after all).
void ReleaseParsedNode(FileNode& node);

}  // namespace kestrel
