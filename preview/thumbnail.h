#pragma once
// A small picture of a recovered file for the picture list, and what makes
// one. The preview service holds at most one producer; none is installed
// unless the front end gives one.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/stop_token.h"
#include "fs/result_set.h"
#include "results/result_model.h"

namespace kestrel {

// 32-bit pixels, row after row, no padding.
struct Thumbnail {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> pixels;

    size_t Bytes() const { return pixels.size() * sizeof(uint32_t); }
};

class IThumbnailProducer {
public:
    virtual ~IThumbnailProducer() = default;
    // The thumbnail of the node; false when it has none (not a picture,
    // unreadable) or the token was stopped. Runs on the preview service's
    // thread.
    virtual bool Produce(ResultSet& rs, NodeHandle handle, StopToken stop, Thumbnail& out) = 0;
};

}  // namespace kestrel
