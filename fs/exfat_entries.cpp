/*
 * Parses raw 32-byte exFAT directory entries into entry sets and finds the bitmap entry of a root
 * sector. A file entry (live or deleted) opens a set and gives its secondary count. The stream
 * entry adds the sizes, the first cluster and the name length, and name entries append characters.
 * The name entry that uses up the count closes the set. The end-of-directory type ends the whole
 * scan.
 */
#include "fs/exfat_entries.h"

#include <algorithm>

#include "app/packed_time.h"

namespace kestrel {

namespace {

// A date word of 0 has no day or month: the entry holds no time.
uint32_t EntryTime(ByteView e, size_t off) {
    // The time word comes first at off and the date word follows at off + 2.
    const uint16_t time = e.U16(off);
    const uint16_t date = e.U16(off + 2);
    return date == 0 ? 0 : PackedTimeFromDos(date, time);
}

// The set being built; expected counts down from the file entry's secondary count.
struct OpenSet {
    bool active = false;
    uint32_t expected = 0;  // secondary entries still expected
    uint8_t nameLength = 0;
    bool nameEnded = false;
    ExfatEntrySet set;
};

void AppendNameChars(OpenSet& open, ByteView e) {
    // Each name entry holds up to 15 UTF-16 characters from offset 2. A zero character or the name
    // cap ends the name, and later name entries of the set add nothing.
    for (size_t k = 0; k < 15 && !open.nameEnded; ++k) {
        const char16_t c = char16_t(e.U16(2 + 2 * k));
        if (c == 0 || open.set.name.size() >= kExfatMaxNameChars) {
            open.nameEnded = true;
            break;
        }
        open.set.name.push_back(c);
    }
}

}  // namespace

std::vector<ExfatEntrySet> ParseExfatEntrySets(ByteView entries, uint64_t maxEntries) {
    std::vector<ExfatEntrySet> sets;
    // For example, 4096 bytes give 128 entries, unless maxEntries is lower.
    const uint64_t count = std::min<uint64_t>(maxEntries, entries.size() / kExfatEntryBytes);
    OpenSet open;
    for (uint64_t i = 0; i < count; ++i) {
        const ByteView e = entries.Sub(size_t(i) * kExfatEntryBytes, kExfatEntryBytes);
        const uint8_t type = e.U8(0);
        if (type == kExfatEndOfDirectory) break;
        switch (type) {
            case kExfatFileEntry:
            case kExfatDeletedFileEntry:
                // A new file entry drops any set still open, so a set whose name entries never
                // arrived is lost.
                open = OpenSet{};
                open.active = true;
                open.expected = e.U8(1);
                open.set.live = type == kExfatFileEntry;
                open.set.attributes = e.U16(4);
                open.set.created = EntryTime(e, 8);
                open.set.modified = EntryTime(e, 12);
                break;
            case kExfatStreamEntry:
            case kExfatDeletedStreamEntry:
                // Secondary entries outside an open set are skipped.
                if (!open.active) break;
                open.set.hasStream = true;
                open.set.noFatChain = (e.U8(1) & kExfatStreamNoFatChain) != 0;
                open.nameLength = e.U8(3);
                open.set.validLength = e.U64(8);
                open.set.dataLength = e.U64(0x18);
                open.set.firstCluster = e.U32(0x14);
                if (open.expected > 0) --open.expected;
                break;
            case kExfatNameEntry:
            case kExfatDeletedNameEntry: {
                if (!open.active) break;
                AppendNameChars(open, e);
                // For example, a secondary count of 3 is 1 stream plus 2 names: the stream leaves
                // 2, the first name leaves 1, and the second name closes the set.
                if (open.expected > 1) {
                    --open.expected;
                    break;
                }
                // The last expected name entry completes the set.
                open.active = false;
                ExfatEntrySet& s = open.set;
                // The stream's name length is exact; characters past it are padding.
                if (open.nameLength != 0 && s.name.size() > open.nameLength)
                    s.name.resize(open.nameLength);
                // Sets without a name are dropped.
                if (!s.name.empty()) sets.push_back(std::move(s));
                break;
            }
            // Other entry types neither close nor change an open set.
            default:
                break;
        }
    }
    return sets;
}

bool FindExfatBitmapEntry(ByteView rootSector, ExfatBitmapLocation& out) {
    // Only whole 32-byte entries are checked, and the first bitmap entry wins.
    for (size_t off = 0; rootSector.Has(off, kExfatEntryBytes); off += kExfatEntryBytes) {
        if (rootSector.U8(off) != kExfatBitmapEntry) continue;
        out.firstCluster = rootSector.U32(off + 0x14);
        out.dataLength = rootSector.U64(off + 0x18);
        return true;
    }
    // Returns false when no entry matches; out is then left untouched.
    return false;
}

}  // namespace kestrel
