#include "fs/name_pool.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "app/guarded_memory.h"

namespace kestrel {
namespace {

// Chunks start small (a volume of a few files, a skeleton slot) and double up
// to 1 MiB: the last chunk of a table leaves at most half of itself unused.
constexpr uint32_t kFirstChunkUnits = 2048;
constexpr uint32_t kLargestChunkUnits = 512 * 1024;

uintptr_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

}  // namespace

size_t WriteNodeName(char16_t* out, WStringView name) {
    const size_t len = NameUnits(name);
    for (size_t i = 0; i < len; ++i) out[i] = name[i] != 0 ? name[i] : u'\uFFFD';
    out[len] = 0;
    return len;
}

NamePool::~NamePool() {
    for (const Chunk& c : byAddress_) GuardedFree(c.start);
}

char16_t* NamePool::CopyLocked(WStringView name) {
    const uint32_t need = uint32_t(NameUnits(name) + 1);
    if (current_.units - used_ < need) {
        uint32_t units = current_.start == nullptr
                             ? kFirstChunkUnits
                             : std::min(current_.units * 2, kLargestChunkUnits);
        units = std::max(units, need);
        current_ = Chunk{GuardedNew<char16_t>(units, __LINE__), units};
        used_ = 0;
        const auto at = std::upper_bound(
            byAddress_.begin(), byAddress_.end(), Address(current_.start),
            [](uintptr_t a, const Chunk& c) { return a < Address(c.start); });
        byAddress_.insert(at, current_);
    }
    char16_t* at = current_.start + used_;
    WriteNodeName(at, name);
    used_ += need;
    return at;
}

bool NamePool::HoldsLocked(const void* p) const {
    const uintptr_t a = Address(p);
    // The last chunk that starts at or below p is the only one that can hold it.
    auto after = std::upper_bound(byAddress_.begin(), byAddress_.end(), a,
                                  [](uintptr_t x, const Chunk& c) { return x < Address(c.start); });
    if (after == byAddress_.begin()) return false;
    const Chunk& c = *(after - 1);
    return a < Address(c.start) + uintptr_t(c.units) * sizeof(char16_t);
}

char16_t* NamePool::Copy(WStringView name) {
    std::lock_guard<std::mutex> hold(lock_);
    return CopyLocked(name);
}

char16_t* NamePool::Adopt(char16_t* name) {
    std::lock_guard<std::mutex> hold(lock_);
    if (HoldsLocked(name)) return name;
    return CopyLocked(WStringView(name, std::char_traits<char16_t>::length(name)));
}

bool NamePool::Holds(const void* p) const {
    std::lock_guard<std::mutex> hold(lock_);
    return HoldsLocked(p);
}

size_t NamePool::Bytes() const {
    std::lock_guard<std::mutex> hold(lock_);
    size_t total = 0;
    for (const Chunk& c : byAddress_) total += size_t(c.units) * sizeof(char16_t);
    return total;
}

}  // namespace kestrel
