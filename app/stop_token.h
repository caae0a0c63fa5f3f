#pragma once
// What a worker polls to learn that its job should end. The token is made
// from the status word the job's owner writes (a progress dialog's stop
// buttons set it to Cancelled); a default token is never stopped.
#include <atomic>
#include <cstdint>

#include "app/scan_state.h"

namespace kestrel {

class StopToken {
public:
    constexpr StopToken() = default;
    StopToken(const JobStatus& job) : word_(&job), stopValue_(kJobCancelled) {}
    // The word must outlive the token.
    StopToken(const JobStatus&&) = delete;

    bool StopRequested() const { return word_ != nullptr && word_->load() == stopValue_; }

private:
    const std::atomic<int32_t>* word_ = nullptr;
    int32_t stopValue_ = 0;
};

}  // namespace kestrel
