#pragma once
// The preview service: one thread that reads and formats the node its owner
// (the page that shows previews) selects, and hands the result back with the
// node's handle. The owner holds the service; there is none process-wide.
//
// Nodes are named by their handle (tree row and node id), as the read model
// names them.
//
// Order: the newest request is served first. The owner shows one node at a
// time, so a request supersedes every older one still queued (same handle or
// not) and stops the one in flight; a result that a newer request made out of
// date is never delivered. Each job runs under the service's stop token:
// Stop() and a newer request end it at its next check.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app/scan_state.h"
#include "app/stop_token.h"
#include "fs/result_set.h"
#include "preview/preview_request.h"
#include "preview/thumbnail.h"
#include "preview/thumbnail_cache.h"
#include "results/result_model.h"

namespace kestrel {

// Receives each result on the service's thread; the result is the
// receiver's. A GUI owner hands it to its own thread.
using PreviewSink = std::function<void(NodeHandle handle, std::unique_ptr<PreviewResult> result)>;
// Turns a request into a result (absent: nothing to deliver). Tests pass
// their own.
using PreviewProcessor = std::function<std::optional<PreviewResult>(const PreviewRequest&)>;

constexpr size_t kThumbnailCacheBytes = 8u << 20;

class PreviewService {
public:
    // The result set must outlive the service (or the last Stop) and keep
    // its tables while the service runs.
    PreviewService(ResultSet& rs, PreviewSink sink, PreviewProcessor processor = ProcessPreviewRequest,
                   size_t thumbnailCacheBytes = kThumbnailCacheBytes);
    ~PreviewService() { Stop(); }
    PreviewService(const PreviewService&) = delete;
    PreviewService& operator=(const PreviewService&) = delete;

    // Empties the queue and starts the thread; false when it runs already.
    bool Start();
    // Stops the job in flight, drops the queue and waits for the thread:
    // once it returns no result is delivered any more. From the sink (on the
    // service's thread) it only asks the thread to end after the sink.
    void Stop();
    bool Running() const { return thread_.joinable(); }

    // Queues the node and wakes the thread.
    void Request(NodeHandle handle);

    // Thumbnails: with a producer installed, a node that gets a preview also
    // gets a thumbnail in the cache before its result is delivered (once per
    // handle while it stays cached). Install while the service is stopped.
    void SetThumbnailProducer(std::unique_ptr<IThumbnailProducer> producer);
    ThumbnailCache& Thumbnails() { return thumbnails_; }

private:
    void Loop();
    bool TakeNewest(NodeHandle& handle);
    void Serve(NodeHandle handle);

    ResultSet& rs_;
    PreviewSink sink_;
    PreviewProcessor processor_;
    std::unique_ptr<IThumbnailProducer> producer_;
    ThumbnailCache thumbnails_;

    std::mutex lock_;
    std::condition_variable wake_;
    bool signalled_ = false;  // an auto-reset event: the waiter clears it
    bool exit_ = false;
    std::vector<NodeHandle> stack_;  // newest at the back
    // The job in flight runs while this is Running; Stop and a newer request
    // set it to Cancelled.
    JobStatus job_{kJobRunning};
    std::thread thread_;
};

}  // namespace kestrel
