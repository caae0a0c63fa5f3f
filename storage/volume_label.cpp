/*
 * Reads a partition's volume label from the boot sector saved in PartInfo plus one read from the
 * device. ReadLabelOfKind picks the reader by fsKind. Each reader works out from boot-sector
 * fields the 512-byte LBA of the structure that holds the label, reads it through ReadSectors and
 * hands the bytes to a parser. part.label is replaced only when the read and the parse both
 * succeed; on any failure the old label stays.
 */
#include "storage/volume_label.h"

#include <cstring>

#include "app/guarded_memory.h"
#include "platform/codepage.h"
#include "storage/ntfs_fixup.h"

namespace kestrel {

namespace {

constexpr uint8_t kAttrVolumeLabel = 0x08;
constexpr uint8_t kAttrLongName = 0x0F;
constexpr uint32_t kNtfsVolumeName = 0x60;
constexpr size_t kMftRecordBytes = 1024;
// 2^16 sectors of 512 bytes is 32 MiB, the largest cluster read into a buffer.
constexpr uint32_t kMaxExfatClusterShift = 16;  // 32 MiB clusters of 512-byte sectors

// Frees a guarded buffer on every path.
struct GuardedBuffer {
    // The site tag is passed on to GuardedAlloc. Copying is deleted so that the destructor frees
    // the block exactly once.
    explicit GuardedBuffer(uint32_t size, uint16_t site)
        : data(static_cast<uint8_t*>(GuardedAlloc(size, site))), size(size) {}
    ~GuardedBuffer() { GuardedFree(data); }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;
    uint8_t* data;
    uint32_t size;
};

}  // namespace

// Looks only at the first 32-byte directory entry: attribute byte 11 and the 11 name bytes before
// it. "DATA" padded with spaces trims to n = 4, and the result is converted from the ANSI code
// page.
bool ParseFatLabelEntry(const uint8_t* sector, WString& label) {
    const uint8_t attr = sector[11];
    // A long-name entry carries the label bit too; its bytes are no label.
    if (!(attr & kAttrVolumeLabel) || (attr & kAttrLongName) == kAttrLongName) return false;
    size_t n = 11;
    while (n > 0 && (sector[n - 1] == ' ' || sector[n - 1] == 0)) --n;
    label = WideFromAnsi(std::string_view(reinterpret_cast<const char*>(sector), n));
    return true;
}

// Returns the first 0x83 entry in the buffer. Its character count sits at +1 and its UTF-16
// characters start at +2. A 32-byte entry has room for 15 characters, so a count of 16 or more is
// skipped.
bool ParseExfatLabel(ByteView directory, WString& label) {
    for (size_t off = 0; directory.Has(off, 32); off += 32) {
        if (directory.U8(off) != 0x83) continue;
        const uint8_t count = directory.U8(off + 1);
        if (count >= 16) continue;
        label.clear();
        for (uint8_t i = 0; i < count; ++i)
            label.push_back(char16_t(directory.U16(off + 2 + 2 * i)));
        return true;
    }
    return false;
}

bool ParseNtfsVolumeName(ByteView record, WString& label) {
    // The record header's word at 0x14 gives the first attribute's offset. An attribute is used
    // only when its type is 0x60 and its non-resident byte (+8) is 0; its value length and offset
    // sit at +0x10 and +0x14.
    size_t off = record.U16(0x14);
    // Each attribute is at least 16 bytes long, so the walk ends within the record.
    while (record.Has(off, 16)) {
        const uint32_t type = record.U32(off);
        if (type == 0 || type == 0xFFFFFFFF) break;
        const uint32_t len = record.U32(off + 4);
        if (len < 16 || !record.Has(off, len)) break;
        if (type == kNtfsVolumeName && record.U8(off + 8) == 0) {
            const uint32_t valueLen = record.U32(off + 0x10);
            const uint16_t valueOff = record.U16(off + 0x14);
            // Keeps the value inside the attribute, which Has already kept inside the record.
            if (valueOff > len || valueLen > len - valueOff) return false;
            label.clear();
            // i + 1 < valueLen drops a trailing odd byte, and a NUL ends the name early. An empty
            // name counts as a failure.
            for (uint32_t i = 0; i + 1 < valueLen; i += 2) {
                const char16_t c = char16_t(record.U16(off + valueOff + i));
                if (c == 0) break;
                label.push_back(c);
            }
            return !label.empty();
        }
        off += len;
    }
    return false;
}

// Computes reserved sectors (14) plus FAT count (16) times FAT size (22, or 36 when that is 0).
// Example: 512-byte sectors, 32 reserved, 2 FATs of 1000 and root cluster 2 give 2032.
bool FatRootDirLba(const PartInfo& part, uint64_t& lba) {
    const ByteView b(part.bootSector, sizeof part.bootSector);
    // Sector fields count in the volume's own sector size (1024 to 4096
    // bytes on 4Kn devices); the result is in 512-byte sectors.
    const uint32_t bps = b.U16(11);
    const uint64_t scale = bps == 1024 || bps == 2048 || bps == 4096 ? bps / 512 : 1;
    uint64_t fatSize = b.U16(22);
    if (fatSize == 0) fatSize = b.U32(36);
    uint64_t rel = uint64_t(b.U16(14)) + uint64_t(b.U8(16)) * fatSize;
    if (part.fsKind == kFsFat32) {
        const uint32_t rootCluster = b.U32(44);
        if (rootCluster < 2) return false;
        // FAT32 adds the fixed root entries' sectors, rounded up, then sectors per cluster (13)
        // times the root cluster's index minus 2.
        rel += (uint64_t(b.U16(17)) * 32 + scale * 512 - 1) / (scale * 512);
        rel += uint64_t(b.U8(13)) * (rootCluster - 2);
    }
    // A 4096-byte volume sector scales by 8, so 2032 becomes 16256 device sectors.
    rel *= scale;
    if (rel > UINT64_MAX - part.startLba) return false;
    lba = part.startLba + rel;
    return true;
}

bool ReadFatLabel(PartInfo& part, SectorSource& src) {
    uint64_t lba = 0;
    if (!FatRootDirLba(part, lba)) return false;
    uint8_t sec[kSectorSize];
    // Only the first root-directory sector is read, so the label must be in its first entry.
    if (!ReadSectors(src, 1, sec, lba)) return false;
    WString label;
    if (!ParseFatLabelEntry(sec, label)) return false;
    part.label = std::move(label);
    return true;
}

bool ReadExfatLabel(PartInfo& part, SectorSource& src) {
    const ByteView b(part.bootSector, sizeof part.bootSector);
    const uint32_t rootCluster = b.U32(96);
    // Sector fields count in sectors of 2^byte108 bytes; 512-byte sectors here.
    const uint32_t scale = b.U8(108) > 9 && b.U8(108) <= 12 ? b.U8(108) - 9u : 0u;
    const uint64_t heapOffset = uint64_t(b.U32(88)) << scale;
    const uint32_t shift = b.U8(109) + scale;
    if (rootCluster < 2 || shift > kMaxExfatClusterShift) return false;
    const uint64_t rel = uint64_t(heapOffset) + (uint64_t(rootCluster - 2) << shift);
    if (rel > UINT64_MAX - part.startLba) return false;
    const uint32_t sectors = uint32_t(1) << shift;
    // The whole first root-directory cluster is read, at most 32 MiB, which fits the uint32 size.
    GuardedBuffer cluster(sectors * kSectorSize, __LINE__);
    if (!ReadSectors(src, sectors, cluster.data, part.startLba + rel)) return false;
    WString label;
    if (!ParseExfatLabel(ByteView(cluster.data, cluster.size), label)) return false;
    part.label = std::move(label);
    return true;
}

bool ReadNtfsVolumeLabel(PartInfo& part, SectorSource& src) {
    const ByteView b(part.bootSector, sizeof part.bootSector);
    const uint64_t mftCluster = b.U64(48);
    const uint64_t spc = b.U8(13);
    if (spc == 0 || part.startLba > UINT64_MAX - 6 ||
        mftCluster > (UINT64_MAX - part.startLba - 6) / spc)
        return false;
    // The MFT starts at cluster 48 × sectors per cluster (13). Record 3, $Volume, lies 6 sectors
    // in, assuming 1024-byte records.
    const uint64_t lba = part.startLba + mftCluster * spc + 6;
    uint8_t record[kMftRecordBytes];
    if (!ReadSectors(src, kMftRecordBytes / kSectorSize, record, lba)) return false;
    // The update-sequence fixup must restore each sector's last bytes before any attribute is
    // parsed.
    if (!ApplyNtfsFixup(record, sizeof record)) return false;
    WString label;
    if (!ParseNtfsVolumeName(ByteView(record, sizeof record), label)) return false;
    part.label = std::move(label);
    return true;
}

// Opens its own source on the partition's device; ScopedSource closes it on every return.
bool ReadNtfsVolumeLabel(PartInfo& part) {
    ScopedSource src;
    if (!OpenSourceFromPart(part, *src)) return false;
    return ReadNtfsVolumeLabel(part, *src);
}

bool ReadLabelOfKind(PartInfo& part, SectorSource& src) {
    switch (part.fsKind) {
        case kFsNtfs:
            return ReadNtfsVolumeLabel(part, src);
        case kFsFat16:
        case kFsFat32:
            return ReadFatLabel(part, src);
        case kFsExfat:
            return ReadExfatLabel(part, src);
        default:
            return false;
    }
}

}  // namespace kestrel
