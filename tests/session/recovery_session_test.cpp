// Recovery sessions held side by side and one after another in one process,
// as the desktop program holds them: what one recovery leaves behind must not
// change the next, and each job's stop ends that job only.
#include "session/recovery_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/observer.h"
#include "fs/file_node.h"
#include "platform/output_file.h"
#include "platform/wide_text.h"
#include "results/export_command.h"
#include "results/result_model.h"
#include "storage/image_partitions.h"
#include "tests/cli/recover_support.h"
#include "tests/support/fixture.h"

namespace kestrel {
namespace {

using test::ExportedFile;
using test::ExportedFiles;

const char kFoundFiles[] = "找到的文件";

void ZeroSector(const std::string& image, uint64_t lba) {
    std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(std::streamoff(lba * 512));
    const std::string zeros(512, '\0');
    f.write(zeros.data(), 512);
}

bool WaitFor(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Checks every listed file of every partition, as kestrel-cli recover does.
void CheckEverything(ResultSet& rs) {
    ResultModel model(rs);
    for (NodeHandle root : model.PartitionRoots()) model.SetCheckState(root, 1);
}

ExportOptions ExportTo(const std::string& dir) {
    std::filesystem::create_directories(dir);
    ExportOptions o;
    o.targetDir = Utf16FromUtf8(dir);
    return o;
}

// Starts a recovery of partition `part` of image and waits for its scan.
void Recover(RecoverySession& s, const std::string& image, uint32_t part, int32_t mode,
             const std::string& statePath, IObserver* mainWindow = nullptr) {
    RecoverySettings settings;
    ASSERT_TRUE(FindImagePartition(Utf16FromUtf8(image), part, settings.source));
    settings.mode = mode;
    settings.scanStatePath = statePath;
    settings.mainWindow = mainWindow;
    ASSERT_TRUE(s.Start(settings));
}

// Carved files have no times of their own: they get the time of the export.
void ExpectSameExport(const std::vector<ExportedFile>& got, const std::vector<ExportedFile>& want,
                      const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) {
        const ExportedFile& a = got[i];
        const ExportedFile& b = want[i];
        EXPECT_EQ(a.partition, b.partition) << what;
        EXPECT_EQ(a.path, b.path) << what;
        EXPECT_EQ(a.sha, b.sha) << what << ": " << b.path;
        EXPECT_EQ(a.size, b.size) << what << ": " << b.path;
        if (b.partition.find(kFoundFiles) == std::string::npos) {
            EXPECT_EQ(a.modified, b.modified) << what << ": " << b.path;
        }
    }
}

std::vector<ExportedFile> Sorted(std::vector<ExportedFile> files) {
    std::sort(files.begin(), files.end(), [](const ExportedFile& a, const ExportedFile& b) {
        return a.partition != b.partition ? a.partition < b.partition : a.path < b.path;
    });
    return files;
}

class RecoverySessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

// A disk (mode 3), then the deleted files of a FAT32 volume (mode 1), then an
// NTFS volume whose boot sector is gone (mode 2), in one process and one
// session object: each export equals the one a kestrel-cli process of its
// own writes, file for file and byte for byte, with the same summary.
TEST_F(RecoverySessionTest, RecoveriesInOneProcessMatchSeparateProcesses) {
    struct Recovery {
        std::string image;
        uint32_t part;
        int32_t mode;
    };
    const std::string wiped = test::FixtureCopy("ntfs/ntfs.img.gz", "session-wiped-ntfs.img");
    ZeroSector(wiped, 0);
    const std::vector<Recovery> runs = {
        {test::FixturePath("scan/disk.img.gz"), 0, kModeDiskFiles},
        {test::FixturePath("fat32/fat32.img.gz"), 1, kModeDeletedFiles},
        {wiped, 0, kModePartitionFiles},
    };
    const std::string work = test::TempDir("session-sequence");
    RecoverySession session;
    for (size_t i = 0; i < runs.size(); ++i) {
        const Recovery& r = runs[i];
        const std::string what =
            "recovery " + std::to_string(i + 1) + " (mode " + std::to_string(r.mode) + ")";
        const std::string cliWork = work + "/cli" + std::to_string(i);
        std::filesystem::create_directories(cliWork);
        std::vector<std::string> args{r.image, "--mode", std::to_string(r.mode)};
        if (r.mode != kModeDiskFiles) args.insert(args.end(), {"--part", std::to_string(r.part)});
        args.insert(args.end(), {"--out", cliWork + "/out"});
        const test::CliResult cli = test::Recover(args, cliWork);
        ASSERT_EQ(cli.code, 0) << what << "\n" << cli.err;

        Recover(session, r.image, r.part, r.mode, work + "/none.dat");
        session.WaitForScan();
        ASSERT_FALSE(session.ScanStopped()) << what;
        EXPECT_EQ(session.Mode(), r.mode) << what;
        // The options of its own mode, not those the run stored before.
        const ScanOptions defaults = DefaultScanOptions(session.Source(), r.mode);
        EXPECT_EQ(session.Scan().options.clusterAlign, defaults.clusterAlign) << what;
        EXPECT_EQ(session.Scan().options.showAllFiles, defaults.showAllFiles) << what;
        CheckEverything(session.Results());
        const std::string out = work + "/session" + std::to_string(i);
        ExportJob job;
        session.PrepareExport(job, ExportTo(out));
        session.RunExport(job);
        EXPECT_EQ(job.status.load(), kJobDone) << what;
        EXPECT_GT(job.filesDone, 0u) << what;
        EXPECT_EQ(cli.out,
                  Utf8FromWide(ExportSummaryText(job.filesDone, job.bytesDone / 1024)) + "\n")
            << what;
        ExpectSameExport(Sorted(ExportedFiles(out)), Sorted(ExportedFiles(cliWork + "/out")), what);
        session.Close();
        EXPECT_EQ(session.Results().partitionCount, 0u) << what;
    }
}

// Closing a session while its preview service reads a file: the session
// stops the service first, so that the clear of the set does not wait for
// the read. The processor here holds the partition pinned, as a read does,
// until its stop token is stopped or 10 s have passed.
TEST_F(RecoverySessionTest, CloseStopsThePreviewReadBeforeClearingTheSet) {
    RecoverySession session;
    Recover(session, test::FixturePath("fat32/fat32.img.gz"), 0, kModePartitionFiles,
            test::TempDir("session-preview") + "/none.dat");
    session.WaitForScan();
    std::atomic<bool> reading{false}, stopped{false};
    PreviewService* previews = session.StartPreviews(
        [](NodeHandle, std::unique_ptr<PreviewResult>) {},
        [&](const PreviewRequest& r) -> std::optional<PreviewResult> {
            PinnedPartition held;
            {
                SharedReadLock hold(r.results->shared);
                held = PinPartition(*r.results, r.row);
            }
            reading = held.part != nullptr;
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!r.stop.StopRequested() && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            stopped = r.stop.StopRequested();
            return std::nullopt;
        });
    ASSERT_NE(previews, nullptr);
    previews->Request(NodeHandle{kFirstReadSlot, kRootNodeId});
    ASSERT_TRUE(WaitFor([&] { return reading.load(); }));
    session.Close();
    EXPECT_TRUE(stopped.load()) << "the clear waited for the preview read to give up";
    EXPECT_FALSE(previews->Running());
    EXPECT_EQ(PublishedSlots(session.Results()), 0u);
}

// Holds the scan at the start of its post-scan processing (the word is
// Running there) until released: a scan that is certainly still running.
struct HoldAtPostScan : IObserver {
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    void OnMessage(uint32_t code, uint64_t, int64_t) override {
        if (code != kMsgPostScanBegin) return;
        held = true;
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

// Holds the export's first write until released.
struct HoldFirstWrite : FileIo {
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    ssize_t Write(int fd, const void* data, size_t n) override {
        held = true;
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return FileIo::Write(fd, data, n);
    }
};

// A finished recovery exports while a second one scans.
class SideBySideTest : public RecoverySessionTest {
protected:
    void SetUp() override {
        RecoverySessionTest::SetUp();
        work_ = test::TempDir("session-side-by-side");
        Recover(exporting_, test::FixturePath("ntfs/ntfs.img.gz"), 0, kModePartitionFiles,
                work_ + "/none.dat");
        exporting_.WaitForScan();
        CheckEverything(exporting_.Results());
        Recover(scanning_, test::FixturePath("fat32/fat32.img.gz"), 0, kModePartitionFiles,
                work_ + "/none.dat", &hold_);
        ASSERT_TRUE(WaitFor([&] { return hold_.held.load(); }));
        exporting_.PrepareExport(job_, ExportTo(work_ + "/out"));
        job_.io = &io_;
        ASSERT_TRUE(exporting_.StartExport(job_));
        ASSERT_TRUE(WaitFor([&] { return io_.held.load(); }));
    }
    void TearDown() override {
        hold_.release = true;
        io_.release = true;
    }

    // Destroyed in reverse: the sessions wait for their jobs first.
    std::string work_;
    HoldAtPostScan hold_;
    HoldFirstWrite io_;
    ExportJob job_;
    RecoverySession exporting_;
    RecoverySession scanning_;
};

TEST_F(SideBySideTest, StoppingTheExportLeavesTheScanRunning) {
    job_.status = kJobCancelled;  // the progress dialog's stop button
    io_.release = true;
    ASSERT_TRUE(WaitFor([&] { return !exporting_.ExportRunning(); }));
    EXPECT_EQ(job_.status.load(), kJobCancelled);
    EXPECT_LT(job_.filesDone, job_.filesTotal);
    EXPECT_EQ(scanning_.ScanWord().load(), kScanRunning);

    hold_.release = true;
    scanning_.WaitForScan();
    EXPECT_EQ(scanning_.ScanWord().load(), kScanFinished);
    EXPECT_GT(scanning_.Results().partitionCount, kFoundFilesSlot + 1);
    // Each job's snapshots went to its own mailbox.
    ProgressSnapshot p;
    ASSERT_TRUE(exporting_.ExportProgress().Take(p));
    EXPECT_EQ(p.phase, uint32_t(kPhaseExport));
    while (scanning_.ScanProgress().Take(p)) EXPECT_NE(p.phase, uint32_t(kPhaseExport));
}

TEST_F(SideBySideTest, StoppingTheScanLeavesTheExportRunning) {
    scanning_.StopScan();
    hold_.release = true;
    scanning_.WaitForScan();
    EXPECT_TRUE(scanning_.ScanStopped());
    EXPECT_EQ(job_.status.load(), kJobRunning);

    io_.release = true;
    ASSERT_TRUE(WaitFor([&] { return !exporting_.ExportRunning(); }));
    EXPECT_EQ(job_.status.load(), kJobDone);
    EXPECT_GT(job_.filesTotal, 0u);
    EXPECT_EQ(job_.filesDone, job_.filesTotal);
    EXPECT_EQ(job_.filesMissing, 0u);
}

// One scan at a time: a second session cannot start while the first scans.
TEST_F(SideBySideTest, ASecondScanWaitsForTheFirst) {
    RecoverySession third;
    RecoverySettings settings;
    ASSERT_TRUE(FindImagePartition(Utf16FromUtf8(test::FixturePath("ntfs/ntfs.img.gz")), 0,
                                   settings.source));
    EXPECT_FALSE(third.Start(settings));
    EXPECT_TRUE(AnyScanRunning());
    hold_.release = true;
    scanning_.WaitForScan();
    EXPECT_TRUE(third.Start(settings));
    third.WaitForScan();
}

}  // namespace
}  // namespace kestrel
