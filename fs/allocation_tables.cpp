/*
 * GuardedBytes owns one block from the guarded allocator. The size constructor allocates only for
 * a nonzero size, and the destructor frees the block. A move hands the block over and leaves the
 * source null with size 0.
 */
#include "fs/allocation_tables.h"

#include <utility>

#include "app/guarded_memory.h"

namespace kestrel {

GuardedBytes::GuardedBytes(uint32_t size) {
    if (size == 0) return;
    data_ = static_cast<uint8_t*>(GuardedAlloc(size, __LINE__));
    size_ = size;
}

GuardedBytes::~GuardedBytes() {
    if (data_ != nullptr) GuardedFree(data_);
}

GuardedBytes::GuardedBytes(GuardedBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

GuardedBytes& GuardedBytes::operator=(GuardedBytes&& other) noexcept {
    if (this != &other) {
        if (data_ != nullptr) GuardedFree(data_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

}  // namespace kestrel
