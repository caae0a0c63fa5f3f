// PNG: the chunks from the header chunk to the end chunk, each checked
// against the CRC it carries.
#include <zlib.h>

#include "carving/analyzers/analyzer_steps.h"
#include "carving/analyzers/analyzers.h"

namespace kestrel {
namespace {

constexpr uint32_t kSignatureBytes = 8;
constexpr uint32_t kChunkHeaderBytes = 8;  // data length, type
constexpr uint32_t kChunkFrameBytes = 12;  // header and CRC around the data
constexpr uint32_t kHeaderChunkData = 13;
constexpr uint32_t kLargestChunkData = 0x7FFFFFFF;

// The walk's state, kept in the find between calls.
struct PngWalk {
    explicit PngWalk(SignatureFind& find) : chunksChecked(find.wordA), crcFailed(find.flag) {}
    uint32_t& chunksChecked;
    uint8_t& crcFailed;
};

bool IsChunkType(const ByteView& header) {
    for (size_t i = 4; i < 8; ++i) {
        const uint8_t c = header.U8(i) & ~0x20;
        if (c < 'A' || c > 'Z') return false;
    }
    return true;
}

}  // namespace

uint32_t AnalyzePng(SignatureFind& find, const FindBuffer& buffer) {
    PngWalk walk(find);
    if (find.parseOffset == 0) {
        ByteView signature;
        const uint32_t r = ReadStructure(find, buffer, kSignatureBytes, signature);
        if (r != kFindDelivered) return r;
        if (!signature.Equals(0, "\x89PNG\r\n\x1A\n", kSignatureBytes)) return kFindRejected;
        find.parseOffset = kSignatureBytes;
    }
    // Before its header chunk checks out the find is no PNG; after, a chunk
    // that breaks the walk cuts the file off there.
    const auto brokenOff = [&] {
        if (walk.chunksChecked == 0) return uint32_t(kFindRejected);
        find.length = 0;
        return uint32_t(kFindTruncated);
    };
    for (uint32_t step = 0; step < kMaxAnalyzerSteps; ++step) {
        ByteView header;
        uint32_t r = ReadStructure(find, buffer, kChunkHeaderBytes, header);
        if (r == kFindPending) return r;
        if (r != kFindDelivered) return brokenOff();
        const uint32_t dataBytes = header.U32Be(0);
        if (dataBytes > kLargestChunkData || !IsChunkType(header)) return brokenOff();
        const bool isHeader = header.Equals(4, "IHDR", 4);
        if ((walk.chunksChecked == 0) != isHeader) return brokenOff();
        if (isHeader && dataBytes != kHeaderChunkData) return brokenOff();
        // A chunk that no window can hold whole cannot have its CRC checked.
        if (dataBytes > kMaxFindRead - kChunkFrameBytes) return brokenOff();
        ByteView chunk;
        r = ReadStructure(find, buffer, dataBytes + kChunkFrameBytes, chunk);
        if (r == kFindPending) return r;
        if (r != kFindDelivered) return brokenOff();
        const uLong crc = crc32(0, chunk.data() + 4, uInt(dataBytes + 4));
        if (uint32_t(crc) != chunk.U32Be(kChunkHeaderBytes + dataBytes)) {
            if (walk.chunksChecked == 0) return kFindRejected;
            walk.crcFailed = 1;
        }
        find.parseOffset += uint64_t(dataBytes) + kChunkFrameBytes;
        ++walk.chunksChecked;
        if (header.Equals(4, "IEND", 4)) {
            find.length = find.parseOffset;
            return walk.crcFailed ? kFindTruncated : kFindComplete;
        }
    }
    return brokenOff();
}

}  // namespace kestrel
