// GIF: the screen descriptor and its colour table, then image descriptors
// and extensions with their chains of sub-blocks, up to the trailer byte.
#include "carving/analyzers/analyzer_steps.h"
#include "carving/analyzers/analyzers.h"

namespace kestrel {
namespace {

constexpr uint32_t kScreenDescriptorEnd = 13;  // signature and logical screen descriptor
constexpr uint32_t kImageDescriptorBytes = 10;
constexpr uint8_t kExtensionIntroducer = 0x21;
constexpr uint8_t kImageSeparator = 0x2C;
constexpr uint8_t kTrailer = 0x3B;
constexpr uint8_t kLargestLzwCodeSize = 12;

enum GifPhase : uint8_t {
    kAtScreenDescriptor = 0,
    kAtBlock = 1,      // an image descriptor, an extension or the trailer
    kInSubBlocks = 2,  // the data sub-blocks of the block before
};

// The walk's state, kept in the find between calls.
struct GifWalk {
    explicit GifWalk(SignatureFind& find) : phase(find.flag), images(find.wordA) {}
    uint8_t& phase;
    uint32_t& images;
};

// Bytes of the colour table a packed-fields byte announces.
uint32_t ColourTableBytes(uint8_t packed) {
    return (packed & 0x80) ? 3u << ((packed & 7) + 1) : 0;
}

}  // namespace

uint32_t AnalyzeGif(SignatureFind& find, const FindBuffer& buffer) {
    GifWalk walk(find);
    if (walk.phase == kAtScreenDescriptor) {
        find.parseOffset = 0;
        ByteView screen;
        const uint32_t r = ReadStructure(find, buffer, kScreenDescriptorEnd, screen);
        if (r != kFindDelivered) return r;
        if (!screen.Equals(0, "GIF8", 4) || (screen.U8(4) != '7' && screen.U8(4) != '9') ||
            screen.U8(5) != 'a')
            return kFindRejected;
        find.parseOffset = kScreenDescriptorEnd + ColourTableBytes(screen.U8(10));
        walk.phase = kAtBlock;
    }
    for (uint32_t step = 0; step < kMaxAnalyzerSteps; ++step) {
        ByteView v;
        uint32_t r = ReadStructure(find, buffer, 1, v);
        if (r == kFindPending) return r;
        if (r != kFindDelivered) break;
        const uint8_t first = v.U8(0);
        if (walk.phase == kInSubBlocks) {
            // A sub-block is its size byte and that many bytes; size 0 ends the chain.
            find.parseOffset += 1 + uint64_t(first);
            if (first == 0) walk.phase = kAtBlock;
            continue;
        }
        if (first == kTrailer) {
            find.parseOffset += 1;
            find.length = find.parseOffset;
            return kFindComplete;
        }
        if (first == kExtensionIntroducer) {
            find.parseOffset += 2;  // introducer and label
            walk.phase = kInSubBlocks;
            continue;
        }
        if (first != kImageSeparator) break;
        r = ReadStructure(find, buffer, kImageDescriptorBytes, v);
        if (r == kFindPending) return r;
        if (r != kFindDelivered) break;
        const uint64_t tableEnd = kImageDescriptorBytes + ColourTableBytes(v.U8(9));
        find.parseOffset += tableEnd;
        r = ReadStructure(find, buffer, 1, v);
        if (r != kFindDelivered) {
            // The descriptor is read again when the walk resumes.
            find.parseOffset -= tableEnd;
            if (r == kFindPending) return r;
            break;
        }
        if (v.U8(0) == 0 || v.U8(0) > kLargestLzwCodeSize) break;
        find.parseOffset += 1;
        ++walk.images;
        walk.phase = kInSubBlocks;
    }
    // A block of another kind, or no more bytes: the file is cut off there.
    find.length = 0;
    return kFindTruncated;
}

}  // namespace kestrel
