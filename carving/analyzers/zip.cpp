// ZIP archives and the documents built on them (Office Open XML, OpenDocument):
// a walk over local and central headers up to the end-of-central-directory
// record. A member whose sizes follow its data (the data-descriptor flag)
// gives the walk no step; from there the end record is searched for and
// taken when the central directory it points at lies right before it.
#include <cstring>

#include "carving/analyzers/analyzer_steps.h"
#include "carving/analyzers/analyzers.h"
#include "carving/zip_records.h"

namespace kestrel {
namespace {

constexpr uint16_t kDataDescriptorFlag = 1 << 3;
constexpr uint32_t kLocalNameOffset = 30;
constexpr uint32_t kCentralNameOffset = 46;
// An archive without ZIP64 records ends within 4 GiB.
constexpr uint64_t kLongestZip = uint64_t(1) << 32;

enum ZipPhase : uint8_t {
    kWalking = 0,
    kSearchingEnd = 1,  // for an end record from the parse offset on
    kAtEndRecord = 2,   // the parse offset is on a candidate end record
};

// The walk's state, kept in the find between calls.
struct ZipWalk {
    explicit ZipWalk(SignatureFind& find)
        : membersSeen(find.flag), phase(find.counter1), zeroSectors(find.wordA) {}
    uint8_t& membersSeen;  // local headers met, counted up to 3
    uint8_t& phase;
    uint32_t& zeroSectors;
};

// The member names of an Office Open XML package tell which application
// wrote it; `name` is where a header holds the member's name.
void RetypeFromMemberName(SignatureFind& find, const ByteView& header, size_t name) {
    if (header.Equals(name, "word/", 5)) {
        find.typeId = 37;
    } else if (header.Equals(name, "ppt/", 4)) {
        find.typeId = 89;
    } else if (header.Equals(name, "xl/", 3)) {
        find.typeId = 38;
    }
}

// A ZIP package is an Office Open XML document when its central directory
// names the content-types part; the parts then say which kind.
void RetypeFromCentralDirectory(SignatureFind& find, const ByteView& directory) {
    bool package = false;
    uint32_t kind = 0;
    size_t at = 0;
    for (uint32_t step = 0; step < kMaxAnalyzerSteps && directory.Has(at, kCentralNameOffset);
         ++step) {
        const ByteView header = directory.From(at);
        const ZipRecordStep record = StepZipRecord(header);
        if (record.kind != ZipRecordKind::kCentralHeader) break;
        const uint16_t nameBytes = header.U16(28);
        if (nameBytes == 19 && header.Equals(kCentralNameOffset, "[Content_Types].xml", 19))
            package = true;
        if (kind == 0) {
            SignatureFind probe = find;
            RetypeFromMemberName(probe, header, kCentralNameOffset);
            if (probe.typeId != find.typeId) kind = probe.typeId;
        }
        at += record.step;
    }
    if (package && kind != 0) find.typeId = kind;
}

// Looks for the end record's signature in `piece`, which starts at the
// parse offset.
uint32_t SearchEndRecord(SignatureFind& find, ZipWalk& walk, const ByteView& piece) {
    static constexpr char kSignature[] = "PK\x05\x06";
    const void* hit = memmem(piece.data(), piece.size(), kSignature, 4);
    const size_t end = hit ? size_t(static_cast<const uint8_t*>(hit) - piece.data()) : piece.size();
    if (ZeroRunEndsSearch(walk.zeroSectors, piece, find.parseOffset, end)) {
        find.length = 0;
        return kFindTruncated;
    }
    if (hit) {
        find.parseOffset += end;
        walk.phase = kAtEndRecord;
        return kFindUndecided;
    }
    // The signature may straddle the end of the piece.
    find.parseOffset += piece.size() - 3;
    if (find.parseOffset > kLongestZip) {
        find.length = 0;
        return kFindTruncated;
    }
    return kFindDelivered;
}

// The parse offset is on an end-record signature: it ends the archive when
// the central directory it names lies right before it and starts with a
// central header. Delivered when it does not: the search goes on.
uint32_t CheckEndRecord(SignatureFind& find, ZipWalk& walk, const FindBuffer& buffer,
                        bool officeOpenXml) {
    ByteView record;
    uint32_t r = ReadStructure(find, buffer, kZipEndOfCentralDirectorySize, record);
    if (r == kFindPending) return r;
    if (r != kFindDelivered) {
        find.length = 0;
        return kFindTruncated;
    }
    const uint64_t at = find.parseOffset;
    const uint64_t directoryBytes = record.U32(12);
    const uint64_t directoryStart = record.U32(16);
    const uint64_t length = at + kZipEndOfCentralDirectorySize + record.U16(20);
    if (directoryStart + directoryBytes == at && directoryBytes >= kCentralNameOffset &&
        directoryBytes <= kMaxFindRead) {
        find.parseOffset = directoryStart;
        ByteView directory;
        r = ReadStructure(find, buffer, uint32_t(directoryBytes), directory);
        find.parseOffset = at;
        if (r == kFindPending) return r;
        // A directory the buffer no longer holds: the offsets agreeing is enough.
        if (r != kFindDelivered || directory.U32(0) == kZipCentralHeaderSignature) {
            if (r == kFindDelivered && !officeOpenXml) RetypeFromCentralDirectory(find, directory);
            find.length = length;
            return kFindComplete;
        }
    }
    find.parseOffset = at + 4;
    walk.phase = kSearchingEnd;
    return kFindDelivered;
}

uint32_t SearchToEnd(SignatureFind& find, ZipWalk& walk, const FindBuffer& buffer,
                     bool officeOpenXml) {
    for (uint32_t step = 0; step < kMaxAnalyzerSteps; ++step) {
        if (walk.phase == kAtEndRecord) {
            const uint32_t r = CheckEndRecord(find, walk, buffer, officeOpenXml);
            if (r != kFindDelivered) return r;
            continue;
        }
        const uint32_t r = StreamPieces(find, buffer, [&](const ByteView& piece) {
            return SearchEndRecord(find, walk, piece);
        });
        if (r == kFindRejected) {
            find.length = 0;
            return kFindTruncated;
        }
        if (r != kFindUndecided) return r;
    }
    find.length = 0;
    return kFindTruncated;
}

uint32_t WalkZip(SignatureFind& find, const FindBuffer& buffer, bool officeOpenXml) {
    ZipWalk walk(find);
    if (walk.phase != kWalking) return SearchToEnd(find, walk, buffer, officeOpenXml);
    for (uint32_t step = 0; step < kMaxAnalyzerSteps; ++step) {
        ByteView h;
        uint32_t r = ReadStructure(find, buffer, 512, h);
        if (r != kFindDelivered) return r;
        const ZipRecordStep record = StepZipRecord(h);
        if (record.kind == ZipRecordKind::kLocalHeader) {
            if (officeOpenXml) {
                find.length = find.parseOffset;
                // The first members are package plumbing ([Content_Types].xml,
                // _rels); from the third on the names are the document's.
                if (walk.membersSeen < 3) ++walk.membersSeen;
                if (walk.membersSeen >= 3) RetypeFromMemberName(find, h, kLocalNameOffset);
            }
            if ((h.U16(6) & kDataDescriptorFlag) != 0) {
                find.length = 0;
                walk.phase = kSearchingEnd;
                return SearchToEnd(find, walk, buffer, officeOpenXml);
            }
        } else if (record.kind == ZipRecordKind::kEndOfCentralDirectory) {
            find.length = find.parseOffset + record.step;
            return kFindComplete;
        } else if (record.kind != ZipRecordKind::kCentralHeader) {
            return kFindRejected;
        }
        find.parseOffset += record.step;
    }
    return kFindRejected;
}

}  // namespace

uint32_t AnalyzeZip(SignatureFind& find, const FindBuffer& buffer) {
    return WalkZip(find, buffer, false);
}

uint32_t AnalyzeOfficeOpenXml(SignatureFind& find, const FindBuffer& buffer) {
    return WalkZip(find, buffer, true);
}

}  // namespace kestrel
