// Every analyzer over mutated and truncated copies of every sample: whatever
// the bytes, an analysis ends with a defined status and reads nothing outside
// its buffer (run under ASan+UBSan to catch the latter).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "carving/signature_find.h"
#include "tests/carving/carving_samples.h"

namespace kestrel {
namespace {

using test::Bytes;

// Every analyzer call below runs over these 27 type ids; 49 alone is analysed in the 64 MiB
// window.
constexpr uint32_t kAnalyzedTypes[] = {73, 67, 61, 62, 54, 53, 46, 48, 37, 36, 66, 86, 64, 82,
                                       108, 49, 39, 41, 44, 45, 40, 60, 84, 47, 153, 57, 79};

// LoadSample opens each name with ".gz" appended under the carving fixtures.
const char* const kSampleFiles[] = {
    "sample.3gp",  "sample.avi", "sample.bmp",          "sample.doc",       "sample.docx",
    "sample.flv",  "sample.jpg", "sample.m4a",          "sample.mkv",       "sample.mov",
    "sample.mp3",  "sample.mp4", "sample.mpg",          "sample.ppt",       "sample.pptx",
    "sample.rm",   "sample.tif", "sample.wav",          "sample.wmv",       "sample.xls",
    "sample.xlsx", "sample.zip", "sample_streamed.zip", "sample_small.tif",
    "sample.png",  "sample.gif", "sample.pdf",          "sample_linear.pdf", "sample.7z",
    "sample.cab",  "sample.psd", "sample.rtf",          "sample.html",       "sample.odt",
    "sample_descriptors.docx",
};

// Draws 0..5: 0 truncates, 1 sets a 4-byte run within the first 8 KiB to all 0x00 or all 0xFF, and
// 2..5 overwrite 1 to 16 random bytes, three in four of them within the first 4 KiB and the rest
// anywhere. No case ever grows the copy.
void Mutate(Bytes& b, std::mt19937& rng) {
    std::uniform_int_distribution<int> kind(0, 5);
    switch (kind(rng)) {
        case 0: {  // cut anywhere
            // May cut to zero bytes; the other cases guard against that by their size checks.
            b.resize(std::uniform_int_distribution<size_t>(0, b.size())(rng));
            break;
        }
        case 1: {  // a field set to an extreme value
            if (b.size() < 4) break;
            size_t at =
                std::uniform_int_distribution<size_t>(0, std::min<size_t>(b.size(), 8192) - 4)(rng);
            const uint8_t v = std::uniform_int_distribution<int>(0, 1)(rng) ? 0xFF : 0x00;
            std::fill(b.begin() + ptrdiff_t(at), b.begin() + ptrdiff_t(at + 4), v);
            break;
        }
        default: {  // a few random bytes, mostly in the headers
            const int flips = std::uniform_int_distribution<int>(1, 16)(rng);
            // The empty check guards the size() - 1 bound below.
            for (int i = 0; i < flips && !b.empty(); ++i) {
                const size_t span = std::uniform_int_distribution<int>(0, 3)(rng) ? 4096 : b.size();
                size_t at =
                    std::uniform_int_distribution<size_t>(0, std::min(span, b.size()) - 1)(rng);
                b[at] = uint8_t(rng());
            }
        }
    }
}

TEST(AnalyzerFuzz, MutatedSamplesEndWithADefinedStatus) {
    // The seed is fixed, so every run makes the same mutations and a failure can be replayed.
    std::mt19937 rng(20261211);
    std::vector<Bytes> samples;
    for (const char* name : kSampleFiles) samples.push_back(test::LoadSample(name));
    samples.push_back(test::MakeRar4());
    samples.push_back(test::MakeChm(0x2000));
    samples.push_back(test::MakeHlp(0x1000, 0x200));
    samples.push_back(test::MakeMidi());

    // One window-sized buffer for the raw walk, which only runs with 56 MiB in memory.
    Bytes window(0x4000000, 0);
    size_t runs = 0, complete = 0;
    for (const Bytes& sample : samples) {
        // Samples over 1 MiB get 12 mutations and the rest get 110.
        const int iterations = sample.size() > 0x100000 ? 12 : 110;
        for (int it = 0; it < iterations; ++it) {
            Bytes copy = sample;
            Mutate(copy, rng);
            // The find starts at the buffer's first sector or a few sectors in.
            const uint64_t lead = std::uniform_int_distribution<int>(0, 2)(rng) == 0 ? 3 : 0;
            // Lead sectors of zeros come first, then copy + 4096 rounded down to a sector
            // multiple, which leaves at least 3585 zero bytes after the copy. For example, 1000
            // bytes with lead 3 gives 1536 + 4608 = 6144.
            Bytes buffer(size_t(lead) * 512 + ((copy.size() + 4096) & ~size_t(511)), 0);
            std::copy(copy.begin(), copy.end(), buffer.begin() + ptrdiff_t(lead * 512));
            for (uint32_t type : kAnalyzedTypes) {
                SignatureFind find{};
                find.typeId = type;
                // Offset by lead to match where the copy sits, relative to a buffer whose first
                // sector is 5000.
                find.startSector = 5000 + lead;
                const bool big = type == 49;
                if (big) {
                    // Zeroes only sample size + 4096; since mutations never grow a copy, that
                    // covers everything an earlier copy wrote.
                    std::fill(window.begin(), window.begin() + ptrdiff_t(sample.size() + 4096), 0);
                    std::copy(copy.begin(), copy.end(), window.begin());
                    // In the window the copy starts at the first sector, so lead is not applied.
                    find.startSector = 5000;
                }
                const uint32_t status =
                    big ? AnalyzeSignatureFind(window.data(), window.size(), find, 5000)
                        : AnalyzeSignatureFind(buffer.data(), buffer.size(), find, 5000);
                ++runs;
                // Undecided: a header that states a length nothing can check.
                ASSERT_TRUE(status == kFindPending || status == kFindComplete ||
                            status == kFindRejected || status == kFindTruncated ||
                            status == kFindUndecided)
                    << "type " << type << " status " << status;
                // The returned status must also be stored in the find.
                ASSERT_EQ(find.status, status);
                if (status == kFindComplete) {
                    ++complete;
                    ASSERT_GT(find.length, 0u) << "type " << type;
                }
                if (status == kFindPending) {
                    // A pending find names the sector range it still needs, with its first sector
                    // not after its last.
                    ASSERT_LE(find.neededFirst, find.neededLast);
                }
            }
        }
    }
    // 39 samples × 27 types at up to 110 iterations each: the floors check that the loops ran and
    // that many mutated files still analyse as complete.
    EXPECT_GT(runs, 40000u);
    EXPECT_GT(complete, 100u);
}

TEST(AnalyzerFuzz, PendingFindsResumeOnRandomWindows) {
    // Finds cut off at the end of their first block, resumed over a window
    // whose later blocks are random: each ends, none reads outside the window.
    std::mt19937 rng(7);
    // Two blocks of random bytes: the first call sees only the first block, and resumes see both.
    Bytes window(2 * kBlockBytes);
    std::generate(window.begin(), window.end(), [&] { return uint8_t(rng()); });
    const char* const files[] = {"sample.avi", "sample.mp4", "sample.zip", "sample.mp3",
                                 "sample.doc", "sample.jpg", "sample.mpg", "sample.wmv",
                                 "sample.png", "sample.gif", "sample.pdf", "sample.odt",
                                 "sample.7z",  "sample.cab", "sample.psd", "sample.rtf",
                                 "sample.html"};
    // types[f] pairs with files[f], so both arrays must keep the same length and order.
    const uint32_t types[] = {73, 72, 61, 54, 36, 46, 82, 108, 44, 45, 40, 61, 60, 84, 47, 153, 79};
    for (size_t f = 0; f < std::size(files); ++f) {
        Bytes file = test::LoadSample(files[f]);
        for (int it = 0; it < 8; ++it) {
            // New random bytes where the previous find lay.
            std::generate(window.begin() + ptrdiff_t(kBlockBytes - 0x1000),
                          window.begin() + ptrdiff_t(kBlockBytes + 0x10000),
                          [&] { return uint8_t(rng()); });
            // The copy starts 1 to 4 sectors before the block end, and n stops it at the block
            // boundary.
            const size_t at = kBlockBytes - 512 * (1 + rng() % 4);
            const size_t n = std::min(file.size(), kBlockBytes - at);
            std::copy(file.begin(), file.begin() + ptrdiff_t(n), window.begin() + ptrdiff_t(at));
            SignatureFind find{};
            find.typeId = types[f];
            find.startSector = at / 512;
            // The window starts at sector 0 and only the first block is passed, so the find begins
            // cut off.
            uint32_t status = AnalyzeSignatureFind(window.data(), kBlockBytes, find, 0);
            // At most four resumes over the whole window.
            for (int resume = 0; status == kFindPending && resume < 4; ++resume)
                status = AnalyzeSignatureFind(window.data(), window.size(), find, 0);
            EXPECT_TRUE(status == kFindPending || status == kFindComplete ||
                        status == kFindRejected || status == kFindTruncated ||
                        status == kFindUndecided);
        }
    }
}

}  // namespace
}  // namespace kestrel
