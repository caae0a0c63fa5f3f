// Photoshop document: a fixed header, three sections that state their own
// lengths (colour mode data, image resources, layer and mask information),
// then the merged image, raw or run-length coded with a table of row sizes.
// Only a run-length coded image can be checked to its end.
#include "carving/analyzers/analyzer_steps.h"
#include "carving/analyzers/analyzers.h"

namespace kestrel {
namespace {

constexpr uint32_t kHeaderBytes = 26;
constexpr uint32_t kSectionCount = 3;
constexpr uint32_t kLargestSide = 30000;
constexpr uint32_t kLargestChannelCount = 56;
constexpr uint16_t kRawImage = 0;
constexpr uint16_t kRunLengthImage = 1;
// The image's last rows are decoded to show it reaches its end.
constexpr uint32_t kRowsChecked = 4;
// A Photoshop document (version 1) is at most 2 GiB.
constexpr uint64_t kLongestPsd = uint64_t(1) << 31;

// The walk's state, kept in the find between calls.
struct PsdWalk {
    explicit PsdWalk(SignatureFind& find)
        : phase(find.flag), rows(find.wordA), lastRows(find.counter1), rowBytes(find.wordB) {}
    uint8_t& phase;      // kAtHeader, 1..3 in that section, kAtImage, kAtLastRow
    uint32_t& rows;      // rows of all channels; at the last rows, their coded size
    uint8_t& lastRows;   // rows checked at the image's end
    uint32_t& rowBytes;  // bytes of one row of one channel
};

enum PsdPhase : uint8_t {
    kAtHeader = 0,
    kAtImage = 4,    // on the merged image's compression word
    kAtLastRows = 5,  // on the coded bytes of the image's last rows; length known
};

// True when run-length coded rows give exactly `rowBytes` bytes: rows of
// real pixels, never coded as nothing but zero bytes.
bool RowsDecodeTo(const ByteView& coded, uint64_t rowBytes) {
    bool allZero = true;
    for (size_t i = 0; i < coded.size() && allZero; ++i) allZero = coded.U8(i) == 0;
    if (allZero) return false;
    uint64_t out = 0;
    size_t at = 0;
    while (at < coded.size()) {
        const int8_t n = int8_t(coded.U8(at++));
        if (n >= 0) {
            out += uint64_t(n) + 1;
            at += size_t(n) + 1;
        } else if (n != -128) {
            out += uint64_t(1 - n);
            at += 1;
        }
    }
    return at == coded.size() && out == rowBytes;
}

}  // namespace

uint32_t AnalyzePsd(SignatureFind& find, const FindBuffer& buffer) {
    PsdWalk walk(find);
    if (walk.phase == kAtHeader) {
        find.parseOffset = 0;
        ByteView h;
        const uint32_t r = ReadStructure(find, buffer, kHeaderBytes, h);
        if (r != kFindDelivered) return r;
        const uint32_t channels = h.U16Be(12);
        const uint32_t height = h.U32Be(14);
        const uint32_t width = h.U32Be(18);
        const uint32_t depth = h.U16Be(22);
        if (!h.Equals(0, "8BPS\0\1", 6) || channels == 0 || channels > kLargestChannelCount ||
            height == 0 || height > kLargestSide || width == 0 || width > kLargestSide ||
            (depth != 1 && depth != 8 && depth != 16 && depth != 32))
            return kFindRejected;
        walk.rows = channels * height;
        walk.rowBytes = (width * depth + 7) / 8;
        find.parseOffset = kHeaderBytes;
        walk.phase = 1;
    }
    const auto cutOff = [&] {
        find.length = 0;
        return uint32_t(kFindTruncated);
    };
    // Each section: a 4-byte big-endian length, then that many bytes.
    while (walk.phase <= kSectionCount) {
        ByteView v;
        const uint32_t r = ReadStructure(find, buffer, 4, v);
        if (r == kFindPending) return r;
        if (r != kFindDelivered) return cutOff();
        find.parseOffset += 4 + uint64_t(v.U32Be(0));
        if (find.parseOffset > kLongestPsd) return cutOff();
        ++walk.phase;
    }
    if (walk.phase == kAtImage) {
        ByteView v;
        uint32_t r = ReadStructure(find, buffer, 2, v);
        if (r == kFindPending) return r;
        if (r != kFindDelivered) return cutOff();
        const uint16_t compression = v.U16Be(0);
        const uint64_t imageStart = find.parseOffset + 2;
        if (compression == kRawImage) {
            // Raw rows hold nothing to check (and a file cut off in its
            // sections reads as raw): the length is the header's, unconfirmed.
            find.length = imageStart + uint64_t(walk.rows) * walk.rowBytes;
            return kFindUndecided;
        }
        // Deflate-coded images state no size; other values are not a PSD's.
        if (compression != kRunLengthImage) return compression <= 3 ? kFindUndecided : cutOff();
        if (walk.rows > kMaxFindRead / 2) return cutOff();
        find.parseOffset = imageStart;
        ByteView table;
        r = ReadStructure(find, buffer, walk.rows * 2, table);
        if (r != kFindDelivered) find.parseOffset = imageStart - 2;
        if (r == kFindPending) return r;
        if (r != kFindDelivered) return cutOff();
        const uint32_t checked = walk.rows < kRowsChecked ? walk.rows : kRowsChecked;
        uint64_t before = 0, last = 0;
        for (uint32_t row = 0; row < walk.rows; ++row)
            (row + checked < walk.rows ? before : last) += table.U16Be(size_t(row) * 2);
        find.parseOffset = imageStart + uint64_t(walk.rows) * 2 + before;
        find.length = find.parseOffset + last;
        walk.rows = uint32_t(last);
        walk.lastRows = uint8_t(checked);
        walk.phase = kAtLastRows;
    }
    if (walk.rows == 0) return cutOff();
    ByteView tail;
    const uint32_t r = ReadStructure(find, buffer, walk.rows, tail);
    if (r == kFindPending) return r;
    if (r != kFindDelivered || !RowsDecodeTo(tail, uint64_t(walk.rowBytes) * walk.lastRows))
        return cutOff();
    return kFindComplete;
}

}  // namespace kestrel
