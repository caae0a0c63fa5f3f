/*
 * Checks the boot-sector recognisers for NTFS, FAT16, FAT32 and exFAT against stored fixture
 * sectors, mostly by tables of cases. Each fixture must pass only its own strict test, and
 * single-field edits are checked for whether they keep or change the verdict. A partition type
 * byte plus a sector must map to a kind, and the serial must be read from that kind's field.
 * IdentifyVolumeFs is run on image files, where it must find a primary sector or a backup inside
 * the volume. NamedVolumeKind is checked as the looser test that accepts foreign geometry and
 * media bytes.
 */
#include "storage/boot_sector.h"

#include <gtest/gtest.h>

#include "platform/bytes.h"
#include "tests/storage/disk_image.h"

namespace kestrel {
namespace {

using test::BootFixture;

// One flag per recogniser, so a case can state all four expected results together.
struct Verdicts {
    bool ntfs, fat16, fat32, exfat;
};

// All four tests read the same buffer through a bare pointer, so the vector must hold a full
// sector; the zero case below uses 512 bytes.
Verdicts Judge(const std::vector<uint8_t>& s) {
    return {IsNtfsBoot(s.data()), IsFat16Boot(s.data()), IsFat32Boot(s.data()),
            IsExfatBoot(s.data())};
}

TEST(BootSectorTest, RealBootSectorsPassOnlyTheirOwnTest) {
    struct Case {
        const char* name;
        Verdicts want;
    } cases[] = {
        {"ntfs", {true, false, false, false}},
        {"fat16", {false, true, false, false}},
        {"fat32", {false, false, true, false}},
        {"exfat", {false, false, false, true}},
    };
    // Each fixture is judged by all four tests, so a recogniser that also accepts another kind's
    // sector fails here.
    for (const Case& c : cases) {
        const Verdicts got = Judge(BootFixture(c.name));
        EXPECT_EQ(got.ntfs, c.want.ntfs) << c.name;
        EXPECT_EQ(got.fat16, c.want.fat16) << c.name;
        EXPECT_EQ(got.fat32, c.want.fat32) << c.name;
        EXPECT_EQ(got.exfat, c.want.exfat) << c.name;
    }
    // A sector of 512 zero bytes must be refused by every test.
    std::vector<uint8_t> zero(512);
    const Verdicts none = Judge(zero);
    EXPECT_FALSE(none.ntfs || none.fat16 || none.fat32 || none.exfat);
}

// One field of a good boot sector changed: does its test still pass?
TEST(BootSectorTest, CorruptionTable) {
    // Each row overwrites a good fixture at one offset and states whether the named test should
    // still pass.
    struct Case {
        const char* fixture;
        size_t offset;
        std::vector<uint8_t> bytes;
        bool (*test)(const uint8_t*);
        bool pass;
    } cases[] = {
        {"ntfs", 510, {0x55, 0xAB}, IsNtfsBoot, false},
        {"ntfs", 0, {0xE9}, IsNtfsBoot, true},  // byte 2 is still 0x90
        {"ntfs", 0, {0xE9, 0x52, 0x00}, IsNtfsBoot, false},
        {"ntfs", 11, {0x00, 0x03}, IsNtfsBoot, false},  // 768 bytes per sector
        {"ntfs", 11, {0x00, 0x10}, IsNtfsBoot, true},   // 4096
        {"ntfs", 13, {3}, IsNtfsBoot, false},
        {"ntfs", 13, {0}, IsNtfsBoot, false},
        {"ntfs", 13, {128}, IsNtfsBoot, true},
        {"ntfs", 21, {0xF0}, IsNtfsBoot, false},
        // Sectors per track, heads and hidden sectors say nothing about the
        // volume: a partition imaged on its own, or one made on an image file.
        {"ntfs", 24, {32, 0, 64, 0}, IsNtfsBoot, true},
        {"ntfs", 24, {0, 0, 0, 0, 63, 0, 0, 0}, IsNtfsBoot, true},
        {"ntfs", 0x28, {0, 0, 0, 0, 0, 0, 0, 0}, IsNtfsBoot, false},  // no size
        {"ntfs", 0x30, {0, 0, 0, 0, 0, 0, 0, 0}, IsNtfsBoot, false},  // no record area
        {"fat16", 24, {32, 0, 8, 0}, IsFat16Boot, true},
        {"fat32", 24, {0, 0, 0, 0, 63, 0, 0, 0}, IsFat32Boot, true},
        {"ntfs", 64, {0xF7}, IsNtfsBoot, false},
        {"fat16", 16, {3}, IsFat16Boot, false},
        {"fat16", 16, {1}, IsFat16Boot, true},
        {"fat16", 58, {'2'}, IsFat16Boot, false},  // "FAT12"
        {"fat16", 54, {'f'}, IsFat16Boot, false},
        {"fat16", 21, {0xF0}, IsFat16Boot, false},  // floppy media byte
        {"fat32", 0, {0xE9}, IsFat32Boot, true},
        {"fat32", 0, {0x00}, IsFat32Boot, false},  // byte 2 0x90 does not help FAT32
        {"fat32", 86, {'3'}, IsFat32Boot, false},
        {"fat32", 16, {0}, IsFat32Boot, false},
        {"fat32", 13, {6}, IsFat32Boot, false},
        {"exfat", 3, {'N'}, IsExfatBoot, false},
        {"exfat", 108, {12}, IsExfatBoot, true},  // 4096-byte sectors (4Kn)
        {"exfat", 108, {13}, IsExfatBoot, false},
        {"exfat", 108, {8}, IsExfatBoot, false},
        {"exfat", 109, {16}, IsExfatBoot, true},
        {"exfat", 109, {17}, IsExfatBoot, false},
        {"exfat", 511, {0}, IsExfatBoot, false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> s = BootFixture(c.fixture);
        // The bytes are written at the offset as given; for example, {0x00, 0x10} at 11 puts the
        // little-endian value 0x1000 (4096) in the bytes-per-sector field, which must still pass.
        std::copy(c.bytes.begin(), c.bytes.end(), s.begin() + c.offset);
        // The fixture name and offset identify the failing row.
        EXPECT_EQ(c.test(s.data()), c.pass) << c.fixture << " @" << c.offset;
    }
}

// Type 0x07 gives exFAT only when the sector is exFAT's; 0x17 stays NTFS even with an exFAT
// sector; 0x83, 0x05 and 0x00 give no kind.
TEST(BootSectorTest, TypeByteToKind) {
    const std::vector<uint8_t> ntfs = BootFixture("ntfs"), exfat = BootFixture("exfat");
    struct Case {
        uint8_t type;
        bool exfatBoot;
        uint32_t kind;
    } cases[] = {
        {0x04, false, kFsFat16},   {0x06, false, kFsFat16},  {0x0E, false, kFsFat16},
        {0x14, false, kFsFat16},   {0x16, false, kFsFat16},  {0x1E, false, kFsFat16},
        {0x0B, false, kFsFat32},   {0x0C, false, kFsFat32},  {0x1B, false, kFsFat32},
        {0x1C, false, kFsFat32},   {0x07, false, kFsNtfs},   {0x07, true, kFsExfat},
        {0x17, false, kFsNtfs},    {0x17, true, kFsNtfs},    {0x83, false, kFsUnknown},
        {0x05, false, kFsUnknown}, {0x00, true, kFsUnknown},
    };
    // The sector passed with each type is chosen by the row's exFAT flag.
    for (const Case& c : cases)
        EXPECT_EQ(FsKindFromPartType(c.type, (c.exfatBoot ? exfat : ntfs).data()), c.kind)
            << int(c.type);
}

// Serial offsets per kind: FAT16 39, FAT32 67, NTFS 72, exFAT 100, each read as a 32-bit value
// from the fixture.
TEST(BootSectorTest, SerialComesFromTheFieldOfTheType) {
    const std::vector<uint8_t> fat16 = BootFixture("fat16"), fat32 = BootFixture("fat32"),
                               ntfs = BootFixture("ntfs"), exfat = BootFixture("exfat");
    struct Case {
        const std::vector<uint8_t>* boot;
        uint8_t type;
        uint32_t kind;
        size_t at;
    } cases[] = {
        {&fat16, 0x06, kFsFat16, 39},  {&fat16, 0x0E, kFsFat16, 39}, {&fat32, 0x0C, kFsFat32, 67},
        {&ntfs, 0x07, kFsNtfs, 72},    {&ntfs, 0x17, kFsNtfs, 72},   {&exfat, 0x07, kFsExfat, 100},
        {&exfat, 0x00, kFsExfat, 100},  // records built from an exFAT boot sector have no type
    };
    for (const Case& c : cases) {
        PartInfo p;
        // Type and kind are set before the call because SetSerialFromBoot works from them and the
        // copied sector.
        std::copy(c.boot->begin(), c.boot->end(), p.bootSector);
        p.partType = c.type;
        p.fsKind = c.kind;
        SetSerialFromBoot(p);
        EXPECT_EQ(p.serial, ByteView(c.boot->data(), 512).U32(c.at)) << int(c.type);
        // The fixtures' serials are nonzero, so a serial left at zero cannot match by chance.
        EXPECT_NE(p.serial, 0u);
    }
    PartInfo other;
    std::copy(ntfs.begin(), ntfs.end(), other.bootSector);
    other.partType = 0x83;
    // Starting from 7 shows that a type with no known kind clears the serial rather than leaving
    // it.
    other.serial = 7;
    SetSerialFromBoot(other);
    EXPECT_EQ(other.serial, 0u);
}

class IdentifyVolumeFsTest : public ::testing::Test {
protected:
    // Base is the volume's first sector within the image; the source is opened from the image
    // file's path.
    uint32_t Identify(test::DiskImage& img, PartInfo& part, uint64_t base = 0) {
        ScopedSource src;
        EXPECT_TRUE(OpenSourcePath(Utf16FromUtf8(img.path()), *src));
        return IdentifyVolumeFs(*src, part, base);
    }
};

TEST_F(IdentifyVolumeFsTest, PrimaryBootSectors) {
    for (const char* name : {"fat16", "fat32", "ntfs", "exfat"}) {
        test::DiskImage img(std::string("id_") + name, 64);
        const std::vector<uint8_t> boot = BootFixture(name);
        img.Write(0, boot);
        PartInfo part;
        part.sizeSectors = 64;
        const uint32_t kind = Identify(img, part);
        EXPECT_NE(kind, kFsUnknown) << name;
        // The sector found is also copied into the record.
        EXPECT_TRUE(std::equal(boot.begin(), boot.end(), part.bootSector)) << name;
    }
}

// The fixture is written at image sector 100 + at, that is, volume sector at; for NTFS, 199 is the
// last sector of the 200-sector volume.
TEST_F(IdentifyVolumeFsTest, BackupsWhenSectorZeroIsWiped) {
    struct Case {
        const char* fixture;
        uint64_t at;
        uint32_t kind;
    } cases[] = {
        {"fat32", 6, kFsFat32},
        {"fat16", 6, kFsFat16},
        {"ntfs", 199, kFsNtfs},
        {"exfat", 12, kFsExfat},
    };
    for (const Case& c : cases) {
        test::DiskImage img(std::string("backup_") + c.fixture, 400);
        // The image's own first sector is filled with 0xFF, outside the volume that starts at
        // sector 100.
        img.Write(0, std::vector<uint8_t>(512, 0xFF));
        img.Write((100 + c.at) * 512, BootFixture(c.fixture));
        PartInfo part;
        part.sizeSectors = 200;
        EXPECT_EQ(Identify(img, part, 100), c.kind) << c.fixture;
    }
}

TEST_F(IdentifyVolumeFsTest, NothingFoundAndBackupOutsideTheVolume) {
    test::DiskImage img("id_none", 400);
    // An NTFS boot sector one past the volume's end is not its backup.
    img.Write(300 * 512, BootFixture("ntfs"));
    PartInfo part;
    part.sizeSectors = 300;
    EXPECT_EQ(Identify(img, part), kFsUnknown);
    part.sizeSectors = 0;  // no size: no last sector to look at
    EXPECT_EQ(Identify(img, part), kFsUnknown);
}

}  // namespace
}  // namespace kestrel

namespace kestrel {
namespace {

// Boot sectors as other systems' tools write them on plain files: geometry
// 0/0 or 64/32 and any media byte. The strict tests refuse a media byte other
// than a fixed disk's; the named test used for volume images accepts it, and
// nothing less.
TEST(BootSectorTest, NamedVolumeKindForForeignGeometry) {
    // Each fixture must give its kind before and after its geometry and media byte are changed.
    struct Case {
        const char* fixture;
        uint32_t kind;
    } cases[] = {{"ntfs", kFsNtfs}, {"fat16", kFsFat16}, {"fat32", kFsFat32}, {"exfat", kFsExfat}};
    for (const Case& c : cases) {
        std::vector<uint8_t> s = test::BootFixture(c.fixture);
        EXPECT_EQ(NamedVolumeKind(s.data()), c.kind) << c.fixture;
        // Only the NTFS and FAT sectors get the geometry rewrite.
        if (c.kind != kFsExfat) {
            // Writing 32 sectors per track, 64 heads and media byte 0xF0 makes every strict test
            // refuse the sector, yet the named test below still gives the kind.
            StoreU16(s.data() + 24, 32);
            StoreU16(s.data() + 26, 64);
            s[21] = 0xF0;
            EXPECT_FALSE(IsNtfsBoot(s.data()) || IsFat16Boot(s.data()) || IsFat32Boot(s.data()));
        }
        EXPECT_EQ(NamedVolumeKind(s.data()), c.kind) << c.fixture;
        std::vector<uint8_t> bad = s;
        // A cluster size of 3 makes the named test refuse NTFS and FAT, but not exFAT.
        bad[13] = 3;  // sectors per cluster
        EXPECT_EQ(NamedVolumeKind(bad.data()), c.kind == kFsExfat ? c.kind : kFsUnknown);
        bad = s;
        // Clearing the sector's last byte makes every kind unknown.
        bad[511] = 0;
        EXPECT_EQ(NamedVolumeKind(bad.data()), kFsUnknown) << c.fixture;
    }
    // A FAT12 volume is read as kind 10, as the system does for a mounted one.
    std::vector<uint8_t> fat12 = test::BootFixture("fat16");
    fat12[58] = '2';
    EXPECT_EQ(NamedVolumeKind(fat12.data()), kFsFat16);
    // Changing the name's fourth character means the text no longer names a FAT volume.
    fat12[57] = 'X';
    EXPECT_EQ(NamedVolumeKind(fat12.data()), kFsUnknown);
}

}  // namespace
}  // namespace kestrel
