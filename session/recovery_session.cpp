#include "session/recovery_session.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "carving/type_catalogue.h"
#include "fs/fat_cluster_resolution.h"
#include "fs/fat_visited.h"
#include "fs/ntfs_known_extents.h"
#include "fs/partition_tree.h"
#include "results/check_states.h"
#include "results/class_views.h"
#include "scan/block_schedule.h"
#include "scan/free_space.h"
#include "scan/live_view.h"
#include "scan/reassembly.h"
#include "scan/scan_start.h"

namespace kestrel {
namespace {

// The session whose scan started last: one scan runs at a time, because the
// readers' per-scan lists are the process's.
std::mutex gScanOwnerLock;
const RecoverySession* gScanOwner = nullptr;

void SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The lists the NTFS and FAT readers keep for the scan that filled them
// (known MFT and index extents, the complete scan's finds behind the FAT32
// cluster guesses, the directories already read). A recovery starts without
// them and leaves none behind.
void ClearReaderScanLists() {
    ClearFatScanFinds();
    FreeFatClusterMap();
    ClearNtfsKnownExtents();
    ClearFatVisitedList();
}

// Moves the word from Running or Paused to `to`; a finished or stopped
// scan keeps its word.
void SetWhileActive(ScanState& word, int32_t to) {
    int32_t v = word.load();
    while ((v == kScanRunning || v == kScanPaused) && v != to &&
           !word.compare_exchange_weak(v, to)) {
    }
}

}  // namespace

bool AnyScanRunning() {
    if (ScanThreadsRunning()) return true;
    std::lock_guard<std::mutex> hold(gScanOwnerLock);
    return gScanOwner != nullptr && !gScanOwner->ScanEnded();
}

RecoverySession::RecoverySession() { scan_.owner = this; }

RecoverySession::~RecoverySession() { Close(); }

bool RecoverySession::Prepare(const RecoverySettings& settings) {
    {
        std::lock_guard<std::mutex> hold(gScanOwnerLock);
        if (started_ || ScanThreadsRunning() || (gScanOwner && !gScanOwner->ScanEnded()))
            return false;
        gScanOwner = this;
        started_ = true;
    }
    BuildTypeCatalogue();
    if (settings.buildResults) InstallClassificationViews();
    ClearReaderScanLists();

    PartInfo part = settings.source;
    AllocationTablesPtr partTables;
    mode_ = settings.mode;
    fellBack_ = false;
    sourceTreeRead_ = false;
    if (mode_ == kModeDeletedFiles) {
        // Only free space is scanned: the file system is read first for its
        // allocation data; its node table is not needed. The read runs to
        // its end; nothing stops it yet.
        NodeTable unused;
        sourceTreeRead_ = ReadPartitionTree(part, unused, StopToken(), &partTables);
        if (!sourceTreeRead_) {
            mode_ = kModePartitionFiles;
            fellBack_ = true;
        }
    }
    if (settings.buildResults) {
        Run().RecoverMode = mode_;
        Run().CurPartInfo = part;
    }

    scan_.scanned = part;
    scan_.scannedTables = std::move(partTables);
    scan_.recoverMode = mode_;
    scan_.options = settings.options ? *settings.options : DefaultScanOptions(part, mode_);
    scan_.allocated = mode_ == kModeDeletedFiles
                          ? MakeAllocationQuery(scan_.scanned, scan_.scannedTables)
                          : BlockAllocatedQuery();
    scan_.hooks = PostScanHooks();
    scan_.results = settings.buildResults ? &results_ : nullptr;
    if (settings.buildResults) InstallReassemblyHooks(scan_);
    statePath_ = settings.scanStatePath;
    scan_.loadSavedData = nullptr;
    scan_.reusedBlocks.clear();
    if (!statePath_.empty()) {
        InstallScanStateFileHooks(scan_, statePath_);
        scan_.loadSavedData = scan_.hooks.loadSavedData;
        if (scan_.hooks.loadSavedData) scan_.hooks.loadSavedData = &LoadAndNoteReusedBlocks;
    }
    scan_.questions = settings.questions;
    scan_.mainWindow = settings.mainWindow;
    scan_.faults = settings.faults;
    scan_.progressTo = &scanProgress_;
    scanProgress_.Clear();
    return true;
}

bool RecoverySession::StartScan() {
    if (!started_ || scanStarted_) return false;
    scanStarted_ = true;
    scanWord_ = kScanRunning;
    StartDeepScan(job_);
    return true;
}

bool RecoverySession::LoadAndNoteReusedBlocks(ScanSession& base, ScanState& state) {
    OwnScan& s = static_cast<OwnScan&>(base);
    s.reusedBlocks.clear();
    if (!s.loadSavedData || !s.loadSavedData(s, state)) return false;
    // The pipeline frees its block map when the scan ends; a save after a
    // stop must still know which blocks the file brought.
    const CScanBlockMap& map = s.schedule.map;
    for (uint64_t b = 0; b < map.Count(); ++b)
        if (map.Get(b) == kBlockProcessed) s.reusedBlocks.push_back(b);
    return true;
}

void RecoverySession::PauseScan() {
    int32_t expected = kScanRunning;
    scanWord_.compare_exchange_strong(expected, kScanPaused);
}

void RecoverySession::ResumeScan() {
    int32_t expected = kScanPaused;
    scanWord_.compare_exchange_strong(expected, kScanRunning);
}

void RecoverySession::StopScan() { SetWhileActive(scanWord_, kScanStopRequested); }

void RecoverySession::WaitForScan() {
    while (!ScanEnded()) SleepMs(1);
    FreeSourceTree();
}

void RecoverySession::FreeSourceTree() {
    if (!sourceTreeRead_) return;
    // The FAT copy or bitmap goes with the last of its holders: the session,
    // the allocation answer and the live view's free-cluster map.
    scan_.scannedTables.reset();
    scan_.allocated = BlockAllocatedQuery();
    ReleaseLiveView(scan_);
    sourceTreeRead_ = false;
}

bool RecoverySession::SaveStoppedScan(uint64_t& savedBlocks) {
    savedBlocks = 0;
    if (statePath_.empty() || !ScanEnded()) return false;
    // Rebuilt from the blocks processed in this run and the reused ones:
    // blocks read but never processed stay unread.
    CScanBlockMap& map = scan_.schedule.map;
    const uint64_t blocks = DeviceBlockCount(scan_.scanned);
    map.Allocate(blocks);
    for (uint64_t b : scan_.reusedBlocks)
        if (b < blocks) map.Set(b, kBlockProcessed);
    for (uint64_t lba : scan_.processedBlocks)
        if ((lba >> kScanBlockShift) < blocks) map.Set(lba >> kScanBlockShift, kBlockProcessed);
    for (uint64_t b = 0; b < blocks; ++b) savedBlocks += map.Get(b) == kBlockProcessed;
    const bool ok = SaveScanData(statePath_, scan_);
    map.Free();
    return ok;
}

void RecoverySession::PrepareExport(ExportJob& job, const ExportOptions& options) {
    // Directories take their check state from the files below them, as the
    // export command does before its dialog.
    RecomputeCheckStates(results_);
    PrepareExportJob(job, results_, options);
    job.progress = &exportProgress_;
    exportProgress_.Clear();
}

void RecoverySession::RunExport(ExportJob& job) {
    exportActive_ = true;
    kestrel::RunExport(job);
    exportActive_ = false;
}

bool RecoverySession::StartExport(ExportJob& job) {
    bool idle = false;
    if (!exportActive_.compare_exchange_strong(idle, true)) return false;
    exportJob_ = &job;
    StartWorker(&RecoverySession::ExportThread, this);
    return true;
}

void RecoverySession::ExportThread(void* param) {
    RecoverySession& self = *static_cast<RecoverySession*>(param);
    SaveAllToDirThread(self.exportJob_);
    self.exportActive_ = false;
}

bool RecoverySession::StartScanStateSave(SaveScanDataJob& job) {
    bool idle = false;
    if (!saveActive_.compare_exchange_strong(idle, true)) return false;
    job.session = &scan_;
    if (job.path.empty()) job.path = statePath_;
    job.progress = &saveProgress_;
    job.status = kJobRunning;
    saveProgress_.Clear();
    saveJob_ = &job;
    StartWorker(&RecoverySession::SaveThread, this);
    return true;
}

void RecoverySession::SaveThread(void* param) {
    RecoverySession& self = *static_cast<RecoverySession*>(param);
    SaveDiskScanDataThread(self.saveJob_);
    self.saveActive_ = false;
}

PreviewService* RecoverySession::StartPreviews(PreviewSink sink, PreviewProcessor processor) {
    previews_.reset();
    previews_ = std::make_unique<PreviewService>(results_, std::move(sink), std::move(processor));
    return previews_->Start() ? previews_.get() : nullptr;
}

void RecoverySession::Close() {
    // First: a preview read in progress keeps the set's partition record
    // pinned, and the clear below would wait for it.
    if (previews_) previews_->Stop();
    StopScan();
    WaitForScan();
    if (exportActive_.load() && exportJob_) exportJob_->status = kJobCancelled;
    while (exportActive_.load() || saveActive_.load()) SleepMs(1);
    exportJob_ = nullptr;
    saveJob_ = nullptr;
    ReleaseLiveView(scan_);
    scan_.foundPartitions.clear();
    scan_.catalogue.Clear();
    scan_.processedBlocks.clear();
    scan_.processedBlocks.shrink_to_fit();
    scan_.reusedBlocks.clear();
    ClearResultSet(results_);
    {
        std::lock_guard<std::mutex> hold(gScanOwnerLock);
        // A session that started later has cleared them for its own scan.
        if (gScanOwner == this) {
            ClearReaderScanLists();
            gScanOwner = nullptr;
        }
        started_ = false;
        scanStarted_ = false;
    }
}

}  // namespace kestrel
