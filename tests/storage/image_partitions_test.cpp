/*
 * Builds disk images with hand-written MBR, extended-record chains and GPT headers, places gzipped
 * volume fixtures inside them, and checks what ListImagePartitions and FindImagePartition report.
 * Entry 0 of every listing stands for the whole image, with an unknown file system. The partitions
 * follow in table order, so FindImagePartition(n) answers for listing entry n. A bare volume image
 * is the exception: it lists only itself and answers for number 1. Damaged, looping, oversized and
 * random tables must end the walk without losing earlier partitions or reporting a start outside
 * the image.
 */
#include "storage/image_partitions.h"

#include <gtest/gtest.h>

#include "platform/bytes.h"
#include "storage/part_builders.h"
#include "tests/storage/disk_image.h"

namespace kestrel {
namespace {

using test::DiskImage;

// Expected values for one listed partition, compared field by field with PartInfo in CheckList.
// kind is the file-system kind constant, type is the partition-type byte, and both names are
// UTF-16 strings.
struct Expect {
    uint64_t start, size;
    uint32_t kind;
    uint8_t type;
    const char16_t* fsName;
    const char16_t* label;
};

// Asserts the length before indexing. It then checks each entry's placement and identification,
// plus the device fields every entry shares: the image path, its size in sectors, and its file
// name. The file name is the text after the last slash; with no slash, npos plus one wraps to zero
// and the whole path is used.
void CheckList(const std::vector<PartInfo>& got, const std::vector<Expect>& want,
               const DiskImage& img, uint64_t sectors) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].startLba, want[i].start);
        EXPECT_EQ(got[i].sizeSectors, want[i].size);
        EXPECT_EQ(got[i].fsKind, want[i].kind);
        EXPECT_EQ(got[i].partType, want[i].type);
        EXPECT_EQ(got[i].fsName, want[i].fsName);
        EXPECT_EQ(got[i].label, want[i].label);
        EXPECT_EQ(got[i].devicePath, Utf16FromUtf8(img.path()));
        EXPECT_EQ(got[i].deviceSectors, sectors);
        EXPECT_EQ(Utf8FromWide(got[i].diskName), img.path().substr(img.path().rfind('/') + 1));
    }
}

// Primary FAT16 in slot 0, an extended container in slot 1 holding NTFS and
// exFAT logical partitions.
constexpr uint64_t kExt = 12288, kEbr2 = kExt + 10240, kSectors = 33000;

// Sector 0 holds the MBR: slot 0 is a bootable FAT16 partition at 2048, slot 1 an extended
// container at kExt. The record at kExt lists NTFS 2048 past itself and links 10240 past the
// container start, which is kEbr2. That record lists exFAT 2048 past itself.
void WriteMbrWithChain(DiskImage& img) {
    img.PlaceVolume(2048, "storage/fat16.img.gz");
    img.MbrEntry(0, 0, 0x06, 2048, 8192, 0x80);
    img.MbrEntry(0, 1, 0x0F, kExt, 20000);
    img.MbrEntry(kExt, 0, 0x07, 2048, 8192);
    img.PlaceVolume(kExt + 2048, "storage/ntfs.img.gz");
    img.MbrEntry(kExt, 1, 0x05, 10240, 10000);
    img.MbrEntry(kEbr2, 0, 0x07, 2048, 8192);
    img.PlaceVolume(kEbr2 + 2048, "storage/exfat.img.gz");
}

// The whole image of kSectors sectors, then the three partitions in chain order; each logical
// start is its record's LBA plus 2048.
const std::vector<Expect> kChainList = {
    {0, kSectors, kFsUnknown, 0, u"", u""},
    {2048, 8192, kFsFat16, 0x06, u"FAT16", u"中文卷"},
    {kExt + 2048, 8192, kFsNtfs, 0x07, u"NTFS", u"恢复测试"},
    {kEbr2 + 2048, 8192, kFsExfat, 0x07, u"exFat", u"ExLabel"},
};

TEST(ImagePartitionsTest, MbrWithExtendedChain) {
    DiskImage img("mbr_chain", kSectors);
    WriteMbrWithChain(img);
    const std::vector<PartInfo> parts = ListImagePartitions(Utf16FromUtf8(img.path()));
    CheckList(parts, kChainList, img, kSectors);
    // The 0x80 boot flag on MBR slot 0 shows as isActive on listing entry 1.
    EXPECT_EQ(parts[1].isActive, 1u);
    EXPECT_EQ(parts[0].bootSector[510], 0x55);  // the MBR itself

    PartInfo third;
    // Number 3 is listing entry 3, the exFAT volume reached through the second record; number 4 is
    // past the last entry and fails.
    ASSERT_TRUE(FindImagePartition(Utf16FromUtf8(img.path()), 3, third));
    EXPECT_EQ(third.fsKind, uint32_t(kFsExfat));
    EXPECT_FALSE(FindImagePartition(Utf16FromUtf8(img.path()), 4, third));
}

TEST(ImagePartitionsTest, HostileTablesEndTheWalkAndKeepTheRest) {
    struct Case {
        const char* what;
        void (*damage)(DiskImage&);
        size_t count;
    } cases[] = {
        {"chain loops back to its first EBR",
         [](DiskImage& img) { img.MbrEntry(kEbr2, 1, 0x05, 0, 10000); }, 4},
        {"chain loops to itself", [](DiskImage& img) { img.MbrEntry(kEbr2, 1, 0x05, 10240, 10); },
         4},
        {"next EBR beyond the image",
         [](DiskImage& img) { img.MbrEntry(kEbr2, 1, 0x05, 0x7FFFFFFF, 10); }, 4},
        {"primary entry past the end",
         [](DiskImage& img) { img.MbrEntry(0, 2, 0x07, 0xFFFFFFF0u, 0xFFFF); }, 4},
        {"logical entry past the end",
         [](DiskImage& img) { img.MbrEntry(kEbr2, 0, 0x07, 0xFFFFFF00u, 100); }, 3},
        {"second EBR without signature",
         [](DiskImage& img) {
             // Clearing bytes 510 and 511 of the second record removes its boot signature, so the
             // walk stops there and the exFAT partition it held is dropped.
             img.Write(kEbr2 * 512 + 510, std::vector<uint8_t>{0, 0});
         },
         3},
        {"extended container at LBA 0", [](DiskImage& img) { img.MbrEntry(0, 1, 0x05, 0, 100); },
         2},
    };
    // Each case starts from a fresh chain image and breaks one entry. Loops, a next record past
    // the end and a primary past the end keep all four entries. A logical past the end or an
    // unsigned second record drops only exFAT. A container pointing at the MBR itself leaves just
    // the whole image and FAT16.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DiskImage img("hostile", kSectors);
        WriteMbrWithChain(img);
        c.damage(img);
        const std::vector<PartInfo> parts = ListImagePartitions(Utf16FromUtf8(img.path()));
        ASSERT_EQ(parts.size(), c.count);
        // Survivors must be a prefix of kChainList: damage may shorten the list but never reorder
        // or shift it.
        for (size_t i = 0; i < parts.size(); ++i) EXPECT_EQ(parts[i].startLba, kChainList[i].start);
    }
}

// A FAT16 volume at 2048 on a 33000-sector image has 30952 sectors to the end, and sizeSectors is
// cut to that. tableSizeSectors keeps the length the table claimed when a cut was needed and reads
// 0 when the entry fits exactly. Identification and label must survive the cut.
TEST(ImagePartitionsTest, EntryLongerThanTheImageIsCutToItsEnd) {
    struct Case {
        const char* what;
        uint32_t length;
        uint64_t size, tableSize;
    } cases[] = {
        {"length field 0xFFFFFFFF", 0xFFFFFFFFu, kSectors - 2048, 0xFFFFFFFFu},
        {"one sector too many", kSectors - 2048 + 1, kSectors - 2048, kSectors - 2048 + 1},
        {"up to the last sector exactly", kSectors - 2048, kSectors - 2048, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DiskImage img("oversized", kSectors);
        img.PlaceVolume(2048, "storage/fat16.img.gz");
        img.MbrEntry(0, 0, 0x06, 2048, c.length);
        PartInfo part;
        ASSERT_TRUE(FindImagePartition(Utf16FromUtf8(img.path()), 1, part));
        EXPECT_EQ(part.sizeSectors, c.size);
        EXPECT_EQ(part.tableSizeSectors, c.tableSize);
        EXPECT_EQ(part.fsKind, uint32_t(kFsFat16));
        EXPECT_EQ(part.label, u"中文卷");
    }
    // The unknown-size marker and an unknown device size are left alone.
    PartInfo marker;
    // ClampToDevice returns false when it changes nothing: the unknown-size marker is never
    // clamped, and a device size of 0 leaves 500 as it was.
    marker.sizeSectors = kUnknownSizeSectors;
    EXPECT_FALSE(ClampToDevice(marker, 100));
    PartInfo unknownDevice;
    unknownDevice.sizeSectors = 500;
    EXPECT_FALSE(ClampToDevice(unknownDevice, 0));
    EXPECT_EQ(unknownDevice.sizeSectors, 500u);
}

// Extended boot records written by other tools: the first record holds two
// logical partitions and links on from its third slot, the second links
// from its first slot before its partition, the third links back to the
// first (a loop). Every slot counts by its type: six partitions, as other
// tools show, where reading slot 0 as the partition and slot 1 as the link
// found three.
TEST(ImagePartitionsTest, EverySlotOfAnExtendedRecordCounts) {
    // The container runs from 20480 to the end of the 49152-sector image. Its records sit at its
    // start and at 16384 and 24576 into it, which is where the links in slot 2 of the first record
    // and slot 0 of the second record point.
    constexpr uint64_t ext = 20480, ebr2 = ext + 16384, ebr3 = ext + 24576, sectors = 49152;
    DiskImage img("odd_chain", sectors);
    img.MbrEntry(0, 0, 0x06, 2048, 8192);
    img.PlaceVolume(2048, "storage/fat16.img.gz");
    img.MbrEntry(0, 1, 0x07, 10240, 8192);
    img.PlaceVolume(10240, "storage/ntfs.img.gz");
    img.MbrEntry(0, 2, 0x0F, ext, sectors - ext);
    img.MbrEntry(ext, 0, 0x07, 2048, 4096);   // ext + 2048
    img.MbrEntry(ext, 1, 0x83, 6144, 4096);   // ext + 6144: a second partition in the record
    img.MbrEntry(ext, 2, 0x05, 16384, 8192);  // the link, in the third slot
    img.MbrEntry(ebr2, 0, 0x05, 24576, 8192);  // the link first...
    img.MbrEntry(ebr2, 1, 0x06, 2048, 4096);   // ...then the partition
    img.MbrEntry(ebr3, 0, 0x83, 2048, 4096);
    img.MbrEntry(ebr3, 1, 0x05, 0, 8192);  // back to the first record
    // The link back to the first record ends the walk instead of listing it again. Six partitions
    // follow the whole-image entry, each at its own record's LBA plus its slot offset.
    const std::vector<PartInfo> parts = ListImagePartitions(Utf16FromUtf8(img.path()));
    std::vector<uint64_t> starts;
    for (size_t i = 1; i < parts.size(); ++i) starts.push_back(parts[i].startLba);
    // Comparing the start list before asserting the count shows which starts differ when the count
    // is off.
    EXPECT_EQ(starts, (std::vector<uint64_t>{2048, 10240, ext + 2048, ext + 6144, ebr2 + 2048,
                                             ebr3 + 2048}));
    ASSERT_EQ(parts.size(), 7u);
    EXPECT_EQ(parts[1].fsKind, uint32_t(kFsFat16));
    EXPECT_EQ(parts[2].fsKind, uint32_t(kFsNtfs));
}

TEST(ImagePartitionsTest, LongChainIsBounded) {
    // 200 EBRs, each with one logical partition, linked one after the other: the walk stops at 128.
    const uint64_t ext = 64, sectors = ext + 400;
    DiskImage img("long_chain", sectors);
    img.MbrEntry(0, 0, 0x05, ext, 400);
    for (uint32_t i = 0; i < 200; ++i) {
        img.MbrEntry(ext + i, 0, 0x83, 200, 1);  // a logical partition at ext + i + 200
        img.MbrEntry(ext + i, 1, 0x05, i + 1, 1);
    }
    const std::vector<PartInfo> parts = ListImagePartitions(Utf16FromUtf8(img.path()));
    EXPECT_EQ(parts.size(), 1u + 128u);
    // No file system sits at any logical, so each gets the default label.
    for (size_t i = 1; i < parts.size(); ++i) EXPECT_EQ(parts[i].label, kDefaultLabel);
}

constexpr uint64_t kGptSectors = 82000;

// Writes a protective MBR entry and a GPT header at LBA 1 with its own LBA 1, the entry array at
// LBA 2, and the given count and entry size. Tests pass hostile count and entryBytes values here.
// Entries are always placed 128 bytes apart whatever entryBytes says. Entry 2 stays all zero, with
// an empty type, and is not listed; entries 3 and 4 are dropped too.
void WriteGpt(DiskImage& img, uint32_t count = 128, uint32_t entryBytes = 128) {
    img.MbrEntry(0, 0, 0xEE, 1, 0xFFFFFFFF);
    uint8_t h[512] = {};
    std::memcpy(h, "EFI PART", 8);
    StoreU32(h + 8, 0x00010000);
    StoreU32(h + 12, 92);
    StoreU64(h + 24, 1);
    StoreU64(h + 72, 2);
    StoreU32(h + 80, count);
    StoreU32(h + 84, entryBytes);
    img.Write(512, h, sizeof h);
    // First and last are inclusive LBAs, so entry 0 covers 2048..71679: 69632 sectors, the FAT32
    // fixture's size.
    auto entry = [&](int i, uint64_t first, uint64_t last) {
        uint8_t e[128] = {};
        e[0] = 0xA2;  // any non-zero type GUID
        StoreU64(e + 32, first);
        StoreU64(e + 40, last);
        img.Write(2 * 512 + uint64_t(i) * 128, e, sizeof e);
    };
    entry(0, 2048, 2048 + 69632 - 1);
    img.PlaceVolume(2048, "storage/fat32.img.gz");
    entry(1, 73728, 73728 + 8192 - 1);
    img.PlaceVolume(73728, "storage/ntfs.img.gz");
    entry(3, 900000, 900100);  // beyond the image: skipped
    entry(4, 100, 50);         // last before first: skipped
}

TEST(ImagePartitionsTest, GptEntriesIdentifiedFromTheirBootSectors) {
    DiskImage img("gpt", kGptSectors);
    WriteGpt(img);
    const std::vector<PartInfo> parts = ListImagePartitions(Utf16FromUtf8(img.path()));
    // GPT entries carry no MBR type byte, so the 0x0B and 0x07 here come from identifying each
    // volume's boot sector.
    CheckList(parts,
              {{0, kGptSectors, kFsUnknown, 0, u"", u""},
               {2048, 69632, kFsFat32, 0x0B, u"FAT32", u"KESTREL32"},
               {73728, 8192, kFsNtfs, 0x07, u"NTFS", u"恢复测试"}},
              img, kGptSectors);
    EXPECT_NE(parts[1].serial, 0u);
    // entryKind 2 marks an entry taken from a GPT; the bare volume test expects 0.
    EXPECT_EQ(parts[2].entryKind, 2u);
}

// The header is copied unchanged to the last sector and LBA 1 is zeroed. The listing must find the
// backup and, since it still names LBA 2 as its array, list the same two partitions.
TEST(ImagePartitionsTest, BackupGptHeaderServesWhenThePrimaryIsGone) {
    DiskImage img("gpt_backup", kGptSectors);
    WriteGpt(img);
    // Move the header to the last sector; its array stays at LBA 2.
    std::vector<uint8_t> header(512);
    {
        // The inner block ends the source's lifetime before the image is written again.
        ScopedSource src;
        ASSERT_TRUE(OpenSourcePath(Utf16FromUtf8(img.path()), *src));
        ASSERT_TRUE(ReadSectors(*src, 1, header.data(), 1));
    }
    img.Write((kGptSectors - 1) * 512, header);
    img.Write(512, std::vector<uint8_t>(512, 0));
    const std::vector<PartInfo> parts = ListImagePartitions(Utf16FromUtf8(img.path()));
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[2].label, u"恢复测试");
}

// Each header asks for an array too large, with entries below 128 bytes or not a multiple of 8, or
// reaching past the image: 8192 entries of 8192 bytes is 64 MiB against about 40 MiB. None of its
// entries may be listed.
TEST(ImagePartitionsTest, HostileGptHeaders) {
    struct Case {
        const char* what;
        uint32_t count, bytes;
    } cases[] = {
        {"entry array of 4 GiB", 0xFFFFFFFF, 128},
        {"entry size below 128", 128, 64},
        {"entry size not a multiple of 8", 128, 130},
        {"array running past the image", 8192, 128 * 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DiskImage img("gpt_bad", kGptSectors);
        WriteGpt(img, c.count, c.bytes);
        // Only the whole image; the protective entry itself is no partition.
        EXPECT_EQ(ListImagePartitions(Utf16FromUtf8(img.path())).size(), 1u);
    }
}

// A FAT32 volume without any table lists as one entry that is both the whole image and the volume.
// It starts at 0 and has entryKind 0; number 1 finds it and number 2 fails.
TEST(ImagePartitionsTest, BareVolumeImageIsNumberZeroAndItsOnePartition) {
    const std::string path = test::FixturePath("storage/fat32.img.gz");
    const std::vector<PartInfo> parts = ListImagePartitions(Utf16FromUtf8(path));
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_TRUE(IsBareVolumeListing(parts));
    PartInfo one, two;
    ASSERT_TRUE(FindImagePartition(Utf16FromUtf8(path), 1, one));
    EXPECT_EQ(one.fsKind, uint32_t(kFsFat32));
    EXPECT_EQ(one.startLba, 0u);
    EXPECT_FALSE(FindImagePartition(Utf16FromUtf8(path), 2, two));
    EXPECT_EQ(parts[0].fsKind, uint32_t(kFsFat32));
    EXPECT_EQ(parts[0].partType, 0x0B);
    EXPECT_EQ(parts[0].fsName, u"FAT32");
    EXPECT_EQ(parts[0].label, u"KESTREL32");
    EXPECT_EQ(parts[0].sizeSectors, 34u * 2048);
    EXPECT_EQ(parts[0].entryKind, 0u);
}

TEST(ImagePartitionsTest, BareVolumeWithForeignGeometry) {
    DiskImage img("foreign_ntfs", 8192);
    img.PlaceVolume(0, "storage/ntfs.img.gz");
    // Heads 0 and 0 sectors per track, as mkfs.ntfs leaves them on a plain file.
    img.Write(24, std::vector<uint8_t>(4, 0));
    img.Write(8191 * 512 + 24, std::vector<uint8_t>(4, 0));  // and in the backup
    // The volume is still identified, and bootSector holds the sector as stored, zeroed bytes
    // included.
    const std::vector<PartInfo> parts = ListImagePartitions(Utf16FromUtf8(img.path()));
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].fsKind, uint32_t(kFsNtfs));
    EXPECT_EQ(parts[0].label, u"恢复测试");
    EXPECT_EQ(parts[0].bootSector[24], 0);
}

// With the first sector zeroed, only the backup boot sector in the image's last sector is left to
// identify the volume and read its label.
TEST(ImagePartitionsTest, WipedBareNtfsFoundByItsBackup) {
    DiskImage img("wiped_ntfs", 8192);
    img.PlaceVolume(0, "storage/ntfs.img.gz");
    img.Write(0, std::vector<uint8_t>(512, 0));
    const std::vector<PartInfo> parts = ListImagePartitions(Utf16FromUtf8(img.path()));
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].fsKind, uint32_t(kFsNtfs));
    EXPECT_EQ(parts[0].label, u"恢复测试");
}

// Random bytes in the table sectors and where the chain and the GPT point:
// listing must end, stay inside the image and never crash.
TEST(ImagePartitionsTest, RandomTablesNeverCrash) {
    // A fixed seed makes the sixty rounds identical on every run, so a crash can be reproduced.
    uint64_t seed = 0x4B455354;
    auto next = [&seed] {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        // Returns the high bits of the state, since the low bits of a power-of-two-modulus
        // generator repeat with short periods.
        return uint32_t(seed >> 33);
    };
    const uint64_t sectors = 4096;
    for (int round = 0; round < 60; ++round) {
        DiskImage img("random", sectors);
        std::vector<uint8_t> sec(512);
        for (int s = 0; s < 24; ++s) {
            for (uint8_t& b : sec) b = uint8_t(next());
            // Every random sector carries the boot signature, so signature checks pass and parsing
            // goes on into the random entries.
            sec[510] = 0x55;
            sec[511] = 0xAA;
            // On odd rounds LBA 1 starts with the GPT signature, so the GPT header path also runs
            // on random fields.
            if (s == 1 && round % 2) std::memcpy(sec.data(), "EFI PART", 8);
            // The first eight sectors, where the MBR, a GPT header and its array sit, are always
            // random. The other sixteen land anywhere and may overwrite them.
            const uint64_t lba = s < 8 ? uint64_t(s) : next() % sectors;
            img.Write(lba * 512, sec);
        }
        // Small, plausible starts so that chains and GPT arrays land on the random sectors.
        for (int slot = 0; slot < 4; ++slot) {
            const uint8_t types[] = {0x05, 0x0F, 0xEE, 0x07, 0x0B, 0x06, 0x00};
            // MBR slots are rewritten after the random sectors. Starts are below 64 and sizes up
            // to 8191, which may run past the 4096-sector image.
            img.MbrEntry(0, slot, types[next() % 7], next() % 64, next() % 8192);
        }
        // Passing only needs the listing to return, with every start inside the image.
        for (const PartInfo& p : ListImagePartitions(Utf16FromUtf8(img.path())))
            EXPECT_LT(p.startLba, sectors);
    }
}

// A zero-sector image and a missing file both list nothing, not even the whole-image entry, and a
// missing image has no number 0.
TEST(ImagePartitionsTest, EmptyOrMissingImage) {
    DiskImage empty("empty", 0);
    EXPECT_TRUE(ListImagePartitions(Utf16FromUtf8(empty.path())).empty());
    EXPECT_TRUE(ListImagePartitions(u"/nonexistent/disk.img").empty());
    PartInfo p;
    EXPECT_FALSE(FindImagePartition(u"/nonexistent/disk.img", 0, p));
}

}  // namespace
}  // namespace kestrel

namespace kestrel {
namespace {

// The demo fixture holds FAT32 at 2048 and NTFS at 83968 behind the whole-image entry.
TEST(ImagePartitionsTest, DemoImage) {
    const std::string path = test::FixturePath("demo/demo.img.gz");
    const std::vector<PartInfo> parts = ListImagePartitions(Utf16FromUtf8(path));
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[1].startLba, 2048u);
    EXPECT_EQ(parts[1].fsKind, uint32_t(kFsFat32));
    EXPECT_EQ(parts[1].label, u"KESTREL");
    EXPECT_EQ(parts[2].startLba, 83968u);
    EXPECT_EQ(parts[2].fsKind, uint32_t(kFsNtfs));
    EXPECT_EQ(parts[2].label, u"数据盘");
}

}  // namespace
}  // namespace kestrel
