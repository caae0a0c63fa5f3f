// Export of whole fixture trees, the collision policies, partly checked
// directories, the command's checks and the summary texts.
#include "results/export.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/reports.h"
#include "export_test_support.h"
#include "results/check_states.h"
#include "results/export_command.h"
#include "tests/app/report_tap.h"
#include "tests/support/manifest.h"
#include "tests/support/recording_ui.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using test::LoadedSet;

class ExportTest : public test::ExportTestBase {};

// An image fixture and the manifest listing its paths, hashes and modified times.
struct TreeFixture {
    const char* image;
    const char* manifest;
};

TEST_F(ExportTest, FixtureTreesExportByteIdenticalWithTheirTimes) {
    const TreeFixture fixtures[] = {
        {"fat32/fat32.img.gz", "fat32/manifest.tsv"},
        {"ntfs/ntfs.img.gz", "ntfs/manifest.tsv"},
        {"exfat/exfat.img.gz", "exfat/manifest.tsv"},
    };
    for (const TreeFixture& f : fixtures) {
        SCOPED_TRACE(f.image);
        const auto manifest = test::ReadManifest(f.manifest);
        ASSERT_FALSE(manifest.empty());
        LoadedSet set(test::FixturePath(f.image));
        ASSERT_TRUE(set.ok);
        const std::string target = test::TempDir("export_tree");
        const test::ExportRun run = test::RunExportInto(set.rs, target);
        EXPECT_EQ(run.status, kJobDone);
        const std::string base = set.PartDir(target);
        uint32_t files = 0;
        for (const auto& m : manifest) {
            SCOPED_TRACE(m.path);
            const std::string path = base + "/" + m.path;
            // Directories are only checked to exist and are not counted as files.
            if (m.IsDir()) {
                EXPECT_TRUE(fs::is_directory(path));
                continue;
            }
            ++files;
            EXPECT_TRUE(fs::is_regular_file(path));
            if (m.sha == "-") continue;  // clusters reused: no known content
            EXPECT_EQ(test::FileSha(path), m.sha);
            // Empty files included: they take their node's time as well.
            EXPECT_EQ(test::ModifiedUtc(path), m.modified);
        }
        // The job's count and the app-wide figures must both match the manifest's files.
        // LastExportKib is bytesDone in whole KiB, rounded down.
        EXPECT_EQ(run.filesDone, files);
        EXPECT_EQ(kestrel::Run().LastExportFiles.load(), files);
        EXPECT_EQ(kestrel::Run().LastExportKib.load(), run.bytesDone / 1024);
        // LastExportDir names the export root inside target, not target itself.
        EXPECT_EQ(Utf8FromWide(kestrel::Run().LastExportDir),
                  target + "/" + Utf8FromWide(kExportRootName));
        // Nothing but the checked tree (the empty lost-files folder lists nothing).
        EXPECT_EQ(test::AllPaths(base).size(), manifest.size());
    }
}

// A scan that keeps adding while the export reads, as the live view does:
// carved files join the found-files partition, and files join a folder of
// the partition being exported (unlisted, so that the export's figures stay
// those of the fixture), which moves both node arrays and the folder's child
// array again and again. The export still writes exactly the fixture's tree.
TEST_F(ExportTest, RunsWhileAScanKeepsAddingToTheSet) {
    const auto manifest = test::ReadManifest("fat32/manifest.tsv");
    LoadedSet set(test::FixturePath("fat32/fat32.img.gz"));
    ASSERT_TRUE(set.ok);
    const uint32_t docs = set.Find("docs")->id;
    NodeTable& found = set.rs.tables[kFoundFilesSlot];
    NodeTable& part = set.Part();
    std::atomic<bool> exporting{true};
    std::atomic<uint32_t> added{0};
    // Runs up to 100000 rounds until the main thread clears exporting. Each round adds a listed
    // carved file to the found-files table and an unlisted deleted "late.txt" under docs.
    std::thread scan([&] {
        for (uint32_t i = 0; exporting.load() && i < 100000; ++i) {
            FileNode carved = MakeNode();
            carved.parentId = 36;  // the first type folder
            carved.typeId = 36;
            carved.flags = kFlagListed;
            SetNodeKind(carved, kLiveFile);
            carved.name = CopyNodeName(u"00000001.jpg");
            AddNode(found, carved, true);
            FileNode late = MakeNode();
            late.parentId = docs;
            SetNodeKind(late, kDeletedFile);
            late.name = CopyNodeName(u"late.txt");
            AddNode(part, late, true);
            added.fetch_add(1);
            // Every 64th round sleeps 50 µs, so additions arrive in bursts while the export reads.
            if (i % 64 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    while (added.load() < 1000) std::this_thread::yield();
    const uint32_t before = added.load();
    const std::string target = test::TempDir("export_live");
    const test::ExportRun run = test::RunExportInto(set.rs, target);
    // Counts the rounds finished while the export ran. The check below requires at least one, or
    // nothing overlapped.
    const uint32_t during = added.load() - before;
    // Cleared before the join; otherwise the thread would run on to its 100000 rounds.
    exporting = false;
    scan.join();

    EXPECT_GT(during, 0u) << "the scan added nothing while the export ran";
    EXPECT_EQ(run.status, kJobDone);
    const std::string base = set.PartDir(target);
    uint32_t files = 0;
    for (const auto& m : manifest) {
        if (m.IsDir()) continue;
        ++files;
        if (m.sha != "-") {
            EXPECT_EQ(test::FileSha(base + "/" + m.path), m.sha) << m.path;
        }
    }
    EXPECT_EQ(run.filesDone, files);
    EXPECT_EQ(run.filesMissing, 0u);
    // The path count matches the manifest, so none of the late.txt nodes was exported.
    EXPECT_EQ(test::AllPaths(base).size(), manifest.size());
}

// A clear of the set (the end of a deep scan installs its results by one)
// waits for the file the export is copying, whose reader reads through the
// partition's buffers; the export then finds nothing more to write.
TEST_F(ExportTest, ClearOfTheSetWaitsForTheFileBeingCopied) {
    // Every write blocks until release is set, and entered tells the main thread the export is
    // inside a file copy.
    struct HeldIo : FileIo {
        std::atomic<bool> entered{false}, release{false};
        ssize_t Write(int fd, const void* data, size_t n) override {
            entered = true;
            while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return FileIo::Write(fd, data, n);
        }
    } io;
    LoadedSet set(test::FixturePath("fat32/fat32.img.gz"));
    ASSERT_TRUE(set.ok);
    ExportJob job;
    ExportOptions options;
    options.targetDir = Utf16FromUtf8(test::TempDir("export_cleared"));
    PrepareExportJob(job, set.rs, options);
    job.io = &io;
    std::thread exporter([&] { RunExport(job); });
    while (!io.entered.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::atomic<bool> cleared{false};
    std::thread clearer([&] {
        ClearResultSet(set.rs);
        cleared = true;
    });
    // After 100 ms the clear must still be waiting on the held file.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(cleared.load()) << "the set was freed under the file being copied";
    // Releasing the write lets the copy finish, then the clear, then the export, which finds the
    // set empty.
    io.release = true;
    clearer.join();
    exporter.join();
    EXPECT_GE(job.filesDone, 1u);
    EXPECT_GT(job.filesMissing, 0u);
    // Each file is counted in exactly one of done, incomplete and missing.
    EXPECT_EQ(job.filesDone + job.filesIncomplete + job.filesMissing, job.filesTotal);
}

// The set cleared and refilled with another volume between the walk's read
// of a file and the copy of its bytes (here while the user is asked about a
// file of that name in the target): the file is never read through the new
// set's partition record. It is not written, and what was there stays.
TEST_F(ExportTest, SetRefilledBeforeTheCopyLendsItNoPartition) {
    LoadedSet set(test::FixturePath("fat32/fat32.img.gz"));
    ASSERT_TRUE(set.ok);
    const std::string target = test::TempDir("export_refilled");
    // A file already sits in the target at a path the fat32 tree also exports, so kAskUser asks
    // about it.
    const std::string exact = set.PartDir(target) + "/EXACT.BIN";
    fs::create_directories(set.PartDir(target));
    test::WriteText(exact, "mine");
    struct RefillingUi : test::RecordingUi {
        ResultSet* rs = nullptr;
        bool refilled = false;
        // On the first question the set is reset and refilled with the exFAT fixture's partition
        // before answering; any later question is only answered.
        bool AskYesNo(const Question& q) override {
            if (rs != nullptr && !refilled) {
                ResetResultSet(*rs);
                PartInfo part;
                NodeTable table;
                AllocationTablesPtr tables;
                ScanState state{kScanRunning};
                // refilled is true only if finding, reading and adding the partition all succeed.
                // The test asserts it before trusting the rest.
                refilled =
                    FindImagePartition(Utf16FromUtf8(test::FixturePath("exfat/exfat.img.gz")), 0,
                                       part) &&
                    ReadPartitionTree(part, table, state, &tables) &&
                    AddPartition(*rs, part, std::move(table), nullptr, false, std::move(tables));
            }
            return RecordingUi::AskYesNo(q);
        }
    } ui;
    ui.rs = &set.rs;
    // The answer is yes to overwrite. The file must still keep "mine", because the copy may not
    // read through the refilled set.
    ui.answer = true;
    const test::ExportRun run = test::RunExportInto(set.rs, target, kAskUser);
    ASSERT_TRUE(ui.refilled);
    EXPECT_EQ(ui.questions.size(), 1u);
    EXPECT_EQ(test::ReadText(exact), "mine");
    EXPECT_GE(run.filesMissing, 1u);
    EXPECT_EQ(run.status, kJobDone);
}

TEST_F(ExportTest, TargetAlreadyNamedLikeTheExportRootIsNotNested) {
    LoadedSet set(test::FixturePath("fat32/fat32.img.gz"));
    ASSERT_TRUE(set.ok);
    const std::string base = test::TempDir("export_named");
    const std::string target = base + "/" + Utf8FromWide(kExportRootName);
    fs::create_directory(target);
    // The target is passed with a trailing slash, which must not stop it being recognised as the
    // export root.
    test::RunExportInto(set.rs, target + "/");
    const std::string label = Utf8FromWide(set.Label());
    EXPECT_TRUE(fs::is_regular_file(target + "/" + label + "/EXACT.BIN"));
    // No second root is nested inside, and LastExportDir is the target itself.
    EXPECT_FALSE(fs::exists(target + "/" + Utf8FromWide(kExportRootName)));
    EXPECT_EQ(Utf8FromWide(kestrel::Run().LastExportDir), target);
    EXPECT_EQ(ExportRootDir(u"/a/b"), u"/a/b/" + WString(kExportRootName));
    EXPECT_EQ(ExportRootDir(u"/a/b/"), u"/a/b/" + WString(kExportRootName));
}

TEST_F(ExportTest, CollisionPolicies) {
    LoadedSet set(test::FixturePath("fat32/fat32.img.gz"));
    ASSERT_TRUE(set.ok);
    const std::string target = test::TempDir("export_collide");
    // A first export fills the target, so every later run meets existing files.
    test::RunExportInto(set.rs, target);
    const std::string exact = set.PartDir(target) + "/EXACT.BIN";
    const std::string hello = set.PartDir(target) + "/docs/hello.txt";
    const std::string original = test::FileSha(exact);

    struct Case {
        CollisionPolicy policy;
        bool answer;
        bool asks;
        bool kept;
    } cases[] = {
        {kAskUser, false, true, true},
        {kSkipFile, true, false, true},
        {kAskUser, true, true, false},
        {kOverwrite, false, false, false},
    };
    for (const Case& c : cases) {
        // Traces each case as policy * 10 + answer.
        SCOPED_TRACE(int(c.policy) * 10 + c.answer);
        // Each case first overwrites EXACT.BIN with "mine", so a kept file and a replaced one can
        // be told apart by content.
        test::WriteText(exact, "mine");
        test::RecordingUi ui;
        ui.answer = c.answer;
        const test::ExportRun run = test::RunExportInto(set.rs, target, c.policy);
        EXPECT_EQ(!ui.questions.empty(), c.asks);
        if (c.kept) {
            EXPECT_EQ(test::ReadText(exact), "mine");
        } else {
            EXPECT_EQ(test::FileSha(exact), original);
        }
        // The summary counts what was written; a kept file is skipped, not missing.
        EXPECT_EQ(run.filesDone + run.filesSkipped, set.rs.tables[set.slot].listedTotal);
        EXPECT_EQ(run.filesMissing, 0u);
    }
    {
        test::RecordingUi ui;
        // A question is the full target path of the existing file followed by a fixed suffix. The
        // one for docs/hello.txt must be among those asked.
        test::RunExportInto(set.rs, target, kAskUser);
        const WString question = Utf16FromUtf8(hello) + u"，已经存在，是否覆盖？";
        EXPECT_NE(std::find(ui.questions.begin(), ui.questions.end(), question),
                  ui.questions.end());
    }
}

TEST_F(ExportTest, OverwriteReplacesAPlantedLinkInsteadOfWritingThroughIt) {
    LoadedSet set(test::FixturePath("fat32/fat32.img.gz"));
    ASSERT_TRUE(set.ok);
    const std::string base = test::TempDir("export_link");
    const std::string target = base + "/target";
    fs::create_directory(target);
    test::RunExportInto(set.rs, target);
    const std::string outside = base + "/outside.txt";
    test::WriteText(outside, "precious");
    const std::string exact = set.PartDir(target) + "/EXACT.BIN";
    const std::string original = test::FileSha(exact);
    fs::remove(exact);
    // EXACT.BIN becomes a link to a file outside the target.
    fs::create_symlink(outside, exact);
    // A link planted where a directory goes is not descended into either.
    const std::string docs = set.PartDir(target) + "/docs";
    fs::remove_all(docs);
    // docs becomes a link to base. Descending into it would write base/hello.txt and base/deep.
    fs::create_directory_symlink(base, docs);

    test::RunExportInto(set.rs, target, kOverwrite);
    EXPECT_EQ(test::ReadText(outside), "precious");
    EXPECT_FALSE(fs::is_symlink(exact));
    EXPECT_EQ(test::FileSha(exact), original);
    EXPECT_FALSE(fs::exists(base + "/hello.txt"));
    EXPECT_FALSE(fs::exists(base + "/deep"));
}

TEST_F(ExportTest, PartlyCheckedDirectoriesExportOnlyTheirCheckedChildren) {
    LoadedSet set(test::FixturePath("fat32/fat32.img.gz"));
    ASSERT_TRUE(set.ok);
    FileNode* hello = set.Find("docs/hello.txt");
    FileNode* old = set.Find("old project");
    ASSERT_TRUE(hello && old);
    // As the expectations below show, the check states are 0 unchecked, 1 checked and 2 partly
    // checked.
    SetCheckState(*hello, 0);
    // Everything below the directory unchecked, the directory itself left checked.
    ResultModel(set.rs).SetCheckState(NodeHandle{set.slot, old->id}, 0);
    // The directory alone is checked again, leaving a checked folder over unchecked children.
    SetCheckState(*old, 1);

    // The command check raises no complaint. Afterwards docs and the root are partly checked, and
    // old project, with no checked child, is unchecked.
    EXPECT_EQ(ExportCommandCheck(set.rs, nullptr), u"");
    EXPECT_EQ(CheckState(*set.Find("docs")), 2u);
    EXPECT_EQ(CheckState(*set.Find("docs/deep")), 1u);
    EXPECT_EQ(CheckState(*old), 0u);
    EXPECT_EQ(CheckState(*GetNode(set.Part(), kRootNodeId)), 2u);

    const std::string target = test::TempDir("export_partly");
    test::RunExportInto(set.rs, target);
    const std::string base = set.PartDir(target);
    EXPECT_TRUE(fs::is_regular_file(base + "/docs/Long File Name With Spaces.txt"));
    EXPECT_TRUE(fs::is_regular_file(base + "/docs/deep/er/still/bottom.txt"));
    EXPECT_FALSE(fs::exists(base + "/docs/hello.txt"));
    EXPECT_FALSE(fs::exists(base + "/old project"));

    // The totals behind the selection text: every checked file, nothing else.
    const CheckedTotals totals = CountCheckedFiles(set.rs);
    const uint32_t listed = set.Part().listedTotal;
    EXPECT_EQ(totals.files, listed - 1 - 3);  // hello.txt and old project's three files
}

TEST_F(ExportTest, CommandChecksComeInOrder) {
    LoadedSet set(test::FixturePath("fat32/fat32.img.gz"));
    ASSERT_TRUE(set.ok);
    // The app-wide recovery mode and file system kind are changed below and restored at the end.
    const int32_t savedMode = kestrel::Run().RecoverMode;
    const uint32_t savedKind = kestrel::Run().CurPartInfo.fsKind;
    kestrel::Run().CurPartInfo.fsKind = kFsFat32;
    ScanState scan{kScanPaused};
    kestrel::Run().RecoverMode = kModeDeletedFiles;
    // Deleted files of a FAT32 partition need a finished scan, so a paused scan is refused with a
    // text asking to wait.
    EXPECT_EQ(ExportCommandCheck(set.rs, &scan),
              u"FAT32分区删除的文件，扫描完后才能恢复，请耐心等待!");
    kestrel::Run().RecoverMode = kModePartitionFiles;
    // In partition-files mode, a paused scan is enough.
    EXPECT_EQ(ExportCommandCheck(set.rs, &scan), u"");
    scan = kScanRunning;
    // A running scan must be paused first.
    EXPECT_EQ(ExportCommandCheck(set.rs, &scan),
              u"请先点上面的\"暂停\"按钮，暂停扫描进度，再导出找到的文件！");
    scan = kScanFinished;
    // With the scan finished, everything is unchecked. The next check must report that nothing is
    // selected.
    set.CheckAll(0);
    // A checked root whose children are all unchecked becomes unchecked.
    SetCheckState(*GetNode(set.Part(), kRootNodeId), 1);
    EXPECT_EQ(ExportCommandCheck(set.rs, &scan), u"请至少选择一个需要恢复的文件或目录!");
    kestrel::Run().RecoverMode = savedMode;
    kestrel::Run().CurPartInfo.fsKind = savedKind;
}

TEST_F(ExportTest, WorkerThreadFinishesTheJobAndReportsIt) {
    LoadedSet set(test::FixturePath("fat32/fat32.img.gz"));
    ASSERT_TRUE(set.ok);
    test::ReportRecorder reports;
    ExportJob job;
    ExportOptions options;
    const std::string target = test::TempDir("export_thread");
    options.targetDir = Utf16FromUtf8(target);
    PrepareExportJob(job, set.rs, options);
    // PrepareExportJob switches the job's read statistics to export mode.
    EXPECT_EQ(job.reads.mode.load(), kReadStatExport);
    // This is the running total before the export. It must grow by this job's bytes in whole KiB.
    const uint64_t totalKib = kestrel::Run().ExportTotalKib;
    StartWorker(SaveAllToDirThread, &job);
    // Polls up to 3000 times at 10 ms (30 s) for the worker to finish.
    for (int i = 0; i < 3000 && job.status.load() != kJobDone; ++i) usleep(10000);
    ASSERT_EQ(job.status.load(), kJobDone);
    EXPECT_EQ(kestrel::Run().ExportTotalKib.load(), totalKib + job.bytesDone / 1024);
    EXPECT_GT(job.reads.calls.load(), 0u);
    EXPECT_EQ(test::ReportRecorder::Count(kEvExportConfirmed), 1u);
    ASSERT_EQ(test::ReportRecorder::Count(kEvExportFinished), 1u);
    for (const auto& e : test::ReportRecorder::Events()) {
        if (e.first != kEvExportFinished) continue;
        char expected[128];
        // The finish report must carry 0 for both MB figures and filesDone as both file figures.
        std::snprintf(expected, sizeof expected,
                      "Vexor copy data(MB)： 0 / 0     File num： %u / %u", job.filesDone,
                      job.filesDone);
        EXPECT_EQ(Utf8FromWide(e.second), expected);
    }
}

TEST_F(ExportTest, CancelledJobStopsAndKeepsItsStatus) {
    LoadedSet set(test::FixturePath("fat32/fat32.img.gz"));
    ASSERT_TRUE(set.ok);
    ExportJob job;
    ExportOptions options;
    const std::string target = test::TempDir("export_cancel");
    options.targetDir = Utf16FromUtf8(target);
    PrepareExportJob(job, set.rs, options);
    // The job is cancelled before it starts. RunExport must write nothing and keep the cancelled
    // status rather than set done.
    job.status = kJobCancelled;
    RunExport(job);
    EXPECT_EQ(job.status.load(), kJobCancelled);
    EXPECT_EQ(job.filesDone, 0u);
}

TEST(ExportTexts, SummaryForms) {
    const struct {
        uint64_t kib;
        const char16_t* text;
    } cases[] = {
        {1024, u"导出结束！本次恢复7个文件，共计1024(KB)数据！"},
        {2048, u"导出结束！本次恢复7个文件，共计2048(KB)数据！"},
        {2049, u"导出结束！本次恢复7个文件，共计2.00(MB)数据！"},
        {3584, u"导出结束！本次恢复7个文件，共计3.50(MB)数据！"},
        {2097152, u"导出结束！本次恢复7个文件，共计2048.00(MB)数据！"},
        {2097153, u"导出结束！本次恢复7个文件，共计2.00(GB)数据！"},
        {2621440, u"导出结束！本次恢复7个文件，共计2.50(GB)数据！"},
    };
    // The unit changes only strictly above 2048. 2048 KiB stays KB, and 2049 KiB becomes 2.00 MB
    // (2049 / 1024, two decimals). Likewise 2097152 KiB is 2048.00 MB, and one more KiB gives 2.00
    // GB. 3584 / 1024 = 3.50 and 2621440 / 1048576 = 2.50.
    for (const auto& c : cases) EXPECT_EQ(ExportSummaryText(7, c.kib), c.text) << c.kib;
    EXPECT_EQ(ReadErrorSummaryText(3, false),
              u"导出文件时，发生了3次读磁盘错误，导致部分文件导出失败！");
    const WString usb = ReadErrorSummaryText(3, true);
    // With the USB flag the text adds further advice. Its first full-width exclamation mark must
    // be the one followed by a line break.
    EXPECT_EQ(usb.find(u"！\n可能是电脑、读卡器"), usb.find(u"！"));
}

TEST(ExportTexts, SaveParamsChecksInOrder) {
    const std::string dir = test::TempDir("export_params");
    const std::string file = dir + "/a file";
    test::WriteText(file, "x");
    PartInfo recovered;
    recovered.devicePath = Utf16FromUtf8(file);  // an image file: never the same partition
    // The checks come in order: an empty directory, a missing one, a path that is a file, then too
    // little free space.
    EXPECT_EQ(ValidateSaveParams(u"", recovered, 0), u"请选择恢复目录！");
    EXPECT_EQ(ValidateSaveParams(Utf16FromUtf8(dir + "/none"), recovered, 0),
              u"选择的目录不合法，恢复失败！");
    EXPECT_EQ(ValidateSaveParams(Utf16FromUtf8(file), recovered, 0),
              u"选择的目录不合法，恢复失败！");
    const uint64_t freeMiB = FreeSpaceMiB(Utf16FromUtf8(dir));
    ASSERT_GT(freeMiB, 0u);
    // Asking for twice the free MiB must trip the space check.
    EXPECT_EQ(ValidateSaveParams(Utf16FromUtf8(dir), recovered, freeMiB * 2),
              u"您选择的文件导出目录所在磁盘的空间不足!");
    // Cleared first, so the last line proves a passing validation stores the directory.
    kestrel::Run().ExportTargetDir.clear();
    EXPECT_EQ(ValidateSaveParams(Utf16FromUtf8(dir), recovered, 0), u"");
    EXPECT_EQ(Utf8FromWide(kestrel::Run().ExportTargetDir), dir);
}

}  // namespace
}  // namespace kestrel
