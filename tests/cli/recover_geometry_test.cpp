// kestrel-cli recover --mode 2 on volumes whose boot sectors carry the
// geometry their formatting tool chose (mkfs.vfat's 32/8 on an image file,
// an NTFS partition imaged on its own with hidden sectors 63 and 32/64): the
// whole tree of the scanned volume comes back, deleted files included, also
// when the scan's own boot-sector tests refuse the volume (a media byte other
// than a fixed disk's, which the device list accepts by the file system's
// name).
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/cli/recover_support.h"
#include "tests/support/fixture.h"
#include "tests/support/manifest.h"

namespace {

using kestrel::test::CliResult;
using kestrel::test::ExportedFile;
using kestrel::test::ManifestLine;
using kestrel::test::Recover;

struct GeometryCase {
    const char* image;
    const char* manifest;
    bool refusedMedia;  // every boot-sector copy gets media byte 0xF0
};
void PrintTo(const GeometryCase& c, std::ostream* os) {
    *os << c.image << (c.refusedMedia ? " (media 0xF0)" : "");
}

const GeometryCase kCases[] = {
    {"geometry/fat32_default.img.gz", "geometry/fat32_default.tsv", false},
    {"geometry/fat16_default.img.gz", "geometry/fat16_default.tsv", false},
    {"geometry/ntfs_own.img.gz", "geometry/ntfs_own.tsv", false},
    {"geometry/fat32_default.img.gz", "geometry/fat32_default.tsv", true},
    {"geometry/ntfs_own.img.gz", "geometry/ntfs_own.tsv", true},
};

// Sets the media byte of every boot-sector copy (sector 0, the FAT32 backup
// at 6, the NTFS backup in the last sector) to 0xF0.
void SetMediaByteOfBootCopies(const std::string& image) {
    std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(0, std::ios::end);
    const uint64_t sectors = uint64_t(f.tellg()) / 512;
    for (uint64_t lba : {uint64_t(0), uint64_t(6), sectors - 1}) {
        char sector[512];
        f.seekg(std::streamoff(lba * 512));
        f.read(sector, 512);
        if (uint8_t(sector[510]) != 0x55 || uint8_t(sector[511]) != 0xAA) continue;
        ASSERT_EQ(uint8_t(sector[21]), 0xF8) << lba;
        f.seekp(std::streamoff(lba * 512 + 21));
        f.put(char(0xF0));
    }
}

class RecoverGeometryTest : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(RecoverGeometryTest, PartitionScanRebuildsTheScannedVolume) {
    const GeometryCase& c = GetParam();
    std::string name = std::string(c.image) + (c.refusedMedia ? "-media" : "");
    for (char& ch : name)
        if (ch == '/' || ch == '.') ch = '_';
    const std::string work = kestrel::test::TempDir("geometry-" + name);
    const std::string image = kestrel::test::FixtureCopy(c.image, name + ".img");
    if (c.refusedMedia) SetMediaByteOfBootCopies(image);
    const std::string out = work + "/out";
    const CliResult r = Recover({image, "--mode", "2", "--part", "0", "--out", out}, work);
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<ExportedFile> files = kestrel::test::ExportedFiles(out);
    size_t checked = 0;
    for (const ManifestLine& m : kestrel::test::ReadManifest(c.manifest)) {
        if (m.IsDir()) continue;
        ++checked;
        const ExportedFile* got = nullptr;
        for (const ExportedFile& f : files)
            if (f.partition.find("找到的文件") == std::string::npos && f.path == m.path)
                got = &f;
        if (!got) {
            ADD_FAILURE() << "not exported: " << m.path;
            continue;
        }
        EXPECT_EQ(got->sha, m.sha) << m.path;
        EXPECT_EQ(got->modified, m.modified) << m.path;
    }
    EXPECT_GT(checked, 2u);
}

INSTANTIATE_TEST_SUITE_P(Volumes, RecoverGeometryTest, ::testing::ValuesIn(kCases));

}  // namespace
