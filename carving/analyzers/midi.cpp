// Standard MIDI file: the header chunk states how many track chunks follow;
// each states its length and ends with the end-of-track event.
#include "carving/analyzers/analyzer_steps.h"
#include "carving/analyzers/analyzers.h"

namespace kestrel {
namespace {

constexpr uint32_t kChunkHeaderBytes = 8;
constexpr uint32_t kHeaderChunkData = 6;
constexpr uint8_t kEndOfTrack[3] = {0xFF, 0x2F, 0x00};
// A file with its tracks is at most this long.
constexpr uint64_t kLongestMidi = uint64_t(1) << 30;

// Kept in the find between calls (headerRead in flag, tracksLeft in wordA), so a call that
// returned pending resumes at parseOffset without reading the header again.
struct MidiWalk {
    explicit MidiWalk(SignatureFind& find) : headerRead(find.flag), tracksLeft(find.wordA) {}
    uint8_t& headerRead;
    uint32_t& tracksLeft;
};

// A chunk ID must be four printable ASCII bytes; any other byte means the walk has left the file.
bool IsChunkId(const ByteView& v) {
    for (size_t i = 0; i < 4; ++i) {
        const uint8_t c = v.U8(i);
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

}  // namespace

uint32_t AnalyzeMidi(SignatureFind& find, const FindBuffer& buffer) {
    MidiWalk walk(find);
    if (!walk.headerRead) {
        find.parseOffset = 0;
        ByteView h;
        const uint32_t r = ReadStructure(find, buffer, kChunkHeaderBytes + kHeaderChunkData, h);
        if (r != kFindDelivered) return r;
        // The header must read "MThd" with data length 6, a format of 0 to 2 and a nonzero track
        // count.
        if (!h.Equals(0, "MThd", 4) || h.U32Be(4) != kHeaderChunkData || h.U16Be(8) > 2 ||
            h.U16Be(10) == 0)
            return kFindRejected;
        walk.tracksLeft = h.U16Be(10);
        walk.headerRead = 1;
        find.parseOffset = kChunkHeaderBytes + kHeaderChunkData;
    }
    const auto cutOff = [&] {
        find.length = 0;
        return uint32_t(kFindTruncated);
    };
    for (uint32_t step = 0; step < kMaxAnalyzerSteps && walk.tracksLeft > 0; ++step) {
        ByteView chunk;
        uint32_t r = ReadStructure(find, buffer, kChunkHeaderBytes, chunk);
        if (r == kFindPending) return r;
        if (r != kFindDelivered || !IsChunkId(chunk)) return cutOff();
        // The chunk ends after its 8-byte header and stated data, e.g. a chunk at offset 14 with
        // length 100 ends at 122.
        const uint64_t end = find.parseOffset + kChunkHeaderBytes + chunk.U32Be(4);
        if (end > kLongestMidi) return cutOff();
        // A chunk with any other valid ID is skipped and does not count as a track.
        if (chunk.Equals(0, "MTrk", 4)) {
            if (chunk.U32Be(4) < sizeof kEndOfTrack) return cutOff();
            const uint64_t at = find.parseOffset;
            // Reads only the track's last three bytes to find the end-of-track event; the offset
            // is restored so that a pending read retries this same chunk.
            find.parseOffset = end - sizeof kEndOfTrack;
            ByteView tail;
            r = ReadStructure(find, buffer, sizeof kEndOfTrack, tail);
            find.parseOffset = at;
            if (r == kFindPending) return r;
            if (r != kFindDelivered || !tail.Equals(0, kEndOfTrack, sizeof kEndOfTrack))
                return cutOff();
            --walk.tracksLeft;
        }
        find.parseOffset = end;
    }
    if (walk.tracksLeft != 0) return cutOff();
    find.length = find.parseOffset;
    return kFindComplete;
}

}  // namespace kestrel
