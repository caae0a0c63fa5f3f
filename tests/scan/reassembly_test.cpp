// The post-scan reassembly end to end on the scan fixture disk, and the
// passes over the found-files list on small synthetic lists.
#include "scan/reassembly.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "app/observer.h"
#include "app/run_state.h"
#include "carving/signature_find.h"
#include "carving/type_catalogue.h"
#include "fs/file_node.h"
#include "fs/partition_tree.h"
#include "fs/result_set.h"
#include "scan/found_files_partition.h"
#include "scan/post_scan_steps.h"
#include "tests/scan/scan_test_util.h"
#include "tests/support/tree_walker.h"

namespace kestrel {
namespace {

using namespace kestrel::test;

// Records each (code, wParam) pair the result set posts, in arrival order, so a test can count a
// message kind afterwards. The third argument is ignored.
struct CountingObserver : IObserver {
    std::vector<std::pair<uint32_t, uint64_t>> seen;
    void OnMessage(uint32_t code, uint64_t wParam, int64_t) override {
        seen.emplace_back(code, wParam);
    }
};

// The node at a path of names below the root, or null.
// A read slot of the set: its record and its node table.
struct SlotRef {
    const PartInfo* info;
    const NodeTable* table;
    // Lets a test write slot->fsKind or slot->label as if the SlotRef were a pointer to the record
    // itself.
    const PartInfo* operator->() const { return info; }
};

// Starts at the root node and, for each name in turn, scans the current node's child ids for the
// first child with exactly that name. An empty path returns the root. Once a level has no match, n
// stays null and every later inner loop is skipped, so a missing step anywhere gives null.
const FileNode* AtPath(const SlotRef& slot, const std::vector<std::u16string>& path) {
    const NodeTable& table = *slot.table;
    const FileNode* n = GetNode(table, kRootNodeId);
    for (const std::u16string& name : path) {
        const FileNode* next = nullptr;
        for (uint32_t k = 0; n && k < n->childCount && !next; ++k) {
            const FileNode* c = GetNode(table, n->childIds[k]);
            if (c && name == c->name) next = c;
        }
        n = next;
    }
    return n;
}

// Slots from 4 on by start LBA.
std::map<uint64_t, SlotRef> ReadSlots(const ResultSet& rs) {
    std::map<uint64_t, SlotRef> out;
    // emplace keeps the first slot seen at a given start, so two slots opening at the same LBA
    // count once in the map's size.
    for (uint32_t i = kFirstReadSlot; i < rs.partitionCount; ++i)
        out.emplace(rs.partitions[i].startLba, SlotRef{&rs.partitions[i], &rs.tables[i]});
    return out;
}

void Overwrite(const std::string& path, uint64_t lba, size_t bytes) {
    // Opening with in|out keeps the rest of the image intact. Opening with out alone would
    // truncate it. The stream closes, and so flushes, when it leaves scope.
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    const std::string zeros(bytes, '\0');
    // Sectors are taken as 512 bytes, so lba 3 means byte offset 1536.
    f.seekp(std::streamoff(lba * 512));
    f.write(zeros.data(), std::streamsize(zeros.size()));
}

// Each test owns one result set, session and observer. walker_ is declared after rs_ so it is
// built once the set it reads exists, and is destroyed before it.
class Reassembly : public ::testing::Test {
protected:
    // scannedTables: what the reader kept of the scanned volume (mode 1).
    void Scan(const PartInfo& scanned, int32_t mode, bool removeDuplicates = true,
              SharedAllocationTables scannedTables = nullptr) {
        // The global run state is given the same mode and partition as the session fields set just
        // below, so both agree for the whole run.
        kestrel::Run().RecoverMode = mode;
        kestrel::Run().CurPartInfo = scanned;
        s_.scanned = scanned;
        s_.scannedTables = std::move(scannedTables);
        s_.recoverMode = mode;
        // Options are reset on every call, so a test that scans twice in a loop starts each scan
        // from the same defaults.
        s_.options = ScanOptions{};
        // The scan window is exactly the scanned record's range: the whole disk from ScanDisk, or
        // one volume for a free-space scan.
        s_.options.scanStart = scanned.startLba;
        s_.options.scanSize = scanned.sizeSectors;
        s_.options.analyseFat = s_.options.analyseNtfs = s_.options.analyseExfat = 1;
        s_.options.removeDuplicates = removeDuplicates;
        s_.pollMs = 2;
        s_.pauseMs = 5;
        s_.results = &rs_;
        AddObserver(rs_, &observer_);
        // The observer and the reassembly hooks are attached before RunDeepScan starts, so
        // messages from the run reach observer_.
        InstallReassemblyHooks(s_);
        ScanState state{kScanRunning};
        RunDeepScan(s_, state);
        // The run state is shared by reference with the scan; a finished run must leave it at
        // kScanFinished rather than running or stopped.
        EXPECT_EQ(state.load(), kScanFinished);
    }
    void ScanDisk(const std::string& path, bool removeDuplicates = true) {
        // The whole image from LBA 0 for all kDiskSectors sectors, in mode 3. The free-space tests
        // below use mode 1 on a single volume instead.
        Scan(ImageRecord(path, 0, kDiskSectors, kDiskSectors), 3, removeDuplicates);
    }
    const PartInfo& Found() const { return rs_.partitions[kFoundFilesSlot]; }
    const NodeTable& FoundTable() const { return rs_.tables[kFoundFilesSlot]; }

    RecordingUi ui_;
    ResultSet rs_;
    ScanSession s_;
    CountingObserver observer_;
    test::ConcurrentTreeWalker walker_{rs_};  // a front end reading all along
};

TEST_F(Reassembly, WholeDiskScanRebuildsEveryVolumeWithItsFiles) {
    ScanDisk(ScanDiskPath());
    ASSERT_GE(rs_.partitionCount, kFoundFilesSlot + 1);
    EXPECT_EQ(Found().fsKind, kFsFoundFiles);
    EXPECT_EQ(Found().label, u"找到的文件");
    const auto slots = ReadSlots(rs_);
    // Diagnostic listing of every read slot, so a failing run shows which volumes were found and
    // how many nodes each holds.
    for (const auto& [start, p] : slots)
        std::printf("  partition start %llu kind %u label %s nodes %u listed %u\n",
                    (unsigned long long)start, p->fsKind, Utf8FromWide(p->label).c_str(),
                    p.table->nodeCount, p.table->listedTotal);
    const std::map<uint64_t, uint32_t> expected = {{kFat32Start, kFsFat32},
                                                   {kNtfsStart, kFsNtfs},
                                                   {kExfatStart, kFsExfat},
                                                   {kFat16Start, kFsFat16}};
    // Any slot at a start other than the four expected ones, such as one opened at the EBR itself,
    // changes the map's size.
    ASSERT_EQ(slots.size(), expected.size()) << "the EBR's volume and its boot record: once";
    for (const auto& [start, kind] : expected) {
        ASSERT_TRUE(slots.count(start)) << start;
        EXPECT_EQ(slots.at(start)->fsKind, kind) << start;
    }
    EXPECT_TRUE(AtPath(slots.at(kFat32Start), {u"photos", u"2019", u"beach.jpg"}));
    EXPECT_TRUE(AtPath(slots.at(kFat32Start), {u"docs", u"notes.zip"}));
    EXPECT_TRUE(AtPath(slots.at(kFat32Start), {u"readme.txt"}));
    EXPECT_TRUE(AtPath(slots.at(kNtfsStart), {u"照片", u"snow.jpg"}));
    EXPECT_TRUE(AtPath(slots.at(kNtfsStart), {u"docs", u"reports", u"archive.zip"}));
    EXPECT_TRUE(AtPath(slots.at(kNtfsStart), {u"docs", u"note_040.txt"}));
    EXPECT_TRUE(AtPath(slots.at(kExfatStart), {u"music", u"live", u"cover.jpg"}));
    EXPECT_TRUE(AtPath(slots.at(kFat16Start), {u"backup", u"readme.txt"}));
    EXPECT_EQ(slots.at(kNtfsStart)->label, u"SCANNTFS");

    // The views hear once that the result is complete, naming the last slot.
    size_t complete = 0;
    for (const auto& [code, w] : observer_.seen)
        if (code == kMsgDeepScanComplete) {
            ++complete;
            // wParam carries the index of the last filled slot, which is partitionCount - 1.
            EXPECT_EQ(w, rs_.partitionCount - 1);
        }
    EXPECT_EQ(complete, 1u);
    EXPECT_TRUE(s_.foundPartitions.empty()) << "the set owns the tables";
}

TEST_F(Reassembly, CarvedCopiesOfVolumeFilesGoOnlyWhenDuplicatesAreRemoved) {
    BuildTypeCatalogue();
    // Two full scans run on the same fixture image; Scan resets options each time, so only
    // removeDuplicates differs between them.
    for (bool remove : {true, false}) {
        ScanDisk(ScanDiskPath(), remove);
        const auto slots = ReadSlots(rs_);
        ASSERT_EQ(slots.size(), 4u);
        const uint32_t jpeg = TypeIdFromFileName(u"x.jpg");
        // A type folder sits at the node id equal to its type id, so looking up the JPEG type id
        // directly finds the folder or null.
        const FileNode* folder = GetNode(FoundTable(), jpeg);
        // sample.jpg lies on the FAT32, NTFS and exFAT volumes.
        if (remove) {
            EXPECT_EQ(folder, nullptr) << "every carved JPEG is a volume's file";
        } else {
            ASSERT_TRUE(folder);
            // Three carved JPEGs, one for each volume that holds sample.jpg.
            EXPECT_EQ(folder->childCount, 3u);
            const FileNode* snow = AtPath(slots.at(kNtfsStart), {u"照片", u"snow.jpg"});
            ASSERT_TRUE(snow);
            bool carved = false;
            // One carve must be named from snow.jpg's start LBA, tying a carved copy to the NTFS
            // file at the same location.
            for (uint32_t k = 0; k < folder->childCount; ++k)
                carved = carved || CarvedFileName(snow->locationLba, jpeg) ==
                                       GetNode(FoundTable(), folder->childIds[k])->name;
            EXPECT_TRUE(carved);
        }
    }
}

TEST_F(Reassembly, StopRequestLeavesEveryPartitionWithATree) {
    ScanDisk(ScanDiskPath());
    ScanState stopped{kScanStopRequested};
    // Reruns the post-scan passes with a stop already requested; they must still return true and
    // build every partition's list.
    ASSERT_TRUE(PostScanProcessing(s_, stopped));
    EXPECT_GE(s_.foundPartitions.size(), 5u) << "the volumes are found, not read";
    for (const PartitionTree& p : s_.foundPartitions) {
        EXPECT_NE(GetNode(p.table, kRootNodeId), nullptr) << p.info.startLba;
        if (p.info.fsKind != kFsFoundFiles) {
            // With the stop, the volumes are not read, so their tables hold nothing past the root
            // node id.
            EXPECT_LE(p.table.nodeCount, kRootNodeId + 1) << p.info.startLba;
        }
    }
    // Installing moves the trees into the result set and empties the session's list.
    InstallFoundPartitions(s_);
    EXPECT_TRUE(s_.foundPartitions.empty());
    EXPECT_EQ(rs_.partitions[kFoundFilesSlot].fsKind, kFsFoundFiles);
}

TEST_F(Reassembly, VolumesAreFoundWithoutTheMbrAndThroughBackupBootSectors) {
    struct Case {
        const char* name;
        uint64_t zeroLba;
    };
    // Each case zeroes one sector of a fresh copy: LBA 0, the NTFS volume's first sector, or the
    // FAT32 volume's first sector.
    for (const Case c : {Case{"no-mbr.img", 0}, Case{"no-ntfs-boot.img", kNtfsStart},
                         Case{"no-fat32-boot.img", kFat32Start}}) {
        // A new copy per case keeps damage from one case out of the next.
        const std::string path = FixtureCopy("scan/disk.img.gz", c.name);
        Overwrite(path, c.zeroLba, 512);
        ScanDisk(path);
        const auto slots = ReadSlots(rs_);
        for (uint64_t start : {kFat32Start, kNtfsStart, kExfatStart, kFat16Start})
            EXPECT_TRUE(slots.count(start)) << c.name << " " << start;
        EXPECT_EQ(slots.size(), 4u) << c.name;
        // Guarded so a missing slot is reported by the EXPECT above, instead of at() throwing.
        if (slots.count(kNtfsStart)) {
            EXPECT_TRUE(AtPath(slots.at(kNtfsStart), {u"照片", u"snow.jpg"})) << c.name;
        }
        if (slots.count(kFat32Start)) {
            EXPECT_TRUE(AtPath(slots.at(kFat32Start), {u"photos", u"2019", u"beach.jpg"}))
                << c.name;
        }
    }
}

TEST_F(Reassembly, FreeSpaceScanEndsWithTheVolumeTreeAndOnlyFreeSpaceFinds) {
    struct Case {
        uint64_t start, size;
        uint32_t kind;
        uint8_t type;
        std::vector<std::u16string> path;
    };
    const Case cases[] = {
        {kFat32Start, kFat32Size, kFsFat32, 0x0C, {u"photos", u"2019", u"beach.jpg"}},
        {kNtfsStart, kNtfsSize, kFsNtfs, 0x07, {u"照片", u"snow.jpg"}},
        {kExfatStart, kExfatSize, kFsExfat, 0x07, {u"music", u"live", u"cover.jpg"}},
    };
    const std::vector<uint8_t> disk = ReadWholeFile(ScanDiskPath());
    ASSERT_GE(disk.size(), kDiskSectors * 512);
    for (const Case& c : cases) {
        PartInfo part = ImageRecord(ScanDiskPath(), c.start, c.size, kDiskSectors);
        NodeTable table;
        // No partition reader fills the record here, so the boot sector, kind and type byte are
        // copied in by hand from the whole image.
        std::memcpy(part.bootSector, disk.data() + c.start * 512, 512);
        part.fsKind = c.kind;
        part.partType = c.type;
        // The reader keeps the allocation data the free-space scan works from.
        ScanState reading{kScanRunning};
        AllocationTablesPtr tables;
        // The reader's allocation tables come out through the last argument and are handed to Scan
        // as the scanned volume's tables.
        ASSERT_TRUE(ReadPartitionTree(part, table, reading, &tables)) << c.start;
        Scan(part, 1, true, std::move(tables));
        // After a mode 1 scan, the result set reports mode 2.
        EXPECT_EQ(rs_.mode, 2u);
        const auto slots = ReadSlots(rs_);
        // Only the scanned volume becomes a read slot; the rest of the disk is outside the scan
        // window.
        ASSERT_EQ(slots.size(), 1u) << c.start;
        ASSERT_TRUE(slots.count(c.start)) << c.start;
        EXPECT_EQ(slots.at(c.start)->fsKind, c.kind);
        EXPECT_TRUE(AtPath(slots.at(c.start), c.path)) << c.start;
        // The volume's files lie in clusters in use: nothing is carved.
        EXPECT_EQ(Found().fsKind, kFsFoundFiles);
        EXPECT_EQ(FoundTable().listedTotal, 0u) << c.start;
    }
}

TEST_F(Reassembly, FreeSpaceScanListsAFileInFreeClustersAsDeleted) {
    // A copy of the sample JPEG in free clusters near the FAT32 volume's end.
    const std::string path = FixtureCopy("scan/disk.img.gz", "planted-jpeg.img");
    std::vector<uint8_t> jpeg;
    {
        // beach.jpg, the first sector of the volume that opens a JPEG.
        const std::vector<uint8_t> disk = ReadWholeFile(path);
        // Walks the volume's sectors in order and stops at the first match, copying 9483 bytes
        // from there.
        for (uint64_t lba = kFat32Start; lba < kFat32Start + kFat32Size && jpeg.empty(); ++lba)
            if (disk[lba * 512] == 0xFF && disk[lba * 512 + 1] == 0xD8 &&
                disk[lba * 512 + 2] == 0xFF)
                jpeg.assign(disk.begin() + lba * 512, disk.begin() + lba * 512 + 9483);
    }
    ASSERT_FALSE(jpeg.empty());
    // 4000 sectors before the volume's end, in clusters the test takes to be free.
    const uint64_t at = kFat32Start + kFat32Size - 4000;
    {
        std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(std::streamoff(at * 512));
        f.write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
    }
    // The image is read again after the write, so the boot sector copied below comes from the
    // planted image.
    const std::vector<uint8_t> disk = ReadWholeFile(path);
    PartInfo part = ImageRecord(path, kFat32Start, kFat32Size, kDiskSectors);
    NodeTable table;
    std::memcpy(part.bootSector, disk.data() + kFat32Start * 512, 512);
    part.fsKind = kFsFat32;
    part.partType = 0x0C;
    ScanState reading{kScanRunning};
    AllocationTablesPtr tables;
    ASSERT_TRUE(ReadPartitionTree(part, table, reading, &tables));
    Scan(part, 1, true, std::move(tables));

    // Exactly one carve: the planted copy. The volume's own JPEG lies in used clusters.
    EXPECT_EQ(FoundTable().listedTotal, 1u);
    BuildTypeCatalogue();
    const uint32_t type = TypeIdFromFileName(u"x.jpg");
    const FileNode* folder = GetNode(FoundTable(), type);
    ASSERT_TRUE(folder);
    ASSERT_EQ(folder->childCount, 1u);
    const FileNode* carved = GetNode(FoundTable(), folder->childIds[0]);
    ASSERT_TRUE(carved);
    // The carve's name is built from the LBA it was planted at and its type.
    EXPECT_EQ(std::u16string(carved->name), CarvedFileName(at, type));
    // In a free-space scan, the carve and its type folder are both listed as deleted.
    EXPECT_EQ(NodeKind(*carved), kDeletedFile);
    EXPECT_EQ(NodeKind(*folder), kDeletedDir);
    EXPECT_GE(carved->size, jpeg.size());
}

TEST_F(Reassembly, FreeSpaceScanKeepsItsVolumeWhenTheClassifierRefusesTheBootSector) {
    // Geometry fields other systems' tools write (16 heads, 32 sectors per
    // track) fail the scan's boot-sector test, in the copy and the backup.
    const std::string path = FixtureCopy("scan/disk.img.gz", "odd-geometry.img");
    // The volume's first sector and the sector six after it are both patched.
    for (uint64_t lba : {kFat32Start, kFat32Start + 6}) {
        std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
        // Little-endian 16-bit values: 32 goes in the field at byte 24 and 16 in the one at byte
        // 26.
        const uint8_t geometry[4] = {32, 0, 16, 0};
        f.seekp(std::streamoff(lba * 512 + 24));
        f.write(reinterpret_cast<const char*>(geometry), 4);
    }
    const std::vector<uint8_t> disk = ReadWholeFile(path);
    PartInfo part = ImageRecord(path, kFat32Start, kFat32Size, kDiskSectors);
    NodeTable table;
    std::memcpy(part.bootSector, disk.data() + kFat32Start * 512, 512);
    part.fsKind = kFsFat32;
    part.partType = 0x0C;
    ScanState reading{kScanRunning};
    AllocationTablesPtr tables;
    // The reader still accepts the patched boot sector; only the scan's own boot-sector test
    // refuses it.
    ASSERT_TRUE(ReadPartitionTree(part, table, reading, &tables));
    Scan(part, 1, true, std::move(tables));
    const auto slots = ReadSlots(rs_);
    // The volume slot must survive even though the scan's classifier does not recognise its boot
    // sector.
    ASSERT_EQ(slots.size(), 1u);
    ASSERT_TRUE(slots.count(kFat32Start));
    EXPECT_TRUE(AtPath(slots.at(kFat32Start), {u"photos", u"2019", u"beach.jpg"}));
}

TEST_F(Reassembly, DamagedStructuresEverywhereNeverBreakTheReassembly) {
    // Random bytes over the boot regions, FATs, record areas and directories
    // of every volume: whatever is found must be read without harm.
    const uint64_t regions[][2] = {
        {kFat32Start, 2200}, {kNtfsStart, 400}, {kNtfsStart + 12280, 300},
        {kExfatStart, 600},  {kExtStart, 2},    {kFat16Start, 400}};
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        const std::string path =
            FixtureCopy("scan/disk.img.gz", "noisy" + std::to_string(seed) + ".img");
        {
            std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
            // The seed is spread into a nonzero 32-bit state, so each of the eight images gets a
            // different but repeatable pattern.
            uint32_t x = seed * 2654435761u;
            for (const auto& r : regions) {
                for (int k = 0; k < 400; ++k) {
                    // One xorshift32 step; one step picks the sector and the next gives the noise
                    // bytes and the offset.
                    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
                    // For {kNtfsStart, 400}, this picks one of the 400 sectors starting at
                    // kNtfsStart.
                    const uint64_t lba = r[0] + x % r[1];
                    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
                    const char noise[4] = {char(x), char(x >> 8), char(x >> 16), char(x >> 24)};
                    // The offset is at most 507, so the 4-byte write ends by byte 511 and stays
                    // inside its sector.
                    f.seekp(std::streamoff(lba * 512 + (x >> 7) % 508));
                    f.write(noise, 4);
                }
            }
        }
        ScanDisk(path);
        // Only asserts that reassembly completes with a found-files slot. Which volumes survive
        // the noise is left open.
        EXPECT_GE(rs_.partitionCount, kFoundFilesSlot + 1) << seed;
        EXPECT_EQ(Found().fsKind, kFsFoundFiles) << seed;
    }
}

// Builds a find whose status defaults to complete, with its byte length set through SetFileLength.
FoundItem Find(uint8_t type, uint64_t lba, uint64_t length, uint8_t status = kFindComplete) {
    FoundItem it;
    it.type = type;
    it.lba = lba;
    it.status = status;
    it.SetFileLength(length);
    return it;
}

constexpr uint8_t kJpeg = 36, kPng = 37;

TEST(FoundFiles, FindsWhollyInsideALargerFindOfTheirTypeGo) {
    // Sector spans round the length up: 49 * 512 + 1 bytes is 50 sectors, so the find at 150
    // covers 150..199. 20 sectors from 190 reach 209, past the container's 199.
    std::vector<FoundItem> items = {
        Find(kJpeg, 100, 100 * 512),     // 100..199
        Find(kJpeg, 120, 10 * 512),      // inside
        Find(kJpeg, 150, 49 * 512 + 1),  // ends in sector 199: inside
        Find(kJpeg, 190, 20 * 512),      // runs past the end: stays
        Find(kPng, 130, 512),            // another type: stays
        Find(kJpeg, 140, 512, 0),        // length not known: stays
    };
    MarkNestedDuplicates(items);
    // Untouched finds keep their status: 4 for the default and 0 for the one created with 0. A
    // nested duplicate is marked 5.
    const uint8_t expected[] = {4, 5, 5, 4, 4, 0};
    for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i].status, expected[i]) << i;
}

TEST(FoundFiles, PartitionNamesTypeFoldersAndTidying) {
    BuildTypeCatalogue();
    PartInfo device;
    std::vector<FoundItem> items = {
        Find(kJpeg, 2048, 5000), Find(kJpeg, (uint64_t(3) << 32) | 7, 1),
        Find(kJpeg, 4096, 1, kFindRejected), Find(kCodeFatDir, 5000, 0, 0)};
    for (int32_t mode : {3, 1}) {
        PartitionTree built = BuildFoundFilesPartition(items, device, mode);
        EXPECT_EQ(built.info.fsKind, kFsFoundFiles);
        NodeTable& found = built.table;
        const FileNode* folder = GetNode(found, kJpeg);
        ASSERT_TRUE(folder);
        ASSERT_EQ(folder->childCount, 2u);
        const FileNode* a = GetNode(found, folder->childIds[0]);
        const FileNode* b = GetNode(found, folder->childIds[1]);
        const std::u16string ext = TypeNameTable(kJpeg);
        // A carve is named from its LBA, zero-padded to eight digits, plus its type's extension.
        EXPECT_EQ(std::u16string(a->name), u"00002048." + ext);
        // An LBA above 32 bits puts the high part before an underscore and the low 32 bits after
        // it: (3 << 32) | 7 gives 3_00000007.
        EXPECT_EQ(std::u16string(b->name), u"3_00000007." + ext);
        EXPECT_EQ(a->size, 5000u);
        EXPECT_EQ(a->locationLba, 2048u);
        EXPECT_EQ(GetNode(found, kPng), nullptr) << "empty type folders are removed";
        const uint32_t jpegCategory = folder->parentId;
        for (uint32_t c = kFirstCategory; c <= kLastCategory; ++c) {
            const FileNode* cat = GetNode(found, c);
            ASSERT_TRUE(cat) << c;
            const bool live = c == jpegCategory;
            // Free-space scans show everything below the root the other way round.
            EXPECT_EQ(NodeKind(*cat), (live != (mode == 1)) ? kLiveDir : kDeletedDir) << c;
        }
        EXPECT_EQ(NodeKind(*a), mode == 1 ? kDeletedFile : kLiveFile);
        EXPECT_EQ(NodeKind(*GetNode(found, kRootNodeId)), kLiveDir);
        // The built table belongs to the test, which frees it on each pass.
        FreeTable(found);
    }
}

// Each carved file carries what its analysis said about its bytes: checked
// whole, cut off or damaged, or not checked; a rejected find is no file.
TEST(FoundFiles, CarvedFilesCarryTheirVerdict) {
    BuildTypeCatalogue();
    PartInfo device;
    const std::vector<FoundItem> items = {
        Find(kJpeg, 100, 5000, kFindComplete), Find(kJpeg, 200, 5000, kFindTruncated),
        Find(kJpeg, 300, 5000, kFindUndecided), Find(kJpeg, 400, 5000, kFindPending),
        Find(kJpeg, 500, 5000, kFindRejected)};
    // Statuses map to verdicts: complete and truncated keep their own, while undecided and pending
    // both read unknown. The rejected find is dropped, leaving four children.
    PartitionTree built = BuildFoundFilesPartition(items, device, 3);
    NodeTable& found = built.table;
    const FileNode* folder = GetNode(found, kJpeg);
    ASSERT_TRUE(folder);
    ASSERT_EQ(folder->childCount, 4u);
    const FileVerdict expected[] = {kVerdictComplete, kVerdictTruncated, kVerdictUnknown,
                                    kVerdictUnknown};
    for (uint32_t k = 0; k < 4; ++k) {
        const FileNode* n = GetNode(found, folder->childIds[k]);
        ASSERT_TRUE(n);
        EXPECT_EQ(VerdictOf(*n), expected[k]) << k;
        EXPECT_EQ(NodeKind(*n), kLiveFile) << "the verdict bits leave the kind alone";
    }
    FreeTable(found);
}

// A partition with `files` user files (and a "$" file that does not count).
PartitionTree PartitionWithFiles(uint64_t start, uint32_t files, uint32_t kind) {
    // fsKind is fixed; the kind argument sets only the kind of each file node.
    PartitionTree built;
    built.info.startLba = start;
    built.info.fsKind = kFsFatDirs;
    NodeTable& p = built.table;
    AddRootAndLostNodes(p);
    // The loop runs files + 1 times, and the last node is the "$Secret" file.
    for (uint32_t i = 0; i <= files; ++i) {
        FileNode n = MakeNode();
        n.parentId = kRootNodeId;
        n.name = CopyNodeName(i == files ? u"$Secret" : u"file.txt");
        SetNodeKind(n, kind);
        AddNode(p, n, false);
    }
    // Children are linked only after all nodes are added, so the root's childIds list the full
    // set.
    LinkChildren(p);
    return built;
}

TEST(PostScanSteps, NinePartitionsDropThoseWithTwoFilesOrFewer) {
    for (size_t count : {8u, 9u}) {
        std::vector<PartitionTree> list;
        for (size_t i = 0; i < count; ++i)
            list.push_back(PartitionWithFiles(i * 1000, i == 3 ? 2 : 3, kLiveFile));
        KeepBusyPartitions(list, 3);
        // With eight partitions none is dropped. With nine, the one at 3000 goes, leaving eight.
        ASSERT_EQ(list.size(), 8u) << count;
        const bool kept = std::any_of(list.begin(), list.end(),
                                      [](const PartitionTree& p) { return p.info.startLba == 3000; });
        EXPECT_EQ(kept, count == 8) << count;
        list.clear();
    }
    // The free-space scan counts deleted files.
    std::vector<PartitionTree> list;
    for (size_t i = 0; i < 9; ++i) list.push_back(PartitionWithFiles(i, 3, kLiveFile));
    // In mode 1 only deleted files count, so nine partitions of live files all go.
    KeepBusyPartitions(list, 1);
    EXPECT_TRUE(list.empty());
}

TEST(PostScanSteps, StructuresTheReadersUsedTakeNoFurtherPart) {
    UsedStructures used;
    used.recordAreas.Add(100, 200);
    used.recordAreas.Add(1000, 5000);
    // By these cases, a file-record find is used when an area holds it at an even sector offset
    // from that area's start. 101 is one past 100, while 1013 is odd from 1000 but two past 1011.
    // Area ends are exclusive: 200 and 508 are outside.
    used.recordAreas.Add(1011, 1021);  // inside the one before, odd start
    used.recordAreas.Sort();
    used.indexAreas.Add(500, 508);
    used.indexAreas.Sort();
    // Both FAT directory codes at 900 match this entry; an exFAT directory or any other code at a
    // listed LBA does not.
    used.AddFatDirectories({900});
    struct Case {
        uint8_t type;
        uint64_t lba;
        bool used;
    };
    const Case cases[] = {
        {kCodeFileRecord, 100, true},  {kCodeFileRecord, 101, false}, {kCodeFileRecord, 198, true},
        {kCodeFileRecord, 200, false}, {kCodeFileRecord, 4000, true}, {kCodeFileRecord, 1013, true},
        {kCodeIndexBlock, 507, true},  {kCodeIndexBlock, 508, false}, {kCodeFatDir, 900, true},
        {kCodeFatRootDir, 900, true},  {kCodeFatDir, 901, false},     {kCodeExfatDir, 900, false},
        {kCodeNtfsBoot, 100, false},   {kJpeg, 100, false},
    };
    std::vector<FoundItem> items;
    for (const Case& c : cases) items.push_back(Find(c.type, c.lba, 0, 0));
    // A used structure is neutralised by setting its type to kCodeNothing, not by removing it, so
    // the items keep their indices.
    NeutraliseUsedStructures(items, used);
    for (size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(items[i].type == kCodeNothing, cases[i].used)
            << int(cases[i].type) << " at " << cases[i].lba;
}

TEST(PostScanSteps, OptionSwitchesDropStructuresAndUnselectedTypes) {
    BuildTypeCatalogue();
    const std::vector<FoundItem> all = {Find(kJpeg, 1, 0),          Find(kPng, 2, 0),
                                        Find(kCodeNtfsBoot, 3, 0),  Find(kCodeIndexBlock, 4, 0),
                                        Find(kCodeFat32Boot, 5, 0), Find(kCodeFatRootDir, 6, 0),
                                        Find(kCodeExfatDir, 7, 0),  Find(kCodeEbr, 8, 0)};
    ScanOptions o;
    o.analyseFat = o.analyseNtfs = o.analyseExfat = 1;
    std::vector<FoundItem> items = all;
    ApplyScanOptionFilter(items, o);
    // With every analysis on and every type selected, nothing is dropped.
    EXPECT_EQ(items.size(), all.size());

    o.analyseNtfs = 0;
    o.analyseExfat = 0;
    // With NTFS and exFAT analysis off and PNG unselected, the PNG, the NTFS boot record, the
    // index block and the exFAT directory go. The JPEG, FAT32 boot, FAT root directory and EBR
    // stay.
    CFileTypeCatalogue::Instance().SetTypeSelected(kPng, false);
    items = all;
    ApplyScanOptionFilter(items, o);
    // The catalogue is a single instance shared across tests, so the PNG selection is restored
    // right after the filter runs.
    CFileTypeCatalogue::Instance().SetTypeSelected(kPng, true);
    std::vector<uint64_t> kept;
    for (const FoundItem& it : items) kept.push_back(it.lba);
    EXPECT_EQ(kept, (std::vector<uint64_t>{1, 5, 6, 8}));
}

}  // namespace
}  // namespace kestrel
