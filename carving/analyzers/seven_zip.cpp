// 7z: the signature header states where the archive's header lies and how
// long it is, with a CRC over those fields and one over the header itself.
#include <zlib.h>

#include "carving/analyzers/analyzer_steps.h"
#include "carving/analyzers/analyzers.h"

namespace kestrel {
namespace {

constexpr uint32_t kSignatureHeaderBytes = 32;
constexpr uint8_t kHeaderId = 0x01;
constexpr uint8_t kEncodedHeaderId = 0x17;

// The walk's state, kept in the find between calls: the signature header is
// read once, then the archive header far behind it, perhaps in a later window.
struct SevenZipWalk {
    explicit SevenZipWalk(SignatureFind& find) : headerCrc(find.wordA), headerBytes(find.wordB) {}
    uint32_t& headerCrc;
    uint32_t& headerBytes;
};

}  // namespace

uint32_t AnalyzeSevenZip(SignatureFind& find, const FindBuffer& buffer) {
    SevenZipWalk walk(find);
    if (find.parseOffset == 0) {
        ByteView h;
        const uint32_t r = ReadStructure(find, buffer, kSignatureHeaderBytes, h);
        if (r != kFindDelivered) return r;
        if (!h.Equals(0, "7z\xBC\xAF\x27\x1C", 6) || h.U8(6) != 0) return kFindRejected;
        if (uint32_t(crc32(0, h.data() + 12, 20)) != h.U32(8)) return kFindRejected;
        const uint64_t offset = h.U64(12);
        const uint64_t size = h.U64(20);
        if (offset > (uint64_t(1) << 40) || size == 0 || size > kMaxFindRead) return kFindRejected;
        walk.headerCrc = h.U32(28);
        walk.headerBytes = uint32_t(size);
        find.parseOffset = kSignatureHeaderBytes + offset;
        find.length = find.parseOffset + size;
    }
    ByteView header;
    const uint32_t r = ReadStructure(find, buffer, walk.headerBytes, header);
    if (r == kFindPending) return r;
    if (r != kFindDelivered) {
        find.length = 0;
        return kFindTruncated;
    }
    const uint8_t id = header.U8(0);
    if ((id != kHeaderId && id != kEncodedHeaderId) ||
        uint32_t(crc32(0, header.data(), uInt(header.size()))) != walk.headerCrc) {
        // The stated length stays: the archive's bytes may lie there, damaged.
        return kFindTruncated;
    }
    return kFindComplete;
}

}  // namespace kestrel
