// Microsoft cabinet: the header states the cabinet's size; the data blocks
// of its last folder must end exactly there, each matching its checksum.
#include "carving/analyzers/analyzer_steps.h"
#include "carving/analyzers/analyzers.h"

namespace kestrel {
namespace {

constexpr uint32_t kHeaderBytes = 36;
constexpr uint16_t kReservePresentFlag = 4;
constexpr uint32_t kFolderEntryBytes = 8;
constexpr uint32_t kDataBlockHeaderBytes = 8;

enum CabPhase : uint8_t {
    kAtHeader = 0,
    kInDataBlocks = 1,  // the parse offset is on a data block of the last folder
};

// The walk's state, kept in the find between calls.
struct CabWalk {
    explicit CabWalk(SignatureFind& find)
        : phase(find.flag), blocksLeft(find.wordA), cabinetBytes(find.wordB),
          blockReserve(find.counter1), checksumFailed(find.counter2) {}
    uint8_t& phase;
    uint32_t& blocksLeft;    // data blocks of the last folder not yet passed
    uint32_t& cabinetBytes;  // the size the header states
    uint8_t& blockReserve;   // reserved bytes in each data block header
    uint8_t& checksumFailed;
};

// The cabinet checksum: the XOR of the little-endian 32-bit words of the
// bytes, a last partial word taken high byte first.
uint32_t CabChecksum(const uint8_t* p, size_t n, uint32_t seed) {
    uint32_t sum = seed;
    size_t i = 0;
    for (; i + 4 <= n; i += 4)
        sum ^= uint32_t(p[i]) | uint32_t(p[i + 1]) << 8 | uint32_t(p[i + 2]) << 16 |
               uint32_t(p[i + 3]) << 24;
    uint32_t last = 0;
    for (; i < n; ++i) last = (last << 8) | p[i];
    return sum ^ last;
}

// Reads the header and its folder entries; positions the walk on the first
// data block of the folder that lies last in the file.
uint32_t ReadHeader(SignatureFind& find, CabWalk& walk, const FindBuffer& buffer) {
    find.parseOffset = 0;
    ByteView h;
    uint32_t r = ReadStructure(find, buffer, kHeaderBytes + 4, h);
    if (r != kFindDelivered) return r;
    // An InstallShield cabinet shares the type and states no size here.
    if (h.Equals(0, "ISc(", 4)) return kFindUndecided;
    const uint32_t size = h.U32(8);
    const uint16_t folders = h.U16(26);
    const uint16_t flags = h.U16(30);
    if (!h.Equals(0, "MSCF", 4) || h.U32(4) != 0 || h.U32(12) != 0 || h.U32(20) != 0 ||
        h.U8(25) != 1 || folders == 0 || h.U16(28) == 0 || h.U32(16) >= size ||
        size < kHeaderBytes)
        return kFindRejected;
    uint32_t folderReserve = 0;
    uint32_t at = kHeaderBytes;
    if (flags & kReservePresentFlag) {
        folderReserve = h.U8(38);
        walk.blockReserve = h.U8(39);
        at += 4 + h.U16(36);
    }
    // Previous and next cabinet names would follow here; a set of cabinets
    // is not carved as one file.
    if (flags & 3) return kFindUndecided;
    const uint32_t entryBytes = kFolderEntryBytes + folderReserve;
    find.parseOffset = at;
    ByteView entries;
    r = ReadStructure(find, buffer, uint32_t(folders) * entryBytes, entries);
    if (r != kFindDelivered) return r;
    uint32_t lastStart = 0, lastBlocks = 0;
    for (uint32_t f = 0; f < folders; ++f) {
        const uint32_t start = entries.U32(f * entryBytes);
        if (start >= lastStart) {
            lastStart = start;
            lastBlocks = entries.U16(f * entryBytes + 4);
        }
    }
    if (lastStart < at || lastStart >= size) return kFindRejected;
    walk.cabinetBytes = size;
    walk.blocksLeft = lastBlocks;
    walk.phase = kInDataBlocks;
    find.parseOffset = lastStart;
    return kFindDelivered;
}

}  // namespace

uint32_t AnalyzeCab(SignatureFind& find, const FindBuffer& buffer) {
    CabWalk walk(find);
    if (walk.phase == kAtHeader) {
        const uint32_t r = ReadHeader(find, walk, buffer);
        if (r != kFindDelivered) return r;
    }
    for (uint32_t step = 0; step < kMaxAnalyzerSteps && walk.blocksLeft > 0; ++step) {
        ByteView header;
        uint32_t r = ReadStructure(find, buffer, kDataBlockHeaderBytes, header);
        if (r == kFindPending) return r;
        if (r != kFindDelivered) break;
        const uint32_t framing = kDataBlockHeaderBytes + walk.blockReserve;
        const uint64_t next = find.parseOffset + framing + header.U16(4);
        if (next > walk.cabinetBytes) break;
        ByteView block;
        r = ReadStructure(find, buffer, uint32_t(next - find.parseOffset), block);
        if (r == kFindPending) return r;
        if (r != kFindDelivered) break;
        // A stored checksum of 0 means none was computed. It covers the data,
        // then the two sizes and the reserved bytes.
        const uint32_t stored = block.U32(0);
        if (stored != 0) {
            const uint32_t sum = CabChecksum(block.data() + framing, block.size() - framing, 0);
            if (CabChecksum(block.data() + 4, framing - 4, sum) != stored) walk.checksumFailed = 1;
        }
        find.parseOffset = next;
        --walk.blocksLeft;
    }
    if (walk.blocksLeft == 0 && find.parseOffset == walk.cabinetBytes) {
        find.length = walk.cabinetBytes;
        return walk.checksumFailed ? kFindTruncated : kFindComplete;
    }
    find.length = 0;
    return kFindTruncated;
}

}  // namespace kestrel
