/*
 * Reads single 1 KiB FILE records and the MFT's own runs and size. ReadFileRecordAt reads a
 * record's two sectors at a known sector; ReadMftRecord tries the MFT cluster from the boot
 * sector, then the mirror cluster, until its callback accepts a record; ReadMftRecordByNumber
 * follows record 0's data runs sector by sector. Each read goes through FixupFileRecord, which
 * bounds the update sequence array before the fix-up runs.
 */
#include "fs/ntfs_mft.h"

#include "fs/ntfs_attributes.h"
#include "storage/ntfs_fixup.h"

namespace kestrel {

bool FixupFileRecord(uint8_t* record) {
    const ByteView v(record, kNtfsRecordBytes);
    const size_t usaOffset = v.U16(0x04);
    const size_t usaCount = v.U16(0x06);
    // The array of usaCount 16-bit entries must end within the first 510 bytes: offset 0x30 with
    // count 3 passes, offset 510 allows only count 0.
    if (usaOffset > 510 || usaCount * 2 > 510 - usaOffset) return false;
    return ApplyNtfsFixup(record, kNtfsRecordBytes);
}

bool ReadFileRecordAt(SectorSource& src, uint64_t lba, uint8_t* record) {
    if (!ReadSectors(src, 2, record, lba)) return false;
    if (!FixupFileRecord(record)) return false;
    // The signature is checked only after the fix-up has restored the sector ends.
    return HasFileSignature(ByteView(record, kNtfsRecordBytes));
}

RunList DataRunsOfRecord(const uint8_t* record, const PartInfo& part) {
    RunList runs;
    ForEachAttribute(ByteView(record, kNtfsRecordBytes), [&](const NtfsAttribute& a) {
        if (a.type != kAttrData) return true;
        const size_t off = a.bytes.U16(0x20);
        // 0x20 holds the mapping-pairs offset; the first $DATA ends the walk even when it is
        // resident or too short, leaving no runs.
        if (a.NonResident() && off < a.bytes.size() && a.bytes.size() - off > 2) {
            const ByteView pairs = a.bytes.From(off);
            runs = DecodeRunList(pairs.data(), uint32_t(pairs.size()));
        }
        return false;
    });
    if (!ResolveRuns(part, runs)) runs.clear();
    return runs;
}

uint64_t DataBytesOfRecord(const uint8_t* record) {
    uint64_t bytes = 0;
    ForEachAttribute(ByteView(record, kNtfsRecordBytes), [&](const NtfsAttribute& a) {
        if (a.type != kAttrData) return true;
        // Only the first extent (starting VCN at 0x10 equal to 0) carries the real size at 0x30.
        if (a.NonResident() && a.bytes.U64(0x10) == 0) bytes = a.bytes.U64(0x30);
        return false;
    });
    return bytes;
}

namespace {

// Calls read(record) for record `recordIndex` at the MFT position of the boot
// sector, then at the mirror position, until read returns true.
template <class Read>
bool ReadMftRecord(SectorSource& src, const PartInfo& part, uint32_t recordIndex, Read&& read) {
    const ByteView boot(part.bootSector, sizeof part.bootSector);
    const uint64_t spc = NtfsSectorsPerCluster(part);
    if (spc == 0) return false;
    uint8_t record[kNtfsRecordBytes];
    // 0x30 holds the MFT's cluster and 0x38 its mirror's.
    for (size_t field : {size_t(0x30), size_t(0x38)}) {
        const uint64_t cluster = boot.U64(field);
        // A cluster number this large cannot lie on any device; the product
        // would wrap.
        if (cluster > (uint64_t(1) << 48)) continue;
        // Records are taken as contiguous from the MFT's first cluster, two sectors each.
        const uint64_t lba = part.startLba + cluster * spc + 2 * uint64_t(recordIndex);
        if (ReadFileRecordAt(src, lba, record) && read(record)) return true;
    }
    return false;
}

}  // namespace

uint64_t ReadMftDataBytes(SectorSource& src, const PartInfo& part) {
    uint64_t bytes = 0;
    ReadMftRecord(src, part, 0, [&](const uint8_t* record) {
        bytes = DataBytesOfRecord(record);
        // A zero size counts as a miss, so the mirror position is tried next.
        return bytes != 0;
    });
    return bytes;
}

RunList ReadMftRecordRuns(SectorSource& src, const PartInfo& part, uint32_t recordIndex) {
    RunList runs;
    ReadMftRecord(src, part, recordIndex, [&](const uint8_t* record) {
        runs = DataRunsOfRecord(record, part);
        return !runs.empty();
    });
    return runs;
}

bool ReadMftRecordByNumber(SectorSource& src, const PartInfo& part, uint32_t number,
                           uint8_t* record) {
    // Record 0's runs are read again on each call.
    const RunList runs = ReadMftRecordRuns(src, part, 0);
    for (uint32_t half = 0; half < 2; ++half) {
        // The sector index within the MFT is walked down the runs: with runs of 8 and 16 sectors,
        // record 4 gives sectors 8 and 9, which land on sectors 0 and 1 of the second run.
        uint64_t sector = 2 * uint64_t(number) + half;  // in the MFT's own sequence
        bool read = false;
        for (const RunItem& r : runs) {
            if (sector >= r.sectors) {
                sector -= r.sectors;
                continue;
            }
            // A sparse run has no sectors to read, so the record fails.
            read = !r.sparse && ReadSectors(src, 1, record + half * kSectorSize, r.startLba + sector);
            break;
        }
        if (!read) return false;
    }
    // The fix-up needs both halves in place, so it runs only after the loop.
    return FixupFileRecord(record) && HasFileSignature(ByteView(record, kNtfsRecordBytes));
}

}  // namespace kestrel
