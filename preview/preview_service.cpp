#include "preview/preview_service.h"

#include "app/run_state.h"

namespace kestrel {

PreviewService::PreviewService(ResultSet& rs, PreviewSink sink, PreviewProcessor processor,
                               size_t thumbnailCacheBytes)
    : rs_(rs), sink_(std::move(sink)), processor_(std::move(processor)),
      thumbnails_(thumbnailCacheBytes) {}

bool PreviewService::Start() {
    if (thread_.joinable() || !processor_) return false;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Emptied here rather than in the thread: a request the owner queues
        // right after starting must not be lost.
        stack_.clear();
        signalled_ = false;
        exit_ = false;
        job_ = kJobRunning;
    }
    thread_ = std::thread(&PreviewService::Loop, this);
    return true;
}

void PreviewService::Stop() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> hold(lock_);
        exit_ = true;
        signalled_ = true;
        job_ = kJobCancelled;
        stack_.clear();
    }
    wake_.notify_one();
    if (thread_.get_id() == std::this_thread::get_id()) {
        // Asked from the sink on the service's own thread: it cannot wait for
        // itself; the loop ends when the sink returns.
        thread_.detach();
        return;
    }
    thread_.join();
}

void PreviewService::Request(NodeHandle handle) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (exit_) return;
        // Older requests are for nodes the owner has left: never read them.
        stack_.clear();
        stack_.push_back(handle);
        job_ = kJobCancelled;
        signalled_ = true;
    }
    wake_.notify_one();
}

void PreviewService::SetThumbnailProducer(std::unique_ptr<IThumbnailProducer> producer) {
    producer_ = std::move(producer);
    thumbnails_.Clear();
}

bool PreviewService::TakeNewest(NodeHandle& handle) {
    std::lock_guard<std::mutex> hold(lock_);
    if (stack_.empty() || exit_) return false;
    handle = stack_.back();
    stack_.pop_back();
    job_ = kJobRunning;
    return true;
}

void PreviewService::Serve(NodeHandle handle) {
    const StopToken stop(job_);
    std::optional<PreviewResult> result =
        processor_(PreviewRequest{&rs_, handle.row, handle.id, stop});
    if (!result || stop.StopRequested()) return;
    if (producer_ && thumbnails_.Find(handle) == nullptr) {
        auto thumb = std::make_shared<Thumbnail>();
        if (producer_->Produce(rs_, handle, stop, *thumb)) thumbnails_.Put(handle, std::move(thumb));
    }
    auto owned = std::make_unique<PreviewResult>(std::move(*result));
    {
        // A newer request or Stop arrived while this one was read: the result
        // is out of date. Checked under the lock, so a Stop that returned has
        // seen this job cancelled or finished.
        std::lock_guard<std::mutex> hold(lock_);
        if (stop.StopRequested() || exit_) return;
    }
    // Delivered outside the lock: the owner may queue the next request from
    // its sink.
    if (sink_) sink_(handle, std::move(owned));
}

void PreviewService::Loop() {
    ThreadBegin("PreviewWorkerThread");
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(lock_);
            wake_.wait(hold, [this] { return signalled_; });
            signalled_ = false;
            if (exit_) break;
        }
        NodeHandle handle;
        while (TakeNewest(handle)) Serve(handle);
    }
    ThreadEnd("PreviewWorkerThread");
}

}  // namespace kestrel
