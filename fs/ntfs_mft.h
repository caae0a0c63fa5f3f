#pragma once
// Locating the MFT of an NTFS partition and reading single FILE records
// through the sector source.
#include <cstdint>

#include "fs/ntfs_runs.h"
#include "storage/sector_source.h"

namespace kestrel {

// The update-sequence fix-up of a 1 KiB FILE record (false on a mismatch).
// The sequence array's place is checked here first, so that no header value
// can point the fix-up outside the record.
bool FixupFileRecord(uint8_t* record1024);

// Reads the two sectors of the record at lba and applies the fix-up. False
// when the read fails, the fix-up does not match, or it is no FILE record.
bool ReadFileRecordAt(SectorSource& src, uint64_t lba, uint8_t* record1024);

// The resolved runs of the first $DATA attribute of a fixed-up record, which
// must be non-resident and whose mapping pairs must leave more than 2 bytes.
RunList DataRunsOfRecord(const uint8_t* record1024, const PartInfo& part);

// The run list of MFT record `recordIndex` (0 the MFT itself, 1 its mirror
// file) read at the MFT position of the boot sector, or, when that gives no
// run, at the mirror position.
RunList ReadMftRecordRuns(SectorSource& src, const PartInfo& part, uint32_t recordIndex);

// Reads record `number` of the partition's MFT sector by sector through the
// MFT's run list, so that a record whose halves lie in two runs (clusters
// smaller than records) arrives whole; applies the fix-up.
bool ReadMftRecordByNumber(SectorSource& src, const PartInfo& part, uint32_t number,
                           uint8_t* record1024);

// The real size of the first non-resident $DATA of a fixed-up record (0 when
// it has none): for record 0 the data size of its MFT.
uint64_t DataBytesOfRecord(const uint8_t* record1024);

// The data size of the MFT in bytes (the real size of record 0's $DATA), read
// like its runs; 0 when it cannot be read. Clusters allocated to the MFT
// beyond it hold no record of this volume: after a format they still hold
// the old volume's.
uint64_t ReadMftDataBytes(SectorSource& src, const PartInfo& part);

}  // namespace kestrel
