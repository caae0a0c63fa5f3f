/*
 * Keeps one sorted map per device path of disjoint, half-open sector extents, each marked read or
 * bad, and prints it as a mapfile. MarkRead and MarkBad lock the map and pass a range to Assign.
 * Assign cuts that range out of the extents it overlaps, inserts it and merges it with neighbours
 * of the same state. The readers take the same lock and walk the extents in LBA order. ReadMapFor
 * hands out one map per path under its own static lock. FormatMapFile prints Extents, with
 * unrecorded gaps filled in as untried, in bytes; WriteMapFile writes that text with a single
 * fwrite.
 */
#include "storage/read_map.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <memory>

#include "storage/sector_source.h"

namespace kestrel {

namespace {

// Saturates instead of wrapping: lba = UINT64_MAX - 2 with count 5 ends at UINT64_MAX, so the
// range covers only the 2 sectors that exist.
uint64_t EndOf(uint64_t lba, uint64_t count) {
    return count > UINT64_MAX - lba ? UINT64_MAX : lba + count;
}

}  // namespace

void DeviceReadMap::MarkRead(uint64_t lba, uint64_t count) {
    if (count == 0) return;
    const uint64_t end = EndOf(lba, count);
    std::lock_guard<std::mutex> guard(lock_);
    // Most reads land in sectors already read (a reader going over its
    // tables again, the scan's next block joining the last): nothing changes.
    auto it = extents_.upper_bound(lba);
    // Extents are disjoint, so only the last extent starting at or before lba can contain lba; if
    // it is read and reaches end, the whole range is already read.
    if (it != extents_.begin()) {
        const auto prev = std::prev(it);
        if (prev->second.state == SectorState::kRead && prev->second.end >= end) return;
    }
    // Passes end - lba rather than count, because EndOf may have shortened the range.
    Assign(lba, end - lba, SectorState::kRead);
}

void DeviceReadMap::MarkBad(uint64_t lba, uint64_t count) {
    if (count == 0) return;
    std::lock_guard<std::mutex> guard(lock_);
    Assign(lba, EndOf(lba, count) - lba, SectorState::kBad);
}

// Callers hold lock_ and pass a non-empty range that does not wrap. Example: {0: end 10, read} and
// Assign(4, 2, bad) erase that extent and keep 0–4 read and 6–10 read, insert 4–6 bad, and merge
// nothing.
void DeviceReadMap::Assign(uint64_t lba, uint64_t count, SectorState state) {
    const uint64_t end = lba + count;
    auto it = extents_.upper_bound(lba);
    // An extent that starts before lba but reaches past it overlaps the range, so the walk must
    // begin there.
    if (it != extents_.begin() && std::prev(it)->second.end > lba) --it;
    // Cut what overlaps [lba, end) out of the extents it belongs to.
    std::vector<std::pair<uint64_t, Extent>> keep;
    while (it != extents_.end() && it->first < end) {
        // Keeps the head of a straddling extent that lies before lba.
        if (it->first < lba) keep.push_back({it->first, {lba, it->second.state}});
        // Keeps the tail of a straddling extent that lies past end, with its old end and state.
        if (it->second.end > end) keep.push_back({end, it->second});
        it = extents_.erase(it);
    }
    // Reinserted only after the loop, so the erasing walk never meets them.
    for (const auto& k : keep) extents_.insert(k);
    // Any extent keyed at lba lay inside the range and was erased, so this insert always adds a
    // new entry.
    it = extents_.insert({lba, {end, state}}).first;
    // Merge with neighbours of the same state.
    const auto next = std::next(it);
    if (next != extents_.end() && next->first == end && next->second.state == state) {
        it->second.end = next->second.end;
        extents_.erase(next);
    }
    // After this merge, `it` is erased, so nothing may use it below.
    if (it != extents_.begin()) {
        const auto prev = std::prev(it);
        if (prev->second.end == lba && prev->second.state == state) {
            prev->second.end = it->second.end;
            extents_.erase(it);
        }
    }
}

uint64_t DeviceReadMap::BadSectorCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    uint64_t n = 0;
    for (const auto& [start, e] : extents_)
        if (e.state == SectorState::kBad) n += e.end - start;
    return n;
}

std::vector<SectorExtent> DeviceReadMap::BadExtents() const {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<SectorExtent> out;
    for (const auto& [start, e] : extents_)
        if (e.state == SectorState::kBad) out.push_back({start, e.end - start, e.state});
    return out;
}

// Each gap before an extent becomes an untried entry. A trailing untried entry is added only when
// endLba lies past the last extent's end, so endLba 0 adds none.
std::vector<SectorExtent> DeviceReadMap::Extents(uint64_t endLba) const {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<SectorExtent> out;
    uint64_t at = 0;
    for (const auto& [start, e] : extents_) {
        if (start > at) out.push_back({at, start - at, SectorState::kUntried});
        out.push_back({start, e.end - start, e.state});
        at = e.end;
    }
    if (endLba > at) out.push_back({at, endLba - at, SectorState::kUntried});
    return out;
}

void DeviceReadMap::Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    extents_.clear();
}

// operator[] creates a null entry on first use, and the pointer is filled under the same lock. The
// heap object keeps its address for the life of the process.
DeviceReadMap& ReadMapFor(const WString& path) {
    static std::mutex lock;
    static std::map<WString, std::unique_ptr<DeviceReadMap>> maps;
    std::lock_guard<std::mutex> guard(lock);
    std::unique_ptr<DeviceReadMap>& m = maps[path];
    if (!m) m = std::make_unique<DeviceReadMap>();
    return *m;
}

// The status line is fixed at position 0, state '+', pass 1. Each extent prints as byte values:
// sectors 8–9 read give "0x00001000  0x00000400  +".
std::string FormatMapFile(const DeviceReadMap& map, uint64_t deviceSectors,
                          const std::string& toolName) {
    char line[128];
    std::string out = "# Mapfile. Created by " + toolName + "\n";
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    // Uses localtime_r, which fills the caller's tm, so concurrent calls do not share a buffer.
    localtime_r(&now, &tm);
    std::strftime(line, sizeof line, "# Current time: %Y-%m-%d %H:%M:%S\n", &tm);
    out += line;
    out += "# Finished\n";
    out += "# current_pos  current_status  current_pass\n";
    out += "0x00000000     +               1\n";
    out += "#      pos        size  status\n";
    for (const SectorExtent& e : map.Extents(deviceSectors)) {
        std::snprintf(line, sizeof line, "0x%08" PRIX64 "  0x%08" PRIX64 "  %c\n",
                      e.lba * kSectorSize, e.count * kSectorSize, char(e.state));
        out += line;
    }
    return out;
}

bool WriteMapFile(const std::string& path, const DeviceReadMap& map, uint64_t deviceSectors,
                  const std::string& toolName) {
    const std::string text = FormatMapFile(map, deviceSectors, toolName);
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    const bool wrote = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // Saves the write's errno before fclose can change it. A failed write reports its own errno; a
    // failed close alone leaves fclose's errno.
    const int saved = errno;
    const bool closed = std::fclose(f) == 0;
    if (!wrote) errno = saved;
    return wrote && closed;
}

}  // namespace kestrel
