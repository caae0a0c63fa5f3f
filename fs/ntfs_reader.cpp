#include "fs/ntfs_reader.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "app/guarded_memory.h"
#include "fs/file_node.h"
#include "fs/ntfs_attributes.h"
#include "fs/ntfs_data.h"
#include "fs/ntfs_known_extents.h"
#include "fs/ntfs_mft.h"
#include "fs/ntfs_record.h"
#include "storage/sector_source.h"

namespace kestrel {
namespace {

constexpr uint32_t kChunkSectors = 8192;  // 4 MiB
// Records past this number can never become nodes, so no MFT walk goes further.
constexpr uint64_t kMaxMftSectors = 2 * (uint64_t(kNtfsMaxRecordNumber) + 1);

// One run of the MFT as the walk reads it: the part that lies on the device,
// and where its first sector lies in the MFT's own sequence of sectors (the
// record number is half of that; a run may begin in the middle of a record
// when clusters are smaller than records).
struct MftWalkRun {
    uint64_t startLba = 0;
    uint64_t sectors = 0;
    uint64_t mftSector = 0;
};

// No more sectors in all than a table of nodes can use: a hostile run list
// must not make the walk read terabytes of nothing. Runs that are sparse or
// off the device are passed over; the runs after them keep their place.
std::vector<MftWalkRun> ClipMftRuns(const RunList& runs, const SectorSource& src) {
    std::vector<MftWalkRun> out;
    uint64_t position = 0;
    for (const RunItem& r : runs) {
        const uint64_t at = position;
        position = r.sectors > UINT64_MAX - position ? UINT64_MAX : position + r.sectors;
        if (r.sparse || r.startLba > src.lastLba || at >= kMaxMftSectors) continue;
        const uint64_t beyondStart = src.lastLba - r.startLba;  // sectors after the first
        const uint64_t onDevice = beyondStart == UINT64_MAX ? beyondStart : beyondStart + 1;
        const uint64_t sectors = std::min({r.sectors, onDevice, kMaxMftSectors - at});
        if (sectors != 0) out.push_back({r.startLba, sectors, at});
    }
    return out;
}

// A record kept back during the walk: an extension record (its base's
// number and sequence) or a base record with an $ATTRIBUTE_LIST.
struct HeldRecord {
    std::vector<uint8_t> bytes;
    uint64_t location = 0;  // where a resident value would be read from
    uint32_t number = 0;
    uint16_t baseSequence = 0;
};

// What the walk keeps for after it: files spread over several records, and
// the hard links and named streams of every file, listed once all records
// have their slots.
struct WalkLeftovers {
    std::set<uint32_t> metadata;  // records refused as metadata files, $Extend's below
    std::map<uint32_t, HeldRecord> listBases;                // by record number
    std::map<uint32_t, std::vector<HeldRecord>> extensions;  // by base record number
    std::vector<FileNode> links;
};

bool HasAttributeList(ByteView rec) {
    bool found = false;
    ForEachAttribute(rec, [&](const NtfsAttribute& a) {
        found = a.type == kAttrAttributeList;
        return !found && a.type < kAttrAttributeList;
    });
    return found;
}

// True when the record's unnamed $DATA is resident in it.
bool HoldsResidentData(ByteView rec) {
    bool found = false;
    ForEachAttribute(rec, [&](const NtfsAttribute& a) {
        if (a.type != kAttrData || a.bytes.U8(0x09) != 0) return true;
        found = !a.NonResident();
        return false;
    });
    return found;
}

// The node of a parsed file, then one node more for each of its other names
// and for each of its named streams ("name:stream", read from the record at
// recordLocation when resident).
void AddParsedNode(FileNode& node, const NtfsRecordExtras& extras, uint64_t recordLocation,
                   PartInfo& part, NodeTable& table, WalkLeftovers& held,
                   ProgressSnapshot& progress) {
    if (node.runList) {
        RunList own = DecodeRunList(node.runList, node.firstCluster);
        if (ResolveRuns(part, own)) node.locationLba = own.front().startLba;
    }
    for (const NtfsLinkName& l : extras.links) {
        FileNode link = node;
        link.id = 0;
        link.parentId = l.parentRecord;
        link.name = CopyNodeName(l.name);
        if (node.runList) {
            link.runList = static_cast<uint8_t*>(GuardedAlloc(node.firstCluster, __LINE__));
            std::memcpy(link.runList, node.runList, node.firstCluster);
        }
        held.links.push_back(link);
    }
    for (const NtfsStream& st : extras.streams) {
        FileNode stream = node;
        stream.id = 0;
        stream.flags = uint16_t(node.flags & ~(kFlagDirectory | kFlagResidentData));
        stream.name = CopyNodeName(WString(node.name) + u":" + st.name);
        stream.size = st.size;
        stream.runList = nullptr;
        stream.firstCluster = 0;
        stream.locationLba = 0;
        if (st.resident) {
            stream.flags |= kFlagResidentData;
            stream.locationLba = recordLocation;
        } else if (!st.pairs.empty()) {
            stream.runList = static_cast<uint8_t*>(GuardedAlloc(uint32_t(st.pairs.size()), __LINE__));
            std::memcpy(stream.runList, st.pairs.data(), st.pairs.size());
            stream.firstCluster = uint32_t(st.pairs.size());
            RunList own = DecodeRunList(stream.runList, stream.firstCluster);
            if (ResolveRuns(part, own)) stream.locationLba = own.front().startLba;
        }
        held.links.push_back(stream);
    }
    if (AddNode(table, node, false) != 0) CountNodeProgress(node, progress);
}

// $Extend holds the metadata files added after the first sixteen records
// (quotas, object ids, the transaction log below $RmMetadata).
constexpr uint64_t kExtendRecord = 11;
constexpr uint64_t kFirstUserRecord = 16;

// A record the parser refuses as a metadata file: system, named "$...".
bool IsMetadataRecord(ByteView rec) {
    bool dollar = false;
    ForEachAttribute(rec, [&](const NtfsAttribute& a) {
        if (a.type != kAttrFileName) return true;
        const NtfsFileName fn = ReadFileNameAttribute(a);
        dollar = fn.valid && fn.length != 0 && fn.chars.U16(0) == u'$';
        return !dollar;
    });
    return dollar;
}

// Whatever lies below a metadata folder is metadata too, whatever its own
// flags say (the transaction-log files below $Extend\$RmMetadata are not
// all marked as system files): such nodes are dropped instead of landing in
// the lost-files folder. A folder dropped this way takes its own children.
void DropMetadataDescendants(NodeTable& table, std::set<uint32_t>& metadata) {
    if (metadata.empty()) return;
    std::vector<uint32_t> left;
    for (uint32_t id = 0; id < table.nodeCount; ++id)
        if (GetNode(table, id) != nullptr && id != kRootNodeId && id != kLostFilesNodeId)
            left.push_back(id);
    for (bool dropped = true; dropped;) {
        dropped = false;
        std::erase_if(left, [&](uint32_t id) {
            FileNode* n = GetNode(table, id);
            if (n == nullptr || metadata.count(n->parentId) == 0) return false;
            metadata.insert(id);
            RemoveNode(table, id);
            dropped = true;
            return true;
        });
    }
}

// Parses one fixed-up record of the walk and adds its node. lba is where the
// record's two sectors lie together, or 0 when they lie in two runs.
void AddRecordNode(uint8_t* rec, uint64_t number, uint64_t lba, PartInfo& part,
                   NodeTable& table, WalkLeftovers& held, ProgressSnapshot& progress) {
    if (!FixupFileRecord(rec)) return;
    const ByteView view(rec, kNtfsRecordBytes);
    const uint64_t location = lba != 0 ? lba : MftRecordLocation(uint32_t(number));
    const uint64_t base = BaseRecordReference(view);
    if (HasFileSignature(view) && (base != 0 || HasAttributeList(view))) {
        HeldRecord h{std::vector<uint8_t>(rec, rec + kNtfsRecordBytes), location, uint32_t(number),
                     uint16_t(base >> 48)};
        if (base == 0)
            held.listBases[uint32_t(number)] = std::move(h);
        else
            held.extensions[uint32_t(base)].push_back(std::move(h));
        return;
    }
    FileNode node;
    NtfsRecordExtras extras;
    if (!ParseFileRecord(rec, part, node, false, uint32_t(number), &extras)) {
        if (number >= kFirstUserRecord || number == kExtendRecord) {
            if (IsMetadataRecord(view)) held.metadata.insert(uint32_t(number));
        }
        return;
    }
    if (node.flags & kFlagResidentData) node.locationLba = location;
    AddParsedNode(node, extras, location, part, table, held, progress);
}

// Files whose attributes fill several records, once every record was seen;
// extension records whose base is gone are read on their own.
void AddHeldRecords(PartInfo& part, NodeTable& table, WalkLeftovers& held, ProgressSnapshot& progress) {
    for (auto& [number, base] : held.listBases) {
        const uint16_t sequence = RecordSequence(ByteView(base.bytes.data(), kNtfsRecordBytes));
        std::vector<const HeldRecord*> parts{&base};
        auto ext = held.extensions.find(number);
        if (ext != held.extensions.end()) {
            for (const HeldRecord& e : ext->second)
                // An extension left over from an earlier file of that number
                // names another sequence.
                if (e.baseSequence == 0 || e.baseSequence == sequence) parts.push_back(&e);
        }
        std::vector<const uint8_t*> extensions;
        for (size_t i = 1; i < parts.size(); ++i) extensions.push_back(parts[i]->bytes.data());
        FileNode node;
        NtfsRecordExtras extras;
        if (!ParseFileRecordSet(base.bytes.data(), extensions, part, node, false, number, &extras))
            continue;
        if (node.flags & kFlagResidentData) {
            node.locationLba = base.location;
            for (const HeldRecord* h : parts)
                if (HoldsResidentData(ByteView(h->bytes.data(), kNtfsRecordBytes))) {
                    node.locationLba = h->location;
                    break;
                }
        }
        AddParsedNode(node, extras, base.location, part, table, held, progress);
    }
    for (auto& [base, records] : held.extensions) {
        if (held.listBases.count(base) != 0) continue;  // read with their base
        for (HeldRecord& h : records) {
            FileNode node;
            NtfsRecordExtras extras;
            if (!ParseFileRecord(h.bytes.data(), part, node, false, h.number, &extras)) continue;
            if (node.flags & kFlagResidentData) node.locationLba = h.location;
            AddParsedNode(node, extras, h.location, part, table, held, progress);
        }
    }
    for (FileNode& link : held.links)
        if (AddNode(table, link, false) != 0) CountNodeProgress(link, progress);
    DropMetadataDescendants(table, held.metadata);
    held = WalkLeftovers();
}

// The runs cut to the first `sectors` sectors.
RunList FirstSectorsOfRuns(const RunList& runs, uint64_t sectors) {
    RunList out;
    for (RunItem r : runs) {
        if (sectors == 0) break;
        r.sectors = std::min(r.sectors, sectors);
        sectors -= r.sectors;
        out.push_back(r);
    }
    return out;
}

// Directory chains that loop (a record naming itself or a descendant as its
// parent) would never be reached from the root; their first node moves to the
// lost-files folder instead. One pass with a state per slot keeps this linear.
void BreakParentLoops(NodeTable& table) {
    const uint32_t count = table.nodeCount;
    std::vector<uint8_t> state(count, 0);  // 0 unseen, 1 on the current path, 2 done
    std::vector<uint32_t> path;
    for (uint32_t i = 0; i < count; ++i) {
        if (state[i] != 0 || GetNode(table, i) == nullptr) continue;
        path.clear();
        uint32_t cur = i;
        while (true) {
            FileNode* n = GetNode(table, cur);
            if (n == nullptr || cur == kRootNodeId || state[cur] == 2) break;
            if (state[cur] == 1) {
                // cur closes a loop: the last node on the path points back to it.
                GetNode(table, path.back())->parentId = kLostFilesNodeId;
                break;
            }
            state[cur] = 1;
            path.push_back(cur);
            const uint32_t p = n->parentId;
            if (p >= count) break;
            cur = p;
        }
        for (uint32_t id : path) state[id] = 2;
    }
}

}  // namespace

bool ReadNtfsPartition(PartInfo& part, NodeTable& table, StopToken stop) {
    ScopedSource src;
    if (!OpenSourceFromPart(part, *src)) return false;
    const uint32_t spc = NtfsSectorsPerCluster(part);
    if (spc == 0) return false;

    RunList mftRuns = ReadMftRecordRuns(*src, part, 0);
    if (mftRuns.empty()) return false;
    // Only the MFT's data size holds this volume's records: after a quick
    // format the clusters allocated beyond it still hold the old volume's,
    // which are left to the deep scan's rebuild of that volume.
    const uint64_t dataBytes = ReadMftDataBytes(*src, part);
    if (dataBytes != 0) mftRuns = FirstSectorsOfRuns(mftRuns, dataBytes / kNtfsRecordBytes * 2);
    const std::vector<MftWalkRun> walk = ClipMftRuns(mftRuns, *src);

    uint64_t walkEnd = 0;
    for (const MftWalkRun& r : walk) walkEnd = std::max(walkEnd, r.mftSector + r.sectors);
    ReserveNodes(table, uint32_t(std::min<uint64_t>(walkEnd / 2, kFileNodeLimit)));

    uint8_t* buffer = static_cast<uint8_t*>(GuardedAlloc(kChunkSectors * kSectorSize, __LINE__));
    // The first half of a record whose second half lies in the next chunk or
    // run, with its place in the MFT and on the device.
    uint8_t split[kNtfsRecordBytes];
    uint64_t splitSector = UINT64_MAX, splitLba = 0;
    ProgressSnapshot progress;
    WalkLeftovers held;
    bool stopped = false;
    for (const MftWalkRun& run : walk) {
        if (stop.StopRequested()) {
            stopped = true;
            break;
        }
        for (uint64_t done = 0; done < run.sectors && !stopped; done += kChunkSectors) {
            if (stop.StopRequested()) {
                stopped = true;
                break;
            }
            const uint32_t n = uint32_t(std::min<uint64_t>(kChunkSectors, run.sectors - done));
            const uint64_t chunkLba = run.startLba + done;
            const uint64_t first = run.mftSector + done;  // MFT sector of buffer[0]
            // Unreadable sectors arrive as zeros and fail the signature test.
            ReadSectors(*src, n, buffer, chunkLba);
            uint32_t k = 0;
            if (first % 2 == 1) {
                // The chunk opens with the second half of a record.
                if (splitSector + 1 == first) {
                    std::memcpy(split + kSectorSize, buffer, kSectorSize);
                    const uint64_t lba = splitLba + 1 == chunkLba ? splitLba : 0;
                    AddRecordNode(split, first / 2, lba, part, table, held, progress);
                }
                k = 1;
            }
            splitSector = UINT64_MAX;
            for (; k + 2 <= n; k += 2)
                AddRecordNode(buffer + size_t(k) * kSectorSize, (first + k) / 2, chunkLba + k, part,
                              table, held, progress);
            if (k < n) {
                std::memcpy(split, buffer + size_t(k) * kSectorSize, kSectorSize);
                splitSector = first + k;
                splitLba = chunkLba + k;
            }
        }
    }
    GuardedFree(buffer);
    if (!stopped) AddHeldRecords(part, table, held, progress);

    RegisterMftExtents(mftRuns);
    const RunList mirrorRuns = ReadMftRecordRuns(*src, part, 1);
    if (!mirrorRuns.empty()) RegisterMftExtents(mirrorRuns);

    if (stopped) {
        // The partial table never reaches the result set; nobody else frees it.
        FreeTable(table);
        return false;
    }
    BreakParentLoops(table);
    AddRootAndLostNodes(table);
    LinkChildren(table);
    CompactTable(table);
    return true;
}

}  // namespace kestrel
