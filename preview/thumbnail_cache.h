#pragma once
// The thumbnails made so far, by node handle, within a byte budget: the
// least recently used go first. Shared between the preview service's thread
// (which adds) and the front end's (which looks up), so every call locks.
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "preview/thumbnail.h"

namespace kestrel {

class ThumbnailCache {
public:
    explicit ThumbnailCache(size_t byteBudget) : budget_(byteBudget) {}

    // The thumbnail of the handle, or null; a hit makes it the most recent.
    std::shared_ptr<const Thumbnail> Find(NodeHandle handle);
    // Adds or replaces the handle's thumbnail and evicts the least recently
    // used until the total fits the budget. A thumbnail larger than the
    // whole budget is not kept.
    void Put(NodeHandle handle, std::shared_ptr<const Thumbnail> thumb);
    void Clear();

    size_t Bytes() const;
    size_t Count() const;

private:
    struct Entry {
        uint64_t handle;  // packed
        std::shared_ptr<const Thumbnail> thumb;
    };
    void RemoveLocked(std::list<Entry>::iterator it);

    mutable std::mutex lock_;
    const size_t budget_;
    size_t bytes_ = 0;
    std::list<Entry> order_;  // most recently used first
    std::unordered_map<uint64_t, std::list<Entry>::iterator> index_;
};

}  // namespace kestrel
