/*
 * Warns on stderr when a partition's table entry claims more sectors than the device holds.
 */
#include "cli/partition_notes.h"

#include <cinttypes>
#include <cstdio>

namespace kestrel::cli {

void WarnIfCutToDevice(const std::string& command, const PartInfo& part) {
    // A zero tableSizeSectors marks a partition that was not cut short, and then nothing is
    // printed.
    if (part.tableSizeSectors == 0) return;
    std::fprintf(stderr,
                 "kestrel-cli %s: warning: the partition at sector %" PRIu64 " claims %" PRIu64
                 " sectors in its table but the device ends after %" PRIu64 "; only those %" PRIu64
                 " sectors are read\n",
                 command.c_str(), part.startLba, part.tableSizeSectors, part.sizeSectors,
                 part.sizeSectors);
}

}  // namespace kestrel::cli
