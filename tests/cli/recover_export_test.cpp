// kestrel-cli recover's export end to end: a signal during the export stops
// it once the file being written is removed again, and an export that leaves
// files unwritten says so in its exit status and its summary.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/cli/recover_support.h"
#include "tests/support/fixture.h"
#include "tests/support/manifest.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using test::CliResult;

// True once a partial file shows anywhere below dir.
bool PartialFileBelow(const std::string& dir) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().find(".kestrel-partial") != std::string::npos)
            return true;
    return false;
}

TEST(RecoverExport, SignalDuringTheExportRemovesTheFileBeingWritten) {
    const struct {
        int sig;
        int code;
    } cases[] = {{SIGINT, 130}, {SIGTERM, 143}};
    const auto manifest = test::ReadManifest("export/manifest.tsv");
    for (const auto& c : cases) {
        SCOPED_TRACE(strsignal(c.sig));
        const std::string work = test::TempDir("recover_signal_" + std::to_string(c.sig));
        const std::string image = test::FixturePath("export/big_deleted.img.gz");
        const std::string out = work + "/out";
        const pid_t pid = test::SpawnCli(
            {"recover", image, "--mode", "1", "--part", "1", "--out", out},
            work + "/DiskScanData.dat", work + "/stdout.txt", work + "/stderr.txt");
        ASSERT_GT(pid, 0);
        bool seen = false;
        for (int i = 0; i < 60000 && !seen; ++i) {
            seen = PartialFileBelow(out);
            if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(seen) << test::ReadText(work + "/stderr.txt");
        ::kill(pid, c.sig);
        EXPECT_EQ(test::WaitCli(pid), c.code) << test::ReadText(work + "/stderr.txt");
        EXPECT_FALSE(PartialFileBelow(out));
        // What is there is whole; what is not is reported missing.
        const auto files = test::ExportedFiles(out);
        EXPECT_LT(files.size(), manifest.size());
        for (const auto& f : files) {
            bool known = false;
            for (const auto& m : manifest)
                if (f.path.substr(1) == m.path.substr(1)) known = f.sha == m.sha;
            EXPECT_TRUE(known) << f.path;
        }
        const std::string err = test::ReadText(work + "/stderr.txt");
        EXPECT_NE(err.find("export stopped by"), std::string::npos) << err;
    }
}

TEST(RecoverExport, UnwritableTargetExitsNonZeroAndSaysFilesAreMissing) {
    const std::string work = test::TempDir("recover_unwritable");
    const std::string out = work + "/out";
    fs::create_directories(out);
    // Something in the way of the export root: nothing can be written below it.
    std::ofstream(out + "/Kestrel恢复的文件") << "in the way";
    const CliResult r = test::Recover(
        {test::FixturePath("fat32/fat32.img.gz"), "--mode", "1", "--part", "1", "--out", out},
        work);
    EXPECT_EQ(r.code, 3) << r.err;
    EXPECT_NE(r.out.find("本次恢复0个文件"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("没有导出"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("files were not written"), std::string::npos) << r.err;
}

TEST(CatOutput, AFullOutputIsAWriteErrorNotAReadError) {
    const std::string work = test::TempDir("cat_full");
    const pid_t pid = test::SpawnCli(
        {"cat", test::FixturePath("fat32/fat32.img.gz"), "--part", "1", "EXACT.BIN"},
        work + "/DiskScanData.dat", "/dev/full", work + "/stderr.txt");
    EXPECT_EQ(test::WaitCli(pid), 1);
    const std::string err = test::ReadText(work + "/stderr.txt");
    EXPECT_NE(err.find("writing 'EXACT.BIN' failed: No space left on device"), std::string::npos)
        << err;
}

}  // namespace
}  // namespace kestrel
