#pragma once
// How node tables are shared between the one thread that builds results and
// the threads that read them (the front end, the preview and export workers).
//
// A table becomes shared when the result set publishes it. From then on it
// only grows: a node is written in full before the table's count is stored
// with release order, a child id before its folder's child count, and a
// reader loads the count with acquire order and reads nothing beyond it.
// Whatever moves or frees memory that a reader could hold (a table's node
// array or a folder's child array growing, a replaced name, a reset or clear
// of the set) happens under the set's lock held exclusively; readers hold it
// shared for each read and keep no pointers between reads, only (row, id)
// handles that are looked up again. The flag bits and the listed counts that
// both sides change in place are atomic.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>

namespace kestrel {

struct SharedTables {
    mutable std::shared_mutex lock;
    // The partition slots readers may look at: every slot below this count
    // is complete.
    std::atomic<uint32_t> publishedSlots{0};
    // Held shared, without the lock, by a job that reads through a partition
    // record for long (an export copying a file's bytes through its reader's
    // buffers); taken while the lock is held, so the record is still in the
    // set. A clear of the set takes it exclusively after it took the tables
    // out and before it frees them: it waits for that one copy to end.
    mutable std::shared_mutex retire;
};

// Holds the set's lock shared for one read: no table moves or is freed meanwhile.
class SharedReadLock {
public:
    explicit SharedReadLock(const SharedTables& tables) : hold_(tables.lock) {}

private:
    std::shared_lock<std::shared_mutex> hold_;
};

// The writer's side: held around a move or a free of shared memory; does
// nothing for a table that is not shared.
class SharedWriteLock {
public:
    explicit SharedWriteLock(const SharedTables* tables) {
        if (tables != nullptr) hold_ = std::unique_lock<std::shared_mutex>(tables->lock);
    }

private:
    std::unique_lock<std::shared_mutex> hold_;
};

template <typename T>
T LoadShared(const T& field) {
    return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_acquire);
}

template <typename T>
void StoreShared(T& field, T value) {
    std::atomic_ref<T>(field).store(value, std::memory_order_release);
}

template <typename T>
void AddShared(T& field, T delta) {
    std::atomic_ref<T>(field).fetch_add(delta, std::memory_order_relaxed);
}

// The flags word as one load: the scan and the front end change bits of it
// in place while others read it.
inline uint16_t LoadFlags(const uint16_t& flags) {
    return std::atomic_ref<uint16_t>(const_cast<uint16_t&>(flags)).load(std::memory_order_relaxed);
}

inline void SetFlagBits(uint16_t& flags, uint16_t bits) {
    std::atomic_ref<uint16_t>(flags).fetch_or(bits, std::memory_order_relaxed);
}

inline void ClearFlagBits(uint16_t& flags, uint16_t bits) {
    std::atomic_ref<uint16_t>(flags).fetch_and(uint16_t(~bits), std::memory_order_relaxed);
}

// Replaces the bits of mask with value, leaving the others as they are even
// when another thread changes them at the same time.
inline void ReplaceFlagBits(uint16_t& flags, uint16_t mask, uint16_t value) {
    std::atomic_ref<uint16_t> ref(flags);
    uint16_t old = ref.load(std::memory_order_relaxed);
    while (!ref.compare_exchange_weak(old, uint16_t((old & ~mask) | (value & mask)),
                                      std::memory_order_relaxed)) {
    }
}

}  // namespace kestrel
