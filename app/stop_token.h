#pragma once
// What a worker polls to learn that its job should end. The token is made
// from the word the job's owner writes, and knows which value of that word
// means "stop": the scan's state word stops at StopRequested, a modal job's
// status word at Cancelled. Code that only needs to stop (the file-system
// readers, the export's data copy) takes a token, so that the job it works
// for decides, not the numbers two enums happen to share.
#include <atomic>
#include <cstdint>

#include "app/scan_state.h"

namespace kestrel {

class StopToken {
public:
    // A token nobody stops: work that runs to its end (a preview's first
    // bytes, a tree read before the scan starts).
    constexpr StopToken() = default;
    // Implicit on purpose: a scan passes its state word, an export its
    // status word, and each gets its own stop value.
    StopToken(const ScanState& scan) : word_(&scan), stopValue_(kScanStopRequested) {}
    StopToken(const JobStatus& job) : word_(&job), stopValue_(kJobCancelled) {}
    // The word must outlive the token.
    StopToken(const ScanState&&) = delete;
    StopToken(const JobStatus&&) = delete;

    bool StopRequested() const { return word_ != nullptr && word_->load() == stopValue_; }

private:
    const std::atomic<int32_t>* word_ = nullptr;
    int32_t stopValue_ = 0;
};

}  // namespace kestrel
