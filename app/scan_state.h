#pragma once
// The state word of a deep scan and the job status word of a modal job.
// Both are plain 32-bit words written by one side and polled by the other;
// they are atomics so that the polling is well defined. They are distinct
// types: their values mean different things, and a job's word passed where
// the scan's is expected does not compile.
#include <atomic>
#include <cstdint>

namespace kestrel {

enum ScanStateValue : int32_t {
    kScanRunning = 0,
    kScanPaused = 1,
    kScanStopRequested = 2,
    kScanFinished = 3,
};
struct ScanState : std::atomic<int32_t> {
    using std::atomic<int32_t>::atomic;
    using std::atomic<int32_t>::operator=;
};

enum JobStatusValue : int32_t {
    kJobRunning = 0,
    kJobCancelled = 2,  // cancelled or failed
    kJobDone = 3,
};
struct JobStatus : std::atomic<int32_t> {
    using std::atomic<int32_t>::atomic;
    using std::atomic<int32_t>::operator=;
};

}  // namespace kestrel
