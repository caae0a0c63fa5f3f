// The analyzers that measure a file by its own structure: whole, followed by
// other data, cut off, and with a damaged checksum, each file made by a real
// tool (see tests/data/carving/make_samples.sh) or built from its layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "carving/signature_find.h"
#include "tests/carving/carving_samples.h"

namespace kestrel {
namespace {

using test::AnalyzeBytes;
using test::Bytes;
using test::LoadSample;

size_t Offset(const Bytes& b, const std::string& text, size_t from = 0) {
    auto it = std::search(b.begin() + ptrdiff_t(from), b.end(), text.begin(), text.end());
    if (it == b.end()) {
        ADD_FAILURE() << "no \"" << text << "\" in the sample";
        return 0;
    }
    return size_t(it - b.begin());
}

// Bytes of no format after the file: what a neighbouring cluster may hold.
// They start with a control byte, which no text holds: a text file followed
// by more text has no end to find.
void AppendNoise(Bytes& b) {
    b.push_back(0x01);
    uint32_t x = 2463534242u;
    for (int i = 0; i < 3000; ++i) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b.push_back(uint8_t(x) | 1);
    }
}

// Offset of the first data sub-block's size byte of a GIF's first image.
size_t FirstGifImageData(const Bytes& b) {
    auto table = [&](size_t packed) { return (b[packed] & 0x80) ? 3u << ((b[packed] & 7) + 1) : 0u; };
    size_t pos = 13 + table(10);
    while (pos < b.size() && b[pos] == 0x21) {
        pos += 2;
        while (pos < b.size() && b[pos] != 0) pos += 1 + b[pos];
        ++pos;
    }
    EXPECT_EQ(b.at(pos), 0x2C);
    return pos + 10 + table(pos + 9) + 1;
}

enum class Shape { kWhole, kTrailingData, kCutInHalf, kDamaged };

struct LengthCase {
    const char* sample;
    uint32_t type;
    Shape shape;
    uint32_t status;
    // kDamaged: spoils one byte the format checks; null for the others.
    void (*damage)(Bytes&);
    // For a truncated find: whether the walk still measured the whole file.
    bool lengthKnown = false;
};

const LengthCase kCases[] = {
    {"sample.png", 44, Shape::kWhole, kFindComplete, nullptr},
    {"sample.png", 44, Shape::kTrailingData, kFindComplete, nullptr},
    {"sample.png", 44, Shape::kCutInHalf, kFindTruncated, nullptr},
    {"sample.png", 44, Shape::kDamaged, kFindTruncated,
     [](Bytes& b) { b[Offset(b, "IDAT") + 20] ^= 0x10; }, true},
    {"sample.png", 44, Shape::kDamaged, kFindTruncated,
     [](Bytes& b) { b[Offset(b, "IEND") + 4] ^= 1; }, true},
    {"sample.png", 44, Shape::kDamaged, kFindRejected,
     [](Bytes& b) { b[Offset(b, "IHDR") + 6] ^= 1; }},
    {"sample.gif", 45, Shape::kWhole, kFindComplete, nullptr},
    {"sample.gif", 45, Shape::kTrailingData, kFindComplete, nullptr},
    {"sample.gif", 45, Shape::kCutInHalf, kFindTruncated, nullptr},
    // No checksum: a broken block structure is what shows the damage.
    {"sample.gif", 45, Shape::kDamaged, kFindTruncated,
     [](Bytes& b) { b[FirstGifImageData(b)] = 0; }},
    {"sample.pdf", 40, Shape::kWhole, kFindComplete, nullptr},
    {"sample.pdf", 40, Shape::kTrailingData, kFindComplete, nullptr},
    {"sample.pdf", 40, Shape::kCutInHalf, kFindTruncated, nullptr},
    {"sample_linear.pdf", 40, Shape::kWhole, kFindComplete, nullptr},
    {"sample_linear.pdf", 40, Shape::kTrailingData, kFindComplete, nullptr},
    {"sample_linear.pdf", 40, Shape::kCutInHalf, kFindTruncated, nullptr},
    // ZIP members whose sizes follow their data: the end record measures
    // the archive, and the central directory's part names type the package.
    {"sample.odt", 61, Shape::kWhole, kFindComplete, nullptr},
    {"sample.odt", 61, Shape::kTrailingData, kFindComplete, nullptr},
    {"sample.odt", 61, Shape::kCutInHalf, kFindTruncated, nullptr},
    {"sample.odt", 61, Shape::kDamaged, kFindTruncated,
     [](Bytes& b) { b[Offset(b, "PK\x05\x06") + 16] ^= 1; }},
    {"sample_descriptors.docx", 61, Shape::kWhole, kFindComplete, nullptr},
    {"sample_descriptors.docx", 61, Shape::kCutInHalf, kFindTruncated, nullptr},
    {"sample.7z", 60, Shape::kWhole, kFindComplete, nullptr},
    {"sample.7z", 60, Shape::kTrailingData, kFindComplete, nullptr},
    // The start header states the length even when what lies there is lost.
    {"sample.7z", 60, Shape::kCutInHalf, kFindTruncated, nullptr, true},
    {"sample.7z", 60, Shape::kDamaged, kFindTruncated, [](Bytes& b) { b[b.size() - 5] ^= 1; },
     true},
    {"sample.7z", 60, Shape::kDamaged, kFindRejected, [](Bytes& b) { b[14] ^= 1; }},
    {"sample.cab", 84, Shape::kWhole, kFindComplete, nullptr},
    {"sample.cab", 84, Shape::kTrailingData, kFindComplete, nullptr},
    // The one data block ends where the header says, but its checksum fails.
    {"sample.cab", 84, Shape::kCutInHalf, kFindTruncated, nullptr, true},
    {"sample.cab", 84, Shape::kDamaged, kFindTruncated, [](Bytes& b) { b[8] += 1; }},
    {"sample.psd", 47, Shape::kWhole, kFindComplete, nullptr},
    {"sample.psd", 47, Shape::kTrailingData, kFindComplete, nullptr},
    // Cut in its layer section, the zeros after it read as a raw image: a
    // length from the header, but nothing checked.
    {"sample.psd", 47, Shape::kCutInHalf, kFindUndecided, nullptr},
    {"sample.psd", 47, Shape::kDamaged, kFindTruncated,
     [](Bytes& b) { b.resize(b.size() - 100); }},
    {"sample.rtf", 153, Shape::kWhole, kFindComplete, nullptr},
    {"sample.rtf", 153, Shape::kTrailingData, kFindComplete, nullptr},
    {"sample.rtf", 153, Shape::kCutInHalf, kFindTruncated, nullptr},
    {"sample.rtf", 153, Shape::kDamaged, kFindTruncated,
     [](Bytes& b) { b[b.size() / 2] = 0; }},
    {"sample.html", 79, Shape::kWhole, kFindComplete, nullptr},
    {"sample.html", 79, Shape::kTrailingData, kFindComplete, nullptr},
};

TEST(LengthAnalyzers, MeasureWholeCutAndDamagedFiles) {
    for (const LengthCase& c : kCases) {
        Bytes file = LoadSample(c.sample);
        ASSERT_GT(file.size(), 512u) << c.sample;
        const size_t size = file.size();
        SCOPED_TRACE(std::string(c.sample) + " shape " + std::to_string(int(c.shape)));
        switch (c.shape) {
            case Shape::kWhole:
                break;
            case Shape::kTrailingData:
                AppendNoise(file);
                break;
            case Shape::kCutInHalf:
                file.resize(size / 2);
                break;
            case Shape::kDamaged:
                c.damage(file);
                break;
        }
        const auto r = AnalyzeBytes(file, c.type);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.find.status, c.status);
        if (c.status == kFindComplete || c.lengthKnown) {
            EXPECT_EQ(r.find.length, size);
        } else if (c.status == kFindTruncated) {
            EXPECT_EQ(r.find.length, 0u) << "the estimate gives a cut-off file its length";
        }
    }
}

// A package written with data descriptors is typed by the parts its
// central directory names; an OpenDocument file stays a ZIP.
TEST(LengthAnalyzers, ZipPackagesAreTypedByTheirCentralDirectory) {
    EXPECT_EQ(AnalyzeBytes(LoadSample("sample_descriptors.docx"), 61).find.typeId, 37u);
    EXPECT_EQ(AnalyzeBytes(LoadSample("sample.odt"), 61).find.typeId, 61u);
}

// A MIDI file ends after the tracks its header counts, each closed by its
// end-of-track event.
TEST(LengthAnalyzers, MidiEndsAfterItsCountedTracks) {
    const Bytes midi = test::MakeMidi();
    Bytes noisy = midi;
    AppendNoise(noisy);
    auto r = AnalyzeBytes(noisy, 57);
    EXPECT_EQ(r.status, uint32_t(kFindComplete));
    EXPECT_EQ(r.find.length, midi.size());
    Bytes cut = midi;
    cut.resize(midi.size() - 6);
    EXPECT_EQ(AnalyzeBytes(cut, 57).status, uint32_t(kFindTruncated));
    Bytes unclosed = midi;
    unclosed[unclosed.size() - 2] = 0x2E;
    EXPECT_EQ(AnalyzeBytes(unclosed, 57).status, uint32_t(kFindTruncated));
    Bytes notMidi = midi;
    notMidi[7] = 7;
    EXPECT_EQ(AnalyzeBytes(notMidi, 57).status, uint32_t(kFindRejected));
}

// An incremental update appends objects, a cross-reference section and a
// second end marker; the file ends at the second.
TEST(LengthAnalyzers, PdfEndsAtTheMarkerOfItsLastUpdate) {
    Bytes pdf = LoadSample("sample.pdf");
    const std::string update =
        "4 0 obj\n<< /Producer (Kestrel) >>\nendobj\nxref\n4 1\n0000009999 00000 n \n"
        "trailer\n<< /Size 5 /Prev 9 >>\nstartxref\n9999\n%%EOF\r\n";
    const size_t original = pdf.size();
    pdf.insert(pdf.end(), update.begin(), update.end());
    Bytes withNoise = pdf;
    AppendNoise(withNoise);
    auto r = AnalyzeBytes(withNoise, 40);
    ASSERT_EQ(r.status, uint32_t(kFindComplete));
    EXPECT_EQ(r.find.length, pdf.size());
    // Another document's header at a sector start ends the search: the first
    // file's marker was overwritten, so it is cut off rather than run into
    // the next file's end.
    Bytes cut = LoadSample("sample.pdf");
    cut.resize(Offset(cut, "%%EOF"));
    cut.resize((cut.size() + 511) / 512 * 512, ' ');
    const Bytes next = LoadSample("sample.pdf");
    cut.insert(cut.end(), next.begin(), next.end());
    r = AnalyzeBytes(cut, 40);
    EXPECT_EQ(r.status, uint32_t(kFindTruncated));
    EXPECT_NE(original, 0u);
}

// A find that needs bytes past the buffer waits for them, then ends the
// same way as when it had them at once.
TEST(LengthAnalyzers, WalksResumeAcrossBuffers) {
    for (auto [name, type] : {std::pair{"sample.png", 44u}, std::pair{"sample.gif", 45u},
                              std::pair{"sample.pdf", 40u}}) {
        SCOPED_TRACE(name);
        const Bytes file = LoadSample(name);
        Bytes window(0x20000, 0);
        std::copy(file.begin(), file.end(), window.begin() + 0x10000 - 1024);
        SignatureFind find{};
        find.typeId = type;
        find.startSector = (0x10000 - 1024) / 512;
        // The first buffer ends two sectors into the file.
        uint32_t status = AnalyzeSignatureFind(window.data(), 0x10000, find, 0);
        ASSERT_EQ(status, uint32_t(kFindPending));
        EXPECT_GE(find.neededLast, 0x10000 / 512);
        status = AnalyzeSignatureFind(window.data(), window.size(), find, 0);
        EXPECT_EQ(status, uint32_t(kFindComplete));
        EXPECT_EQ(find.length, file.size());
    }
}

}  // namespace
}  // namespace kestrel
