// The carved-file export: chunked copies under the read-error policies, the
// device's end, stop requests, and the read accounting it feeds.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "app/read_counters.h"
#include "app/reports.h"
#include "app/run_state.h"
#include "results/carved_export.h"
#include "results/export_command.h"
#include "storage/fault_map.h"
#include "tests/app/report_tap.h"
#include "tests/fs/fat_fixture_support.h"
#include "tests/support/fixture.h"
#include "tests/support/recording_ui.h"

namespace kestrel {
namespace {

constexpr uint64_t kImageBytes = 10u << 20;  // 20480 sectors
// Copies move in chunks of this size, so a read failure in the second chunk can keep exactly
// kChunk bytes.
constexpr uint64_t kChunk = 4u << 20;

// Mixing in the sector number (offset >> 9) stops a byte from a wrong sector from matching by
// chance.
uint8_t PatternByte(uint64_t offset) { return uint8_t((offset * 7 + (offset >> 9)) & 0xFF); }

std::string PatternImage() {
    const std::string path = test::TempDir("carved") + "/device.img";
    std::vector<uint8_t> bytes(kImageBytes);
    for (uint64_t i = 0; i < bytes.size(); ++i) bytes[i] = PatternByte(i);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

struct Carved {
    bool ok = false;
    std::vector<uint8_t> bytes;
    uint64_t progressDone = 0;
};

Carved ExportCarved(const std::string& image, uint64_t lba, uint64_t size, ReadErrorPolicy policy,
                    const FaultMap* faults = nullptr, int32_t state = kScanRunning) {
    static int counter = 0;
    // A static counter gives each call its own output file.
    const std::string out = test::TempDir("carved_out") + "/f" + std::to_string(counter++);
    PartInfo part;
    part.fsKind = kFsFoundFiles;
    part.devicePath = Utf16FromUtf8(image);
    FileNode node = MakeNode();
    node.locationLba = lba;
    node.size = size;
    Carved c;
    {
        SectorSource src;
        EXPECT_TRUE(OpenSourceFromPart(part, src));
        src.faults = faults;
        OutputFile file;
        EXPECT_TRUE(file.Create(out));
        ScanState stop{state};
        ProgressSnapshot progress;
        progress.exp = {};
        c.ok = ExportCarvedFileFrom(src, file, stop, node, progress, policy);
        c.progressDone = progress.exp.doneBytes;
        // fileDone must match doneBytes after every export.
        EXPECT_EQ(progress.exp.fileDone, progress.exp.doneBytes);
        CloseSource(src);
    }
    c.bytes = test::ReadFileBytes(out);
    return c;
}

TEST(CarvedExport, ReadErrorPoliciesOnAFailingSecondChunk) {
    const std::string image = PatternImage();
    const uint64_t lba = 8, size = kChunk + 1000;
    FaultMap faults;
    // Starting at lba 8, this puts a ten-byte fault in the first sector of the file's second
    // chunk, which covers bytes kChunk to kChunk + 511.
    faults.ranges = {{lba * 512 + kChunk + 100, lba * 512 + kChunk + 110}};

    const Carved clean = ExportCarved(image, lba, size, kClearFile);
    ASSERT_TRUE(clean.ok);
    ASSERT_EQ(clean.bytes.size(), size);
    for (uint64_t i = 0; i < size; ++i) ASSERT_EQ(clean.bytes[i], PatternByte(lba * 512 + i)) << i;
    EXPECT_EQ(clean.progressDone, size);

    const struct {
        ReadErrorPolicy policy;
        bool ok;
        uint64_t size;
    } cases[] = {{kClearFile, false, 0}, {kKeepPartial, false, kChunk}, {kRecoverAll, true, size}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.policy));
        const Carved e = ExportCarved(image, lba, size, c.policy, &faults);
        EXPECT_EQ(e.ok, c.ok);
        ASSERT_EQ(e.bytes.size(), c.size);
        // Only the one failing sector of the second chunk reads as zeros.
        for (uint64_t i = 0; i < e.bytes.size(); ++i)
            ASSERT_EQ(e.bytes[i], i >= kChunk && i < kChunk + 512 ? 0 : clean.bytes[i]) << i;
    }
}

TEST(CarvedExport, EndsAtTheDeviceEndAndStopsOnRequest) {
    const std::string image = PatternImage();
    const uint64_t lastSector = kImageBytes / 512 - 1;
    // Starting 480 sectors before the end, at lba 20000 of 20480, leaves 480 sectors to copy.
    const uint64_t tail = 480 * 512;
    const struct {
        uint64_t lba;
        ReadErrorPolicy policy;
        bool ok;
        uint64_t size;
    } cases[] = {
        {lastSector + 1 - 480, kKeepPartial, false, tail},
        {lastSector + 1 - 480, kRecoverAll, true, tail},
        {lastSector + 1 - 480, kClearFile, false, 0},
        {lastSector + 100, kKeepPartial, false, 0},
        {lastSector + 100, kRecoverAll, true, 0},
    };
    // Starting past the end writes nothing, yet kRecoverAll still reports success. kClearFile
    // turns the partial tail into an empty file.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.lba) + " " + std::to_string(int(c.policy)));
        // A hostile size far beyond the device writes nothing past its end.
        const Carved e = ExportCarved(image, c.lba, uint64_t(1) << 40, c.policy);
        EXPECT_EQ(e.ok, c.ok);
        EXPECT_EQ(e.bytes.size(), c.size);
    }
    // A stop requested before the copy begins writes nothing and fails.
    const Carved stopped = ExportCarved(image, 8, 5000, kKeepPartial, nullptr, kScanStopRequested);
    EXPECT_FALSE(stopped.ok);
    EXPECT_TRUE(stopped.bytes.empty());
}

TEST(CarvedExport, FailedReadsAreCountedAndReportedAfterTheExport) {
    const std::string image = PatternImage();
    FaultMap faults;
    // The one bad byte sits in sector 8, which is the export's first sector and lies inside every
    // scan pass's block from sector 0.
    faults.ranges = {{8 * 512, 8 * 512 + 1}};
    test::ReportRecorder reports;
    test::RecordingUi ui;
    ReadCounters reads;
    reads.Start(kReadStatExport);
    // With no failures counted, nothing is reported.
    EXPECT_FALSE(ReportExportReadErrors(reads, true));  // nothing failed yet: no message
    // A scan on its own thread meanwhile, starting its counters again and
    // again over a failing block, changes none of the export's.
    ReadCounters scanReads;
    std::atomic<uint32_t> scanPasses{0};
    std::atomic<bool> exported{false};
    std::thread scan([&] {
        const ScopedReadCounters counting(&scanReads);
        PartInfo device;
        device.devicePath = Utf16FromUtf8(image);
        ScopedSource src;
        ASSERT_TRUE(OpenSourceFromPart(device, *src));
        src->faults = &faults;
        std::vector<uint8_t> block(16384 * 512);
        // Each pass restarts the scan counters, so at the end they hold a single pass: one call
        // and one failure.
        while (!exported.load() || scanPasses.load() == 0) {
            scanReads.Start(kReadStatScan);
            ReadSectors(*src, 16384, block.data(), 0);
            scanPasses.fetch_add(1);
        }
    });
    while (scanPasses.load() == 0) std::this_thread::yield();
    {
        // The scan has already run once, so the two overlap. ScopedReadCounters on each thread
        // keeps their counts apart.
        const ScopedReadCounters counting(&reads);
        ExportCarved(image, 8, kChunk * 2, kRecoverAll, &faults);
    }
    exported = true;
    scan.join();
    // Two chunks make two read calls, and the one failing call had one bad sector.
    EXPECT_EQ(reads.failures.load(), 1u);
    EXPECT_EQ(reads.calls.load(), 2u);
    EXPECT_EQ(reads.badSectors.load(), 1u);
    EXPECT_EQ(scanReads.calls.load(), 1u);
    EXPECT_EQ(scanReads.failures.load(), 1u);
    // Once a failure is counted, one UI message with ReadErrorSummaryText and one report event
    // giving failures over calls are emitted.
    EXPECT_TRUE(ReportExportReadErrors(reads, true));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], ReadErrorSummaryText(1, true));
    ASSERT_EQ(test::ReportRecorder::Count(kEvExportReadErrors), 1u);
    EXPECT_EQ(test::ReportRecorder::Events().back().second, u"Disk scan error: 1 / 2");
}

}  // namespace
}  // namespace kestrel
