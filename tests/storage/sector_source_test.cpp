/*
 * Exercises the sector source: opening an image file or a partition's range, and end-of-device
 * clamping or refusal. It also covers per-mode read counting and the recovery path for failing
 * reads, which reopens, retries, then splits down to single sectors so only unreadable ones come
 * back zeroed. Faults are byte ranges in a FaultMap attached to the source, and counters come from
 * a ReadStatGuard. Results are checked in the DeviceReadMap and its mapfile text. Images are
 * filled with Pattern so a misplaced sector shows in its bytes.
 */
#include "storage/sector_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <tuple>
#include <vector>

#include "app/read_counters.h"
#include "storage/fault_map.h"
#include "storage/read_map.h"
#include "tests/support/fixture.h"

namespace kestrel {
namespace {

// Every byte of sector n reads (n & 0xFF) ^ 0x5A, so a sector's origin shows in its data.
uint8_t Pattern(uint64_t lba) { return uint8_t((lba & 0xFF) ^ 0x5A); }

// Writes sectors × 512 bytes. TempDir empties the shared folder on each call, so only the image
// written last stays on disk.
std::string WriteImage(const std::string& name, uint64_t sectors) {
    std::string path = test::TempDir("sector_source") + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    std::vector<uint8_t> sec(kSectorSize);
    for (uint64_t i = 0; i < sectors; ++i) {
        std::fill(sec.begin(), sec.end(), Pattern(i));
        std::fwrite(sec.data(), 1, sec.size(), f);
    }
    std::fclose(f);
    return path;
}

// A job's counters, named by the test's thread while the guard lives.
struct ReadStatGuard {
    // counters is declared before counting, so it exists before ScopedReadCounters takes its
    // address and outlives it on destruction; Start sets the mode the job counts under.
    explicit ReadStatGuard(int32_t mode) { counters.Start(mode); }
    ReadCounters counters;
    ScopedReadCounters counting{&counters};
};

class SectorSourceTest : public ::testing::Test {
protected:
    // Each test gets a fresh 1000-sector image; a failed open stops the test here before its body
    // runs.
    void SetUp() override {
        path_ = WriteImage("thousand.img", 1000);
        ASSERT_TRUE(OpenSourcePath(Utf16FromUtf8(path_), *src_));
    }
    std::string path_;
    ScopedSource src_;
};

TEST_F(SectorSourceTest, OpenPathSetsSizeAndLastLba) {
    EXPECT_EQ(src_->byteSize, 1000u * 512);
    // lastLba is inclusive: 999 for 1000 sectors.
    EXPECT_EQ(src_->lastLba, 999u);
    EXPECT_EQ(src_->name, Utf16FromUtf8(path_));
    EXPECT_EQ(src_->reopenPath, Utf16FromUtf8(path_));
}

TEST_F(SectorSourceTest, ReadRunningOverTheEndIsClampedAndZeroFilled) {
    std::vector<uint8_t> buf(8 * 512, 0xCC);
    // A read of 8 from 996 returns true. It fills 996..999 from the file and zeroes the four
    // sectors past the end, overwriting the 0xCC fill.
    EXPECT_TRUE(ReadSectors(*src_, 8, buf.data(), 996));
    for (int s = 0; s < 4; ++s) EXPECT_EQ(buf[s * 512 + 17], Pattern(996 + s)) << s;
    for (size_t i = 4 * 512; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0) << i;
}

TEST_F(SectorSourceTest, ReadStartingBeyondTheEndIsRefusedUncounted) {
    ReadStatGuard stat(kReadStatExport);
    std::vector<uint8_t> buf(512, 0xCC);
    // A read starting at 1000, one past lastLba, fails and still zeroes the buffer. It counts as
    // neither a call nor a failure, even in export mode.
    EXPECT_FALSE(ReadSectors(*src_, 1, buf.data(), 1000));
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(stat.counters.calls.load(), 0u);
    EXPECT_EQ(stat.counters.failures.load(), 0u);
}

TEST_F(SectorSourceTest, ReadBytesAtRefusesMoreThan256MiB) {
    uint8_t b = 0;
    // The limit is 0x10000000 bytes, 256 MiB, and one byte more is refused. Arguments run length,
    // buffer, offset: 100 bytes at 3587 start in sector 7.
    EXPECT_FALSE(ReadBytesAt(*src_, 0x10000001, &b, 0));
    std::vector<uint8_t> buf(100);
    EXPECT_TRUE(ReadBytesAt(*src_, 100, buf.data(), 512 * 7 + 3));
    EXPECT_EQ(buf[0], Pattern(7));
}

TEST_F(SectorSourceTest, ShortReadAtTheRealEndFailsWithZeroTail) {
    // The unknown-size marker lets reads run past the image's real end.
    PartInfo part;
    part.devicePath = Utf16FromUtf8(path_);
    // With the marker as size, lastLba is the marker and only the file limits reads. 998..1001
    // gets two real sectors, then zeros, and fails because the file ended early. Reads at or past
    // the marker fail outright.
    part.sizeSectors = kUnknownSizeSectors;
    ScopedSource src;
    ASSERT_TRUE(OpenSourceFromPart(part, *src));
    EXPECT_EQ(src->lastLba, kUnknownSizeSectors);
    std::vector<uint8_t> buf(4 * 512, 0xCC);
    EXPECT_FALSE(ReadSectors(*src, 4, buf.data(), 998));
    EXPECT_EQ(buf[0], Pattern(998));
    EXPECT_EQ(buf[512], Pattern(999));
    EXPECT_EQ(buf[1024], 0);
    EXPECT_FALSE(ReadSectors(*src, 1, buf.data(), kUnknownSizeSectors));
    EXPECT_FALSE(ReadSectors(*src, 1, buf.data(), kUnknownSizeSectors + 1));
}

// A 20-sector partition from LBA 10 ends at lastLba 29 (10 + 20 - 1). Reads use device LBAs, so
// sector 29 returns Pattern(29) and 30 is refused. The name comes from diskDesc, and this open
// leaves byteSize at 0.
TEST(SectorSourceOpen, FromPartUsesStartPlusSizeAndDiskDescription) {
    std::string path = WriteImage("part.img", 64);
    PartInfo part;
    part.devicePath = Utf16FromUtf8(path);
    part.diskDesc = u"demo disk";
    part.startLba = 10;
    part.sizeSectors = 20;
    ScopedSource src;
    ASSERT_TRUE(OpenSourceFromPart(part, *src, false));
    EXPECT_EQ(src->lastLba, 29u);
    EXPECT_EQ(src->name, u"demo disk");
    EXPECT_EQ(src->byteSize, 0u);
    uint8_t sec[512];
    EXPECT_TRUE(ReadSectors(*src, 1, sec, 29));
    EXPECT_EQ(sec[0], Pattern(29));
    EXPECT_FALSE(ReadSectors(*src, 1, sec, 30));

    part.devicePath = u"/nonexistent/kestrel.img";
    ScopedSource missing;
    // Both open routes fail on a missing file.
    EXPECT_FALSE(OpenSourceFromPart(part, *missing));
    EXPECT_FALSE(OpenSourcePath(part.devicePath, *missing));
}

TEST(SectorSourceAccounting, ScanModeCountsOnlyFullBlocksExportCountsAll) {
    // 16384 + 100 sectors: one full 8 MiB block, then a clamped tail.
    std::string path = WriteImage("block.img", 16384 + 100);
    ScopedSource src;
    ASSERT_TRUE(OpenSourcePath(Utf16FromUtf8(path), *src));
    std::vector<uint8_t> buf(16384 * 512);
    {
        ReadStatGuard stat(kReadStatScan);
        EXPECT_TRUE(ReadSectors(*src, 16384, buf.data(), 0));
        EXPECT_TRUE(ReadSectors(*src, 16384, buf.data(), 16384));  // clamped to 100
        EXPECT_TRUE(ReadSectors(*src, 8, buf.data(), 0));
        // Scan mode counted only the full block, not the read clamped to the 100-sector tail nor
        // the 8-sector read.
        EXPECT_EQ(stat.counters.calls.load(), 1u);
        EXPECT_EQ(stat.counters.failures.load(), 0u);
    }
    {
        ReadStatGuard stat(kReadStatExport);
        EXPECT_TRUE(ReadSectors(*src, 16384, buf.data(), 16384));
        EXPECT_TRUE(ReadSectors(*src, 8, buf.data(), 0));
        // Export mode counts both reads whatever their size; mode off, below, counts none.
        EXPECT_EQ(stat.counters.calls.load(), 2u);
    }
    {
        ReadStatGuard stat(kReadStatOff);
        EXPECT_TRUE(ReadSectors(*src, 8, buf.data(), 0));
        EXPECT_EQ(stat.counters.calls.load(), 0u);
    }
}

// Sector 100 fails its first attempt only. The read of 98..101 hits it, reopens, retries and
// succeeds: two hits, a valid fd again, one call and no failure.
TEST_F(SectorSourceTest, TransientFailureIsHiddenByTheReopen) {
    FaultMap faults;
    faults.ranges = {{512 * 100, 512 * 101}};
    faults.failFirstAttempts = 1;
    src_->faults = &faults;
    ReadStatGuard stat(kReadStatExport);
    std::vector<uint8_t> buf(4 * 512);
    EXPECT_TRUE(ReadSectors(*src_, 4, buf.data(), 98));
    EXPECT_EQ(buf[2 * 512], Pattern(100));
    EXPECT_EQ(faults.hits, 2u);
    EXPECT_GE(src_->fd, 0);
    EXPECT_EQ(stat.counters.calls.load(), 1u);
    EXPECT_EQ(stat.counters.failures.load(), 0u);
}

TEST_F(SectorSourceTest, PersistentFailureLosesOnlyTheBadSectorAndCounts) {
    FaultMap faults;
    // One byte inside sector 100 makes that whole sector fail, and sectors 500..599 always fail.
    faults.ranges = {{512 * 100 + 10, 512 * 100 + 11}, {512 * 500, 512 * 600}};
    src_->faults = &faults;
    ReadStatGuard stat(kReadStatExport);
    std::vector<uint8_t> buf(4 * 512, 0xCC);
    EXPECT_FALSE(ReadSectors(*src_, 4, buf.data(), 99));
    for (int s = 0; s < 4; ++s)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ(buf[s * 512 + i], 99 + s == 100 ? 0 : Pattern(99 + s)) << s << " " << i;
    // The read, its retry after the reopen, then the halves: 99..100 fails
    // and splits to 99 (read) and 100 (fails); 101..102 reads.
    EXPECT_EQ(faults.hits, 4u);
    // Neighbouring reads that do not touch a range still work.
    EXPECT_TRUE(ReadSectors(*src_, 1, buf.data(), 101));
    buf.resize(100 * 512);
    // 400..499 ends where the second range begins, so it does not touch it.
    EXPECT_TRUE(ReadSectors(*src_, 100, buf.data(), 400));
    EXPECT_FALSE(ReadSectors(*src_, 1, buf.data(), 599));
    // Four calls were made; the one over 99..102 and the one at 599 failed.
    EXPECT_EQ(stat.counters.calls.load(), 4u);
    EXPECT_EQ(stat.counters.failures.load(), 2u);
    // What the failed reads lost: sector 100 and sector 599.
    EXPECT_EQ(stat.counters.badSectors.load(), 2u);
}

// A failing read is split down to single sectors: exactly the sectors that
// overlap a failing range come back as zeros and are in the device's map as
// bad, every other sector of the read arrives, and the read map holds the
// rest as read.
TEST(SectorSourceSplit, OnlyUnreadableSectorsAreLost) {
    // Each case opens its own source, turns sector ranges into byte ranges, and reads once.
    // Expected bad extents are the fault ranges clipped to the read window: reading 16000..16099
    // against 16090..16199 loses 16090..16099, ten sectors.
    const std::string path = WriteImage("split.img", 20000);
    struct Case {
        const char* what;
        uint64_t lba;
        uint32_t count;
        std::vector<FaultRange> faults;  // in sectors
    } cases[] = {
        {"one sector in the middle of a block", 0, 16384, {{8191, 8192}}},
        {"first and last sector", 100, 64, {{100, 101}, {163, 164}}},
        {"a cluster of 37 and scattered singles",
         1000,
         4096,
         {{1500, 1537}, {2000, 2001}, {4000, 4001}, {5095, 5096}}},
        {"every sector bad", 10, 8, {{10, 18}}},
        {"a run over the read's end", 16000, 100, {{16090, 16200}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FaultMap faults;
        for (const FaultRange& r : c.faults) faults.ranges.push_back({r.start * 512, r.end * 512});
        ScopedSource src;
        ASSERT_TRUE(OpenSourcePath(Utf16FromUtf8(path), *src));
        src->faults = &faults;
        ASSERT_NE(src->readMap, nullptr);
        // Starts every case from an empty map, so only this read's marks count.
        src->readMap->Clear();
        std::vector<uint8_t> buf(size_t(c.count) * 512, 0xCC);
        EXPECT_FALSE(ReadSectors(*src, c.count, buf.data(), c.lba));
        uint64_t expectedBad = 0;
        for (uint32_t s = 0; s < c.count; ++s) {
            const uint64_t lba = c.lba + s;
            bool bad = false;
            for (const FaultRange& r : c.faults) bad = bad || (lba >= r.start && lba < r.end);
            expectedBad += bad;
            const uint8_t want = bad ? 0 : Pattern(lba);
            // Checking both the first and the last byte catches a sector only partly zeroed or
            // copied from the wrong place.
            ASSERT_EQ(buf[size_t(s) * 512], want) << lba;
            ASSERT_EQ(buf[size_t(s) * 512 + 511], want) << lba;
        }
        EXPECT_EQ(src->readMap->BadSectorCount(), expectedBad);
        std::vector<SectorExtent> bad = src->readMap->BadExtents();
        std::vector<SectorExtent> want;
        for (const FaultRange& r : c.faults) {
            const uint64_t lo = std::max<uint64_t>(r.start, c.lba);
            const uint64_t hi = std::min<uint64_t>(r.end, c.lba + c.count);
            if (lo < hi) want.push_back({lo, hi - lo, SectorState::kBad});
        }
        // The cases' ranges are disjoint and ascending, so each clipped range is one extent in the
        // map's order.
        ASSERT_EQ(bad.size(), want.size());
        for (size_t i = 0; i < bad.size(); ++i) {
            EXPECT_EQ(bad[i].lba, want[i].lba);
            EXPECT_EQ(bad[i].count, want[i].count);
        }
        uint64_t read = 0;
        for (const SectorExtent& e : src->readMap->Extents())
            if (e.state == SectorState::kRead) read += e.count;
        // Every sector of the read ends up either read or bad; none is left untried.
        EXPECT_EQ(read, c.count - expectedBad);
    }
}

// A byte read that is not sector-aligned is split on sector boundaries too.
TEST_F(SectorSourceTest, UnalignedByteReadKeepsTheReadableSectors) {
    FaultMap faults;
    faults.ranges = {{512 * 10, 512 * 11}};
    src_->faults = &faults;
    std::vector<uint8_t> buf(3 * 512);
    // 1536 bytes from 4708 (9 × 512 + 100) cover sector 9 from byte 100 (buf 0..411), sector 10
    // (412..923, zeroed), sector 11 (924..1435) and the first 100 bytes of sector 12.
    EXPECT_FALSE(ReadBytesAt(*src_, uint32_t(buf.size()), buf.data(), 512 * 9 + 100));
    EXPECT_EQ(buf[0], Pattern(9));
    EXPECT_EQ(buf[411], Pattern(9));
    EXPECT_EQ(buf[412], 0);  // sector 10
    EXPECT_EQ(buf[923], 0);
    EXPECT_EQ(buf[924], Pattern(11));
    EXPECT_EQ(buf[1535], Pattern(12));
}

// Sector 0 always fails and the reopen path is gone, so the reopen fails and leaves fd negative.
// After that even the fault-free sector 5 cannot be read.
TEST_F(SectorSourceTest, FailedReopenLeavesSourceUnusable) {
    FaultMap faults;
    faults.ranges = {{0, 512}};
    src_->faults = &faults;
    src_->reopenPath = u"/nonexistent/gone.img";
    uint8_t sec[512];
    EXPECT_FALSE(ReadSectors(*src_, 1, sec, 0));
    EXPECT_LT(src_->fd, 0);
    EXPECT_FALSE(ReadSectors(*src_, 1, sec, 5));
}

TEST(FaultMapTest, OverlapEdges) {
    FaultMap m;
    m.ranges = {{100, 200}, {300, 301}};
    struct Case {
        uint64_t off, len;
        bool hit;
    } cases[] = {
        {0, 100, false},  {0, 101, true},     {199, 1, true},  {200, 100, false},
        {200, 101, true}, {301, 1000, false}, {150, 0, false}, {UINT64_MAX - 5, 10, false},
    };
    // Ranges are half-open byte spans, [100,200) and [300,301). Touching an end is no hit, a
    // zero-length span never overlaps, and the span starting near UINT64_MAX is expected not to
    // hit.
    for (const Case& c : cases) EXPECT_EQ(m.Overlaps(c.off, c.len), c.hit) << c.off << "+" << c.len;
}

TEST(ReadMapTest, LaterReadsOverrideAndNeighboursMerge) {
    DeviceReadMap m;
    m.MarkRead(0, 100);
    m.MarkBad(40, 2);
    m.MarkBad(42, 1);
    m.MarkRead(100, 50);
    m.MarkBad(149, 1);
    m.MarkRead(41, 1);  // read after all
    const std::vector<SectorExtent> e = m.Extents(200);
    const std::vector<std::tuple<uint64_t, uint64_t, char>> want = {
        {0, 40, '+'},   {40, 1, '-'},  {41, 1, '+'},  {42, 1, '-'},
        {43, 106, '+'}, {149, 1, '-'}, {150, 50, '?'}};
    ASSERT_EQ(e.size(), want.size());
    for (size_t i = 0; i < e.size(); ++i) {
        EXPECT_EQ(e[i].lba, std::get<0>(want[i])) << i;
        EXPECT_EQ(e[i].count, std::get<1>(want[i])) << i;
        EXPECT_EQ(char(e[i].state), std::get<2>(want[i])) << i;
    }
    EXPECT_EQ(m.BadSectorCount(), 3u);
}

TEST(ReadMapTest, MapFileHasTheMapfileLayout) {
    DeviceReadMap m;
    m.MarkRead(0, 2048);
    m.MarkBad(2048, 1);
    m.MarkRead(2049, 100);
    // Positions and sizes are in bytes. 2048 sectors read is 0x100000, the bad sector 0x200 and
    // 100 sectors 0xC800. The untried rest up to 4096 sectors is 0x200000 - 0x10CA00 = 0xF3600.
    const std::string text = FormatMapFile(m, 4096, "kestrel-cli scan");
    // Comment lines, the status line, then pos/size/status in bytes.
    const std::string tail =
        "# current_pos  current_status  current_pass\n"
        "0x00000000     +               1\n"
        "#      pos        size  status\n"
        "0x00000000  0x00100000  +\n"
        "0x00100000  0x00000200  -\n"
        "0x00100200  0x0000C800  +\n"
        "0x0010CA00  0x000F3600  ?\n";
    // The header line must open the text and carry the caller's tag.
    EXPECT_EQ(text.rfind("# Mapfile. Created by kestrel-cli scan\n", 0), 0u) << text;
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
}

}  // namespace
}  // namespace kestrel
