/*
 * Guards the export command and builds the texts shown when it ends. ExportCommandCheck runs
 * before the options dialog. ValidateSaveParams runs on the dialog's OK through IsFolder,
 * OnRecoveredDevice and FreeSpaceMiB. The summary, missing, flush and read-error texts follow the
 * worker. Only ValidateSaveParams writes shared state: it stores the target folder in the run
 * state once every check has passed.
 */
#include "results/export_command.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "app/reports.h"
#include "app/run_state.h"
#include "app/user_interaction.h"
#include "platform/source_device.h"
#include "results/check_states.h"
#include "results/display_texts.h"

namespace kestrel {
namespace {

bool IsFolder(const WString& path) {
    struct stat st;
    return ::stat(Utf8FromWide(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The Linux form of "the target lies on the partition being recovered": the
// folder's file system is written through a device that holds the volume or
// the device it was opened through (or a loop device presenting that image),
// traced by device identity through partitions, stacked devices and mounts.
bool OnRecoveredDevice(const WString& path, const PartInfo& recovered) {
    const DeviceProbe probe;
    std::string why;
    // Tries the volume path first and then the device path, skipping empty ones. The probe's
    // explanation in why is not used.
    for (const WString* dev : {&recovered.volumePath, &recovered.devicePath})
        if (!dev->empty() &&
            TargetLiesOnSource(probe, Utf8FromWide(*dev), Utf8FromWide(path), why))
            return true;
    return false;
}

}  // namespace

WString ExportCommandCheck(ResultSet& rs, const ScanState* scan) {
    // A null scan counts as finished, so only the selection test can refuse.
    const int32_t state = scan ? scan->load() : int32_t(kScanFinished);
    const bool active = state == kScanRunning || state == kScanPaused;
    // In deleted-files mode a FAT32 partition blocks even a paused scan. In every other case only
    // a running scan blocks.
    if (Run().RecoverMode == kModeDeletedFiles && Run().CurPartInfo.fsKind == kFsFat32 && active)
        return u"FAT32分区删除的文件，扫描完后才能恢复，请耐心等待!";
    if (state == kScanRunning) return u"请先点上面的\"暂停\"按钮，暂停扫描进度，再导出找到的文件！";
    // Recomputed first so that the model built next judges partitions by the current folder check
    // states.
    RecomputeCheckStates(rs);
    ResultModel model(rs);
    if (CheckedPartitionRows(model).empty()) return u"请至少选择一个需要恢复的文件或目录!";
    return {};
}

uint64_t FreeSpaceMiB(const WString& path) {
    struct statvfs vfs;
    if (::statvfs(Utf8FromWide(path).c_str(), &vfs) != 0) return 0;
    // Counts the space available to unprivileged users. A failed statvfs returns 0, which the
    // caller reads as unknown.
    return (uint64_t(vfs.f_bavail) * uint64_t(vfs.f_frsize)) >> 20;
}

WString ValidateSaveParams(const WString& path, const PartInfo& recovered, uint64_t checkedMiB) {
    if (path.empty()) return u"请选择恢复目录！";
    if (!IsFolder(path)) return u"选择的目录不合法，恢复失败！";
    if (OnRecoveredDevice(path, recovered))
        return u"您选择的文件导出目录在您需要恢复数据的分区里，请选择其他分区里的目录!";
    const uint64_t freeMiB = FreeSpaceMiB(path);
    // Requires 3% headroom: 1000 MiB checked needs at least 1030 MiB free.
    if (freeMiB != 0 && double(freeMiB) < double(checkedMiB) / 100.0 * 103.0)
        return u"您选择的文件导出目录所在磁盘的空间不足!";
    Run().ExportTargetDir = path;
    return {};
}

WString ExportSummaryText(uint32_t files, uint64_t kib) {
    // Divides whole MiB by 1024: 3,000,000 KiB give 2929 MiB, shown as 2.86 GB. 2049 KiB is the
    // first MB value, shown as 2.00 MB.
    if (kib >= 2097153)
        return FormatText("导出结束！本次恢复%u个文件，共计%.2f(GB)数据！", files,
                      double(kib / 1024) / 1024.0);
    if (kib < 2049)
        return FormatText("导出结束！本次恢复%u个文件，共计%u(KB)数据！", files, uint32_t(kib));
    return FormatText("导出结束！本次恢复%u个文件，共计%.2f(MB)数据！", files, double(kib) / 1024.0);
}

WString ExportMissingText(uint32_t missing, uint32_t total, int writeError) {
    WString text = FormatText("注意：%u个文件（共%u个）没有导出，导出的文件不完整！", missing, total);
    // The system's reason is appended only for a nonzero errno.
    if (writeError != 0) text += FormatText("（%s）", std::strerror(writeError));
    return text;
}

WString ExportFlushFailedText(int writeError) {
    return FormatText("注意：导出目录所在的磁盘在保存数据时报告了写入错误（%s），导出的文件可能已损坏！",
                  std::strerror(writeError != 0 ? writeError : EIO));
}

WString ReadErrorSummaryText(uint32_t failed, bool usb) {
    return QuestionText(Question{ask::ExportReadErrors{failed, usb}});
}

bool ReportExportReadErrors(const ReadCounters& reads, bool usb) {
    // The failure count is loaded once and used for both the message and the report. The call
    // count is loaded separately.
    const uint32_t failed = reads.failures.load();
    if (failed == 0) return false;
    Tell(Question{ask::ExportReadErrors{failed, usb}});
    char text[64];
    std::snprintf(text, sizeof text, "Disk scan error: %u / %u", failed, reads.calls.load());
    SendReport(kEvExportReadErrors, text);
    return true;
}

}  // namespace kestrel
