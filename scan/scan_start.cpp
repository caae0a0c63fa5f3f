/*
 * Keeps one process-wide scan session and its job, and starts a scan from a partition record.
 * StartScanOfRecord fills the session from the record and the run's settings, then starts the
 * reader thread, which starts the processor.
 */
#include "scan/scan_start.h"

#include <atomic>
#include <utility>

#include "app/run_state.h"
#include "scan/free_space.h"

namespace kestrel {
namespace {

// Static storage keeps the job alive until processorFinished is set, as StartDeepScan requires.
ScanJob gJob{nullptr, nullptr};
std::atomic<bool> gStarted{false};

}  // namespace

ScanSession& CurrentScan() {
    // Never destroyed: detached scan threads may still be ending at exit.
    static ScanSession* session = new ScanSession;
    return *session;
}

bool ScanThreadsRunning() { return gStarted.load() && !CurrentScan().processorFinished.load(); }

bool StartScanOfRecord(const PartInfo& scanned, const ScanOptions& options, ScanState& state,
                       SharedAllocationTables scannedTables) {
    if (ScanThreadsRunning()) return false;
    ScanSession& s = CurrentScan();
    Run().CurPartInfo = scanned;
    s.scanned = scanned;
    s.scannedTables = std::move(scannedTables);
    s.options = options;
    s.recoverMode = Run().RecoverMode;
    s.allocated = s.recoverMode == kModeDeletedFiles
                      ? MakeAllocationQuery(s.scanned, s.scannedTables)
                      : BlockAllocatedQuery();
    // Cleared before gStarted is set, so ScanThreadsRunning reports this scan as running from then
    // on, not the end of an earlier one.
    s.processorFinished = false;
    gJob = ScanJob{&s, &state};
    gStarted = true;
    StartDeepScan(gJob);
    return true;
}

}  // namespace kestrel
