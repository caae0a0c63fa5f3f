#include "fs/ntfs_carved_geometry.h"

#include <algorithm>
#include <unordered_map>

namespace kestrel {
namespace {

constexpr uint32_t kMaxClusterSectors = 128;  // 64 KiB clusters
constexpr uint32_t kMinHits = 3;
// Records tried per cluster size when the start is unknown: each is paired
// with every carved file of its type.
constexpr size_t kMaxVotingRecords = 128;
// And the proposals are bounded, whatever number of carved files a large
// disk holds: every record gives the true start its vote, so a few records
// fully paired suffice.
constexpr size_t kMaxProposals = size_t(1) << 22;

bool FitsAllocation(uint32_t spc, const std::vector<uint64_t>& allocatedSizes) {
    const uint64_t bytes = uint64_t(spc) * 512;
    return std::all_of(allocatedSizes.begin(), allocatedSizes.end(),
                       [&](uint64_t a) { return a % bytes == 0; });
}

bool IsCarvedAt(const std::vector<CarvedStart>& carved, uint64_t lba, uint32_t type) {
    auto it = std::lower_bound(carved.begin(), carved.end(), lba,
                               [](const CarvedStart& c, uint64_t l) { return c.lba < l; });
    for (; it != carved.end() && it->lba == lba; ++it)
        if (it->typeId == type) return true;
    return false;
}

// Whether the volume can start at start: the MFT a whole number of clusters in.
bool StartFits(uint64_t start, uint64_t mftLba, uint32_t spc) {
    return start <= mftLba && (mftLba - start) % spc == 0;
}

struct Candidate {
    uint64_t start = 0;
    uint32_t hits = 0;
};

Candidate HitsAtKnownStart(const std::vector<TypedDataStart>& data,
                           const std::vector<CarvedStart>& carved, uint64_t start, uint32_t spc) {
    Candidate c{start, 0};
    for (const TypedDataStart& d : data) {
        if (d.cluster > (UINT64_MAX - start) / spc) continue;
        if (IsCarvedAt(carved, start + d.cluster * spc, d.typeId)) ++c.hits;
    }
    return c;
}

// Every pairing of a record with a carved file of its type proposes a start;
// the start most records agree on wins.
Candidate BestVotedStart(const std::vector<TypedDataStart>& data,
                         const std::unordered_map<uint32_t, std::vector<uint64_t>>& byType,
                         uint64_t mftLba, uint32_t spc) {
    std::vector<uint64_t> starts;
    const size_t n = std::min(data.size(), kMaxVotingRecords);
    for (size_t i = 0; i < n && starts.size() < kMaxProposals; ++i) {
        const TypedDataStart& d = data[i];
        auto it = byType.find(d.typeId);
        if (it == byType.end() || d.cluster > UINT64_MAX / spc) continue;
        const uint64_t offset = d.cluster * spc;
        for (uint64_t lba : it->second) {
            if (starts.size() >= kMaxProposals) break;
            if (lba >= offset && StartFits(lba - offset, mftLba, spc)) starts.push_back(lba - offset);
        }
    }
    std::sort(starts.begin(), starts.end());
    Candidate best;
    for (size_t i = 0; i < starts.size();) {
        size_t j = i;
        while (j < starts.size() && starts[j] == starts[i]) ++j;
        if (j - i > best.hits) best = {starts[i], uint32_t(j - i)};
        i = j;
    }
    return best;
}

}  // namespace

uint32_t ClusterSectorsFromAllocatedSizes(const std::vector<uint64_t>& allocatedSizes) {
    if (allocatedSizes.empty()) return 0;
    uint32_t spc = kMaxClusterSectors;
    while (spc > 1 && !FitsAllocation(spc, allocatedSizes)) spc /= 2;
    return FitsAllocation(spc, allocatedSizes) ? spc : 0;
}

std::optional<CarvedGeometry> GeometryFromCarvedStarts(
    const std::vector<TypedDataStart>& data, const std::vector<CarvedStart>& carved,
    uint64_t mftLba, std::optional<uint64_t> knownStart,
    const std::vector<uint64_t>& allocatedSizes) {
    if (data.empty() || carved.empty()) return std::nullopt;
    std::unordered_map<uint32_t, std::vector<uint64_t>> byType;
    if (!knownStart)
        for (const CarvedStart& c : carved) byType[c.typeId].push_back(c.lba);

    CarvedGeometry best;
    uint32_t runnerUp = 0;
    for (uint32_t spc = 1; spc <= kMaxClusterSectors; spc *= 2) {
        if (!FitsAllocation(spc, allocatedSizes)) continue;
        Candidate c;
        if (knownStart) {
            if (!StartFits(*knownStart, mftLba, spc)) continue;
            c = HitsAtKnownStart(data, carved, *knownStart, spc);
        } else {
            c = BestVotedStart(data, byType, mftLba, spc);
        }
        if (c.hits > best.hits) {
            runnerUp = best.hits;
            best = {c.start, spc, c.hits};
        } else if (c.hits > runnerUp) {
            runnerUp = c.hits;
        }
    }
    if (best.hits < kMinHits || best.hits == runnerUp) return std::nullopt;
    return best;
}

}  // namespace kestrel
