// PDF: the file ends at the end-of-file marker after which no more of the
// document follows. A linearised file has a first marker after its first
// page's cross-reference section, and every incremental update appends a
// body and another marker; both go on with objects or a cross-reference
// section, which tells such a marker from the last one.
#include <cstring>

#include "carving/analyzers/analyzer_steps.h"
#include "carving/analyzers/analyzers.h"

namespace kestrel {
namespace {

constexpr char kEofMarker[] = "%%EOF";
constexpr uint32_t kEofMarkerBytes = 5;
constexpr char kHeader[] = "%PDF-";
constexpr uint32_t kHeaderBytes = 5;
// What is looked at after a marker: its line end, blank lines, the start of
// what follows.
constexpr uint32_t kAfterMarkerBytes = 64;
// No document this scan recovers runs longer without its marker.
constexpr uint64_t kLongestPdf = uint64_t(1) << 31;

enum PdfPhase : uint8_t {
    kSearching = 0,
    kAtMarker = 1,  // the parse offset is on a marker; what follows decides
};

struct PdfWalk {
    explicit PdfWalk(SignatureFind& find) : phase(find.flag), zeroSectors(find.wordA) {}
    uint8_t& phase;
    uint32_t& zeroSectors;  // whole zero sectors in a row just before the parse offset
};


bool IsPdfSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }
bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// True when the bytes from `pos` on (after blank space) go on with the
// document: an indirect object "N G obj", a cross-reference section or
// stream, a trailer.
bool DocumentGoesOn(const ByteView& v, size_t pos) {
    while (pos < v.size() && IsPdfSpace(v.U8(pos))) ++pos;
    if (v.Equals(pos, "xref", 4) || v.Equals(pos, "trailer", 7) || v.Equals(pos, "startxref", 9))
        return true;
    // "N G obj": object number, generation, keyword.
    size_t digits = 0;
    while (IsDigit(v.U8(pos))) ++pos, ++digits;
    if (digits == 0 || digits > 10 || v.U8(pos) != ' ') return false;
    ++pos;
    digits = 0;
    while (IsDigit(v.U8(pos))) ++pos, ++digits;
    if (digits == 0 || digits > 5) return false;
    while (v.U8(pos) == ' ') ++pos;
    return v.Equals(pos, "obj", 3);
}

// Looks for the next marker in `piece`, which starts at the parse offset.
// Stops, as cut off, where another document's header opens a sector: a file
// whose end was overwritten must not run into the next one's marker.
uint32_t SearchMarker(SignatureFind& find, PdfWalk& walk, const ByteView& piece) {
    const uint8_t* data = piece.data();
    const size_t n = piece.size();
    const void* hit = memmem(data, n, kEofMarker, kEofMarkerBytes);
    const size_t end = hit ? size_t(static_cast<const uint8_t*>(hit) - data) : n;
    // Sector starts within [0, end) of the piece, other than the file's first.
    for (size_t at = FirstSectorStart(find.parseOffset, find.parseOffset == 0 ? 1 : 0);
         at + kHeaderBytes <= end; at += 512) {
        if (std::memcmp(data + at, kHeader, kHeaderBytes) == 0) {
            find.length = 0;
            return kFindTruncated;
        }
    }
    if (ZeroRunEndsSearch(walk.zeroSectors, piece, find.parseOffset, end)) {
        find.length = 0;
        return kFindTruncated;
    }
    if (hit) {
        find.parseOffset += end;
        walk.phase = kAtMarker;
        return kFindDelivered;
    }
    // Keep the last bytes: a marker may straddle the end of the piece.
    find.parseOffset += n - (kEofMarkerBytes - 1);
    if (find.parseOffset > kLongestPdf) {
        find.length = 0;
        return kFindTruncated;
    }
    return kFindDelivered;
}

}  // namespace

uint32_t AnalyzePdf(SignatureFind& find, const FindBuffer& buffer) {
    PdfWalk walk(find);
    if (find.parseOffset == 0) {
        ByteView header;
        const uint32_t r = ReadStructure(find, buffer, 8, header);
        if (r != kFindDelivered) return r;
        if (!header.Equals(0, kHeader, kHeaderBytes)) return kFindRejected;
    }
    for (uint32_t step = 0; step < kMaxAnalyzerSteps; ++step) {
        if (walk.phase == kSearching) {
            const uint32_t r = StreamPieces(find, buffer, [&](const ByteView& piece) {
                const uint32_t s = SearchMarker(find, walk, piece);
                // Back to the loop once a marker is found.
                return s == kFindDelivered && walk.phase == kAtMarker ? uint32_t(kFindUndecided)
                                                                       : s;
            });
            if (r != kFindUndecided) return r == kFindRejected ? uint32_t(kFindTruncated) : r;
            continue;
        }
        ByteView after;
        const uint32_t r = ReadStructure(find, buffer, kEofMarkerBytes + kAfterMarkerBytes, after);
        if (r == kFindPending) return r;
        if (r != kFindDelivered) {
            // Nothing readable after the marker: the file ends with it.
            find.length = find.parseOffset + kEofMarkerBytes;
            return kFindComplete;
        }
        size_t end = kEofMarkerBytes;
        if (after.U8(end) == '\r') ++end;
        if (after.U8(end) == '\n') ++end;
        if (DocumentGoesOn(after, end)) {
            find.parseOffset += kEofMarkerBytes;
            walk.phase = kSearching;
            continue;
        }
        find.length = find.parseOffset + end;
        return kFindComplete;
    }
    find.length = 0;
    return kFindTruncated;
}

}  // namespace kestrel
