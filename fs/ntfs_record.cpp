/*
 * Turns NTFS FILE records into file nodes. StartNode resets the node and checks the signature and
 * record number. A RecordParser then walks the attributes of one record (ParseFileRecord) or of a
 * base record followed by its extension records (ParseFileRecordSet). $STANDARD_INFORMATION
 * supplies the times and the system bit. File names give the node's name and parent, plus its
 * other hard-link names. Unnamed $DATA gives the size and run list, and named $DATA becomes
 * streams. Finish commits the name and run list to guarded allocations only once the record is
 * accepted. EncodeRunList rebuilds mapping pairs when extents from several records are merged.
 */
#include "fs/ntfs_record.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "app/guarded_memory.h"
#include "app/packed_time.h"
#include "fs/ntfs_attributes.h"
#include "fs/ntfs_known_extents.h"
#include "fs/ntfs_runs.h"

namespace kestrel {
namespace {

// The system bit of the file attributes in $STANDARD_INFORMATION; together with a "$" name it
// marks a metadata file.
constexpr uint32_t kFileAttrSystem = 0x04;
// A resident value longer than this, or one whose offset lies past the record, gives size 0.
constexpr uint32_t kMaxResidentSize = 768;

// Only a-z are folded to upper case and every other character must match exactly, so
// "$recycle.bin" matches but a name of another length fails at once.
bool IsRecycleBinName(const std::u16string& name) {
    static const char kName[] = "$RECYCLE.BIN";
    if (name.size() != sizeof(kName) - 1) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        char16_t c = name[i];
        if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
        if (c != char16_t(kName[i])) return false;
    }
    return true;
}

}  // namespace

// Resets the pointers and firstCluster, which holds the run list's byte count, so a second release
// frees nothing twice.
void ReleaseParsedNode(FileNode& node) {
    if (node.name) GuardedFree(node.name);
    if (node.runList) GuardedFree(node.runList);
    node.name = nullptr;
    node.runList = nullptr;
    node.firstCluster = 0;
}

namespace {

// One unnamed $DATA extent of a file spread over several records.
struct DataExtent {
    // The extent's starting VCN; MergeExtents sorts by it and stops at the first gap.
    uint64_t firstVcn = 0;
    RunList runs;
};

// Takes the attributes of one record, or of a base record and its extension
// records one after the other, into a node.
class RecordParser {
public:
    // spread is true when a base record and its extensions are taken together; with extras null,
    // no links or streams are gathered.
    RecordParser(PartInfo& part, FileNode& node, bool keepSystemFiles, bool spread,
                 NtfsRecordExtras* extras)
        : part_(part), node_(node), keep_(keepSystemFiles), spread_(spread), extras_(extras) {}

    void Take(ByteView rec) {
        ForEachAttribute(rec, [&](const NtfsAttribute& a) { return Visit(a); });
    }

    // Fails when a name was refused as metadata or no usable name was seen; nothing is allocated
    // before these checks, so a failed parse leaves nothing to free.
    bool Finish() {
        if (rejected_ || !haveName_) return false;
        if (spread_ && !extents_.empty()) MergeExtents();
        node_.name = CopyNodeName(name_);
        // A run list at or over the limit is dropped, and the node keeps only its size.
        if (!pairs_.empty() && pairs_.size() < MaxPairs()) {
            node_.runList = static_cast<uint8_t*>(GuardedAlloc(uint32_t(pairs_.size()), __LINE__));
            std::memcpy(node_.runList, pairs_.data(), pairs_.size());
            node_.firstCluster = uint32_t(pairs_.size());
        }
        if (extras_) {
            extras_->links.clear();
            for (const NtfsLinkName& l : names_) {
                // The name that became the node's own is skipped; takenName_ holds it as the
                // record gives it, since name_ may have been replaced.
                if (l.parentRecord == node_.parentId && l.name == takenName_) continue;
                // Names are never empty here, because TakeName skips zero-length names.
                if (system_ && l.name[0] == u'$' && !keep_) continue;  // metadata
                extras_->links.push_back(l);
            }
            extras_->streams = std::move(streams_);
        }
        return true;
    }

private:
    // A run list copied into a node stays below one record's size unless it
    // was put together from the extents of several records.
    size_t MaxPairs() const { return spread_ ? kMaxNodeRunListBytes : kNtfsRecordBytes; }

    bool Visit(const NtfsAttribute& a) {
        switch (a.type) {
            case kAttrStandardInformation: {
                // The resident value begins at the offset stored at 0x14; the times are read from
                // 0x00 and 0x08, and the file attributes from 0x20.
                const ByteView v = a.bytes.From(a.bytes.U16(0x14));
                node_.created = PackedTimeFromFileTime(v.U64(0x00));
                node_.modified = PackedTimeFromFileTime(v.U64(0x08));
                // TakeName reads system_, so the system bit counts only when this attribute was
                // visited before the file name.
                system_ = (v.U32(0x20) & kFileAttrSystem) != 0;
                return true;
            }
            case kAttrFileName:
                return TakeName(a);
            case kAttrData:
                return TakeData(a);
            case kAttrIndexAllocation: {
                // Only a non-resident index allocation has extents, and they are registered only
                // when ResolveRuns succeeds.
                if (!a.NonResident()) return true;
                const ByteView p = a.MappingPairs();
                RunList runs = DecodeRunList(p.data(), uint32_t(p.size()));
                if (ResolveRuns(part_, runs)) RegisterIndexExtents(runs);
                return true;
            }
            default:
                return true;
        }
    }

    bool TakeName(const NtfsAttribute& a) {
        const NtfsFileName fn = ReadFileNameAttribute(a);
        // Returning false ends the attribute walk, but the record is refused only if no name was
        // taken earlier.
        if (!fn.valid) return false;  // value or name outside the attribute
        // DOS short names, unknown name spaces and empty names are passed over.
        if (fn.nameSpace == kNameDos || fn.nameSpace > kNameWin32AndDos || fn.length == 0)
            return true;
        std::u16string text(fn.length, u'\0');
        for (size_t i = 0; i < fn.length; ++i) text[i] = char16_t(fn.chars.U16(2 * i));
        // Each distinct parent-and-name pair is remembered so Finish can turn it into a hard link.
        if (extras_) {
            bool known = false;
            for (const NtfsLinkName& l : names_)
                known = known || (l.parentRecord == fn.parentRecord && l.name == text);
            if (!known) names_.push_back({fn.parentRecord, text});
        }
        // A POSIX name is taken only while no name exists yet; a Win32 or Win32-and-DOS name
        // replaces whatever came before it.
        const bool take = fn.nameSpace != kNamePosix || !haveName_;
        if (!take) return true;
        haveName_ = true;
        node_.parentId = fn.parentRecord;
        takenName_ = text;
        name_ = std::move(text);
        // A system file with a "$" name is refused unless system files are kept; the recycle bin
        // folder is given a fixed display name instead.
        if (system_ && name_[0] == u'$') {
            if (IsRecycleBinName(name_)) {
                name_ = u"回收站";
            } else if (!keep_) {
                rejected_ = true;
                return false;
            }
        }
        return true;
    }

    // A named $DATA attribute is a stream of its own ("file:stream"): its first
    // extent is kept when the caller asks for streams.
    void TakeStream(const NtfsAttribute& a) {
        // Only the extent of a non-resident stream that starts at VCN 0 is kept, so the stream's
        // run list covers that first extent alone.
        if (!extras_ || (a.NonResident() && a.bytes.U64(0x10) != 0)) return;
        // The name's length in characters sits at 0x09 and its offset at 0x0A; a name cut short by
        // the attribute's end drops the stream.
        const ByteView chars = a.bytes.Sub(a.bytes.U16(0x0A), size_t(a.bytes.U8(0x09)) * 2);
        if (chars.size() != size_t(a.bytes.U8(0x09)) * 2) return;
        NtfsStream st;
        for (size_t i = 0; i < chars.size() / 2; ++i) st.name.push_back(char16_t(chars.U16(2 * i)));
        // A stream name seen again keeps its first entry.
        for (const NtfsStream& known : streams_)
            if (known.name == st.name) return;
        if (a.NonResident()) {
            st.size = a.bytes.U64(0x30);
            const ByteView p = a.MappingPairs();
            // Mapping pairs as long as a record or longer are not kept, and the stream gets no
            // entry.
            if (p.size() >= kNtfsRecordBytes) return;
            st.pairs.assign(p.data(), p.data() + p.size());
        } else {
            st.resident = true;
            const uint32_t len = a.bytes.U32(0x10);
            st.size = (len > kMaxResidentSize || a.bytes.U16(0x14) > kNtfsRecordBytes) ? 0 : len;
        }
        streams_.push_back(std::move(st));
    }

    // A nonzero name length at 0x09 marks a named stream; only the unnamed $DATA describes the
    // node itself.
    bool TakeData(const NtfsAttribute& a) {
        if (a.bytes.U8(0x09) != 0) {
            TakeStream(a);
            return true;
        }
        // Spread over several records, the data's extents may come in any
        // order.
        if (spread_) {
            // In a record set, each later extent is collected for MergeExtents, whichever record
            // holds it.
            if (a.NonResident() && a.bytes.U64(0x10) != 0) {
                const ByteView p = a.MappingPairs();
                extents_.push_back({a.bytes.U64(0x10), DecodeRunList(p.data(), uint32_t(p.size()))});
                return true;
            }
        }
        // Only the first unnamed $DATA is taken for the size and runs.
        if (sawData_) return true;
        sawData_ = true;
        // In a single record, a $DATA met before any file name refuses the record.
        if (!haveName_ && !spread_) {
            rejected_ = true;
            return false;
        }
        if (a.NonResident()) {
            // A record read alone that holds only a later extent leaves the node without a size or
            // runs.
            if (a.bytes.U64(0x10) != 0) return true;  // a later extent of the data
            node_.size = a.bytes.U64(0x30);
            const ByteView p = a.MappingPairs();
            pairs_.assign(p.data(), p.data() + p.size());
            // The VCN-0 extent joins the others so MergeExtents can rebuild pairs_ from all of
            // them.
            if (spread_) extents_.push_back({0, DecodeRunList(p.data(), uint32_t(p.size()))});
        } else {
            node_.flags |= kFlagResidentData;
            const uint32_t len = a.bytes.U32(0x10);
            const uint32_t off = a.bytes.U16(0x14);
            node_.size = (len > kMaxResidentSize || off > kNtfsRecordBytes) ? 0 : len;
        }
        return true;
    }

    // The extents in VCN order as one run list: each extent's first offset
    // counts from cluster 0, so it becomes relative to the run before.
    void MergeExtents() {
        // Resident data has no runs to merge, and without an unnamed $DATA there is nothing to
        // build.
        if ((node_.flags & kFlagResidentData) || !sawData_) return;
        std::sort(extents_.begin(), extents_.end(),
                  [](const DataExtent& x, const DataExtent& y) { return x.firstVcn < y.firstVcn; });
        RunList merged;
        // lcn is the absolute cluster within the current extent; previous is the absolute cluster
        // of the last non-sparse run already merged.
        int64_t lcn = 0, previous = 0;
        uint64_t vcn = 0;
        for (const DataExtent& e : extents_) {
            if (e.firstVcn != vcn) break;  // an extent is missing: the data ends here
            // Each extent's first delta counts from cluster 0. Example: an extent at VCN 0 with
            // delta 100 and 10 clusters, followed by an extent at VCN 10 with delta 500, merges to
            // deltas 100 and 500 - 100 = 400.
            lcn = 0;
            for (RunItem r : e.runs) {
                vcn += r.clusters;
                if (r.sparse) {
                    merged.push_back(r);
                    continue;
                }
                lcn += r.delta;
                const int64_t delta = lcn - previous;
                // A jump that does not fit the delta field ends the merge, and pairs_ keeps the
                // VCN-0 extent's own mapping pairs.
                if (delta < INT32_MIN || delta > INT32_MAX) return;
                r.delta = int32_t(delta);
                previous = lcn;
                merged.push_back(r);
            }
        }
        pairs_ = EncodeRunList(merged);
    }

    PartInfo& part_;
    FileNode& node_;
    const bool keep_, spread_;
    NtfsRecordExtras* extras_;
    bool system_ = false, rejected_ = false, haveName_ = false, sawData_ = false;
    std::u16string name_, takenName_;  // the node's name, and as the record gives it
    std::vector<uint8_t> pairs_;
    std::vector<DataExtent> extents_;
    std::vector<NtfsLinkName> names_;
    std::vector<NtfsStream> streams_;
};

// Fails before any parsing when the record is missing, lacks the FILE signature, or its number
// exceeds kNtfsMaxRecordNumber; either way the node is reset first.
bool StartNode(const uint8_t* record, FileNode& node, uint32_t positionNumber) {
    node = MakeNode();
    if (!record) return false;
    const ByteView rec(record, kNtfsRecordBytes);
    // A record without a number field in its header takes the number of its place in the MFT.
    const uint32_t number = HasRecordNumberField(rec) ? RecordNumber(rec) : positionNumber;
    if (!HasFileSignature(rec) || number > kNtfsMaxRecordNumber) return false;
    node.id = number;
    // The header's two low flag bits move to bits 3 and 4 of the node's flags.
    node.flags = uint16_t((RecordFlags(rec) & 3) << 3);
    return true;
}

}  // namespace

bool ParseFileRecord(const uint8_t* record, PartInfo& part, FileNode& node, bool keepSystemFiles,
                     uint32_t positionNumber, NtfsRecordExtras* extras) {
    if (!StartNode(record, node, positionNumber)) return false;
    RecordParser parser(part, node, keepSystemFiles, false, extras);
    parser.Take(ByteView(record, kNtfsRecordBytes));
    if (parser.Finish()) return true;
    // On failure the node is reset, so no partial parent, flags or size remain.
    node = MakeNode();
    return false;
}

// The extensions are taken in the order given, after the base record; null entries are skipped.
bool ParseFileRecordSet(const uint8_t* base, const std::vector<const uint8_t*>& extensions,
                        PartInfo& part, FileNode& node, bool keepSystemFiles,
                        uint32_t positionNumber, NtfsRecordExtras* extras) {
    if (!StartNode(base, node, positionNumber)) return false;
    RecordParser parser(part, node, keepSystemFiles, true, extras);
    parser.Take(ByteView(base, kNtfsRecordBytes));
    for (const uint8_t* ext : extensions)
        if (ext) parser.Take(ByteView(ext, kNtfsRecordBytes));
    if (parser.Finish()) return true;
    node = MakeNode();
    return false;
}

// Builds mapping pairs from a run list. Each run gets a header byte whose low nibble counts the
// length bytes and high nibble the offset bytes, followed by both little-endian; a zero byte ends
// the list.
std::vector<uint8_t> EncodeRunList(const RunList& runs) {
    std::vector<uint8_t> out;
    for (const RunItem& r : runs) {
        // A zero-length run ends the list.
        if (r.clusters == 0) break;
        uint8_t len[8], off[8];
        size_t lenBytes = 0, offBytes = 0;
        // At least one length byte is written, even for a zero value.
        for (uint64_t v = r.clusters; v != 0 || lenBytes == 0; v >>= 8) len[lenBytes++] = uint8_t(v);
        if (!r.sparse) {
            // The fewest bytes whose top bit still carries the sign.
            int64_t v = r.delta;
            // Example: delta 128 gives 0x80 then 0x00, because a lone 0x80 would read as negative;
            // delta -1 gives just 0xFF. Sparse runs get no offset bytes.
            do {
                off[offBytes++] = uint8_t(v);
                v >>= 8;
            } while (!((v == 0 && !(off[offBytes - 1] & 0x80)) ||
                       (v == -1 && (off[offBytes - 1] & 0x80))));
        }
        // Example: 10 clusters at delta 400 encode as 21 0A 90 01.
        out.push_back(uint8_t(lenBytes | (offBytes << 4)));
        out.insert(out.end(), len, len + lenBytes);
        out.insert(out.end(), off, off + offBytes);
    }
    out.push_back(0);
    return out;
}

}  // namespace kestrel
