/*
 * Keeps entries in a list ordered by recency, with a map from packed handle to list position, so a
 * hit, a replacement and an eviction are each one splice or erase under the single mutex; bytes_
 * is the sum of the kept thumbnails' sizes.
 */
#include "preview/thumbnail_cache.h"

namespace kestrel {

std::shared_ptr<const Thumbnail> ThumbnailCache::Find(NodeHandle handle) {
    std::lock_guard<std::mutex> hold(lock_);
    auto at = index_.find(handle.Packed());
    if (at == index_.end()) return nullptr;
    order_.splice(order_.begin(), order_, at->second);
    return at->second->thumb;
}

void ThumbnailCache::Put(NodeHandle node, std::shared_ptr<const Thumbnail> thumb) {
    if (thumb == nullptr) return;
    const uint64_t handle = node.Packed();
    std::lock_guard<std::mutex> hold(lock_);
    // An old entry for the handle is dropped first so its bytes do not count against its
    // replacement.
    if (auto at = index_.find(handle); at != index_.end()) RemoveLocked(at->second);
    const size_t size = thumb->Bytes();
    if (size > budget_) return;
    while (!order_.empty() && bytes_ + size > budget_) RemoveLocked(std::prev(order_.end()));
    order_.push_front(Entry{handle, std::move(thumb)});
    index_[handle] = order_.begin();
    bytes_ += size;
}

void ThumbnailCache::Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    order_.clear();
    index_.clear();
    bytes_ = 0;
}

size_t ThumbnailCache::Bytes() const {
    std::lock_guard<std::mutex> hold(lock_);
    return bytes_;
}

size_t ThumbnailCache::Count() const {
    std::lock_guard<std::mutex> hold(lock_);
    return order_.size();
}

void ThumbnailCache::RemoveLocked(std::list<Entry>::iterator it) {
    bytes_ -= it->thumb->Bytes();
    index_.erase(it->handle);
    order_.erase(it);
}

}  // namespace kestrel
