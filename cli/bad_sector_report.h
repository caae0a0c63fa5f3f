#pragma once
// What a command tells about the sectors it could not read: their number
// and where they are on stderr, and with --badmap the device's read map as
// a file the user can keep (GNU ddrescue's mapfile format).
#include <string>
#include <utility>

#include "storage/part_info.h"

namespace kestrel::cli {

// Prints "N unreadable sectors ..." when reads of part's device met any and
// writes the map to mapPath when it is not empty. False when the map file
// cannot be written (the reason is printed).
bool ReportUnreadableSectors(const std::string& command, const PartInfo& part,
                             const std::string& mapPath);

// Does the same when it goes out of scope, for commands with many ways out.
class UnreadableSectorReport {
public:
    UnreadableSectorReport(std::string command, const PartInfo& part, std::string mapPath)
        : command_(std::move(command)), part_(part), mapPath_(std::move(mapPath)) {}
    ~UnreadableSectorReport() { ReportUnreadableSectors(command_, part_, mapPath_); }
    UnreadableSectorReport(const UnreadableSectorReport&) = delete;
    UnreadableSectorReport& operator=(const UnreadableSectorReport&) = delete;

private:
    std::string command_;
    const PartInfo& part_;
    std::string mapPath_;
};

}  // namespace kestrel::cli
