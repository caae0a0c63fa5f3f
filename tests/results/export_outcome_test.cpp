// What an export promises about the files it writes: a write error, a full
// or read-only target, a failed flush or close, or a stop never leaves a
// half-written file under a final name, and the figures count only what was
// written completely; same-named entries of one folder all come out.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>

#include "app/guarded_memory.h"
#include "export_test_support.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using test::AddCarved;
using test::LoadedSet;

class ExportOutcomeTest : public test::ExportTestBase {};

constexpr uint64_t kFileBytes = 1000;
constexpr int kFiles = 8;

// A device whose sector s holds bytes 'a' + s % 26, and a found-files table of
// kFiles files "f1.bin".. "f8.bin" of kFileBytes each, file i from sector 2i;
// with bigThird, f3 is longer than one 4 MiB copy chunk.
constexpr uint64_t kBigBytes = (4u << 20) + kFileBytes;

struct Selection {
    std::string base;
    LoadedSet set;
    static inline std::vector<char> device;

    explicit Selection(const std::string& name, bool bigThird = false)
        : base(test::TempDir(name)) {
        const std::string image = base + "/device.img";
        device.assign(10u << 20, 0);
        for (size_t i = 0; i < device.size(); ++i) device[i] = char('a' + (i / 512) % 26);
        std::ofstream(image, std::ios::binary).write(device.data(), std::streamsize(device.size()));
        PartInfo part;
        part.fsKind = kFsFoundFiles;
        NodeTable table;
        table.keepsTypeIds = true;
        part.devicePath = Utf16FromUtf8(image);
        AddRootAndLostNodes(table);
        for (int i = 1; i <= kFiles; ++i)
            AddCarved(table, kRootNodeId, kLiveFile,
                      Utf16FromUtf8(std::string("f").append(std::to_string(i)).append(".bin"))
                          .c_str(),
                      2 * i, i == 3 && bigThird ? kBigBytes : kFileBytes);
        LinkChildren(table);
        set.Add(part, table);
        fs::create_directory(Target());
    }
    std::string Target() const { return base + "/out"; }
    std::string Dir() { return set.PartDir(Target()); }
    static std::string Expected(int i, uint64_t size) {
        return std::string(device.data() + 1024 * i, size_t(size));
    }
};

// A target that takes `budget` bytes and then fails every write with err
// (or, with once, only the write that crosses the budget); the close of the
// n-th file and the final sync can fail too. Writes take at most `chunk` bytes, so the
// writer must handle short writes.
class FailingIo : public FileIo {
public:
    uint64_t budget = UINT64_MAX;
    int err = ENOSPC;
    bool once = false;
    bool zeroInsteadOfError = false;
    size_t chunk = SIZE_MAX;
    int failCloseOf = 0;  // 1-based count of files; 0: never
    bool failSync = false;
    std::atomic<int32_t>* stopAt = nullptr;  // set to 2 instead of failing

    ssize_t Write(int fd, const void* data, size_t n) override {
        n = std::min(n, chunk);
        if (written_ >= budget && !(once && failed_)) {
            if (stopAt) {
                stopAt->store(kJobCancelled);
            } else if (zeroInsteadOfError) {
                return 0;
            } else {
                failed_ = true;
                written_ += n;  // the failed range is lost, the next write goes on
                errno = err;
                return -1;
            }
        }
        if (written_ < budget) n = size_t(std::min<uint64_t>(n, budget - written_));
        const ssize_t w = FileIo::Write(fd, data, n);
        if (w > 0) written_ += uint64_t(w);
        return w;
    }
    int SyncFileSystem(int fd) override {
        if (failSync) {
            errno = EIO;
            return -1;
        }
        return FileIo::SyncFileSystem(fd);
    }
    int Close(int fd) override {
        ++closes_;
        const int r = FileIo::Close(fd);
        if (closes_ == failCloseOf) {
            errno = EIO;
            return -1;
        }
        return r;
    }

private:
    uint64_t written_ = 0;
    bool failed_ = false;
    int closes_ = 0;
};

struct Outcome {
    uint32_t done, missing, total;
    uint64_t bytes;
    int error;
    int32_t status;
    bool flushFailed;
};

Outcome RunWith(Selection& sel, FileIo* io, CollisionPolicy collision = kOverwrite,
                FailingIo* stopper = nullptr) {
    ExportJob job;
    ExportOptions options;
    options.targetDir = Utf16FromUtf8(sel.Target());
    options.collisionPolicy = collision;
    PrepareExportJob(job, sel.set.rs, options);
    job.io = io;
    if (stopper) stopper->stopAt = &job.status;
    RunExport(job);
    return {job.filesDone, job.filesMissing,  job.filesTotal, job.bytesDone,
            job.writeError, job.status.load(), job.flushFailed};
}

// Which files of the folder are there, by number; a file that is there must
// hold all of its bytes, and no partial file may be left.
std::vector<int> FilesPresent(const std::string& dir) {
    std::vector<int> present;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        EXPECT_EQ(name.find("kestrel-partial"), std::string::npos) << name;
        if (name.size() < 6 || name[0] != 'f') continue;
        const int i = std::stoi(name.substr(1));
        const std::string bytes = test::ReadText(e.path().string());
        EXPECT_TRUE(bytes == Selection::Expected(i, kFileBytes) ||
                    bytes == Selection::Expected(i, kBigBytes))
            << name;
        present.push_back(i);
    }
    std::sort(present.begin(), present.end());
    return present;
}

TEST_F(ExportOutcomeTest, WriteFailuresCountOnlyCompleteFilesAndLeaveNoPartialFile) {
    const struct {
        const char* what;
        FailingIo io;
        std::vector<int> present;
        int error;
    } cases[] = {
        // A full target: files 1 and 2 fit, 3 fails half-way; nothing more can go.
        {"disk full", [] { FailingIo f; f.budget = 2500; return f; }(), {1, 2}, ENOSPC},
        {"full, write returns 0",
         [] { FailingIo f; f.budget = 2500; f.zeroInsteadOfError = true; return f; }(), {1, 2},
         ENOSPC},
        {"quota", [] { FailingIo f; f.budget = 2500; f.err = EDQUOT; return f; }(), {1, 2}, EDQUOT},
        {"read-only", [] { FailingIo f; f.budget = 0; f.err = EROFS; return f; }(), {}, EROFS},
        // One I/O error costs one file; the others follow.
        {"one I/O error",
         [] { FailingIo f; f.budget = 2500; f.err = EIO; f.once = true; return f; }(),
         {1, 2, 4, 5, 6, 7, 8}, EIO},
        {"short writes", [] { FailingIo f; f.chunk = 7; return f; }(), {1, 2, 3, 4, 5, 6, 7, 8}, 0},
        // The sync at the end reports a late write error: every file is in
        // place, but the export says they may be damaged.
        {"final sync fails", [] { FailingIo f; f.failSync = true; return f; }(),
         {1, 2, 3, 4, 5, 6, 7, 8}, EIO},
        {"close fails", [] { FailingIo f; f.failCloseOf = 6; return f; }(),
         {1, 2, 3, 4, 5, 7, 8}, EIO},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.what);
        Selection sel(std::string("outcome_").append(std::to_string(&c - &cases[0])));
        ASSERT_TRUE(sel.set.ok);
        const Outcome o = RunWith(sel, &c.io);
        const std::vector<int> present = FilesPresent(sel.Dir());
        EXPECT_EQ(present, c.present);
        EXPECT_EQ(o.done, c.present.size());
        EXPECT_EQ(o.bytes, c.present.size() * kFileBytes);
        EXPECT_EQ(o.missing, kFiles - c.present.size());
        EXPECT_EQ(o.total, uint32_t(kFiles));
        EXPECT_EQ(o.error, c.error);
        EXPECT_EQ(o.flushFailed, c.io.failSync);
    }
}

TEST_F(ExportOutcomeTest, ARealReadOnlyTargetReportsEveryFileMissing) {
    Selection sel("outcome_rofs");
    ASSERT_TRUE(sel.set.ok);
    // A folder the export cannot create anything in (a file in the way of the
    // export root stands in for a read-only file system without root rights).
    test::WriteText(sel.Target() + "/" + Utf8FromWide(kExportRootName), "in the way");
    const Outcome o = RunWith(sel, nullptr);
    EXPECT_EQ(o.done, 0u);
    EXPECT_EQ(o.missing, uint32_t(kFiles));
    EXPECT_NE(o.error, 0);
}

// A stop while file 3 is being written: 1 and 2 stay, 3 is removed again,
// and a later "skip existing" run completes the folder without keeping any
// leftover (a partial file from a killed run is replaced too).
TEST_F(ExportOutcomeTest, StopMidFileThenSkipExistingRunCompletesTheFolder) {
    Selection sel("outcome_stop", true);
    ASSERT_TRUE(sel.set.ok);
    FailingIo stopper;
    stopper.budget = 2000 + (1u << 20);
    const Outcome stopped = RunWith(sel, &stopper, kOverwrite, &stopper);
    EXPECT_EQ(stopped.status, kJobCancelled);
    EXPECT_EQ(stopped.done, 2u);
    EXPECT_EQ(stopped.missing, 6u);
    EXPECT_EQ(FilesPresent(sel.Dir()), (std::vector<int>{1, 2}));

    test::WriteText(sel.Dir() + "/.f5.bin.kestrel-partial", "left by a killed run");
    const Outcome again = RunWith(sel, nullptr, kSkipFile);
    EXPECT_EQ(again.done, 6u) << again.missing << " " << again.error;
    EXPECT_EQ(again.missing, 0u);
    EXPECT_EQ(FilesPresent(sel.Dir()), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
}

// Entries of one folder that end up with the same name: each comes out, the
// first under its own name and later ones numbered; an entry that was in the
// target before the export is what the collision policy is about.
TEST_F(ExportOutcomeTest, SameNamedSiblingsAllComeOutNumbered) {
    const std::string base = test::TempDir("outcome_siblings");
    const std::string image = base + "/device.img";
    {
        std::vector<char> bytes(16 * 512);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char('0' + i / 512);
        std::ofstream(image, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
    PartInfo part;
    part.fsKind = kFsFoundFiles;
    NodeTable table;
    table.keepsTypeIds = true;
    part.devicePath = Utf16FromUtf8(image);
    AddRootAndLostNodes(table);
    // Deleted short names that lost their first character.
    AddCarved(table, kRootNodeId, kDeletedFile, u"!9.TXT", 0, 3);
    AddCarved(table, kRootNodeId, kDeletedFile, u"!9.TXT", 1, 3);
    AddCarved(table, kRootNodeId, kDeletedFile, u"!9.txt", 2, 3);
    // A deleted file named like a live folder, listed before the folder.
    AddCarved(table, kRootNodeId, kDeletedFile, u"photos", 3, 3);
    const uint32_t photos = AddCarved(table, kRootNodeId, kLiveDir, u"photos", 0, 0);
    AddCarved(table, photos, kLiveFile, u"a.jpg", 4, 3);
    // A live folder, then a deleted file of its name.
    const uint32_t docs = AddCarved(table, kRootNodeId, kLiveDir, u"docs", 0, 0);
    AddCarved(table, docs, kLiveFile, u"b.doc", 5, 3);
    AddCarved(table, kRootNodeId, kDeletedFile, u"docs", 6, 3);
    // Was in the target before: the policy decides.
    AddCarved(table, kRootNodeId, kLiveFile, u"old.txt", 7, 3);
    LinkChildren(table);
    LoadedSet set;
    set.Add(part, table);
    ASSERT_TRUE(set.ok);
    const std::string target = base + "/out";
    const std::string dir = set.PartDir(target);
    fs::create_directories(dir);
    test::WriteText(dir + "/old.txt", "kept");

    const test::ExportRun run = test::RunExportInto(set.rs, target, kSkipFile);
    EXPECT_EQ(run.filesDone, 7u);
    const std::map<std::string, std::string> expected = {
        {"!9.TXT", "000"},       {"!9 (2).TXT", "111"},    {"!9 (3).txt", "222"},
        {"photos", "333"},       {"photos (2)/a.jpg", "444"}, {"docs/b.doc", "555"},
        {"docs (2)", "666"},     {"old.txt", "kept"},
    };
    for (const auto& [path, bytes] : expected)
        EXPECT_EQ(test::ReadText(dir + "/" + path), bytes) << path;
    EXPECT_EQ(test::AllPaths(dir).size(), expected.size() + 2);  // plus the two folders
}

// Names that would drive a terminal or break a shell line are written with
// "_" for each control character; characters outside the BMP stay whole.
// A job prepared again (the desktop reuses its job for the next export)
// keeps nothing of its last run: a flush failure then would otherwise warn
// of damaged files after a clean export.
TEST(ExportJobReuse, PrepareClearsTheLastRunsOutcome) {
    ResultSet rs;
    ExportJob job;
    job.filesDone = 3;
    job.filesMissing = 2;
    job.writeError = ENOSPC;
    job.targetFailed = true;
    job.flushFailed = true;
    PrepareExportJob(job, rs, ExportOptions{});
    EXPECT_EQ(job.filesDone, 0u);
    EXPECT_EQ(job.filesMissing, 0u);
    EXPECT_EQ(job.writeError, 0);
    EXPECT_FALSE(job.targetFailed);
    EXPECT_FALSE(job.flushFailed);
}

TEST(ExportNames, ControlCharactersAreReplacedAndSurrogatePairsKept) {
    const struct {
        WString name;
        std::string safe;
    } cases[] = {
        {u"a\x1b]0;title\x07z.txt", "a_]0;title_z.txt"},
        {u"line\nbreak\r.txt", "line_break_.txt"},
        {WString(u"nul\0cut.txt", 11), "nul_cut.txt"},
        {u"del\x7f c1\x9b.txt", "del_ c1_.txt"},
        {u"x\U0001F600y.txt", "x\xF0\x9F\x98\x80y.txt"},
        {u"lone\xD83D.txt", "lone\xEF\xBF\xBD.txt"},
        {u"tab\there", "tab_here"},
    };
    for (const auto& c : cases) EXPECT_EQ(Utf8FromWide(SafeComponentName(c.name)), c.safe);
    // A stored node name keeps what follows a NUL.
    char16_t* stored = CopyNodeName(WStringView(u"a\0b", 3));
    EXPECT_EQ(Utf8FromWide(stored), "a\xEF\xBF\xBD" "b");
    GuardedFree(stored);
    EXPECT_EQ(Utf8FromWide(NumberedName(u"a.tar.gz", 2, false)), "a.tar (2).gz");
    EXPECT_EQ(Utf8FromWide(NumberedName(u"photos.2019", 3, true)), "photos.2019 (3)");
    EXPECT_EQ(Utf8FromWide(PartialName(u"x.jpg")), ".x.jpg.kestrel-partial");
    const WString longName = WString(300, u'n') + u".jpg";
    EXPECT_EQ(Utf8FromWide(PartialName(longName)).size(), 255u);
    EXPECT_EQ(Utf8FromWide(NumberedName(longName, 12, false)).size(), 255u);
}

}  // namespace
}  // namespace kestrel
