#pragma once
// One preview request and what processing it gives: the node a browser row
// names is read (at most 32 MiB of it) and turned into the bytes of the hex
// pane plus, by the file's kind, a text or a picture.
#include <cstdint>
#include <optional>

#include "app/stop_token.h"
#include "fs/result_set.h"
#include "preview/preview_result.h"

namespace kestrel {

// Files up to this size are read whole (texts and documents need all of
// them); larger ones show only the first kHexViewLimit bytes.
constexpr uint64_t kPreviewWholeFileLimit = 0x2000000;
// Smaller documents and archives are not handed to the extractors.
constexpr uint64_t kPreviewExtractMinSize = 1025;

struct PreviewRequest {
    ResultSet* results = nullptr;
    TreeRow row = 0;
    uint32_t nodeId = 0;
    // Polled before the read, by the NTFS reader between its runs, and before
    // an extractor runs: a stopped request is dropped.
    StopToken stop;
};

// The result for the request; absent when the request is dropped: the node
// is missing, has no name, or is not visible under the current view rule,
// or its stop token was stopped.
// Looks the node up under the set's read lock and copies it, then reads
// through the partition's reader without the lock, the set pinned meanwhile
// (PinPartition): it may run while a scan adds to the set, and a clear of
// the set waits for its read.
std::optional<PreviewResult> ProcessPreviewRequest(const PreviewRequest& request);

}  // namespace kestrel
