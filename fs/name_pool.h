#pragma once
// NamePool: the names of one node table, copied into large chunks that the
// table owns. One allocation a name (its header, trailer and the allocator's
// own overhead, for names of twenty-odd characters) would cost more than the
// names themselves; the chunks go back when the table is freed, all at once.
// A name never moves and never goes before the pool does: a rename takes new
// space and leaves the old name where a reader on another thread may still
// be reading it.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/wide_text.h"

namespace kestrel {

// A name longer than this is cut: no file system stores longer names, and the
// byte size of a copy stays far from 32-bit overflow.
constexpr size_t kMaxNameUnits = 32767;

// Writes the first units of name (at most kMaxNameUnits) to out and a NUL
// after them; returns the units written before the NUL. Names are kept
// NUL-terminated, so a NUL inside one (a hostile NTFS or exFAT entry) is
// written as U+FFFD instead of cutting it short. out holds NameUnits(name) + 1.
size_t WriteNodeName(char16_t* out, WStringView name);
inline size_t NameUnits(WStringView name) {
    return name.size() < kMaxNameUnits ? name.size() : kMaxNameUnits;
}

class NamePool {
public:
    NamePool() = default;
    NamePool(const NamePool&) = delete;
    NamePool& operator=(const NamePool&) = delete;
    ~NamePool();

    // A NUL-terminated copy of name in the pool. The building thread adding
    // nodes and the front end renaming one may call it at the same time.
    char16_t* Copy(WStringView name);
    // name itself when it lies in the pool already, else a copy of it.
    char16_t* Adopt(char16_t* name);
    // True when p points into one of the pool's chunks.
    bool Holds(const void* p) const;
    // The bytes of all chunks.
    size_t Bytes() const;

private:
    struct Chunk {
        char16_t* start;
        uint32_t units;
    };
    char16_t* CopyLocked(WStringView name);
    bool HoldsLocked(const void* p) const;

    mutable std::mutex lock_;
    Chunk current_{nullptr, 0};
    uint32_t used_ = 0;  // units taken in the current chunk
    // Every chunk, ordered by address.
    std::vector<Chunk> byAddress_;
};

}  // namespace kestrel
