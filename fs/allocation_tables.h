#pragma once
// What a FAT or exFAT reader keeps of a volume beside its tree: the copy of
// the FAT it followed the directories through and the exFAT allocation
// bitmap. The reader builds them while it reads the tree; afterwards the
// preview and the export follow file chains through the FAT, and the
// free-space scan asks the FAT or the bitmap which clusters are in use.
// Whoever keeps the tree keeps the tables beside it (the result set per
// slot, the scan for the volume it scans) through a shared pointer, and the
// last holder frees them. Once shared they are only read.
#include <cstdint>
#include <memory>

#include "platform/bytes.h"

namespace kestrel {

// One guarded block of bytes, zeroed when made and freed with its owner.
class GuardedBytes {
public:
    GuardedBytes() = default;
    explicit GuardedBytes(uint32_t size);
    ~GuardedBytes();
    GuardedBytes(GuardedBytes&& other) noexcept;
    GuardedBytes& operator=(GuardedBytes&& other) noexcept;
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    uint8_t* data() const { return data_; }
    uint32_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    ByteView view() const { return ByteView(data_, size_); }

private:
    uint8_t* data_ = nullptr;
    uint32_t size_ = 0;
};

struct AllocationTables {
    // FAT12/16/32 and exFAT: the first FAT (or what of it could be read),
    // possibly cut short of the whole FAT; entries past it read as free.
    GuardedBytes fat;
    // exFAT: one bit per cluster of the heap, set when the cluster is in use.
    GuardedBytes bitmap;
};

// What a reader hands out: the caller may still change the tables (tests
// break chains in them) before it shares them.
using AllocationTablesPtr = std::shared_ptr<AllocationTables>;
// What the holders share: read only.
using SharedAllocationTables = std::shared_ptr<const AllocationTables>;

inline ByteView FatCopyOf(const AllocationTables* tables) {
    return tables != nullptr ? tables->fat.view() : ByteView();
}
inline ByteView BitmapOf(const AllocationTables* tables) {
    return tables != nullptr ? tables->bitmap.view() : ByteView();
}

}  // namespace kestrel
