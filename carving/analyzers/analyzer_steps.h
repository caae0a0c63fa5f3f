#pragma once
// Shared helpers of the analyzers: the bounded read of one structure at the
// parse offset, and the step limit that makes every walk terminate whatever
// the sizes in the file say.
#include "carving/find_bytes.h"

namespace kestrel {

// No walk of one analyzer call takes more steps than this; a file with more
// structures than this in 64 MiB is not one the analyzers accept.
constexpr uint32_t kMaxAnalyzerSteps = 1u << 22;

// Asks for `size` bytes at the parse offset; 1 with `view` on them, else the
// status to return (3 pending, 5 rejected).
inline uint32_t ReadStructure(SignatureFind& find, const FindBuffer& buffer, uint32_t size,
                              ByteView& view) {
    find.readSize = size;
    return ViewFindBytes(find, buffer, view);
}

// Bytes from the find's first byte to the end of the buffer it was first
// analysed in (the first request of the growing readers).
inline uint32_t BytesToBufferEnd(const SignatureFind& find, const FindBuffer& buffer) {
    const uint64_t sectors = buffer.bytes / 512;
    if (find.startSector < buffer.startSector || find.startSector - buffer.startSector >= sectors)
        return 512;
    return uint32_t((sectors - (find.startSector - buffer.startSector)) * 512);
}

// Bytes of the buffer from the find's parse offset to the buffer's end,
// capped at the largest read; 0 when the parse offset lies outside it.
inline uint32_t BytesAtParseOffset(const SignatureFind& find, const FindBuffer& buffer) {
    const uint64_t sectors = buffer.bytes / 512;
    const uint64_t sector = find.startSector + find.parseOffset / 512;
    if (find.parseOffset / 512 > UINT64_MAX - find.startSector || sector < buffer.startSector ||
        sector - buffer.startSector >= sectors)
        return 0;
    const uint64_t left = (sectors - (sector - buffer.startSector)) * 512 - find.parseOffset % 512;
    return uint32_t(left < kMaxFindRead ? left : kMaxFindRead);
}

// The streaming readers (text runs, PDF) take the file piece by piece: what
// the buffer holds from the parse offset on, or at least this much, which
// waits for later blocks when the buffer ends sooner.
constexpr uint32_t kSmallestPiece = 4096;

// Offers `scan` the bytes from the parse offset on, one piece at a time,
// until it returns a status other than 1 (delivered: the piece was taken and
// the scan moved the parse offset on, by at least one byte).
template <typename Scan>
uint32_t StreamPieces(SignatureFind& find, const FindBuffer& buffer, Scan scan) {
    for (uint32_t step = 0; step < kMaxAnalyzerSteps; ++step) {
        uint32_t want = BytesAtParseOffset(find, buffer);
        if (want < kSmallestPiece) want = kSmallestPiece;
        ByteView piece;
        const uint32_t r = ReadStructure(find, buffer, want, piece);
        if (r != kFindDelivered) return r;
        const uint64_t before = find.parseOffset;
        const uint32_t status = scan(piece);
        if (status != kFindDelivered) return status;
        if (find.parseOffset <= before) return kFindRejected;
    }
    return kFindRejected;
}

// Compressed streams and text hold no run of zero sectors this long: a
// search for a file's end that meets one has run past the file (its end was
// overwritten or never written) and stops.
constexpr uint32_t kZeroSectorsAfterEnd = 256;

inline bool IsZeroSector(const uint8_t* p) {
    for (size_t i = 0; i < 512; ++i)
        if (p[i] != 0) return false;
    return true;
}

// Offset in a piece of its first sector start at or after `from` (the piece
// begins at file offset pieceStart; the file begins on a sector).
inline size_t FirstSectorStart(uint64_t pieceStart, size_t from) {
    const size_t first = size_t((512 - pieceStart % 512) % 512);
    return first >= from ? first : first + (from - first + 511) / 512 * 512;
}

// Counts whole zero sectors in a row in `run` over the sectors that start in
// piece[0, end); true once the run is long enough to end a search.
inline bool ZeroRunEndsSearch(uint32_t& run, const ByteView& piece, uint64_t pieceStart,
                              size_t end) {
    for (size_t at = FirstSectorStart(pieceStart, 0); at < end && at + 512 <= piece.size();
         at += 512) {
        run = IsZeroSector(piece.data() + at) ? run + 1 : 0;
        if (run >= kZeroSectorsAfterEnd) return true;
    }
    return false;
}

// The growing readers (JPEG, OLE2) ask for one more block of their prefix.
// A prefix that would pass the 64 MiB read limit can never be in memory at
// once: the find keeps a needed range no window serves, so it stays pending
// (listed with unknown length) instead of being rejected as damaged.
inline uint32_t GrowPrefix(SignatureFind& find) {
    if (find.readSize > kMaxFindRead - kBlockBytes) {
        const uint64_t wanted = uint64_t(find.readSize) + kBlockBytes;
        find.neededFirst = find.startSector;
        find.neededLast = find.startSector + (wanted - 1) / 512;
        return kFindPending;
    }
    find.readSize += kBlockBytes;
    return kFindDelivered;
}

// What one pass of a growing reader's parser decided about the prefix it saw.
enum class PrefixStep { kComplete, kRejected, kNeedMore };

// The growing readers' loop: offer the file's prefix from its first byte to
// the end of the buffer, one block more each time the parser needs more,
// until it decides or the prefix passes what a window can hold.
template <typename Parse>
uint32_t AnalyzeGrowingPrefix(SignatureFind& find, const FindBuffer& buffer, Parse parse) {
    find.parseOffset = 0;
    if (find.readSize == 0) find.readSize = BytesToBufferEnd(find, buffer);
    for (uint32_t step = 0; step <= kMaxFindRead / kBlockBytes; ++step) {
        ByteView v;
        const uint32_t r = ViewFindBytes(find, buffer, v);
        if (r != kFindDelivered) return r;
        switch (parse(v)) {
            case PrefixStep::kComplete:
                return kFindComplete;
            case PrefixStep::kRejected:
                return kFindRejected;
            case PrefixStep::kNeedMore:
                break;
        }
        if (GrowPrefix(find) == kFindPending) return kFindPending;
    }
    return kFindRejected;
}

}  // namespace kestrel
