#pragma once
// One recovery, held as one object: the record the user chose, the mode, the
// scan options, the scan with its two threads, the result set the scan
// fills, and the jobs that work on it (export, saving the scan state), each
// with its own stop word and its own progress mailbox. A front end fills the
// settings and calls Start; everything a recovery needs before its first read
// (type catalogue, classification views, the run's mode and partition, the
// free-space preparation of mode 1, the reassembly and scan-state hooks) is
// done there, so a front end cannot forget a step.
//
// What the run state keeps process-wide (RecoverMode, CurPartInfo, the
// export counters) stays there; each job counts its reads in its own
// counters. What belongs to one recovery is owned by the session or reset
// when it starts and when it closes: the lists the NTFS and FAT readers keep
// for the scan that filled them, the live view's state, the result set's
// tables.
//
// One scan runs at a time in the process: Start refuses while another
// session's scan threads are alive. Sessions may outlive each other's scans:
// a finished session can export while the next one scans.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/progress.h"
#include "app/run_state.h"
#include "app/scan_state.h"
#include "fs/result_set.h"
#include "preview/preview_service.h"
#include "results/export.h"
#include "scan/scan_options.h"
#include "scan/scan_session.h"
#include "scan/scan_state_file.h"
#include "storage/part_info.h"

namespace kestrel {

class IObserver;
struct FaultMap;

struct RecoverySettings {
    // The volume, disk or image record the user chose.
    PartInfo source;
    // RecoverMode: 1 deleted files (free space only), 2 a partition, 3 a disk.
    int32_t mode = kModePartitionFiles;
    // The scan options; without them, the defaults of the mode for the
    // record, as the first scan of a run gets them. The desktop passes the
    // run's stored options (OptionsForScan, or the settings dialog).
    std::optional<ScanOptions> options;
    // The scan-state file offered for reuse and for saving; empty: neither.
    std::string scanStatePath;
    // Preset answers to the reuse and save questions (default: ask).
    ScanQuestionPolicy questions;
    // False: the bare scan, which fills the catalogue and nothing else (no
    // reassembly, no result set, no classification views).
    bool buildResults = true;
    IObserver* mainWindow = nullptr;   // post-scan begin and end (1126 / 1127)
    const FaultMap* faults = nullptr;  // injected read failures (tests)
};

class RecoverySession {
public:
    RecoverySession();
    // Close().
    ~RecoverySession();
    RecoverySession(const RecoverySession&) = delete;
    RecoverySession& operator=(const RecoverySession&) = delete;

    // Prepares the recovery and starts its scan on worker threads with the
    // scan word Running: Prepare, then StartScan. Mode 1 reads the
    // partition's file system first for its allocation data; when that fails
    // the whole partition is scanned (mode 2, FellBackToWholePartition).
    // False, with nothing started, when this session was started before or
    // another session's scan still runs.
    bool Start(const RecoverySettings& settings) { return Prepare(settings) && StartScan(); }
    // The two halves, for a front end that tells the user about the mode
    // before the scan's own messages begin.
    bool Prepare(const RecoverySettings& settings);
    bool StartScan();

    // The mode that runs (2 after a fallback from 1), and whether it fell back.
    int32_t Mode() const { return mode_; }
    bool FellBackToWholePartition() const { return fellBack_; }
    // The scanned record (the source, with its reader buffers in mode 1).
    const PartInfo& Source() const { return scan_.scanned; }

    // The scan job. The word is the scan's own: pausing or stopping it
    // touches no other job.
    ScanState& ScanWord() { return scanWord_; }
    void PauseScan();
    void ResumeScan();
    void StopScan();
    // True once the processor thread (and the post-scan steps) ended.
    bool ScanEnded() const { return !scanStarted_ || scan_.processorFinished.load(); }
    // Waits for the end of the scan, then frees what only the scan needed
    // (the pre-scan tree of mode 1).
    void WaitForScan();
    // After the end: whether a stop ended it, whether the source could not
    // be opened at all.
    bool ScanStopped() const { return scanWord_.load() == kScanStopRequested; }
    bool SourceUnreadable() const { return scan_.openFailed.load(); }
    ProgressMailbox& ScanProgress() { return scanProgress_; }
    // The scan's working state: catalogue, processed blocks, read counters.
    ScanSession& Scan() { return scan_; }
    const ScanSession& Scan() const { return scan_; }

    // Blocks a reused scan-state file had marked as processed.
    size_t ReusedBlockCount() const { return scan_.reusedBlocks.size(); }
    // Saves a stopped scan to the scan-state file: the blocks processed in
    // this run and the reused ones (blocks read but never processed stay
    // unread, so a resumed scan reads them once). savedBlocks counts them.
    bool SaveStoppedScan(uint64_t& savedBlocks);

    // What the scan rebuilt.
    ResultSet& Results() { return results_; }

    // The export of the checked files. PrepareExport does the command's
    // steps (check states of the folders recomputed, read accounting in
    // export mode, the job filled); the job's status word is then its own
    // stop word and its snapshots go to ExportProgress. RunExport works on
    // the calling thread; StartExport on SaveAllToDirThread (false while an
    // export of this session runs), and the caller polls job.status. The job
    // must outlive the export.
    void PrepareExport(ExportJob& job, const ExportOptions& options);
    void RunExport(ExportJob& job);
    bool StartExport(ExportJob& job);
    bool ExportRunning() const { return exportActive_.load(); }
    ProgressMailbox& ExportProgress() { return exportProgress_; }

    // "保存进度" while the scan is paused: SaveDiskScanDataThread writes the
    // scan-state file; the caller polls job.status. Its snapshots go to
    // SaveProgress. False while a save of this session runs.
    bool StartScanStateSave(SaveScanDataJob& job);
    ProgressMailbox& SaveProgress() { return saveProgress_; }

    // The preview service over the result set (preview/preview_service.h):
    // StartPreviews makes a new one with the sink that gets its results (and
    // the processor, tests pass their own) and starts it, stopping the one
    // before; null when its thread cannot start. The session stops it before
    // it clears the set (Close): a clear waits for a preview read in
    // progress (up to 32 MiB from a disk that may be failing), and the
    // service's stop ends that read at its next check instead.
    PreviewService* StartPreviews(PreviewSink sink,
                                  PreviewProcessor processor = ProcessPreviewRequest);
    // The service last started, null before; stopped after Close.
    PreviewService* Previews() { return previews_.get(); }

    // Ends the recovery: stops the previews and the scan and waits for every
    // job of the session, then frees the result set's tables, the catalogue,
    // the live view and the per-scan lists of the readers. The session can
    // be started again afterwards.
    void Close();

private:
    // The scan's state with what the session's hooks need beside it.
    struct OwnScan : ScanSession {
        RecoverySession* owner = nullptr;
        bool (*loadSavedData)(ScanSession&, ScanState&) = nullptr;  // the file's own loader
        std::vector<uint64_t> reusedBlocks;
    };
    static bool LoadAndNoteReusedBlocks(ScanSession& s, ScanState& state);
    static void ExportThread(void* session);
    static void SaveThread(void* session);
    void FreeSourceTree();

    OwnScan scan_;
    ScanJob job_{&scan_, &scanWord_};
    ScanState scanWord_{kScanStopRequested};
    ResultSet results_;
    int32_t mode_ = kModeNone;
    bool fellBack_ = false;
    bool started_ = false;  // prepared, until Close
    bool scanStarted_ = false;
    bool sourceTreeRead_ = false;
    std::string statePath_;
    ProgressMailbox scanProgress_;
    ProgressMailbox exportProgress_;
    ProgressMailbox saveProgress_;
    ExportJob* exportJob_ = nullptr;
    std::atomic<bool> exportActive_{false};
    SaveScanDataJob* saveJob_ = nullptr;
    std::atomic<bool> saveActive_{false};
    std::unique_ptr<PreviewService> previews_;
};

// True while the scan threads of any session (or of the scan started through
// StartScanOfRecord) are alive.
bool AnyScanRunning();

}  // namespace kestrel
