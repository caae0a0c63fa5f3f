// End to end: kestrel-cli on images whose reads fail at chosen sectors
// (KESTREL_FAIL_SECTORS makes every source of the run fail there, as a
// damaged disk would). One bad sector costs what it held and no more, and
// the map the run writes lists exactly the bad sectors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "tests/cli/recover_support.h"
#include "tests/support/fixture.h"

namespace {

using kestrel::test::CliResult;
using kestrel::test::ReadText;

std::vector<uint8_t> ReadBytes(const std::string& path, uint64_t offset, size_t n) {
    std::vector<uint8_t> out(n);
    std::ifstream in(path, std::ios::binary);
    in.seekg(std::streamoff(offset));
    in.read(reinterpret_cast<char*>(out.data()), std::streamsize(n));
    out.resize(size_t(in.gcount()));
    return out;
}

// Runs kestrel-cli with the given sectors failing ("" = none).
CliResult RunCli(const std::vector<std::string>& args, const std::string& failSectors,
                 const std::string& work) {
    if (failSectors.empty())
        unsetenv("KESTREL_FAIL_SECTORS");
    else
        setenv("KESTREL_FAIL_SECTORS", failSectors.c_str(), 1);
    const std::string out = work + "/stdout.txt", err = work + "/stderr.txt";
    CliResult r;
    r.code =
        kestrel::test::WaitCli(kestrel::test::SpawnCli(args, work + "/DiskScanData.dat", out, err));
    unsetenv("KESTREL_FAIL_SECTORS");
    r.out = ReadText(out);
    r.err = ReadText(err);
    return r;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The '-' lines of a map file as "pos size".
std::vector<std::string> BadLines(const std::string& mapPath) {
    std::vector<std::string> bad;
    for (const std::string& line : Lines(ReadText(mapPath))) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string pos, size, status;
        if (fields >> pos >> size >> status && status == "-") bad.push_back(pos + " " + size);
    }
    return bad;
}

std::string MapLine(uint64_t lba, uint64_t count) {
    char text[64];
    std::snprintf(text, sizeof text, "0x%08llX 0x%08llX", (unsigned long long)(lba * 512),
                  (unsigned long long)(count * 512));
    return text;
}

// A partition folder without its file count ("01  FAT32  LABEL     (3个文件)").
std::string FolderKey(const std::string& folder) {
    std::string key = folder.substr(0, folder.rfind(" ("));
    while (!key.empty() && key.back() == ' ') key.pop_back();
    return key;
}

// The first sector-aligned copy of the sample JPEG in [from, to) of an image.
uint64_t FindJpeg(const std::string& image, uint64_t from, uint64_t to) {
    const std::vector<uint8_t> jpeg =
        ReadBytes(std::string(KESTREL_TEST_DATA) + "/scan/sample.jpg", 0, 512);
    for (uint64_t lba = from; lba < to; ++lba)
        if (ReadBytes(image, lba * 512, 512) == jpeg) return lba;
    return 0;
}

// Whole-disk recovery (mode 3) of the four-partition scan disk with one bad
// sector inside the FAT32 photo: every other file comes back as it does from
// the healthy disk, and the map has that one sector.
TEST(BadSectorsCli, OneBadSectorInAFileCostsOnlyThatFile) {
    const std::string image = kestrel::test::FixturePath("scan/disk.img.gz");
    ASSERT_FALSE(image.empty());
    const uint64_t photo = FindJpeg(image, 2048, 71680);  // the FAT32 partition
    ASSERT_NE(photo, 0u);
    const uint64_t bad = photo + 3;

    const std::string healthyWork = kestrel::test::TempDir("bad-sectors-healthy");
    const CliResult healthy =
        RunCli({"recover", image, "--mode", "3", "--out", healthyWork + "/out"}, "", healthyWork);
    ASSERT_EQ(healthy.code, 0) << healthy.err;
    EXPECT_EQ(healthy.err.find("unreadable"), std::string::npos) << healthy.err;

    const std::string work = kestrel::test::TempDir("bad-sectors-photo");
    const std::string map = work + "/bad.map";
    const CliResult damaged =
        RunCli({"recover", image, "--mode", "3", "--out", work + "/out", "--badmap", map},
               std::to_string(bad), work);
    ASSERT_EQ(damaged.code, 0) << damaged.err;
    EXPECT_NE(damaged.err.find("1 unreadable sectors"), std::string::npos) << damaged.err;
    EXPECT_EQ(BadLines(map), std::vector<std::string>{MapLine(bad, 1)});

    std::set<std::string> got;
    for (const auto& f : kestrel::test::ExportedFiles(work + "/out"))
        got.insert(FolderKey(f.partition) + "/" + f.path + " " + f.sha);
    size_t kept = 0, lost = 0;
    for (const auto& f : kestrel::test::ExportedFiles(healthyWork + "/out")) {
        if (f.partition.find("找到的文件") != std::string::npos) continue;  // carved
        const std::string key = FolderKey(f.partition) + "/" + f.path + " " + f.sha;
        if (f.path == "photos/2019/beach.jpg") {
            lost += !got.count(key);
            continue;
        }
        EXPECT_TRUE(got.count(key)) << "lost: " << key;
        ++kept;
    }
    EXPECT_EQ(lost, 1u) << "the photo with the bad sector cannot come back intact";
    EXPECT_GT(kept, 10u);
}

// ls on a volume with one bad sector: the listing is the healthy one less
// what that sector held.
struct LsCase {
    const char* what;
    const char* fixture;
    // The bad sector, from the image; missing: the ls line that goes.
    uint64_t (*badSector)(const std::string& image);
    const char* missing;
};

// One sector of the MFT record of C.bin (its second half: the record fails
// its update-sequence check).
uint64_t NtfsRecordSector(const std::string& image) {
    const std::vector<uint8_t> boot = ReadBytes(image, 0, 512);
    const kestrel::ByteView b(boot.data(), boot.size());
    const uint64_t mftLba = b.U64(0x30) * b.U8(13);
    const std::u16string name = u"C.bin";
    const std::string needle(reinterpret_cast<const char*>(name.data()), name.size() * 2);
    for (uint64_t r = 16; r < 256; ++r) {
        const std::vector<uint8_t> rec = ReadBytes(image, (mftLba + 2 * r) * 512, 1024);
        if (rec.size() < 1024 || std::memcmp(rec.data(), "FILE", 4) != 0) continue;
        if (rec[0x16] & 2) continue;  // a directory's index names its children too
        if (std::string(rec.begin(), rec.end()).find(needle) != std::string::npos)
            return mftLba + 2 * r + 1;
    }
    return 0;
}

// The last sector of the FAT16 fixed root directory, which holds no entry.
uint64_t EmptyRootSector(const std::string& image) {
    const std::vector<uint8_t> boot = ReadBytes(image, 0, 512);
    const kestrel::ByteView b(boot.data(), boot.size());
    const uint64_t root = b.U16(14) + uint64_t(b.U8(16)) * b.U16(22);
    const uint64_t last = root + uint64_t(b.U16(17)) * 32 / 512 - 1;
    const std::vector<uint8_t> sec = ReadBytes(image, last * 512, 512);
    for (uint8_t c : sec)
        if (c) return 0;
    return last;
}

TEST(BadSectorsCli, OneBadSectorInTheMetadataCostsOnlyItsRecords) {
    const LsCase cases[] = {
        {"NTFS file record", "ntfs/ntfs.img.gz", NtfsRecordSector, "C.bin"},
        {"empty FAT16 root sector", "fat16/fat16.img.gz", EmptyRootSector, nullptr},
    };
    for (const LsCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string image = kestrel::test::FixturePath(c.fixture);
        ASSERT_FALSE(image.empty());
        const uint64_t bad = c.badSector(image);
        ASSERT_NE(bad, 0u);
        const std::string work = kestrel::test::TempDir("bad-sectors-ls");
        const CliResult healthy = RunCli({"ls", image}, "", work);
        ASSERT_EQ(healthy.code, 0) << healthy.err;
        const CliResult damaged = RunCli({"ls", image}, std::to_string(bad), work);
        ASSERT_EQ(damaged.code, 0) << damaged.err;
        EXPECT_NE(damaged.err.find("1 unreadable sectors"), std::string::npos) << damaged.err;

        std::vector<std::string> want;
        for (const std::string& line : Lines(healthy.out))
            if (!c.missing || line.substr(line.rfind('\t') + 1) != c.missing) want.push_back(line);
        ASSERT_GT(want.size(), 5u);
        EXPECT_EQ(Lines(damaged.out), want);
    }
}

TEST(BadSectorsCli, MalformedFaultListIsRefused) {
    const std::string work = kestrel::test::TempDir("bad-sectors-args");
    const std::string image = kestrel::test::FixturePath("fat16/fat16.img.gz");
    EXPECT_EQ(RunCli({"ls", image}, "12+x", work).code, 2);
}

}  // namespace
