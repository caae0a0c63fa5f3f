// Markup and plain text (HTML, XML): the file is its run of text; it ends
// at the first byte no text holds (the zeros after a file's last byte on a
// sector, the binary of the next file), or where another document's start
// opens a sector. Pages saved as UTF-16 run on in 16-bit units.
#include <cstring>

#include "carving/analyzers/analyzer_steps.h"
#include "carving/analyzers/analyzers.h"

namespace kestrel {
namespace {

// No page this scan recovers is longer.
constexpr uint64_t kLongestText = uint64_t(1) << 30;

enum TextEncoding : uint8_t { kUnknownEncoding = 0, kBytes = 1, kUtf16 = 2 };

struct TextWalk {
    explicit TextWalk(SignatureFind& find) : encoding(find.flag) {}
    uint8_t& encoding;
};

// Text holds tabs, line and page breaks, printable ASCII and the bytes of
// UTF-8 or a legacy code page; no other control byte.
bool IsTextByte(uint8_t c) { return c >= 0x20 ? c != 0x7F : (c == '\t' || c == '\n' || c == '\r' || c == '\f'); }

bool OpensDocument(const uint8_t* p, size_t n) {
    static constexpr const char* kStarts[] = {"<!DOCTYPE", "<!doctype", "<html", "<HTML",
                                              "<?xml ", "\xEF\xBB\xBF<"};
    for (const char* s : kStarts) {
        const size_t len = std::strlen(s);
        if (n >= len && std::memcmp(p, s, len) == 0) return true;
    }
    return false;
}

// Offset in the piece of its first byte that ends the text, n when none does.
size_t TextRunEnd(const uint8_t* p, size_t n, uint64_t pieceStart, bool utf16) {
    size_t sector = FirstSectorStart(pieceStart, pieceStart == 0 ? 1 : 0);
    if (utf16) {
        for (size_t i = (pieceStart & 1); i + 1 < n; i += 2) {
            const uint16_t unit = uint16_t(p[i] | (p[i + 1] << 8));
            if (unit < 0x100 && !IsTextByte(uint8_t(unit))) return i;
        }
        return n & ~size_t(1);
    }
    for (size_t i = 0; i < n; ++i) {
        if (i == sector) {
            if (OpensDocument(p + i, n - i)) return i;
            sector += 512;
        }
        if (!IsTextByte(p[i])) return i;
    }
    return n;
}

}  // namespace

uint32_t AnalyzeTextRun(SignatureFind& find, const FindBuffer& buffer) {
    TextWalk walk(find);
    if (walk.encoding == kUnknownEncoding) {
        find.parseOffset = 0;
        ByteView head;
        const uint32_t r = ReadStructure(find, buffer, 4, head);
        if (r != kFindDelivered) return r;
        walk.encoding = head.Equals(0, "\xFF\xFE", 2) ? kUtf16 : kBytes;
        if (walk.encoding == kUtf16) find.parseOffset = 2;
    }
    const uint32_t status = StreamPieces(find, buffer, [&](const ByteView& piece) -> uint32_t {
        const size_t end = TextRunEnd(piece.data(), piece.size(), find.parseOffset,
                                      walk.encoding == kUtf16);
        if (end < piece.size() - (walk.encoding == kUtf16 ? 1 : 0)) {
            find.length = find.parseOffset + end;
            return find.length > 0 ? kFindComplete : kFindRejected;
        }
        find.parseOffset += end;
        return find.parseOffset > kLongestText ? kFindTruncated : kFindDelivered;
    });
    if (status == kFindRejected || status == kFindTruncated) {
        // Text up to the end of what can be read, or beyond any page's length.
        find.length = 0;
        return find.parseOffset == 0 ? uint32_t(kFindRejected) : uint32_t(kFindTruncated);
    }
    return status;
}

}  // namespace kestrel
