// kestrel-cli recover IMAGE --mode 1|2|3 [--part N] (--out DIR | --tree) ...:
// one whole recovery function as the desktop runs it — the deep scan, the
// post-scan reassembly, then every listed file of every partition checked
// (narrowed by the filter options) and exported below DIR, or the result tree
// printed with --tree. Ctrl-C stops the scan; with --save-state what was
// scanned so far is kept in the scan-state file for a later --resume.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/progress.h"
#include "cli/bad_sector_report.h"
#include "cli/commands.h"
#include "cli/node_path.h"
#include "cli/partition_notes.h"
#include "cli/recover_answers.h"
#include "cli/recover_export.h"
#include "cli/recover_options.h"
#include "cli/recover_tree.h"
#include "fs/file_node.h"
#include "fs/result_set.h"
#include "platform/source_device.h"
#include "results/file_filter.h"
#include "results/result_model.h"
#include "scan/block_schedule.h"
#include "session/recovery_session.h"
#include "storage/image_partitions.h"

namespace kestrel::cli {
namespace {

constexpr int kExitInterrupted = 130;

// The scan word of the running recovery; the handler only stores.
ScanState* gScanWord = nullptr;

void OnInterrupt(int) {
    // A second Ctrl-C ends the process the usual way.
    std::signal(SIGINT, SIG_DFL);
    if (gScanWord) gScanWord->store(kScanStopRequested);
}

void PrintScanProgress(const ProgressSnapshot& p) {
    if (p.phase == kPhaseDeepScan) {
        const DeepScanProgress& d = p.scan;
        const double pct =
            d.totalSectors ? 100.0 * double(d.doneSectors) / double(d.totalSectors) : 0.0;
        std::fprintf(stderr, "\rscanning %5.1f%%, %u files found   ", std::min(pct, 100.0),
                     d.signatureFiles);
    } else {
        std::fprintf(stderr, "\rprocessing what the scan found...          ");
    }
    std::fflush(stderr);
}

// Runs the scan of the session with the reader and processor on worker
// threads, polling for progress; returns once the processor (and the
// post-scan steps) ended.
void RunScanWithProgress(RecoverySession& session) {
    const bool tty = isatty(STDERR_FILENO) == 1;
    session.StartScan();
    gScanWord = &session.ScanWord();
    std::signal(SIGINT, &OnInterrupt);
    while (!session.ScanEnded()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ProgressSnapshot p;
        if (tty && session.ScanProgress().Take(p)) PrintScanProgress(p);
    }
    std::signal(SIGINT, SIG_DFL);
    gScanWord = nullptr;
    session.WaitForScan();
    if (tty) std::fprintf(stderr, "\r%60s\r", "");
}

// The --out folder (or, before it exists, its nearest existing parent) on
// the device being recovered.
bool OutDirOnSource(const RecoverOptions& o, std::string& shared) {
    std::filesystem::path dir = std::filesystem::absolute(o.outDir);
    std::error_code ec;
    while (!std::filesystem::exists(dir, ec) && dir.has_relative_path()) dir = dir.parent_path();
    return TargetLiesOnSource(DeviceProbe{}, o.image, dir.string(), shared);
}

void CheckEveryListedFile(ResultSet& rs) {
    ResultModel model(rs);
    for (NodeHandle root : model.PartitionRoots()) model.SetCheckState(root, 1);
}

void ApplyFilterOptions(ResultSet& rs, const RecoverOptions& o) {
    FileFilter f = DefaultFileFilter();
    f.text = Utf16FromUtf8(o.filterText);
    f.sizeMinKb = o.minKb;
    f.sizeMaxKb = o.maxKb;
    if (o.modifiedFrom) f.modifiedFrom = o.modifiedFrom;
    if (o.modifiedTo) f.modifiedTo = o.modifiedTo;
    RebuildFilterLists(f);
    if (!ApplyFilter(rs, f))
        std::fprintf(
            stderr, "%s\n",
            Utf8FromWide(u"没有任何文件符合您设置的过滤条件，请重新设置过滤条件！").c_str());
    SetFilterState(rs, kFilterActive);
}

}  // namespace

int CmdRecover(const Args& argsIn) {
    Args args = argsIn;
    std::string badmap;
    const bool haveBadmap = TakeOption(args, "--badmap", badmap);
    RecoverOptions o;
    std::string error;
    if (haveBadmap && badmap.empty()) error = "--badmap needs a file name";
    if (!error.empty() || !ParseRecoverArgs(args, o, error)) {
        std::fprintf(stderr, "kestrel-cli recover: %s\n%s", error.c_str(), kRecoverUsage);
        return 2;
    }
    PartInfo part;
    if (!FindImagePartition(Utf16FromUtf8(o.image), o.mode == 3 ? 0 : o.part, part)) {
        std::fprintf(stderr, "kestrel-cli recover: cannot read partition %u of '%s'\n", o.part,
                     o.image.c_str());
        return 2;
    }
    WarnIfCutToDevice("recover", part);
    // Reported once the scan and the export have read what they read.
    const UnreadableSectorReport badSectors("recover", part, badmap);
    std::error_code ec;
    std::string shared;
    if (!o.tree && OutDirOnSource(o, shared)) {
        std::fprintf(stderr,
                     "kestrel-cli recover: the folder '%s' lies on %s, which holds '%s'; writing "
                     "there could overwrite what is being recovered: choose a folder on another "
                     "device\n",
                     o.outDir.c_str(), shared.c_str(), o.image.c_str());
        return 2;
    }
    if (!o.tree && !std::filesystem::is_directory(o.outDir, ec) &&
        !std::filesystem::create_directories(o.outDir, ec)) {
        std::fprintf(stderr, "kestrel-cli recover: cannot create the folder '%s'\n",
                     o.outDir.c_str());
        return 2;
    }
    RecoverAnswers answers(o.resume, o.saveState);
    ScopedAnswers scopedAnswers(answers);
    RecoverySession session;
    const RecoverySettings settings = RecoverySettingsFor(part, o);
    session.Prepare(settings);
    if (session.FellBackToWholePartition())
        std::fprintf(stderr,
                     "kestrel-cli recover: file system not readable, recovering all of the "
                     "partition (mode 2)\n");

    RunScanWithProgress(session);
    const bool interrupted = session.ScanStopped();
    if (session.SourceUnreadable()) {
        std::fprintf(stderr, "kestrel-cli recover: cannot read '%s'\n", o.image.c_str());
        return 2;
    }
    const uint64_t total = DeviceBlockCount(session.Source());
    std::fprintf(stderr, "scan %s: %zu blocks read, %zu reused from the scan-state file\n",
                 interrupted ? "interrupted" : "finished", session.Scan().processedBlocks.size(),
                 session.ReusedBlockCount());
    if (interrupted) {
        if (o.saveState) {
            uint64_t saved = 0;
            const bool ok = session.SaveStoppedScan(saved);
            std::fprintf(stderr, "%s: %llu of %llu blocks saved to %s\n",
                         Utf8FromWide(ok ? u"保存扫描数据成功！" : u"保存扫描数据失败！").c_str(),
                         (unsigned long long)saved, (unsigned long long)total,
                         settings.scanStatePath.c_str());
        }
        return kExitInterrupted;
    }

    ResultSet& rs = session.Results();
    if (o.filter) ApplyFilterOptions(rs, o);
    CheckEveryListedFile(rs);
    if (o.tree) {
        PrintResultTree(rs, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    const ExportOutcomeText result = ExportCheckedFiles(session, o);
    PrintDamageNotes("recover");
    std::printf("%s\n", result.summary.c_str());
    if (std::fflush(stdout) != 0) return 1;
    return result.exitCode;
}

}  // namespace kestrel::cli
