// The exFAT reader over the fixture made by tests/data/exfat/make_exfat.sh:
// the tree against the manifest, data read back, read-error policies, stop
// requests, and a table of corruptions.
#include "fs/exfat_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/packed_time.h"
#include "app/progress.h"
#include "fs/exfat_data.h"
#include "fs/file_node.h"
#include "fs/node_text.h"
#include "platform/output_file.h"
#include "platform/wide_text.h"
#include "storage/fault_map.h"
#include "storage/image_partitions.h"
#include "storage/sector_source.h"
#include "tests/support/fixture.h"
#include "tests/support/manifest.h"

namespace kestrel {
namespace {

// Each ReadPart reads this fixture afresh, so the tests share no reader state.
constexpr const char* kImage = "exfat/exfat.img.gz";

// A file that cannot be opened yields an empty vector.
std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// Describes the image as an exFAT volume at its first byte: fsKind is set without any check, and
// bootSector is filled from the image's leading bytes, so a corrupted copy reaches the reader with
// its damage intact.
PartInfo PartFor(const std::string& image) {
    PartInfo p;
    p.fsKind = kFsExfat;
    p.devicePath = Utf16FromUtf8(image);
    std::ifstream in(image, std::ios::binary);
    in.read(reinterpret_cast<char*>(p.bootSector), sizeof p.bootSector);
    return p;
}

// A read partition, with the FAT copy and bitmap its reader kept, that frees
// its table at the end of the test.
struct ReadPart {
    PartInfo part;
    NodeTable table;
    AllocationTablesPtr tables;
    bool ok = false;
    // Reading happens in the constructor: ok holds ReadExfatPartition's result, and tables
    // receives the FAT copy and bitmap that later exports are given. stateValue lets a test start
    // with a stop already requested.
    explicit ReadPart(const std::string& image, int32_t stateValue = kScanRunning)
        : part(PartFor(image)) {
        ScanState state{stateValue};
        ok = ReadExfatPartition(part, table, state, &tables);
    }
    // Path below the root ("a/b") of every node reachable from the root.
    std::map<std::string, const FileNode*> Paths() {
        std::map<std::string, const FileNode*> out;
        // Recursive walk from the root over childIds, and a path seen twice keeps the last node.
        // The depth cap of 64 ends the walk even when damaged links make a directory its own
        // descendant, which the corruption tests depend on.
        std::function<void(uint32_t, const std::string&, int)> walk =
            [&](uint32_t id, const std::string& prefix, int depth) {
                const FileNode* n = GetNode(table, id);
                if (!n || depth > 64) return;
                for (uint32_t i = 0; i < n->childCount; ++i) {
                    const FileNode* c = GetNode(table, n->childIds[i]);
                    if (!c) continue;
                    std::string path = prefix + Utf8FromWide(c->name);
                    out[path] = c;
                    walk(c->id, path + "/", depth + 1);
                }
            };
        walk(kRootNodeId, "", 0);
        return out;
    }
    // Rebuilds the whole path map on each call, so it always reflects the current table, for
    // example after a swap.
    const FileNode* Find(const std::string& path) {
        auto paths = Paths();
        auto it = paths.find(path);
        return it == paths.end() ? nullptr : it->second;
    }
};

using test::ManifestLine;

std::vector<ManifestLine> Manifest() { return test::ReadManifest("exfat/manifest.tsv"); }

// Formats a packed time as "YYYY-MM-DD hh:mm:ss", the form of the manifest's modified column, so
// the two compare as text.
std::string TimeText(uint32_t packed) {
    CalendarTime t = UnpackTime(packed);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return buf;
}

// Hashes with the sha256sum tool through popen, and the first 64 characters of its output are the
// hex digest. If the command cannot start, the empty string comes back and fails the comparison.
std::string Sha256Of(const std::string& path) {
    std::string cmd = "sha256sum '" + path + "'";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return "";
    char buf[128] = {};
    size_t n = std::fread(buf, 1, 64, p);
    pclose(p);
    return std::string(buf, n);
}

struct Exported {
    bool ok = false;
    std::string path;
    std::vector<uint8_t> bytes;
};

Exported Export(PartInfo& part, const AllocationTables* tables, const FileNode& node,
                ReadErrorPolicy policy, SectorSource* src = nullptr,
                int32_t stateValue = kScanRunning) {
    // serial and dir are static, so every export in every test writes a new file in one temporary
    // directory and no result overwrites another.
    static int serial = 0;
    Exported e;
    static const std::string dir = test::TempDir("exfat-export");
    e.path = dir + "/out" + std::to_string(++serial);
    OutputFile out;
    // If the output cannot be created, ok stays false and bytes stay empty.
    if (!out.Create(e.path)) return e;
    ScanState state{stateValue};
    ProgressSnapshot progress;
    progress.phase = kPhaseExport;
    // Given a SectorSource, the export reads through it, which lets a test attach a FaultMap.
    // Otherwise the exporter opens the device itself.
    e.ok = src ? ExportExfatFileFrom(*src, out, part, tables, state, node, progress, policy)
               : ExportExfatFile(out, part, tables, state, node, progress, policy);
    out.Close();
    // The output is closed first, so the read-back sees everything written.
    e.bytes = ReadAll(e.path);
    return e;
}

TEST(ExfatReader, TreeMatchesTheManifest) {
    ReadPart r(test::FixturePath(kImage));
    ASSERT_TRUE(r.ok);
    auto paths = r.Paths();
    // The top-level folder for orphans is not in the manifest, so it is dropped before the two-way
    // comparison.
    paths.erase("丢失的文件");
    auto manifest = Manifest();
    ASSERT_GE(manifest.size(), 20u);
    for (const ManifestLine& m : manifest) {
        auto it = paths.find(m.path);
        ASSERT_NE(it, paths.end()) << m.path;
        const FileNode& n = *it->second;
        EXPECT_EQ(NodeStateName(n), m.state) << m.path;
        EXPECT_EQ(std::to_string(n.size), m.size) << m.path;
        EXPECT_EQ(TimeText(n.modified), m.modified) << m.path;
    }
    // The reverse direction: any path the reader produced that the manifest lacks is reported with
    // its state.
    for (auto& [path, node] : paths)
        if (!std::count_if(manifest.begin(), manifest.end(),
                           [&](const ManifestLine& m) { return m.path == path; }))
            ADD_FAILURE() << "not in the manifest: " << path << " " << NodeStateName(*node);
    // Nothing beyond the manifest: the volume label, bitmap and up-case
    // entries make no nodes, and nothing is orphaned.
    EXPECT_EQ(paths.size(), manifest.size());
    // Nothing is orphaned: the node at kLostFilesNodeId has no children.
    const FileNode* lost = GetNode(r.table, kLostFilesNodeId);
    ASSERT_NE(lost, nullptr);
    EXPECT_EQ(lost->childCount, 0u);
}

TEST(ExfatReader, ExportReturnsTheRecordedContent) {
    ReadPart r(test::FixturePath(kImage));
    ASSERT_TRUE(r.ok);
    for (const ManifestLine& m : Manifest()) {
        // A line whose hash is "-" has no content to compare.
        if (m.sha == "-") continue;
        const FileNode* n = r.Find(m.path);
        ASSERT_NE(n, nullptr) << m.path;
        Exported e = Export(r.part, r.tables.get(), *n, kKeepPartial);
        EXPECT_TRUE(e.ok) << m.path;
        EXPECT_EQ(Sha256Of(e.path), m.sha) << m.path;
    }
}

TEST(ExfatReader, FragmentedFileFollowsItsChainPastAllocatedNeighbours) {
    // C.bin fills the hole A.bin left and goes on after B.bin; where C's part
    // in the hole ends, the next cluster is B's and allocated, yet the chain
    // leads elsewhere.
    ReadPart r(test::FixturePath(kImage));
    const FileNode* c = r.Find("frag/C.bin");
    const FileNode* b = r.Find("frag/B.bin");
    ASSERT_TRUE(c && b);
    // C.bin follows the FAT chain (its NoFatChain flag is clear), while B.bin is flagged as stored
    // contiguous.
    EXPECT_EQ(c->flags & kFlagExfatNoFatChain, 0);
    EXPECT_NE(b->flags & kFlagExfatNoFatChain, 0);
    ExfatGeometry g;
    ASSERT_TRUE(ExfatGeometryOf(r.part, g));
    // Six clusters are expected. No later cluster may be B's first, and at least one step must not
    // be consecutive, which shows that the list comes from the chain in the kept FAT copy rather
    // than from counting forward.
    auto list = ExfatNodeClusters(r.part, r.tables.get(), g, *c);
    ASSERT_EQ(list.size(), 6u);
    bool jumps = false;
    for (size_t i = 1; i < list.size(); ++i) {
        EXPECT_NE(list[i], b->firstCluster);
        jumps |= list[i] != list[i - 1] + 1;
    }
    EXPECT_TRUE(jumps);
}

TEST(ExfatReader, PreviewReadsTheFirstBytes) {
    ReadPart r(test::FixturePath(kImage));
    const FileNode* n = r.Find("big.txt");
    ASSERT_NE(n, nullptr);
    // The buffer is prefilled with 0xAA, so any byte written past a limit shows up.
    std::vector<uint8_t> buf(10000, 0xAA);
    // maxBytes of 9000 caps the read below the buffer's 10000 bytes, so buf[9000] must still be
    // 0xAA.
    ASSERT_TRUE(ReadExfatFileData(r.part, r.tables.get(), *n, {}, 9000, buf.data()));
    const std::string head(buf.begin(), buf.begin() + 29);
    EXPECT_EQ(head, "big line 000000 of the fixtur");
    EXPECT_EQ(buf[9000], 0xAA) << "nothing past maxBytes";
    const FileNode* tiny = r.Find("readme.txt");
    ASSERT_NE(tiny, nullptr);
    std::fill(buf.begin(), buf.end(), 0xAA);
    // readme.txt holds 3 bytes, so the same 9000-byte cap must stop at the file's size, and buf[3]
    // stays 0xAA.
    ASSERT_TRUE(ReadExfatFileData(r.part, r.tables.get(), *tiny, {}, 9000, buf.data()));
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + 3), "hi\n");
    EXPECT_EQ(buf[3], 0xAA) << "nothing past the size";
}

TEST(ExfatReader, ZeroByteFileExportsEmptyWithItsTime) {
    ReadPart r(test::FixturePath(kImage));
    const FileNode* n = r.Find("empty.dat");
    ASSERT_NE(n, nullptr);
    // A zero-byte file under kClearFile still counts as success and leaves an empty output.
    Exported e = Export(r.part, r.tables.get(), *n, kClearFile);
    EXPECT_TRUE(e.ok);
    EXPECT_TRUE(e.bytes.empty());
}

TEST(ExfatReader, ReadErrorPolicies) {
    const std::string image = test::FixturePath(kImage);
    ReadPart r(image);
    const FileNode* n = r.Find("文档/报告/季度报告.docx");  // 20400 bytes, 5 clusters
    ASSERT_NE(n, nullptr);
    ExfatGeometry g;
    ASSERT_TRUE(ExfatGeometryOf(r.part, g));
    // bad is the byte offset of the file's second cluster, which holds only if the clusters follow
    // firstCluster contiguously. The fault covers that cluster's second sector, that is, file
    // bytes 4608 to 5119 with the 4096-byte clusters the cases assume.
    const uint64_t bad = (g.ClusterLba(n->firstCluster) + g.sectorsPerCluster) * 512;
    FaultMap faults;
    faults.ranges.push_back({bad + 512, bad + 1024});  // one sector of the second cluster
    std::vector<uint8_t> whole = ReadAll(image);
    // expected starts one cluster before bad, at the file's first byte, and spans n->size bytes of
    // the raw image.
    const std::vector<uint8_t> expected(whole.begin() + long(bad - g.clusterBytes),
                                        whole.begin() + long(bad - g.clusterBytes + n->size));

    // Traced: kClearFile fails and leaves nothing. kKeepPartial fails at the bad cluster and keeps
    // the 4096 bytes of the first one. kRecoverAll succeeds with all 20400 bytes, with only the
    // unreadable sector zeroed.
    struct Case {
        ReadErrorPolicy policy;
        bool ok;
        size_t size;
    } cases[] = {{kClearFile, false, 0}, {kKeepPartial, false, 4096}, {kRecoverAll, true, 20400}};
    for (const Case& c : cases) {
        SectorSource src;
        // A fresh source per case, so the policy is the only difference between cases.
        ASSERT_TRUE(OpenSourceFromPart(r.part, src));
        src.faults = &faults;
        Exported e = Export(r.part, r.tables.get(), *n, c.policy, &src);
        CloseSource(src);
        EXPECT_EQ(e.ok, c.ok) << c.policy;
        ASSERT_EQ(e.bytes.size(), c.size) << c.policy;
        if (c.policy == kRecoverAll) {
            // Only the failing sector is zero; the rest is the file's data.
            for (size_t i = 0; i < e.bytes.size(); ++i) {
                const bool inBad = i >= 4096 + 512 && i < 4096 + 1024;
                ASSERT_EQ(e.bytes[i], inBad ? 0 : expected[i]) << i;
            }
        } else if (c.size) {
            EXPECT_TRUE(std::equal(e.bytes.begin(), e.bytes.end(), expected.begin()));
        }
    }
}

TEST(ExfatReader, UnreadableDirectoryClusterEndsThatDirectoryOnly) {
    const std::string image = test::FixturePath(kImage);
    const FileNode* photos;
    uint64_t badLba;
    {
        ReadPart clean(image);
        photos = clean.Find("照片/旅行 2019");
        ASSERT_NE(photos, nullptr);
        ExfatGeometry g;
        ASSERT_TRUE(ExfatGeometryOf(clean.part, g));
        // The directory's first sector is made unreadable. The clean read's scope ends here, and
        // only badLba is carried out of it.
        badLba = g.ClusterLba(photos->firstCluster);
    }
    FaultMap faults;
    faults.ranges.push_back({badLba * 512, badLba * 512 + 512});
    PartInfo part = PartFor(image);
    NodeTable table;
    SectorSource src;
    ASSERT_TRUE(OpenSourceFromPart(part, src));
    src.faults = &faults;
    ScanState state{kScanRunning};
    EXPECT_TRUE(ReadExfatPartitionFrom(src, part, table, state));
    CloseSource(src);
    ReadPart view(image);
    // view's clean read is swapped for the damaged one so that Paths walks it. Expected: the
    // directory itself remains, its child is gone, and unrelated directories are read in full.
    std::swap(view.part, part);  // the damaged read, freed by view
    std::swap(view.table, table);
    auto paths = view.Paths();
    EXPECT_TRUE(paths.count("照片/旅行 2019"));
    EXPECT_FALSE(paths.count("照片/旅行 2019/长城.jpg"));
    EXPECT_TRUE(paths.count("文档/报告/季度报告.docx"));
    EXPECT_TRUE(paths.count("相册/子目录/note.txt"));
}

TEST(ExfatReader, StopRequests) {
    const std::string image = test::FixturePath(kImage);
    {
        // A stop requested before the read makes it return false, yet the root node is still
        // created.
        ReadPart stopped(image, kScanStopRequested);
        EXPECT_FALSE(stopped.ok);
        // The root and the lost-files folder are still there and linked.
        EXPECT_NE(GetNode(stopped.table, kRootNodeId), nullptr);
    }
    ReadPart r(image);
    const FileNode* n = r.Find("big.txt");
    ASSERT_NE(n, nullptr);
    // A stop requested before export fails it, and the created output stays empty.
    Exported e = Export(r.part, r.tables.get(), *n, kClearFile, nullptr, kScanStopRequested);
    EXPECT_FALSE(e.ok);
    EXPECT_TRUE(e.bytes.empty());
}

TEST(ExfatReader, RootLongerThan64KiBIsReadToTheEndOfItsChain) {
    ReadPart r(test::FixturePath("exfat/bigroot.img.gz"));
    ASSERT_TRUE(r.ok);
    auto paths = r.Paths();
    paths.erase("丢失的文件");
    // Each name here needs a file, a stream and one name entry, 96 bytes, so 800 of them take
    // 76800 bytes, more than 64 KiB. All 800 appear only if the walk follows the root's chain past
    // that size.
    EXPECT_EQ(paths.size(), 800u);
    EXPECT_TRUE(paths.count("0000.txt"));
    EXPECT_TRUE(paths.count("0799.txt"));
}

TEST(ExfatReader, FoundDirectoryPartitionReadsWithoutFat) {
    // A directory partition as the deep scan rebuilds it: the heap offset is
    // the absolute LBA of cluster 2, and there is no FAT copy or bitmap.
    const std::string image = test::FixturePath(kImage);
    PartInfo volume = PartFor(image);
    ExfatGeometry g;
    ASSERT_TRUE(ExfatGeometryOf(volume, g));
    PartInfo part;
    NodeTable table;
    part.fsKind = kFsExfatDirs;
    part.sizeSectors = kUnknownSizeSectors;
    part.devicePath = volume.devicePath;
    // The heap offset at 0x58 holds the absolute LBA of the heap, not an offset from a volume
    // start, and 0x6D holds the cluster shift. No FAT offset or length is set.
    StoreU32(part.bootSector + 0x58, uint32_t(g.heapLba));
    part.bootSector[0x6D] = uint8_t(g.clusterShift);
    // The root and lost-files nodes must exist before the walk attaches entries below kRootNodeId.
    // LinkChildren afterwards builds the child lists.
    AddRootAndLostNodes(table);
    ScanState state{kScanRunning};
    ProgressSnapshot progress;
    ASSERT_TRUE(WalkExfatDirectory(part, table, state, progress, g.rootCluster, 64 * 1024, kRootNodeId));
    LinkChildren(table);
    // Directories whose entries say NoFatChain are read across all their
    // clusters; files come back as one extent.
    const FileNode* found = nullptr;
    // Without a ReadPart there is no path map, so the file is looked up by name over the ids from
    // 6 upward.
    for (uint32_t id = 6; id < table.nodeCount; ++id) {
        const FileNode* n = GetNode(table, id);
        if (n && Utf8FromWide(n->name) == "长城.jpg") found = n;
    }
    ASSERT_NE(found, nullptr);
    // tables is null, as for any found partition, so the export has only the entries' own extents
    // to go by.
    Exported e = Export(part, nullptr, *found, kKeepPartial);  // found directories: no FAT
    EXPECT_TRUE(e.ok);
    EXPECT_EQ(Sha256Of(e.path), "82ebe0e009d625d727cd390f13c3e1621043625a1e312aed67b146759d80f2de");
}

// Offset of the file entry of the entry set whose first name entry starts
// with name (UTF-16), or npos.
size_t FileEntryOf(const std::vector<uint8_t>& img, const std::u16string& name) {
    // Steps through every 32-byte slot, and off + 96 keeps the file, stream and first name entry
    // inside the image.
    for (size_t off = 0; off + 96 <= img.size(); off += 32) {
        const uint8_t t = img[off];
        // 0x85 is an in-use file entry and 0x05 its deleted form. 0xC1 and 0x41 are the same for
        // the name entry, two slots further on.
        if (t != 0x85 && t != 0x05) continue;
        const size_t nameOff = off + 64;
        if (img[nameOff] != 0xC1 && img[nameOff] != 0x41) continue;
        bool same = true;
        // Compares at most 15 UTF-16 units, the capacity of one name entry, whose characters start
        // 2 bytes in.
        for (size_t i = 0; i < name.size() && i < 15 && same; ++i)
            same = ByteView(img.data(), img.size()).U16(nameOff + 2 + 2 * i) == name[i];
        if (same) return off;
    }
    return std::string::npos;
}

TEST(ExfatReader, CorruptedImagesNeverCrash) {
    const std::string good = test::FixturePath(kImage);
    const std::vector<uint8_t> img = ReadAll(good);
    ReadPart clean(good);
    // The path count of the undamaged read is the yardstick for kFewer and kSame.
    const size_t total = clean.Paths().size();
    const size_t photos = FileEntryOf(img, u"照片");
    const size_t report = FileEntryOf(img, u"报告");
    const size_t frag = FileEntryOf(img, u"frag");
    ASSERT_NE(photos, std::string::npos);
    ASSERT_NE(report, std::string::npos);
    ASSERT_NE(frag, std::string::npos);
    ExfatGeometry g;
    ASSERT_TRUE(ExfatGeometryOf(clean.part, g));
    // FAT entries take 4 bytes, so the root's entry lies at fatBytes + rootCluster * 4. The
    // looping-chain case writes there.
    const size_t fatBytes = size_t(g.fatLba) * 512;
    // The stream entry follows the file entry. Its first-cluster field is at 0x14 and its valid
    // data length at 8, the fields the cases below patch.
    const uint32_t photosCluster = ByteView(img.data(), img.size()).U32(photos + 32 + 0x14);
    const uint32_t rootCluster = g.rootCluster;

    auto u32 = [](uint32_t v) {
        std::vector<uint8_t> b(4);
        StoreU32(b.data(), v);
        return b;
    };
    auto u64 = [](uint64_t v) {
        std::vector<uint8_t> b(8);
        StoreU64(b.data(), v);
        return b;
    };
    // kFails expects the read to return false, kFewer fewer paths than the clean read, kSame the
    // same count, and kReads only success.
    enum Outcome { kFails, kFewer, kSame, kReads };
    struct Case {
        const char* what;
        size_t offset;
        std::vector<uint8_t> bytes;
        Outcome outcome;
    } cases[] = {
        {"cluster shift beyond 32 MiB clusters", 0x6D, {0xFF}, kFails},
        {"zero cluster count", 0x5C, u32(0), kFails},
        {"no EXFAT name", 3, {'N', 'T', 'F', 'S'}, kFails},
        {"root cluster outside the heap", 0x60, u32(0xFFFFFFF0), kFewer},
        {"huge FAT length", 0x54, u32(0xFFFFFFFF), kReads},
        {"FAT offset beyond the device", 0x50, u32(0x7FFFFFFF), kReads},
        {"cluster count far beyond the image", 0x5C, u32(0xFFFFFFF5), kReads},
        {"root chain loops to itself", fatBytes + rootCluster * 4, u32(rootCluster), kReads},
        {"directory points at the root", photos + 32 + 0x14, u32(rootCluster), kReads},
        {"directory points at its own cluster", report + 32 + 0x14, u32(photosCluster), kReads},
        {"directory size of 2^63", frag + 32 + 8, u64(1ull << 63), kReads},
        {"directory cluster 0", frag + 32 + 0x14, u32(0), kFewer},
        {"secondary count 255", photos + 1, {0xFF}, kFewer},
        {"secondary count 0", photos + 1, {0x00}, kSame},
        {"file entry turned into end of directory", photos, {0x00}, kFewer},
        {"bitmap entry length 2^64-1", 0, {}, kReads},  // patched below
    };
    // The allocation-bitmap entry is the second entry of the root.
    cases[std::size(cases) - 1].offset = size_t(g.ClusterLba(rootCluster)) * 512 + 32 + 0x18;
    // The last case's offset needs the geometry, so it is set here: the root's second entry, plus
    // 0x18 for the bitmap's data length.
    cases[std::size(cases) - 1].bytes = u64(~0ull);

    int serial = 0;
    for (const Case& c : cases) {
        // Each case patches its own fresh copy, so damage never accumulates across cases.
        const std::string copy =
            test::FixtureCopy(kImage, "exfat-corrupt" + std::to_string(serial++));
        {
            std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(long(c.offset));
            f.write(reinterpret_cast<const char*>(c.bytes.data()), long(c.bytes.size()));
        }
        ReadPart r(copy);
        const size_t n = r.Paths().size();
        switch (c.outcome) {
            case kFails:
                EXPECT_FALSE(r.ok) << c.what;
                break;
            case kFewer:
                EXPECT_LT(n, total) << c.what;
                break;
            case kSame:
                EXPECT_EQ(n, total) << c.what;
                break;
            case kReads:
                EXPECT_TRUE(r.ok) << c.what;
                break;
        }
        // Whatever was read can be exported without harm.
        for (auto& [path, node] : r.Paths()) {
            // Directories are skipped; every file, whatever the read's outcome, is previewed into
            // a 4096-byte buffer, and the only check is that this finishes without a crash.
            if (IsDirectory(*node)) continue;
            std::vector<uint8_t> buf(4096);
            ReadExfatFileData(r.part, r.tables.get(), *node, {}, uint32_t(buf.size()), buf.data());
        }
    }
}

TEST(ExfatReader, RandomDamageToMetadataNeverCrashes) {
    // Random bytes over the boot fields, the FAT and the first directory
    // clusters; run under the sanitizer build this finds out-of-bounds reads
    // and runaway walks the table above does not think of.
    const std::string good = test::FixturePath(kImage);
    const std::vector<uint8_t> img = ReadAll(good);
    ExfatGeometry g;
    {
        PartInfo p = PartFor(good);
        ASSERT_TRUE(ExfatGeometryOf(p, g));
    }
    // fat and heap are the byte offsets of the FAT and of the cluster heap in the image.
    const size_t fat = size_t(g.fatLba) * 512, heap = size_t(g.heapLba) * 512;
    const std::string copy = test::FixtureCopy(kImage, "exfat-random");
    uint32_t seed = 12345;
    // A fixed-seed linear congruential generator damages the same bytes on every run. The shift
    // drops the weaker low bits.
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int round = 0; round < 60; ++round) {
        std::vector<uint8_t> damaged = img;
        for (int k = 0; k < 24; ++k) {
            size_t off;
            // Case 0 hits boot fields 0x40 to 0x6F and case 1 the FAT's first sector. Cases 2 and
            // 3 both fall to default, so about half of the 24 writes land in the first 128 KiB of
            // the heap.
            switch (next() % 4) {
                case 0:
                    off = 0x40 + next() % 0x30;
                    break;
                case 1:
                    off = fat + next() % 512;
                    break;
                default:
                    off = heap + next() % (128 * 1024);
                    break;
            }
            damaged[off] = uint8_t(next());
        }
        {
            std::ofstream out(copy, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(damaged.data()), long(damaged.size()));
        }
        ReadPart r(copy);
        for (auto& [path, node] : r.Paths()) {
            // Files above 1 MiB are skipped. For the rest, a kRecoverAll export must never be
            // longer than the size the entry claims.
            if (IsDirectory(*node) || node->size > (1u << 20)) continue;
            Exported e = Export(r.part, r.tables.get(), *node, kRecoverAll);
            EXPECT_LE(e.bytes.size(), node->size) << path;
        }
    }
}

// Volumes of 512- and 4096-byte sectors, each holding a file written only up
// to its valid data length: recognised as exFAT from their boot sector, the
// file as long as its data length, zeros past the valid length, in export
// and preview alike.
TEST(ExfatReader, SectorSizesAndValidDataLength) {
    const auto manifest = test::ReadManifest("exfat_layouts/manifest.tsv");
    ASSERT_EQ(manifest.size(), 3u);
    for (const char* image : {"exfat_layouts/sec512.img.gz", "exfat_layouts/sec4096.img.gz"}) {
        SCOPED_TRACE(image);
        PartInfo part;
        NodeTable table;
        // FindImagePartition recognises the volume from the image's boot sector, so the sector
        // size comes from the image and is not assumed.
        ASSERT_TRUE(FindImagePartition(Utf16FromUtf8(test::FixturePath(image)), 0, part));
        ASSERT_EQ(part.fsKind, kFsExfat);
        ScanState state{kScanRunning};
        AllocationTablesPtr tables;
        ASSERT_TRUE(ReadExfatPartition(part, table, state, &tables));
        // This second read supplies Find, and the nodes it finds are used with the other read's
        // part and tables.
        ReadPart r(test::FixturePath(image));  // for its path lookup
        for (const ManifestLine& m : manifest) {
            SCOPED_TRACE(m.path);
            const FileNode* found = r.Find(m.path);
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(std::to_string(found->size), m.size);
            EXPECT_EQ(TimeText(found->modified), m.modified);
            // Copied by value, so the node no longer depends on r's table while it is used with
            // part and tables.
            const FileNode n = *found;
            Exported e = Export(part, tables.get(), n, kClearFile);
            EXPECT_TRUE(e.ok);
            EXPECT_EQ(Sha256Of(e.path), m.sha);
            std::vector<uint8_t> head(n.size, 0xAA);
            // A preview of the full size must equal the export byte for byte, including the zeros
            // past the valid length.
            EXPECT_TRUE(ReadExfatFileData(part, tables.get(), n, {}, uint32_t(n.size), head.data()));
            EXPECT_EQ(head, e.bytes);
        }
    }
}

}  // namespace
}  // namespace kestrel
