/*
 * Turns the read map of a partition's device into what a command reports: a line on stderr with
 * the number of unreadable sectors and the first ten bad runs, then, when a path is given, the map
 * written to a file. The header's scope-bound reporter calls the same function from its
 * destructor, so each way out of a command reports once.
 */
#include "cli/bad_sector_report.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "storage/read_map.h"

namespace kestrel::cli {

namespace {
// Where the first runs of bad sectors lie; the map file has them all.
constexpr size_t kListedExtents = 10;
}  // namespace

bool ReportUnreadableSectors(const std::string& command, const PartInfo& part,
                             const std::string& mapPath) {
    const DeviceReadMap& map = ReadMapFor(part.devicePath);
    const std::vector<SectorExtent> bad = map.BadExtents();
    if (!bad.empty()) {
        std::string where;
        for (size_t i = 0; i < bad.size() && i < kListedExtents; ++i) {
            char text[48];
            // A run of one sector prints as its LBA, a longer one as first-last; for example lba
            // 100, count 4 gives "100-103", and each run after the first is preceded by ", ".
            if (bad[i].count == 1)
                std::snprintf(text, sizeof text, "%s%" PRIu64, i ? ", " : "", bad[i].lba);
            else
                std::snprintf(text, sizeof text, "%s%" PRIu64 "-%" PRIu64, i ? ", " : "",
                              bad[i].lba, bad[i].lba + bad[i].count - 1);
            where += text;
        }
        if (bad.size() > kListedExtents) where += ", ...";
        std::fprintf(stderr,
                     "kestrel-cli %s: %" PRIu64 " unreadable sectors, read as zeros (LBA %s)\n",
                     command.c_str(), map.BadSectorCount(), where.c_str());
    }
    // An empty path means no map file was asked for, which counts as success.
    if (mapPath.empty()) return true;
    if (WriteMapFile(mapPath, map, part.deviceSectors, "kestrel-cli " + command)) return true;
    std::fprintf(stderr, "kestrel-cli %s: cannot write the bad-sector map '%s': %s\n",
                 command.c_str(), mapPath.c_str(), std::strerror(errno));
    return false;
}

}  // namespace kestrel::cli
