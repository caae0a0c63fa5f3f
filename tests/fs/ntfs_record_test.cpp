/*
 * Tests the NTFS record parser, the run-list codec and the record summary against records made by
 * NtfsRecordBuilder. ParseFileRecord is always fed the Fixed() form, with the fix-up already
 * undone, while BuildFileRecordSummary gets the Disk() form, so it must check and undo the update
 * sequence itself. Parse and Release wrap the parse-then-free pairing, and nodes are freed only
 * after a successful parse. KnownIndexExtents is global state, so the test that reads it clears it
 * both before and after.
 */
#include "fs/ntfs_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/packed_time.h"
#include "fs/ntfs_attributes.h"
#include "fs/ntfs_data.h"
#include "fs/ntfs_known_extents.h"
#include "fs/ntfs_record_summary.h"
#include "fs/ntfs_runs.h"
#include "ntfs_record_builder.h"
#include "platform/wide_text.h"

namespace kestrel {
namespace {

using test::NtfsRecordBuilder;

constexpr uint32_t kSystem = 0x04;
constexpr uint64_t kT1 = 0x01D5A0B0C0D0E0F0;  // a FILETIME in 2019
constexpr uint64_t kT2 = 0x01D6A0B0C0D0E0F0;

// The byte at boot-sector offset 0x0D is the sectors-per-cluster count, so the defaults give 8
// sectors per cluster on a partition that starts at LBA 2048.
PartInfo NtfsPart(uint8_t spc = 8, uint64_t start = 2048) {
    PartInfo p;
    p.fsKind = kFsNtfs;
    p.startLba = start;
    p.bootSector[0x0D] = spc;
    return p;
}

struct Parsed {
    bool ok = false;
    FileNode node{};
    std::string name;
};

// The name is converted only on success, so a rejected record leaves p.name empty, which the
// table-driven cases rely on.
Parsed Parse(const NtfsRecordBuilder& b, bool keepSystem = false) {
    PartInfo part = NtfsPart();
    Parsed p;
    const std::vector<uint8_t> rec = b.Fixed();
    p.ok = ParseFileRecord(rec.data(), part, p.node, keepSystem);
    if (p.ok) p.name = Utf8FromWide(p.node.name);
    return p;
}

// A failed parse is never released, so failure cases must not depend on freeing.
void Release(Parsed& p) {
    if (p.ok) ReleaseParsedNode(p.node);
}

TEST(NtfsRecord, FillsNodeFromRecord) {
    NtfsRecordBuilder b(77, 1);
    b.StandardInfo(kT1, kT2).FileName(40, kNameWin32, u"report.doc");
    // The pair header 0x21 means one length byte and two offset bytes: 0x10 clusters at LCN
    // 0x0100, with the final 0x00 ending the list. The real size of 60000, not the allocation of
    // 65536, must become node.size.
    b.NonResident(0x80, {0x21, 0x10, 0x00, 0x01, 0x00}, 60000, 65536);
    Parsed p = Parse(b);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.node.id, 77u);
    EXPECT_EQ(p.node.parentId, 40u);
    EXPECT_EQ(NodeKind(p.node), kLiveFile);
    EXPECT_EQ(p.name, "report.doc");
    EXPECT_EQ(p.node.size, 60000u);
    EXPECT_EQ(p.node.created, PackedTimeFromFileTime(kT1));
    EXPECT_EQ(p.node.modified, PackedTimeFromFileTime(kT2));
    EXPECT_FALSE(p.node.flags & kFlagResidentData);
    // The attribute length is Align8(0x40 + 5 + 1) = 72, and 72 minus the run offset 0x40 gives 8.
    ASSERT_EQ(p.node.firstCluster, 8u);  // the pairs and their padding, up to the attribute end
    EXPECT_EQ(p.node.runList[0], 0x21);
    Release(p);

    // Builder flags pick the kind: 1 gives a live file, 3 a live directory and 0 a deleted file.
    NtfsRecordBuilder dir(90, 3);
    dir.StandardInfo(kT1, kT1).FileName(5, kNameWin32AndDos, u"照片");
    p = Parse(dir);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(NodeKind(p.node), kLiveDir);
    EXPECT_EQ(p.name, "照片");
    EXPECT_EQ(p.node.runList, nullptr);
    Release(p);

    NtfsRecordBuilder deleted(91, 0);
    deleted.StandardInfo(kT1, kT1).FileName(5, kNameWin32, u"x");
    p = Parse(deleted);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(NodeKind(p.node), kDeletedFile);
    Release(p);
}

// Each case checks which $FILE_NAME wins. A Win32 name beats DOS and POSIX names in either order,
// the first POSIX name wins among POSIX names only, and a DOS-only or unknown namespace record is
// rejected. The parent must come from the winning attribute.
TEST(NtfsRecord, NameNamespaces) {
    struct Name {
        uint8_t ns;
        std::u16string text;
        uint32_t parent;
    };
    struct Case {
        std::vector<Name> names;
        bool ok;
        std::string expect;
        uint32_t parent;
    } cases[] = {
        {{{kNameDos, u"LONGNA~1.TXT", 6}, {kNameWin32, u"long name.txt", 7}},
         true,
         "long name.txt",
         7},
        {{{kNamePosix, u"posix:name", 6}}, true, "posix:name", 6},
        {{{kNamePosix, u"first", 6}, {kNameWin32, u"second", 7}}, true, "second", 7},
        {{{kNameWin32, u"first", 7}, {kNamePosix, u"second", 6}}, true, "first", 7},
        {{{kNamePosix, u"a", 6}, {kNamePosix, u"b", 8}}, true, "a", 6},
        {{{kNameDos, u"ONLYDOS.TXT", 6}}, false, "", 0},
        {{{9, u"odd", 6}}, false, "", 0},
    };
    for (const Case& c : cases) {
        NtfsRecordBuilder b(100);
        b.StandardInfo(kT1, kT1);
        for (const Name& n : c.names) b.FileName(n.parent, n.ns, n.text);
        // $DATA goes after the names, because a record with $DATA before any usable name is
        // rejected.
        b.Resident(0x80, {1, 2, 3});
        Parsed p = Parse(b);
        // Rejected cases expect an empty name and parent 0.
        EXPECT_EQ(p.ok, c.ok) << c.expect;
        EXPECT_EQ(p.name, c.expect);
        EXPECT_EQ(p.node.parentId, c.parent) << c.expect;
        Release(p);
    }
}

// $RECYCLE.BIN in any letter case is accepted and shown under the label "回收站". A longer name with
// that prefix, or $MFT without keepSystem, is rejected. A $-name without the system attribute, and
// a system-attributed name without a $, are both kept.
TEST(NtfsRecord, SystemRecordsAndRecycleBin) {
    struct Case {
        std::u16string name;
        uint32_t attributes;
        bool keepSystem;
        bool ok;
        std::string expect;
    } cases[] = {
        {u"$RECYCLE.BIN", kSystem, false, true, "回收站"},
        {u"$Recycle.Bin", kSystem, false, true, "回收站"},
        {u"$recycle.bin", kSystem, false, true, "回收站"},
        {u"$RECYCLE.BIN2", kSystem, false, false, ""},
        {u"$MFT", kSystem, false, false, ""},
        {u"$MFT", kSystem, true, true, "$MFT"},
        {u"$notes.txt", 0, false, true, "$notes.txt"},
        {u"Windows", kSystem, false, true, "Windows"},
    };
    for (const Case& c : cases) {
        NtfsRecordBuilder b(30, 3);
        b.StandardInfo(kT1, kT1, c.attributes).FileName(5, kNameWin32AndDos, c.name);
        Parsed p = Parse(b, c.keepSystem);
        EXPECT_EQ(p.ok, c.ok) << Utf8FromWide(c.name);
        EXPECT_EQ(p.name, c.expect);
        Release(p);
    }
}

TEST(NtfsRecord, ResidentDataSizes) {
    // Multiplying by 7 makes the bytes vary, so a shifted or truncated copy fails the comparison.
    std::vector<uint8_t> value(700);
    for (size_t i = 0; i < value.size(); ++i) value[i] = uint8_t(i * 7);
    NtfsRecordBuilder b(40);
    // The value still fits: the attributes end at 0x38 + 0x60 + 112 + Align8(0x18 + 700) = 992,
    // and 992 + 8 ≤ 1024, so Reserve keeps the full length.
    b.StandardInfo(kT1, kT1).FileName(5, kNameWin32, u"small.bin").Resident(0x80, value);
    Parsed p = Parse(b);
    ASSERT_TRUE(p.ok);
    EXPECT_TRUE(p.node.flags & kFlagResidentData);
    EXPECT_EQ(p.node.size, 700u);
    const std::vector<uint8_t> rec = b.Fixed();
    const auto data = ResidentDataOfRecord(ByteView(rec.data(), rec.size()));
    ASSERT_TRUE(data.has_value());
    ASSERT_EQ(data->size(), 700u);
    EXPECT_TRUE(std::equal(value.begin(), value.end(), data->data()));
    Release(p);

    // A resident value claiming 800 bytes is not believed for the size, and
    // one running past the record delivers nothing.
    NtfsRecordBuilder big(41);
    big.StandardInfo(kT1, kT1).FileName(5, kNameWin32, u"claims.bin");
    // Taken before Resident, so it is the offset of the $DATA attribute header.
    const size_t dataAttr = big.End();
    big.Resident(0x80, {1, 2, 3, 4});
    std::vector<uint8_t> r = big.Fixed();
    // Patches the value length at header offset 0x10. The value starts at 264 + 0x18 = 288, and
    // 288 + 800 passes 1024.
    StoreU32(&r[dataAttr + 0x10], 800);
    PartInfo part = NtfsPart();
    FileNode n;
    ASSERT_TRUE(ParseFileRecord(r.data(), part, n, false));
    EXPECT_EQ(n.size, 0u);
    ReleaseParsedNode(n);
    EXPECT_FALSE(ResidentDataOfRecord(ByteView(r.data(), r.size())).has_value());
}

TEST(NtfsRecord, RejectedRecords) {
    auto named = [](uint32_t number) {
        NtfsRecordBuilder b(number);
        b.StandardInfo(kT1, kT1).FileName(5, kNameWin32, u"f");
        return b;
    };
    // 1999999 is the highest record number accepted and 2000000 the lowest rejected.
    Parsed p = Parse(named(1999999));
    EXPECT_TRUE(p.ok);
    Release(p);
    EXPECT_FALSE(Parse(named(2000000)).ok);

    std::vector<uint8_t> rec = named(50).Fixed();
    rec[0] = 'B';  // "BAAD"
    PartInfo part = NtfsPart();
    FileNode n;
    EXPECT_FALSE(ParseFileRecord(rec.data(), part, n, false));
    // The name stays null after this rejection, so there is nothing to release.
    EXPECT_EQ(n.name, nullptr);

    // $DATA before any usable name.
    NtfsRecordBuilder early(51);
    early.StandardInfo(kT1, kT1).Resident(0x80, {1}).FileName(5, kNameWin32, u"late");
    EXPECT_FALSE(Parse(early).ok);
}

TEST(NtfsRecord, LaterDataExtentAndIndexAllocation) {
    NtfsRecordBuilder b(60, 3);
    b.StandardInfo(kT1, kT1).FileName(5, kNameWin32, u"dir");
    // A $DATA extent starting at VCN 7 is a later extent. The test expects it to give neither a
    // size nor a run list.
    b.NonResident(0x80, {0x11, 0x04, 0x10}, 9999, 16384, /*startVcn=*/7);
    // The second pair adds +0x10 to the first run's LCN 0x20, so it lands at 0x30. At 8 sectors
    // per cluster the runs become 8 and 16 sectors.
    b.NonResident(0xA0, {0x11, 0x01, 0x20, 0x11, 0x02, 0x10}, 8192, 8192);
    // The known-extent list is process-wide, so it is emptied before parsing and again afterwards
    // so other tests start clean.
    ClearNtfsKnownExtents();
    Parsed p = Parse(b);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.node.size, 0u);
    EXPECT_EQ(p.node.runList, nullptr);
    const auto index = KnownIndexExtents();
    ASSERT_EQ(index.size(), 2u);
    EXPECT_EQ(index[0].startLba, 2048u + 0x20 * 8);
    EXPECT_EQ(index[0].sectors, 8u);
    EXPECT_EQ(index[1].startLba, 2048u + 0x30 * 8);
    EXPECT_EQ(index[1].sectors, 16u);
    ClearNtfsKnownExtents();
    Release(p);
}

TEST(NtfsRuns, DecodeAndResolve) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::vector<int32_t> deltas;
        std::vector<uint64_t> clusters;
        std::vector<bool> sparse;
    } cases[] = {
        {"two runs, the second backwards",
         {0x21, 0x10, 0x00, 0x01, 0x11, 0x08, 0xF0, 0x00},
         {0x100, -16},
         {0x10, 8},
         {false, false}},
        {"sparse run",
         {0x11, 0x04, 0x40, 0x01, 0x04, 0x11, 0x02, 0x08},
         {0x40, 0, 8},
         {4, 4, 2},
         {false, true, false}},
        {"three-byte negative offset", {0x31, 0x01, 0x00, 0x00, 0xFF}, {-65536}, {1}, {false}},
        {"truncated pair ends the list", {0x11, 0x01, 0x05, 0x33, 0x01}, {5}, {1}, {false}},
        {"length field over 8 bytes", {0x19, 0x01}, {}, {}, {}},
        {"zero-length field", {0x10, 0x01, 0x11, 0x01, 0x01}, {}, {}, {}},
        {"lengths keep their low 32 bits",
         {0x15, 0x01, 0x00, 0x00, 0x00, 0x02, 0x03},
         {3},
         {1},
         {false}},
        {"empty", {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunList runs = DecodeRunList(c.bytes.data(), uint32_t(c.bytes.size()));
        ASSERT_EQ(runs.size(), c.deltas.size());
        for (size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].delta, c.deltas[i]);
            EXPECT_EQ(runs[i].clusters, c.clusters[i]);
            EXPECT_EQ(runs[i].sparse, c.sparse[i]);
        }
    }

    PartInfo part = NtfsPart(8, 1000);
    RunList runs = DecodeRunList(cases[0].bytes.data(), uint32_t(cases[0].bytes.size()));
    // startLba = partition start + LCN × sectors per cluster: 1000 + 0x100 × 8, and the 8-cluster
    // run spans 64 sectors.
    ASSERT_TRUE(ResolveRuns(part, runs));
    EXPECT_EQ(runs[0].startLba, 1000u + 0x100 * 8);
    EXPECT_EQ(runs[1].startLba, 1000u + 0xF0 * 8);
    EXPECT_EQ(runs[1].sectors, 64u);
    RunList sparse = DecodeRunList(cases[1].bytes.data(), uint32_t(cases[1].bytes.size()));
    ASSERT_TRUE(ResolveRuns(part, sparse));
    // A sparse run takes the startLba of the run before it.
    EXPECT_EQ(sparse[1].startLba, sparse[0].startLba);

    PartInfo noClusters = NtfsPart(0);
    // Zero sectors per cluster and an empty list both make resolution fail.
    EXPECT_FALSE(ResolveRuns(noClusters, runs));
    RunList none;
    EXPECT_FALSE(ResolveRuns(part, none));

    // A run list as long as a record allows stays bounded by its bytes.
    std::vector<uint8_t> many;
    while (many.size() + 3 <= 1023) many.insert(many.end(), {0x11, 0x01, 0x01});
    EXPECT_EQ(DecodeRunList(many.data(), uint32_t(many.size())).size(), many.size() / 3);

    // Re-encoding the decoded cases gives the same runs back, in the fewest
    // bytes: the signed offsets keep their sign in their top byte.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RunList decoded = DecodeRunList(c.bytes.data(), uint32_t(c.bytes.size()));
        const std::vector<uint8_t> encoded = EncodeRunList(decoded);
        const RunList again = DecodeRunList(encoded.data(), uint32_t(encoded.size()));
        ASSERT_EQ(again.size(), decoded.size());
        for (size_t i = 0; i < again.size(); ++i) {
            EXPECT_EQ(again[i].delta, decoded[i].delta);
            EXPECT_EQ(again[i].clusters, decoded[i].clusters);
            EXPECT_EQ(again[i].sparse, decoded[i].sparse);
        }
    }
    RunList edges(4);
    // Delta 0x80 in one byte would read as negative, so it gets a zero top byte (0x21). -0x80 fits
    // one byte but length 0x100 needs two (0x12). The sparse run has no offset bytes (0x01).
    // INT32_MIN needs four offset bytes (0x41). A 0x00 ends the list.
    edges[0].clusters = 1, edges[0].delta = 0x80;     // needs a second byte for the sign
    edges[1].clusters = 0x100, edges[1].delta = -0x80;
    edges[2].clusters = 7, edges[2].sparse = true;
    edges[3].clusters = 2, edges[3].delta = INT32_MIN;
    EXPECT_EQ(EncodeRunList(edges),
              (std::vector<uint8_t>{0x21, 0x01, 0x80, 0x00, 0x12, 0x00, 0x01, 0x80, 0x01, 0x07,
                                    0x41, 0x02, 0x00, 0x00, 0x00, 0x80, 0x00}));
}

TEST(NtfsRecordSummary, Fields) {
    NtfsRecordBuilder b(321, 1);
    b.StandardInfo(kT1, kT1)
        .FileName(77, kNameDos, u"LONGNA~1.BIN")
        .FileName(78, kNameWin32, u"long name.bin");
    b.NonResident(0x80, {0x21, 0x04, 0x00, 0x02}, 16000, 16384);
    const std::vector<uint8_t> disk = b.Disk();
    auto s = BuildFileRecordSummary(ByteView(disk.data(), disk.size()));
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->recordNumber, 321u);
    // The parent comes from the Win32 name (78), not the DOS one (77).
    EXPECT_EQ(s->parentRecord, 78u);
    EXPECT_EQ(Utf8FromWide(s->name), "long name.bin");
    EXPECT_EQ(s->size, 16000u);
    EXPECT_EQ(s->allocatedSize, 16384u);
    // Builder flags 1 map to kSummaryInUse alone.
    EXPECT_EQ(s->flags, kSummaryInUse);
    ASSERT_GE(s->runList.size(), 4u);
    EXPECT_EQ(s->runList[0], 0x21);

    NtfsRecordBuilder dir(400, 3);
    dir.StandardInfo(kT1, kT1)
        .FileName(5, kNamePosix, u"d")
        .Resident(0x80, std::vector<uint8_t>(30));
    dir.NonResident(0xA0, {0x11, 0x01, 0x20}, 4096, 4096);
    const std::vector<uint8_t> d = dir.Disk();
    s = BuildFileRecordSummary(ByteView(d.data(), d.size()));
    ASSERT_TRUE(s.has_value());
    // Flags 3, resident $DATA and a non-resident $INDEX_ALLOCATION each add one summary flag. The
    // size then comes from the 30-byte resident value, with no run list.
    EXPECT_EQ(s->flags,
              kSummaryInUse | kSummaryDirectory | kSummaryResidentData | kSummaryIndexAllocation);
    EXPECT_EQ(s->size, 30u);
    EXPECT_TRUE(s->runList.empty());

    // A size above the allocation with high bits set keeps only its low half.
    NtfsRecordBuilder odd(401, 1);
    odd.StandardInfo(kT1, kT1).FileName(5, kNameWin32, u"o");
    odd.NonResident(0x80, {0x11, 0x01, 0x20}, (uint64_t(5) << 32) | 1234, 4096);
    const std::vector<uint8_t> o = odd.Disk();
    s = BuildFileRecordSummary(ByteView(o.data(), o.size()));
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->size, 1234u);
}

TEST(NtfsRecordSummary, Failures) {
    NtfsRecordBuilder good(10, 1);
    good.StandardInfo(kT1, kT1).FileName(5, kNameWin32, u"g");
    // The on-disk form, so each patch below reaches the summary builder with the update sequence
    // still applied.
    const std::vector<uint8_t> base = good.Disk();
    ASSERT_TRUE(BuildFileRecordSummary(ByteView(base.data(), base.size())).has_value());

    struct Case {
        const char* what;
        size_t offset;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"fix-up mismatch in the second sector", 1022, {0x12, 0x34}},
        {"update sequence far past the record", 0x04, {0x30, 0x66}},
        {"update sequence running off the first sector", 0x04, {0xFC, 0x01}},
        {"not a FILE record", 0, {'I', 'N', 'D', 'X'}},
        {"end marker before $STANDARD_INFORMATION", 0x38, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"first attribute offset past the record", 0x14, {0xF0, 0x03}},
        {"attribute length 0", 0x3C, {0, 0, 0, 0}},
        {"attribute length beyond the record", 0x3C, {0xF0, 0xFF, 0xFF, 0x7F}},
        {"file name length past its attribute", 0x38 + 0x60 + 0x18 + 0x40, {0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> r = base;
        std::copy(c.bytes.begin(), c.bytes.end(), r.begin() + long(c.offset));
        EXPECT_FALSE(BuildFileRecordSummary(ByteView(r.data(), r.size())).has_value());
        // Each corrupted record must also fail when only its first 512 bytes are visible.
        EXPECT_FALSE(BuildFileRecordSummary(ByteView(r.data(), 512)).has_value());
    }
    NtfsRecordBuilder dosOnly(11, 1);
    dosOnly.StandardInfo(kT1, kT1).FileName(5, kNameDos, u"DOS.TXT");
    const std::vector<uint8_t> d = dosOnly.Disk();
    // A record with only a DOS name gives no summary, matching the parser's rule.
    EXPECT_FALSE(BuildFileRecordSummary(ByteView(d.data(), d.size())).has_value());
}

}  // namespace
}  // namespace kestrel
