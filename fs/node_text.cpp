/*
 * Turns a node's flag bits and packed times into the fixed words and text that listings print,
 * reading one value per call and keeping no state.
 */
#include "fs/node_text.h"

#include <cstdio>

#include "app/packed_time.h"

namespace kestrel {

// The kind is two bits, so the default case is kind 3, a live directory.
const char* NodeStateName(const FileNode& node) {
    switch (NodeKind(node)) {
        case kDeletedFile:
            return "deleted-file";
        case kLiveFile:
            return "live-file";
        case kDeletedDir:
            return "deleted-dir";
        default:
            return "live-dir";
    }
}

// Verdict 3, which the two-bit field can hold, prints "unknown" like kVerdictUnknown.
const char* VerdictName(FileVerdict verdict) {
    switch (verdict) {
        case kVerdictComplete:
            return "complete";
        case kVerdictTruncated:
            return "truncated";
        default:
            return "unknown";
    }
}

std::string FormatNodeTime(uint32_t packed) {
    // Zero marks an unknown time, so it never reaches UnpackTime.
    if (packed == 0) return "-";
    const CalendarTime t = UnpackTime(packed);
    char buf[40];
    // The normal text is 19 characters; snprintf stops at the buffer, so out-of-range fields cut
    // the text short rather than run past it.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return buf;
}

}  // namespace kestrel
