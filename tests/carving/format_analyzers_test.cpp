/*
 * Checks the per-format analyzers through AnalyzeSignatureFind and the first-sector sniff
 * SniffFileSignature. Real samples must come out complete with their exact size and final type id,
 * hand-built RAR, CHM and HLP headers likewise, and targeted corruptions must be rejected. Further
 * tests cover truncation (rejection for structure walks, a pending range for JPEG and the raw
 * window, partial lengths for frame and tag walks), where QuickTime and ZIP end, retyping by
 * camera maker, by size and while pending, and a type without an analyzer. Most calls go through
 * AnalyzeBytes, which puts the file at the start of a zero-filled buffer at kSampleSector.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "carving/signature_find.h"
#include "carving/type_ids.h"
#include "tests/carving/carving_samples.h"

namespace kestrel {
namespace {

using test::AnalyzeBytes;
using test::Bytes;
using test::LoadSample;

// A find is started as analyzeAs and may end as another id: the mp4 sample starts as 72 and ends
// as 67.
struct SampleCase {
    const char* file;
    uint32_t sniffed;  // NO_TYPE: the sample's first sector is not one the sniff knows
    uint32_t analyzeAs;
    uint32_t finalType;
};

// Real files made by real tools (see tests/data/carving/make_samples.sh).
const SampleCase kSamples[] = {
    {"sample.jpg", 46, 46, 46},    {"sample.bmp", 48, 48, 48},  {"sample.wav", 53, 53, 53},
    {"sample.mp3", 54, 54, 54},    {"sample.avi", 73, 73, 73},  {"sample.mp4", 72, 72, 67},
    {"sample.mov", 67, 67, 67},    {"sample.3gp", 68, 68, 67},  {"sample.m4a", 69, 69, 67},
    {"sample.flv", 64, 64, 64},    {"sample.mkv", 86, 86, 86},  {"sample.rm", 66, 66, 66},
    {"sample.wmv", 108, 108, 108}, {"sample.zip", 61, 61, 61},  {"sample.docx", 37, 37, 37},
    {"sample.xlsx", 37, 37, 38},   {"sample.pptx", 37, 37, 89}, {"sample.doc", 36, 36, 36},
    {"sample.xls", 36, 36, 87},    {"sample.ppt", 36, 36, 90},  {"sample.mpg", 82, 82, 82},
};

TEST(FormatAnalyzers, RealFilesAreCompleteWithTheirExactSize) {
    for (const SampleCase& c : kSamples) {
        SCOPED_TRACE(c.file);
        Bytes file = LoadSample(c.file);
        ASSERT_GE(file.size(), 64u);
        // The rm sample gets an index chunk in place of its end marker, since without one it is
        // rejected (see kCorruptions).
        if (std::string(c.file) == "sample.rm") file = test::WithIndexChunk(file);
        Bytes first(file.begin(), file.begin() + ptrdiff_t(std::min<size_t>(512, file.size())));
        // Padded to a full sector so the sniff always reads 512 bytes.
        first.resize(512);
        uint32_t sniffed = 0;
        SniffFileSignature(first.data(), sniffed);
        EXPECT_EQ(sniffed, c.sniffed);
        auto r = AnalyzeBytes(file, c.analyzeAs);
        EXPECT_EQ(r.status, uint32_t(kFindComplete));
        EXPECT_EQ(r.find.status, r.status);
        // Exact length: none of the buffer's zero padding is counted.
        EXPECT_EQ(r.find.length, file.size());
        EXPECT_EQ(r.find.typeId, c.finalType);
    }
}

TEST(FormatAnalyzers, HandBuiltRarChmAndHlpAreComplete) {
    Bytes rar = test::MakeRar4();
    uint32_t sniffed = 0;
    EXPECT_TRUE(SniffFileSignature(test::MakeChm(0x2000).data(), sniffed));
    EXPECT_EQ(sniffed, 39u);
    EXPECT_TRUE(SniffFileSignature(test::MakeHlp(0x1000, 0x200).data(), sniffed));
    EXPECT_EQ(sniffed, 41u);
    // The RAR is 86 bytes (7 + 13 + 40 + 19 + 7), shorter than the sector the sniff reads, so it
    // is padded.
    Bytes rarSector = rar;
    rarSector.resize(512);
    EXPECT_TRUE(SniffFileSignature(rarSector.data(), sniffed));
    EXPECT_EQ(sniffed, 62u);

    auto r = AnalyzeBytes(rar, 62);
    EXPECT_EQ(r.status, uint32_t(kFindComplete));
    EXPECT_EQ(r.find.length, rar.size());
    r = AnalyzeBytes(test::MakeChm(0x2000), 39);
    EXPECT_EQ(r.status, uint32_t(kFindComplete));
    EXPECT_EQ(r.find.length, 0x2000u);
    r = AnalyzeBytes(test::MakeHlp(0x1000, 0x200), 41);
    EXPECT_EQ(r.status, uint32_t(kFindComplete));
    EXPECT_EQ(r.find.length, 0x1000u);
}

// Offset of the first run of bytes equal to `text`; a missing one fails the test.
size_t Find(const Bytes& b, const std::string& text) {
    const Bytes t(text.begin(), text.end());
    auto it = std::search(b.begin(), b.end(), t.begin(), t.end());
    // Returns 0 after recording the failure, so callers still index inside the buffer.
    if (it == b.end()) {
        ADD_FAILURE() << "sample lacks the bytes to corrupt";
        return 0;
    }
    return size_t(it - b.begin());
}

// Each entry loads a sample, applies one in-place change and expects the analyzer for type to
// reject the result.
struct Corruption {
    const char* file;
    uint32_t type;
    const char* what;
    void (*apply)(Bytes&);
};

// In the mp4 entry b[3] is the low byte of the first atom's big-endian size, so b[3] + 4 is the
// second atom's type when the first atom is under 256 bytes. In the wmv entry bytes 16 and 17 are
// the low 16 bits of the header object's size, where the second object begins.
const Corruption kCorruptions[] = {
    {"sample.avi", 73, "hdrl list renamed", [](Bytes& b) { b[12] = 'X'; }},
    {"sample.mp4", 72, "no moov", [](Bytes& b) { std::memcpy(&b[Find(b, "moov")], "frea", 4); }},
    {"sample.mp4", 72, "second atom type not alphanumeric",
     [](Bytes& b) { b[test::Bytes::size_type(b[3]) + 4] = '!'; }},
    {"sample.zip", 61, "first member's compressed size off by one", [](Bytes& b) { b[18] += 1; }},
    {"sample.zip", 61, "end record signature broken",
     [](Bytes& b) { b[Find(b, "PK\x05\x06") + 3] = 0; }},
    {"sample.docx", 37, "central header signature broken",
     [](Bytes& b) { b[Find(b, "PK\x01\x02") + 2] = 0; }},
    // As ffmpeg writes it: nothing after the data chunk but an 8-byte zero marker.
    {"sample.rm", 66, "no chunk after the data chunk", [](Bytes&) {}},
    {"sample.wmv", 108, "second object unknown",
     [](Bytes& b) { b[size_t(b[16]) + b[17] * 256] ^= 1; }},
    {"sample.flv", 64, "not FLV", [](Bytes& b) { b[1] = 'X'; }},
    {"sample.mkv", 86, "EBML size of length 3", [](Bytes& b) { b[4] = 0x20; }},
    {"sample.mkv", 86, "no segment after header",
     [](Bytes& b) { b[Find(b, "\x18\x53\x80\x67")] = 0x19; }},
    {"sample.mpg", 82, "first packet length past the read", [](Bytes& b) { b[18] = 0x02; }},
    {"sample.mp3", 54, "unknown ID3 version", [](Bytes& b) { b[3] = 5; }},
    {"sample.mp3", 54, "ID3 tag above 10 MiB", [](Bytes& b) { b[6] = 0x05; }},
    {"sample.wav", 53, "data size disagrees", [](Bytes& b) { b[40] += 2; }},
    {"sample.jpg", 46, "no marker after SOI", [](Bytes& b) { b[2] = 0x00; }},
    {"sample.bmp", 48, "108-byte info header", [](Bytes& b) { b[14] = 108; }},
    {"sample.bmp", 48, "reserved word set", [](Bytes& b) { b[6] = 1; }},
    {"sample.doc", 36, "FAT sector count off by one", [](Bytes& b) { b[44] += 1; }},
    {"sample.doc", 36, "directory outside the FAT",
     [](Bytes& b) { test::PutU32(b, 48, 0x7FFFFF); }},
    {"sample.tif", 49, "no directory", [](Bytes& b) { test::PutU32(b, 4, 0); }},
};

TEST(FormatAnalyzers, CorruptedCopiesAreRejected) {
    for (const Corruption& c : kCorruptions) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.what);
        Bytes file = LoadSample(c.file);
        c.apply(file);
        // A raw is only walked with its 56 MiB in memory.
        auto r = AnalyzeBytes(file, c.type, c.type == 49 ? 0x4000000 : 0x100000);
        EXPECT_EQ(r.status, uint32_t(kFindRejected));
    }
}

TEST(FormatAnalyzers, TruncatedWalksAreRejectedOrWait) {
    // Structure walks cut in half: the end of the structure is missing.
    struct Cut {
        const char* file;
        uint32_t type;
        uint32_t expected;
    };
    const Cut cuts[] = {
        {"sample.avi", 73, kFindRejected}, {"sample.mp4", 72, kFindRejected},
        {"sample.zip", 61, kFindRejected}, {"sample.docx", 37, kFindRejected},
        {"sample.rm", 66, kFindRejected},  {"sample.doc", 36, kFindRejected},
        {"sample.mpg", 82, kFindRejected},
    };
    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.file);
        Bytes file = LoadSample(c.file);
        file.resize(file.size() / 2);
        // A 64 MiB buffer, so the rejection does not come from a too-small buffer.
        auto r = AnalyzeBytes(file, c.type, 0x4000000);
        EXPECT_EQ(r.status, c.expected);
    }
    // Without its end marker a JPEG waits for the next block of the medium.
    Bytes jpg = LoadSample("sample.jpg");
    jpg.resize(jpg.size() / 2);
    auto r = AnalyzeBytes(jpg, 46, 0x100000);
    EXPECT_EQ(r.status, uint32_t(kFindPending));
    EXPECT_EQ(r.find.neededFirst, test::kSampleSector);
    // The 1 MiB at hand plus 8 MiB more: (0x100000 + 0x800000) / 512 = 2048 + 16384 = 18432
    // sectors from the start.
    EXPECT_EQ(r.find.neededLast, test::kSampleSector + (0x100000 + 0x800000) / 512 - 1);
    // A full window cannot hold more: it keeps waiting on a range no window
    // serves, so the find stays listed with unknown length.
    r = AnalyzeBytes(jpg, 46, 0x4000000);
    EXPECT_EQ(r.status, uint32_t(kFindPending));
    // 0x20000 sectors × 512 bytes is 64 MiB, the whole window, so the range asked for reaches
    // beyond it.
    EXPECT_GT(r.find.neededLast - r.find.neededFirst, 0x20000u);

    // Frame and tag walks keep what they could confirm.
    for (auto [file, type] : {std::pair{"sample.mp3", 54u}, std::pair{"sample.flv", 64u}}) {
        SCOPED_TRACE(file);
        Bytes b = LoadSample(file);
        const size_t full = b.size();
        // Three quarters keeps more than half of the file, which the lower bound checks.
        b.resize(full * 3 / 4);
        auto r = AnalyzeBytes(b, type);
        ASSERT_EQ(r.status, uint32_t(kFindComplete));
        // The last frame or tag counted may be the one that was cut.
        EXPECT_LE(r.find.length, b.size() + 1500);
        EXPECT_GT(r.find.length, full / 2);
    }
}

TEST(FormatAnalyzers, QuickTimeEndsAtFirstNonAlphanumericAtom) {
    Bytes mp4 = LoadSample("sample.mp4");
    const size_t size = mp4.size();
    // Garbage that is not an atom right after the file.
    Bytes padded = mp4;
    // A 16-byte atom header whose type bytes 01 02 03 04 are not alphanumeric, so the walk stops
    // before it.
    const char tail[] = "\x00\x00\x00\x10\x01\x02\x03\x04";
    padded.insert(padded.end(), tail, tail + 8);
    auto r = AnalyzeBytes(padded, 72);
    ASSERT_EQ(r.status, uint32_t(kFindComplete));
    EXPECT_EQ(r.find.length, size);
    // A complete QuickTime find comes back retyped from 72 to 67.
    EXPECT_EQ(r.find.typeId, 67u);
    // A second movie box ends the file before it.
    Bytes twice = mp4;
    // Appends a copy starting at the moov atom's size field, 4 bytes before its type.
    twice.insert(twice.end(), mp4.begin() + ptrdiff_t(Find(mp4, "moov") - 4), mp4.end());
    r = AnalyzeBytes(twice, 72);
    ASSERT_EQ(r.status, uint32_t(kFindComplete));
    EXPECT_EQ(r.find.length, size);
}

TEST(FormatAnalyzers, WaveWithLongFormatChunkIsRejected) {
    Bytes wav = LoadSample("sample.wav");
    // Grow the format chunk to 18 bytes (cbSize 0): a valid file that is not canonical.
    wav.insert(wav.begin() + 36, 2, 0);
    // The fmt body runs from 20 to 35, so the two bytes went in at 36; the fmt size at 16 and the
    // RIFF size at 4 now agree with them, leaving only the 18-byte format chunk to cause the
    // rejection.
    test::PutU32(wav, 16, 18);
    test::PutU32(wav, 4, uint32_t(wav.size() - 8));
    EXPECT_EQ(AnalyzeBytes(wav, 53).status, uint32_t(kFindRejected));
}

TEST(FormatAnalyzers, ZipEndRecordCommentCountsInTheLength) {
    Bytes zip = LoadSample("sample.zip");
    const size_t end = Find(zip, "PK\x05\x06");
    // The end record is 22 bytes with its comment length at +20; end + 22 + 10 = end + 32 counts
    // the appended comment.
    test::PutU16(zip, end + 20, 10);
    const char comment[] = "0123456789";
    zip.insert(zip.end(), comment, comment + 10);
    auto r = AnalyzeBytes(zip, 61);
    ASSERT_EQ(r.status, uint32_t(kFindComplete));
    EXPECT_EQ(r.find.length, end + 32);
}

TEST(FormatAnalyzers, ZipWithDataDescriptorsEndsAtItsEndRecord) {
    Bytes zip = LoadSample("sample_streamed.zip");
    // Bit 3 of the general-purpose flags at offset 6 marks sizes kept in a data descriptor after
    // each member's data.
    ASSERT_NE(zip[6] & 0x08, 0) << "the sample should use data descriptors";
    const auto r = AnalyzeBytes(zip, 61);
    EXPECT_EQ(r.status, uint32_t(kFindComplete));
    EXPECT_EQ(r.find.length, zip.size());
}

// Renaming the UTF-16 "Workbook" directory entry leaves no stream the analyzer recognises.
TEST(FormatAnalyzers, CompoundDocumentWithoutKnownStreamIsRejected) {
    Bytes xls = LoadSample("sample.xls");
    const std::u16string name = u"Workbook";
    std::string raw(reinterpret_cast<const char*>(name.data()), name.size() * 2);
    size_t at = Find(xls, raw);
    ASSERT_NE(at, std::string::npos);
    xls[at] = 'X';
    EXPECT_EQ(AnalyzeBytes(xls, 36).status, uint32_t(kFindRejected));
}

// The maker string decides the final type; several makers, and the placeholder itself, end as 50.
TEST(FormatAnalyzers, TiffRawTypeFollowsTheCameraMaker) {
    Bytes tif = LoadSample("sample.tif");
    const size_t make = Find(tif, "PLACEHOLDERMAKER");
    ASSERT_NE(make, std::string::npos);
    const struct {
        const char* make;
        uint32_t type;
    } makers[] = {{"Canon", 49},    {"NIKON CORP", 92},      {"PENTAX", 98},  {"SONY", 101},
                  {"OLYMPUS", 104}, {"Panasonic", 50},       {"SAMSUNG", 52}, {"Mamiya", 102},
                  {"FUJIFILM", 50}, {"PLACEHOLDERMAKER", 50}};
    for (const auto& m : makers) {
        SCOPED_TRACE(m.make);
        Bytes copy = tif;
        // Clears the placeholder's 16 bytes first, so a shorter maker is followed by zeros.
        std::fill(copy.begin() + ptrdiff_t(make), copy.begin() + ptrdiff_t(make) + 16, 0);
        std::memcpy(&copy[make], m.make, std::strlen(m.make));
        auto r = AnalyzeBytes(copy, 49, 0x4000000);
        ASSERT_EQ(r.status, uint32_t(kFindComplete));
        EXPECT_EQ(r.find.typeId, m.type);
        EXPECT_EQ(r.find.length, tif.size());
    }
    // A walk that runs past the bytes at hand waits for the whole 56 MiB.
    Bytes head(tif.begin(), tif.begin() + 0x100000);
    SignatureFind find{};
    find.typeId = 49;
    find.startSector = test::kSampleSector;
    EXPECT_EQ(AnalyzeSignatureFind(head.data(), head.size(), find, test::kSampleSector),
              uint32_t(kFindPending));
    EXPECT_EQ(find.neededFirst, test::kSampleSector);
    // 0x1C000 sectors × 512 = 56 MiB from the start, more than the 1 MiB at hand.
    EXPECT_EQ(find.neededLast, test::kSampleSector + 0x1C000 - 1);
}

// Too small for a camera raw, a TIFF is a TIFF picture, measured from the
// bytes at hand without waiting for a raw's whole read.
TEST(FormatAnalyzers, SmallTiffIsAPicture) {
    const Bytes file = LoadSample("sample_small.tif");
    Bytes tif = file;
    uint32_t sniffed = 0;
    // Padded to 512 only for the sniff; the analysis below gets the unpadded file.
    tif.resize(std::max<size_t>(tif.size(), 512));
    ASSERT_TRUE(SniffFileSignature(tif.data(), sniffed));
    EXPECT_EQ(sniffed, 49u);
    // Both the 1 MiB and the 64 MiB buffer give picture type 51 with the file's exact size.
    for (size_t buffer : {size_t(0x100000), size_t(0x4000000)}) {
        const auto r = AnalyzeBytes(file, 49, buffer);
        EXPECT_EQ(r.status, uint32_t(kFindComplete));
        EXPECT_EQ(r.find.typeId, 51u);
        EXPECT_EQ(r.find.length, file.size());
    }
}

// RAR block headers start at 7, after the marker: byte 2 of a header is its type and bytes 5 and 6
// its size. The CHM change alters the first byte of the second GUID copy, which MakeChm sets to
// 0x11.
TEST(FormatAnalyzers, HandBuiltHeadersRejectBadFields) {
    Bytes rar = test::MakeRar4();
    Bytes badType = rar;
    badType[7 + 2] = 0x55;
    EXPECT_EQ(AnalyzeBytes(badType, 62).status, uint32_t(kFindRejected));
    Bytes zeroHeader = rar;
    test::PutU16(zeroHeader, 7 + 5, 0);
    EXPECT_EQ(AnalyzeBytes(zeroHeader, 62).status, uint32_t(kFindRejected));

    Bytes chm = test::MakeChm(0x2000);
    chm[40] = 0x12;
    EXPECT_EQ(AnalyzeBytes(chm, 39).status, uint32_t(kFindRejected));
    // Directory start 0x2000 lies past the end of a 0x1000-byte file.
    EXPECT_EQ(AnalyzeBytes(test::MakeHlp(0x1000, 0x2000), 41).status, uint32_t(kFindRejected));
    EXPECT_EQ(AnalyzeBytes(test::MakeHlp(0x100, 0x20), 41).status, uint32_t(kFindRejected));
}

TEST(FormatAnalyzers, TypesWithoutAnalyzerStayUndecided) {
    // A Ghost image states no length of its own.
    Bytes gho(512, 0);
    std::memcpy(gho.data(), "\xFE\xEF\x01\x00", 4);
    // Type 142 has no analyzer: the status is undecided, and the length and type are left as they
    // were.
    auto r = AnalyzeBytes(gho, 142);
    EXPECT_EQ(r.status, uint32_t(kFindUndecided));
    EXPECT_EQ(r.find.length, 0u);
    EXPECT_EQ(r.find.typeId, 142u);
}

}  // namespace
}  // namespace kestrel

namespace kestrel {
namespace {

TEST(FormatAnalyzers, RetypedOfficeDocumentResumesInALaterWindow) {
    // The walk names the workbook before it reaches the central directory;
    // the pending find comes back under id 38 and must still be walked.
    Bytes xlsx = LoadSample("sample.xlsx");
    // Rounded to whole sectors, with almost 64 KiB of zeros after the file.
    Bytes buffer((xlsx.size() + 0x10000) & ~size_t(511), 0);
    std::copy(xlsx.begin(), xlsx.end(), buffer.begin());
    SignatureFind find{};
    find.typeId = 37;
    find.startSector = 40;
    // Half the file, rounded down to a sector, is the first call's length; both calls use the same
    // buffer, and only the length grows.
    const size_t firstPart = (xlsx.size() / 2) & ~size_t(511);
    ASSERT_EQ(AnalyzeSignatureFind(buffer.data(), firstPart, find, 40), uint32_t(kFindPending));
    EXPECT_EQ(find.typeId, 38u);
    // The find now carries id 38 rather than 37, and the walk must still resume from it.
    ASSERT_EQ(AnalyzeSignatureFind(buffer.data(), buffer.size(), find, 40),
              uint32_t(kFindComplete));
    EXPECT_EQ(find.typeId, 38u);
    EXPECT_EQ(find.length, xlsx.size());
}

}  // namespace
}  // namespace kestrel
