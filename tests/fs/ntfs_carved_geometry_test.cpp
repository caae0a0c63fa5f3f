// The geometry of a volume known only by its loose records, from where their
// data runs land on files the scan carved.
#include "fs/ntfs_carved_geometry.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kestrel {
namespace {

constexpr uint32_t kJpg = 46, kPng = 44, kZip = 61;

// A volume at `start` with `spc` sectors per cluster whose MFT lies at
// cluster 4: records of typed files at the given clusters, and the carved
// files their data really is (plus unrelated finds).
struct Volume {
    uint64_t start;
    uint32_t spc;
    std::vector<TypedDataStart> data;
    std::vector<CarvedStart> carved;
    uint64_t MftLba() const { return start + 4ull * spc; }
};

Volume MakeVolume(uint64_t start, uint32_t spc, size_t files) {
    Volume v{start, spc, {}, {}};
    const uint32_t types[] = {kJpg, kPng, kZip};
    for (size_t i = 0; i < files; ++i) {
        const uint64_t cluster = 40 + 7 * i + (i * i) % 5;
        v.data.push_back({cluster, types[i % 3]});
        v.carved.push_back({start + cluster * spc, types[i % 3]});
    }
    v.carved.push_back({start + 3, kJpg});  // files no record names
    v.carved.push_back({start + 1001, kZip});
    std::sort(v.carved.begin(), v.carved.end(),
              [](const CarvedStart& a, const CarvedStart& b) { return a.lba < b.lba; });
    return v;
}

TEST(NtfsCarvedGeometry, FindsClusterSizeAndStart) {
    struct Case {
        const char* what;
        uint64_t start;
        uint32_t spc;
        bool startKnown;
    };
    const Case cases[] = {
        {"4 KiB clusters, start known", 2048, 8, true},
        {"2 KiB clusters, start known", 0, 4, true},
        {"512-byte clusters, start known", 63, 1, true},
        {"64 KiB clusters, start known", 2048, 128, true},
        {"4 KiB clusters, start voted", 2048, 8, false},
        {"1 KiB clusters, start voted", 206848, 2, false},
    };
    for (const Case& c : cases) {
        const Volume v = MakeVolume(c.start, c.spc, 24);
        std::optional<uint64_t> known;
        if (c.startKnown) known = c.start;
        const auto g = GeometryFromCarvedStarts(v.data, v.carved, v.MftLba(), known, {});
        ASSERT_TRUE(g.has_value()) << c.what;
        EXPECT_EQ(g->sectorsPerCluster, c.spc) << c.what;
        EXPECT_EQ(g->startLba, c.start) << c.what;
        EXPECT_EQ(g->hits, 24u) << c.what;
    }
}

TEST(NtfsCarvedGeometry, AnswersOnlyOnEnoughEvidence) {
    const Volume v = MakeVolume(2048, 8, 24);
    // Two hits are no evidence.
    const std::vector<TypedDataStart> two(v.data.begin(), v.data.begin() + 2);
    EXPECT_FALSE(GeometryFromCarvedStarts(two, v.carved, v.MftLba(), 2048, {}));
    // Data of other types than the carved files there.
    std::vector<TypedDataStart> wrongTypes = v.data;
    for (TypedDataStart& d : wrongTypes) d.typeId = 100;
    EXPECT_FALSE(GeometryFromCarvedStarts(wrongTypes, v.carved, v.MftLba(), 2048, {}));
    // Nothing carved, nothing typed.
    EXPECT_FALSE(GeometryFromCarvedStarts(v.data, {}, v.MftLba(), 2048, {}));
    EXPECT_FALSE(GeometryFromCarvedStarts({}, v.carved, v.MftLba(), 2048, {}));
    // A known start the MFT does not lie a whole number of clusters after.
    EXPECT_FALSE(GeometryFromCarvedStarts(v.data, v.carved, v.MftLba(), 2049, {}));
    // Allocated sizes that no 4 KiB cluster divides rule the true size out.
    EXPECT_FALSE(GeometryFromCarvedStarts(v.data, v.carved, v.MftLba(), 2048, {4096, 6144}));
}

TEST(NtfsCarvedGeometry, ClusterSizeFromAllocatedSizes) {
    EXPECT_EQ(ClusterSectorsFromAllocatedSizes({}), 0u);
    EXPECT_EQ(ClusterSectorsFromAllocatedSizes({4096, 8192, 12288}), 8u);
    EXPECT_EQ(ClusterSectorsFromAllocatedSizes({2048, 8192}), 4u);
    EXPECT_EQ(ClusterSectorsFromAllocatedSizes({1 << 20, 1 << 21}), 128u);
    EXPECT_EQ(ClusterSectorsFromAllocatedSizes({512, 1000}), 0u);
}

}  // namespace
}  // namespace kestrel
