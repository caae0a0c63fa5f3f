/*
 * Checks the FAT reader against fixture images and damaged copies of them. Each test reads a
 * partition through ReadFatFixture, or calls ReadFatPartition directly, then walks the resulting
 * node table with ListPaths and compares it to a manifest or to limits. File content goes through
 * ExportNode, and through ReadFatFileData for the preview. Damage comes from two places: FaultMap
 * byte ranges attached to a SectorSource, and in-place patches made by the Image helper on a
 * private fixture copy. The first-cluster resolution test sets global scan finds before a read and
 * clears them right after.
 */
#include "fs/fat_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>

#include "fat_fixture_support.h"
#include "fat_sha256.h"
#include "fs/fat_cluster_resolution.h"
#include "fs/fat_geometry.h"
#include "storage/fault_map.h"

namespace kestrel {
namespace {

using test::ExportNode;
using test::ReadFatFixture;

// One fixture to check: the image, its manifest, the fsKind the reader must report, and the FAT
// entry width. The FAT12 image expects kFsFat16 as its kind and only differs in entryBits.
struct Fixture {
    const char* image;
    const char* manifest;
    uint32_t kind;
    uint32_t entryBits;
};
const Fixture kFixtures[] = {
    {"fat16/fat16.img.gz", "fat16/manifest.tsv", kFsFat16, 16},
    {"fat32/fat32.img.gz", "fat32/manifest.tsv", kFsFat32, 32},
    {"fat16/fat12.img.gz", "fat16/manifest_fat12.tsv", kFsFat16, 12},
};

// For each fixture, the tree must match the manifest line for line. Every hashed file must export
// to its hash, and its preview must agree with the export.
TEST(FatReader, TreesMatchManifestsAndExportsMatchHashes) {
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.image);
        const auto manifest = test::ReadManifest(f.manifest);
        ASSERT_FALSE(manifest.empty());
        ReadFatFixture r(test::FixturePath(f.image));
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.part.fsKind, f.kind);
        FatGeometry g;
        ASSERT_TRUE(ParseFatGeometry(ByteView(r.part.bootSector, 512), 0, r.part.fsKind, g));
        EXPECT_EQ(g.entryBits, f.entryBits);
        auto paths = test::ListPaths(r.table);
        // Everything found has a parent: the lost-files folder stays empty.
        const FileNode* lost = GetNode(r.table, kLostFilesNodeId);
        ASSERT_NE(lost, nullptr);
        EXPECT_EQ(lost->childCount, 0u);
        // ListPaths also returns the lost-files folder, so the count is one more than the
        // manifest. A second copy of any entry, or an extra one, breaks this equality.
        EXPECT_EQ(paths.size(), manifest.size() + 1);
        for (const auto& m : manifest) {
            SCOPED_TRACE(m.path);
            auto it = paths.find(m.path);
            ASSERT_NE(it, paths.end());
            const FileNode* n = GetNode(r.table, it->second);
            ASSERT_NE(n, nullptr);
            EXPECT_EQ(NodeStateName(*n), m.state);
            EXPECT_EQ(std::to_string(n->size), m.size);
            EXPECT_EQ(FormatNodeTime(n->modified), m.modified);
            if (IsDirectory(*n)) {
                EXPECT_EQ(n->typeId, 231);
            }
            // Manifest lines whose hash is "-" are checked only for listing, state, size and time.
            if (m.sha == "-") continue;
            const FileNode node = *n;
            const test::Exported e = ExportNode(r.part, r.tables.get(), node, kClearFile);
            EXPECT_TRUE(e.ok);
            EXPECT_EQ(test::Sha256Hex(e.bytes), m.sha);
            // Preview gives the same first bytes.
            std::vector<uint8_t> head(3000, 0xAA);
            uint32_t got = 0;
            EXPECT_TRUE(ReadFatFileData(r.part, r.tables.get(), node, {}, 3000, head.data(), &got));
            // The preview must stop at the file's end. A 1,200-byte file yields got == 1200, and a
            // 10,000-byte file yields 3000.
            ASSERT_EQ(got, std::min<size_t>(3000, e.bytes.size()));
            EXPECT_TRUE(std::equal(head.begin(), head.begin() + got, e.bytes.begin()));
        }
    }
}

// Parses the partition's boot sector at its real start LBA. Because this uses EXPECT rather than
// ASSERT, a parse failure is recorded and the default-built geometry is still returned.
FatGeometry GeometryOf(const PartInfo& part) {
    FatGeometry g;
    EXPECT_TRUE(ParseFatGeometry(ByteView(part.bootSector, 512), part.startLba, part.fsKind, g));
    return g;
}

TEST(FatReader, ReadErrorPolicies) {
    ReadFatFixture r(test::FixturePath("fat32/fat32.img.gz"));
    ASSERT_TRUE(r.ok);
    const FileNode* found = r.Find("照片/旅行 2019/长城.jpg");
    ASSERT_NE(found, nullptr);
    const FileNode n = *found;
    const FatGeometry g = GeometryOf(r.part);
    // The FAT entry of the file's first cluster gives its second cluster. That cluster's first
    // sector is then marked unreadable.
    const uint32_t second = FatEntry(g, r.Fat(), r.tables->fat.size(), n.firstCluster);
    ASSERT_TRUE(g.IsDataCluster(second));
    FaultMap faults;
    // Fault ranges are byte offsets in the image, so the LBA is scaled by 512 and the range covers
    // exactly one sector. The check below places it at file bytes 512 to 1023, which follows only
    // if the fixture's clusters are one sector long.
    faults.ranges.push_back({g.ClusterLba(second) * 512, g.ClusterLba(second) * 512 + 512});
    const test::Exported clean = ExportNode(r.part, r.tables.get(), n, kClearFile);
    ASSERT_TRUE(clean.ok);

    struct Case {
        ReadErrorPolicy policy;
        bool ok;
        size_t size;
    } cases[] = {{kClearFile, false, 0}, {kKeepPartial, false, 512}, {kRecoverAll, true, n.size}};
    for (const Case& c : cases) {
        SectorSource src;
        ASSERT_TRUE(OpenSourceFromPart(r.part, src));
        src.faults = &faults;
        const test::Exported e = ExportNode(r.part, r.tables.get(), n, c.policy, &src);
        CloseSource(src);
        EXPECT_EQ(e.ok, c.ok) << c.policy;
        ASSERT_EQ(e.bytes.size(), c.size) << c.policy;
        for (size_t i = 0; i < e.bytes.size(); ++i) {
            const bool inBad = i >= 512 && i < 1024;
            // Outside the bad sector every byte must equal the fault-free export, so recovery
            // moves no data.
            ASSERT_EQ(e.bytes[i], inBad ? 0 : clean.bytes[i]) << c.policy << " at " << i;
        }
    }
}

// A stop request already set before reading makes the read fail. Set during export, it makes every
// policy fail with nothing written.
TEST(FatReader, StopRequests) {
    const std::string image = test::FixturePath("fat16/fat16.img.gz");
    ReadFatFixture stopped(image, kScanStopRequested);
    EXPECT_FALSE(stopped.ok);

    ReadFatFixture r(image);
    ASSERT_TRUE(r.ok);
    const FileNode* n = r.Find("fragmented c.bin");
    ASSERT_NE(n, nullptr);
    for (ReadErrorPolicy p : {kClearFile, kKeepPartial, kRecoverAll}) {
        const test::Exported e =
            ExportNode(r.part, r.tables.get(), *n, p, nullptr, kScanStopRequested);
        EXPECT_FALSE(e.ok) << p;
        EXPECT_TRUE(e.bytes.empty()) << p;
    }
}

TEST(FatReader, UnreadableFirstFatFallsBackToTheSecond) {
    const std::string image = test::FixturePath("fat16/fat16.img.gz");
    const auto manifest = test::ReadManifest("fat16/manifest.tsv");
    PartInfo part;
    NodeTable table;
    ASSERT_TRUE(test::LoadFatPart(image, part));
    const FatGeometry g = GeometryOf(part);
    FaultMap faults;
    // Marks the second sector of the first FAT copy unreadable. The reader must then take the
    // chains from another copy, or fragmented c.bin would not export to its manifest hash.
    faults.ranges.push_back({g.fatLba * 512 + 512, g.fatLba * 512 + 1024});
    SectorSource src;
    ASSERT_TRUE(OpenSourceFromPart(part, src));
    src.faults = &faults;
    ScanState state{kScanRunning};
    AllocationTablesPtr tables;
    ASSERT_TRUE(ReadFatPartitionFrom(src, part, table, state, &tables));
    auto paths = test::ListPaths(table);
    const std::string frag = "fragmented c.bin";
    ASSERT_TRUE(paths.count(frag));
    // The export uses the same faulty source as the read, so any read of the damaged FAT sector
    // meets the fault here too.
    const test::Exported e =
        ExportNode(part, tables.get(), *GetNode(table, paths[frag]), kClearFile, &src);
    CloseSource(src);
    // The hash is compared only if the manifest lists the file. Otherwise the loop checks nothing.
    for (const auto& m : manifest)
        if (m.path == frag) {
            EXPECT_EQ(test::Sha256Hex(e.bytes), m.sha);
        }
}

// Corruptions of a private fixture copy, patched in place.
struct Image {
    // Path of the private copy being patched.
    std::string path;
    // Geometry parsed before any damage, so patches are placed by the original layout.
    FatGeometry g;
    std::vector<uint8_t> Read(uint64_t off, size_t n) const {
        return test::ReadFileBytes(path, off, n);
    }
    void Write(uint64_t off, const void* p, size_t n) {
        // Opening in in|out mode keeps the file's length and changes only the n bytes written.
        std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(std::streamoff(off));
        f.write(static_cast<const char*>(p), std::streamsize(n));
    }
    void U8(uint64_t off, uint8_t v) { Write(off, &v, 1); }
    void U16(uint64_t off, uint16_t v) {
        uint8_t b[2];
        StoreU16(b, v);
        Write(off, b, 2);
    }
    void U32(uint64_t off, uint32_t v) {
        uint8_t b[4];
        StoreU32(b, v);
        Write(off, b, 4);
    }
    // Converts an LBA to a byte offset, counting 512-byte sectors whatever the boot sector says.
    static uint64_t At(uint64_t lba) { return lba * 512; }
    // Rereads the whole first FAT from the file on every call. Values written by SetFat are
    // therefore seen at once.
    uint32_t Fat(uint32_t c) const {
        const auto t = Read(At(g.fatLba), size_t(g.fatSectors) * 512);
        return FatEntry(g, t.data(), uint32_t(t.size()), c);
    }
    // Offset of the entry with this 11-byte short name in the directory whose
    // chain starts at cluster first (0: the FAT12/16 root area).
    uint64_t FindEntry(uint32_t first, const char* name11) const {
        // Byte ranges of the directory: the fixed root area on FAT12/16, or each cluster of the
        // chain otherwise.
        std::vector<std::pair<uint64_t, size_t>> areas;
        if (first == 0) {
            areas.push_back({At(g.rootDirLba), size_t(g.rootEntries) * 32});
        } else {
            // The walk stops at the first non-data cluster or after 64 clusters. A chain already
            // made to loop cannot hang the search.
            for (uint32_t c = first, n = 0; g.IsDataCluster(c) && n < 64; c = Fat(c), ++n)
                areas.push_back({At(g.ClusterLba(c)), g.ClusterBytes()});
        }
        for (auto [from, len] : areas) {
            const auto d = Read(from, len);
            // Steps through 32-byte entries and compares the 11-byte short name. A name beginning
            // 0xE5 therefore finds a deleted entry.
            for (size_t o = 0; o + 32 <= d.size(); o += 32)
                if (std::memcmp(&d[o], name11, 11) == 0) return from + o;
        }
        // On a miss, the test is failed and offset 0 is returned.
        ADD_FAILURE() << "no entry " << name11;
        return 0;
    }
    uint64_t RootEntry(const char* name11) const {
        // On FAT32 the root is a cluster chain starting at rootCluster. On FAT12/16 it is the
        // fixed area, passed as cluster 0.
        return FindEntry(g.fat32 ? g.rootCluster : 0, name11);
    }
    uint32_t EntryCluster(uint64_t off) const {
        const auto e = Read(off, 32);
        // The high 16 bits of the cluster sit at 0x14–0x15 and the low 16 bits at 0x1A–0x1B, both
        // little-endian. For example, bytes 01 00 at 0x14 and 02 00 at 0x1A give 0x00010002.
        return (uint32_t(e[0x14] | e[0x15] << 8) << 16) | uint32_t(e[0x1A] | e[0x1B] << 8);
    }
    void SetEntryCluster(uint64_t off, uint32_t c) {
        U16(off + 0x14, uint16_t(c >> 16));
        // Both halves are written on every FAT type, so values with bits above 16 land in 0x14
        // even on FAT16.
        U16(off + 0x1A, uint16_t(c));
    }
    void SetFat(uint32_t cluster, uint32_t value) {
        // Patches every FAT copy, so the reader cannot recover the original value from another
        // copy. Entries are 4 bytes on FAT32 and 2 bytes otherwise.
        for (uint32_t f = 0; f < g.fatCount; ++f) {
            const uint64_t base = At(g.fatLba + uint64_t(f) * g.fatSectors);
            if (g.fat32)
                U32(base + cluster * 4ull, value);
            else
                U16(base + cluster * 2ull, uint16_t(value));
        }
    }
};

// One named patch, whether reading must succeed afterwards, and an optional check run on the tree
// only when it does.
struct Corruption {
    const char* what;
    std::function<void(Image&)> apply;
    bool readOk;
    // Checks on the tree when reading succeeds (may be empty).
    std::function<void(NodeTable&)> check;
};

void CheckNoDuplicates(NodeTable& table) {
    // A loop must not make the same directory's entries appear twice.
    const auto paths = test::ListPaths(table);
    // A directory read over and over would add nodes past this bound. The fixture's intact tree
    // stays below it.
    EXPECT_LT(table.nodeCount, 200u);
    EXPECT_TRUE(paths.count("docs/hello.txt"));
}

// Each corruption starts from a fresh copy, so patches never add up across table rows.
void RunCorruptions(const char* fixture, const std::vector<Corruption>& table) {
    for (const Corruption& c : table) {
        SCOPED_TRACE(c.what);
        Image img;
        img.path = test::FixtureCopy(fixture, "fat_hostile.img");
        PartInfo probe;
        // The probe is taken before damage: it supplies the geometry used to place patches and the
        // partition record given to the reader.
        ASSERT_TRUE(test::LoadFatPart(img.path, probe));
        img.g = GeometryOf(probe);
        c.apply(img);
        // The damaged boot sector is what the reader gets, recognisable or not.
        PartInfo part = probe;
        const auto boot = img.Read(0, 512);
        std::memcpy(part.bootSector, boot.data(), 512);
        ScanState state{kScanRunning};
        AllocationTablesPtr tables;
        NodeTable nodes;
        const bool ok = ReadFatPartition(part, nodes, state, &tables);
        EXPECT_EQ(ok, c.readOk);
        if (ok && c.check) c.check(nodes);
        // Every file found can be previewed and exported without harm.
        for (uint32_t id = kRootNodeId + 1; id < nodes.nodeCount; ++id) {
            const FileNode* n = GetNode(nodes, id);
            if (!n || IsDirectory(*n) || n->size > (1u << 20)) continue;
            const FileNode node = *n;
            std::vector<uint8_t> head(4096);
            ReadFatFileData(part, tables.get(), node, {}, 4096, head.data());
            ExportNode(part, tables.get(), node, kRecoverAll);
        }
    }
}

TEST(FatReader, HostileFat16Volume) {
    const std::vector<Corruption> table = {
        {"sectors per cluster 0", [](Image& i) { i.U8(0x0D, 0); }, false, {}},
        {"bytes per sector 0", [](Image& i) { i.U16(0x0B, 0); }, true, {}},
        {"huge root entry count", [](Image& i) { i.U16(0x11, 0xFFFF); }, true, {}},
        {"FAT runs past the volume", [](Image& i) { i.U16(0x16, 0xFFFF); }, false, {}},
        {"no total sectors",
         [](Image& i) {
             // Both the 16-bit and the 32-bit total-sector fields are cleared, so no size remains
             // for the volume.
             i.U16(0x13, 0);
             i.U32(0x20, 0);
         },
         false,
         {}},
        {"directory chain loops on itself",
         [](Image& i) {
             const uint32_t c = i.EntryCluster(i.RootEntry("DOCS       "));
             // DOCS's first cluster now names itself as its successor, making its chain endless.
             i.SetFat(c, c);
         },
         true, CheckNoDuplicates},
        {"subdirectory names its parent as its own cluster",
         [](Image& i) {
             const uint64_t docs = i.RootEntry("DOCS       ");
             const uint32_t c = i.EntryCluster(docs);
             const uint64_t deep = i.FindEntry(c, "DEEP       ");
             // DEEP inside DOCS is pointed back at DOCS's own cluster, so following it re-enters
             // DOCS.
             i.SetEntryCluster(deep, c);
         },
         true, CheckNoDuplicates},
        {"entries point outside the volume",
         [](Image& i) {
             i.SetEntryCluster(i.RootEntry("DOCS       "), 0xFFF0);
             i.SetEntryCluster(i.RootEntry("EXACT   BIN"), 0xFFF5);
         },
         true,
         {}},
        {"subdirectory without its dot entries",
         [](Image& i) {
             const uint32_t c = i.EntryCluster(i.RootEntry("DOCS       "));
             // Overwrites the first byte of DOCS's first cluster, where its "." entry begins. The
             // check expects the folder listed without its children, while other folders stay
             // intact.
             i.U8(Image::At(i.g.ClusterLba(c)), 'X');
         },
         true,
         [](NodeTable& p) {
             const auto paths = test::ListPaths(p);
             EXPECT_TRUE(paths.count("docs"));
             EXPECT_FALSE(paths.count("docs/hello.txt"));
             EXPECT_TRUE(paths.count("照片/旅行 2019/长城.jpg"));
         }},
        {"deleted directory claims a live directory's cluster",
         [](Image& i) {
             // scratch (read before reuse) gets a deleted directory entry
             // whose first cluster is that of the live directory reuse.
             const uint32_t reuse = i.EntryCluster(i.RootEntry("REUSE      "));
             const uint64_t frag =
                 i.FindEntry(i.EntryCluster(i.RootEntry("SCRATCH    ")), "\xE5RAG_A  BIN");
             // Offset 11 is the attribute byte, and 0x10 marks a directory. The deleted entry
             // FRAG_A.BIN therefore becomes a deleted folder sharing REUSE's cluster.
             i.U8(frag + 11, 0x10);
             i.SetEntryCluster(frag, reuse);
         },
         true,
         [](NodeTable& p) {
             const auto paths = test::ListPaths(p);
             EXPECT_TRUE(paths.count("reuse/victim file.dat"));
             // The live folder keeps its file, and the deleted folder must not list a second copy
             // of it.
             EXPECT_FALSE(paths.count("scratch/!RAG_A.BIN/victim file.dat"));
         }},
        {"file chain loops",
         [](Image& i) {
             const uint32_t c = i.EntryCluster(i.RootEntry("EXACT   BIN"));
             i.SetFat(c, c);
         },
         true,
         {}},
        {"root area full of long-name entries",
         [](Image& i) {
             for (uint32_t e = 0; e < i.g.rootEntries; ++e) {
                 const uint64_t p = i.At(i.g.rootDirLba) + e * 32ull;
                 // Every root slot becomes a long-name entry (attribute 0x0F) with sequence bytes
                 // cycling from 0x40 to 0x58. No short entry is left to complete any name.
                 i.U8(p, uint8_t(0x40 | (e % 25)));
                 i.U8(p + 11, 0x0F);
             }
         },
         true,
         {}},
    };
    RunCorruptions("fat16/fat16.img.gz", table);
}

TEST(FatReader, HostileFat32Volume) {
    const std::vector<Corruption> table = {
        {"FAT size past the volume", [](Image& i) { i.U32(0x24, 0xFFFFFFFF); }, false, {}},
        {"root cluster out of range", [](Image& i) { i.U32(0x2C, 0x0FFFFFF0); }, true,
         [](NodeTable& p) { EXPECT_EQ(p.nodeCount, kRootNodeId + 1); }},
        {"subdirectory points at the root",
         [](Image& i) { i.SetEntryCluster(i.RootEntry("DOCS       "), i.g.rootCluster); },
         true,
         {}},
        {"root chain loops", [](Image& i) { i.SetFat(i.g.rootCluster, i.g.rootCluster); }, true,
         [](NodeTable& p) { EXPECT_LT(p.nodeCount, 200u); }},
        {"cluster number with reserved top bits",
         [](Image& i) {
             const uint64_t docs = i.RootEntry("DOCS       ");
             // Sets the four top bits of DOCS's cluster. The check still expects docs/hello.txt,
             // so those bits must not stop the folder from being read.
             i.SetEntryCluster(docs, i.EntryCluster(docs) | 0xF0000000);
         },
         true, CheckNoDuplicates},
    };
    RunCorruptions("fat32/fat32.img.gz", table);
}

// Random damage to the boot sector, the FATs and the first directory
// clusters of the FAT12 fixture: the reader must neither crash nor hang.
TEST(FatReader, RandomDamageIsSurvived) {
    // A fixed seed makes all 120 rounds repeat exactly. next drops the low 8 bits of each step.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int round = 0; round < 120; ++round) {
        SCOPED_TRACE(round);
        Image img;
        img.path = test::FixtureCopy("fat16/fat12.img.gz", "fat_random.img");
        PartInfo part;
        NodeTable table;
        ASSERT_TRUE(test::LoadFatPart(img.path, part));
        img.g = GeometryOf(part);
        // Damage reaches from the boot sector through the FATs and root into the first 16 data
        // clusters.
        const uint64_t span = Image::At(img.g.dataLba) + 16ull * img.g.ClusterBytes();
        const int flips = 1 + int(next() % 40);
        for (int f = 0; f < flips; ++f) {
            // Boot-sector damage in one round of four, metadata damage in the rest.
            const uint64_t off = (round % 4 == 0) ? next() % 64 : next() % span;
            img.U8(off, uint8_t(next()));
        }
        const auto boot = img.Read(0, 512);
        std::memcpy(part.bootSector, boot.data(), 512);
        ScanState state{kScanRunning};
        AllocationTablesPtr tables;
        // Whether the read succeeds does not matter. Any tree it leaves is still previewed and
        // exported below.
        ReadFatPartition(part, table, state, &tables);
        for (uint32_t id = kRootNodeId + 1; id < table.nodeCount; ++id) {
            const FileNode* n = GetNode(table, id);
            if (!n || IsDirectory(*n) || n->size > (1u << 20)) continue;
            const FileNode node = *n;
            std::vector<uint8_t> head(2048);
            ReadFatFileData(part, tables.get(), node, {}, 2048, head.data());
            ExportNode(part, tables.get(), node, kRecoverAll);
        }
    }
}

// A FAT larger than 128 MiB is not held whole: the copy is cut to an eighth
// of the partition's cluster count in sectors (at most 0x40000 sectors).
TEST(FatReader, OversizedFatCopyIsCut) {
    const std::string fixture = test::FixturePath("fat32/fat32.img.gz");
    const std::vector<uint8_t> boot = test::ReadFileBytes(fixture, 0, 512);
    ASSERT_EQ(boot.size(), 512u);
    const std::string path = test::TempDir("fat_big") + "/big.img";
    // 0x100000 sectors of 512 bytes make 512 MiB. Only the boot sector and the last byte are
    // written.
    const uint32_t total = 0x100000;  // 512 MiB, sparse
    {
        std::vector<uint8_t> b = boot;
        StoreU32(&b[0x20], total);
        // 0x50000 sectors of 512 bytes make 160 MiB per FAT.
        StoreU32(&b[0x24], 0x50000);  // two FATs of 160 MiB each
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(b.data()), 512);
        // Writing one byte at the last offset sets the file size without writing the space
        // between.
        out.seekp(std::streamoff(uint64_t(total) * 512 - 1));
        out.put(0);
    }
    PartInfo part;
    NodeTable table;
    ASSERT_TRUE(test::LoadFatPart(path, part));
    // The patched boot sector, the FAT32 kind and the size are set directly, so the test does not
    // rely on discovery reporting them.
    std::memcpy(part.bootSector, test::ReadFileBytes(path, 0, 512).data(), 512);
    part.fsKind = kFsFat32;
    part.sizeSectors = total;
    ScanState state{kScanRunning};
    AllocationTablesPtr tables;
    EXPECT_TRUE(ReadFatPartition(part, table, state, &tables));
    ASSERT_NE(tables, nullptr);
    // total / 8 is 0x20000 sectors, a 64 MiB copy rather than 160 MiB.
    EXPECT_EQ(tables->fat.size(), (total / 8) * 512);
    // The image is all zeros past the boot sector, so the root holds no entries.
    EXPECT_EQ(table.nodeCount, kRootNodeId + 1);  // an empty root
    std::remove(path.c_str());
}

// After a complete deep scan, deleted FAT32 entries go through first-cluster
// resolution; on this volume every cluster number fits in 16 bits, so the
// deleted files must still export to their original bytes.
TEST(FatReader, FirstClusterResolutionAfterACompleteScan) {
    const std::string image = test::FixturePath("fat32/fat32.img.gz");
    PartInfo probe;
    ASSERT_TRUE(test::LoadFatPart(image, probe));
    const FatGeometry g = GeometryOf(probe);
    std::vector<FatScanFind> finds;
    ReadFatFixture plain(image);
    ASSERT_TRUE(plain.ok);
    // Each node's first data cluster is recorded as a find, with its LBA and type, as a deep scan
    // would report it.
    for (uint32_t id = kRootNodeId + 1; id < plain.table.nodeCount; ++id) {
        const FileNode* n = GetNode(plain.table, id);
        if (n && g.IsDataCluster(n->firstCluster))
            finds.push_back({g.ClusterLba(n->firstCluster), n->typeId});
    }
    SetFatScanFinds(finds);
    ASSERT_TRUE(FatCompleteDeepScanAvailable());
    ReadFatFixture resolved(image);
    // The finds are global, so they are cleared before the next assertion. A failing read then
    // cannot leave them set for other tests.
    ClearFatScanFinds();
    ASSERT_TRUE(resolved.ok);
    for (const auto& m : test::ReadManifest("fat32/manifest.tsv")) {
        // Only deleted files with known hashes depend on the resolution, so all other lines are
        // skipped.
        if (m.sha == "-" || m.state != "deleted-file") continue;
        SCOPED_TRACE(m.path);
        const FileNode* n = resolved.Find(m.path);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(
            test::Sha256Hex(ExportNode(resolved.part, resolved.tables.get(), *n, kClearFile).bytes),
            m.sha);
    }
}

}  // namespace
}  // namespace kestrel
