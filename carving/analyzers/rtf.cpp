// RTF: one group in braces holds the whole document; the file ends where
// the braces balance again. Escaped braces and backslashes do not count.
#include "carving/analyzers/analyzer_steps.h"
#include "carving/analyzers/analyzers.h"

namespace kestrel {
namespace {

// No document this scan recovers runs longer before its braces balance.
constexpr uint64_t kLongestRtf = uint64_t(1) << 30;
// Groups nest no deeper than this in any document a word processor writes.
constexpr uint32_t kDeepestGroup = 10000;

// The walk's state, kept in the find between calls.
struct RtfWalk {
    explicit RtfWalk(SignatureFind& find) : depth(find.wordA), escaped(find.flag) {}
    uint32_t& depth;   // groups open at the parse offset
    uint8_t& escaped;  // the byte before the parse offset is an unescaped backslash
};

// Bytes that never stand in an RTF file, which is 7-bit text with 8-bit
// bytes at most in a few writers' text runs.
bool IsForeignByte(uint8_t c) { return c < 0x20 && c != '\t' && c != '\r' && c != '\n' && c != '\f'; }

}  // namespace

uint32_t AnalyzeRtf(SignatureFind& find, const FindBuffer& buffer) {
    RtfWalk walk(find);
    if (find.parseOffset == 0) {
        ByteView head;
        const uint32_t r = ReadStructure(find, buffer, 6, head);
        if (r != kFindDelivered) return r;
        // A byte-order mark may stand before the group.
        if (head.Equals(0, "\xEF\xBB\xBF", 3)) find.parseOffset = 3;
    }
    const uint32_t status = StreamPieces(find, buffer, [&](const ByteView& piece) -> uint32_t {
        const uint8_t* p = piece.data();
        const size_t n = piece.size();
        size_t i = 0;
        for (; i < n; ++i) {
            const uint8_t c = p[i];
            if (walk.escaped) {
                walk.escaped = 0;
                if (IsForeignByte(c)) break;
            } else if (c == '\\') {
                walk.escaped = 1;
            } else if (c == '{') {
                if (++walk.depth > kDeepestGroup) break;
            } else if (c == '}') {
                if (walk.depth == 0) break;
                if (--walk.depth == 0) {
                    // A line end right after the last brace belongs to the file.
                    size_t end = i + 1;
                    if (end < n && p[end] == '\r') ++end;
                    if (end < n && p[end] == '\n') ++end;
                    find.length = find.parseOffset + end;
                    return kFindComplete;
                }
            } else if (IsForeignByte(c) || walk.depth == 0) {
                break;  // a byte no RTF holds, or text before the document's group
            }
        }
        if (i < n) return find.parseOffset + i == 0 ? kFindRejected : kFindTruncated;
        find.parseOffset += n;
        return find.parseOffset > kLongestRtf ? kFindTruncated : kFindDelivered;
    });
    if (status == kFindTruncated || status == kFindRejected) {
        find.length = 0;
        return find.parseOffset == 0 && walk.depth == 0 ? status : uint32_t(kFindTruncated);
    }
    return status;
}

}  // namespace kestrel
