// The read model over a folder of one million files, as a file list shows it:
// listing the folder, the child at every row and the row of every child, and
// sorting by each column; with the resident memory per node of the set (the
// three classification views included) and what stays after it is cleared.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>

#include "app/run_state.h"
#include "carving/type_catalogue.h"
#include "fs/file_node.h"
#include "fs/result_set.h"
#include "results/class_views.h"
#include "results/result_model.h"
#include "bench/synthetic_results.h"

using namespace kestrel;
using kestrel::bench::Lcg;

namespace {

constexpr uint32_t kFiles = 1000000;

// Reads the VmRSS line of /proc/self/status, whose value is in kB: substr(6) drops the "VmRSS:"
// prefix and stol skips the spaces and stops at " kB". Returns 0 when the file or line is missing.
long ResidentKb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

using Clock = std::chrono::steady_clock;
double Ms(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

const char* const kExts[] = {"jpg", "png", "docx", "pdf", "mp3", "txt", "zip", "dat"};

// Gives a time in the years 1995 through 2024, on days 1 to 28.
uint32_t RandomTime(Lcg& r) { return bench::RandomTime(r, 1995, 30); }

}  // namespace

int main() {
    Run().RecoverMode = kModePartitionFiles;
    BuildTypeCatalogue();
    InstallClassificationViews();
    ResultSet rs;
    ResetResultSet(rs);
    // Taken after the catalogue, the views and an empty set exist, so setKb counts only what the
    // million nodes add.
    const long baseKb = ResidentKb();

    auto t0 = Clock::now();
    // A fixed seed builds the same names, sizes and times on every run, so runs can be compared.
    Lcg r(0x2545F4914F6CDD1Dull);
    PartInfo part;
    part.fsKind = kFsNtfs;
    part.label = u"Bench";
    NodeTable table;
    AddRootAndLostNodes(table);
    FileNode dir = MakeNode();
    dir.parentId = kRootNodeId;
    SetNodeKind(dir, kLiveDir);
    dir.name = CopyNodeName(u"big");
    const uint32_t big = AddNode(table, dir, false);
    for (uint32_t i = 0; i < kFiles; ++i) {
        FileNode n = MakeNode();
        n.parentId = big;
        // Below(4) == 0 makes about one file in four deleted.
        SetNodeKind(n, r.Below(4) == 0 ? kDeletedFile : kLiveFile);
        char name[48];
        // Gives names like "IMG_00012345_007.jpg", at most 20 characters, well within the 48-byte
        // buffer.
        std::snprintf(name, sizeof name, "IMG_%08u_%03u.%s", r.Next() % 100000000u, r.Below(1000),
                      kExts[r.Below(8)]);
        // Widening byte by byte is enough because the generated names are ASCII only.
        std::u16string wide(name, name + std::strlen(name));
        n.name = CopyNodeName(wide);
        n.size = r.Below(1u << 26);
        n.created = RandomTime(r);
        n.modified = RandomTime(r);
        AddNode(table, n, false);
    }
    // Called once, after every node is added.
    LinkChildren(table);
    AddPartition(rs, part, std::move(table), nullptr, false);
    const double buildMs = Ms(t0);
    const long setKb = ResidentKb() - baseKb;
    std::printf("set of %u files in one folder, views included: built in %.0f ms\n", kFiles,
                buildMs);
    std::printf("resident: %.1f MiB, %.1f bytes per node (FileNode %zu bytes)\n", setKb / 1024.0,
                setKb * 1024.0 / (kFiles + 1), sizeof(FileNode));

    ResultModel model(rs);
    const NodeHandle folder{kFirstReadSlot, big};
    t0 = Clock::now();
    // Timed on its own as the model's first call on the folder.
    const uint32_t rows = model.ChildCount(folder);
    std::printf("%-40s %9.1f ms  (%u rows)\n", "first listing", Ms(t0), rows);

    // Each row must round-trip: ChildAt gives a child and RowInParent must return the same row.
    // The lambda counts mismatches and returns true when there are none.
    auto walkRows = [&](const char* what) {
        auto start = Clock::now();
        uint64_t bad = 0;
        for (uint32_t row = 0; row < rows; ++row) {
            const NodeHandle child = model.ChildAt(folder, row);
            if (model.RowInParent(child) != row) ++bad;
        }
        std::printf("%-40s %9.1f ms  (%.0f ns a row%s)\n", what, Ms(start),
                    Ms(start) * 1e6 / rows, bad ? ", MISMATCH" : "");
        return bad == 0;
    };
    bool ok = walkRows("child at row + row in parent, all rows");

    const char* names[] = {"name", "size", "created", "modified"};
    // Each column is sorted ascending, then descending, and names[c] labels column c.
    for (uint32_t c = 0; c < kSortColumns; ++c) {
        t0 = Clock::now();
        model.Sort(folder, SortColumn(c), false);
        std::printf("sort by %-32s %9.1f ms\n", names[c], Ms(t0));
        t0 = Clock::now();
        model.Sort(folder, SortColumn(c), true);
        std::printf("  descending (kept order reversed)       %9.1f ms\n", Ms(t0));
    }
    t0 = Clock::now();
    model.Sort(folder, SortColumn::Name, false);
    std::printf("%-40s %9.1f ms\n", "sort by name again (kept)", Ms(t0));
    // The second walk checks that the row mapping still round-trips after the sorts.
    ok &= walkRows("child at row + row in parent, sorted");

    t0 = Clock::now();
    // The model is invalidated before the set it reads is cleared.
    model.Invalidate();
    ClearResultSet(rs);
    std::printf("cleared in %.0f ms: %.1f MiB resident above the empty set\n", Ms(t0),
                (ResidentKb() - baseKb) / 1024.0);
    // Exits with 1 if either walk found a mismatch.
    return ok ? 0 : 1;
}
