/*
 * Reads an NTFS file's data back for preview and for export. Resident data comes from the FILE
 * record itself: ReadResidentData loads the record, either at its sector or by record number
 * through the MFT, and ResidentDataOfRecord picks out the $DATA value of the wanted stream.
 * Non-resident data goes through NodeRuns, which decodes and resolves the node's run list, and is
 * then read run by run in chunks through one guarded buffer. The preview path stops at maxBytes
 * and keeps what it got; the export path writes each chunk to the output, posts progress per chunk
 * and applies the read-error policy.
 */
#include "fs/ntfs_data.h"

#include <algorithm>
#include <cstring>

#include "app/guarded_memory.h"
#include "app/text_utils.h"
#include "fs/export_times.h"
#include "fs/ntfs_attributes.h"
#include "fs/ntfs_mft.h"
#include "fs/ntfs_record.h"
#include "fs/ntfs_runs.h"

namespace kestrel {
namespace {

constexpr uint32_t kChunkSectors = 8192;  // 4 MiB
// Both read loops size their one guarded buffer to this and never ask ReadRunChunk for more than
// kChunkSectors sectors at a time.
constexpr uint32_t kChunkBytes = kChunkSectors * kSectorSize;

RunList NodeRuns(const PartInfo& part, const FileNode& node) {
    // firstCluster is passed to DecodeRunList as the byte length of runList, so zero or a length
    // at or above kMaxNodeRunListBytes gives no runs.
    if (!node.runList || node.firstCluster == 0 || node.firstCluster >= kMaxNodeRunListBytes)
        return {};
    RunList runs = DecodeRunList(node.runList, node.firstCluster);
    // A list that fails to resolve is dropped whole; callers treat an empty list as unreadable
    // data.
    if (!ResolveRuns(part, runs)) runs.clear();
    return runs;
}

// No file can hold more data than the device it lies on; a hostile size with
// the zero-filling policy must not write without end.
uint64_t DeviceBytes(const SectorSource& src) {
    const uint64_t queried = QuerySourceSize(src);
    if (queried != 0) return queried;
    // (lastLba + 1) * kSectorSize would wrap for lastLba at or above UINT64_MAX / kSectorSize, so
    // the size saturates instead; lastLba 999 gives 1,000 sectors' worth of bytes.
    return src.lastLba >= (UINT64_MAX / kSectorSize) ? UINT64_MAX : (src.lastLba + 1) * kSectorSize;
}

// Reads one chunk of a run; a hole of a sparse file reads as zeros.
bool ReadRunChunk(SectorSource& src, const RunItem& run, uint64_t offset, uint32_t sectors,
                  uint8_t* buffer) {
    if (run.sparse) {
        std::memset(buffer, 0, size_t(sectors) * kSectorSize);
        return true;
    }
    // offset counts sectors from the start of the run, not bytes.
    return ReadSectors(src, sectors, buffer, run.startLba + offset);
}

// Called once per written chunk, so fileDone and doneBytes grow in chunk steps and each chunk
// posts a snapshot.
void CountExported(ProgressSnapshot& progress, uint64_t bytes) {
    progress.phase = kPhaseExport;
    progress.exp.fileDone += bytes;
    progress.exp.doneBytes += bytes;
    PostProgress(progress);
}

}  // namespace

// The name length at 0x09 counts UTF-16 characters and the name offset at 0x0A is relative to the
// attribute; the default empty stream matches only an unnamed $DATA.
std::optional<ByteView> ResidentDataOfRecord(ByteView record, WStringView stream) {
    std::optional<ByteView> data;
    ForEachAttribute(record, [&](const NtfsAttribute& a) {
        if (a.type != kAttrData) return true;
        const size_t nameLength = a.bytes.U8(0x09);
        if (nameLength != stream.size()) return true;
        const ByteView chars = a.bytes.Sub(a.bytes.U16(0x0A), nameLength * 2);
        // A name running past the attribute's bytes comes back short and is skipped rather than
        // compared.
        if (chars.size() != nameLength * 2) return true;
        for (size_t i = 0; i < nameLength; ++i)
            if (char16_t(chars.U16(2 * i)) != stream[i]) return true;
        // The first attribute with the wanted name ends the walk; a non-resident one leaves data
        // empty, so the caller gets nullopt.
        if (a.NonResident()) return false;
        const uint32_t len = a.bytes.U32(0x10);
        const size_t off = a.offset + a.bytes.U16(0x14);
        if (len == 0)
            data = ByteView();
        else if (off < kNtfsRecordBytes && len <= kNtfsRecordBytes - off)
            data = record.Sub(off, len);
        return false;
    });
    return data;
}

bool ReadResidentData(SectorSource& src, const PartInfo& part, const FileNode& node,
                      std::vector<uint8_t>& out) {
    out.clear();
    // A value larger than a record cannot be resident in it.
    if (node.size > kNtfsRecordBytes) return false;
    uint8_t record[kNtfsRecordBytes];
    const uint64_t at = node.locationLba;
    // The mark bit chooses the path; uint32_t(at) strips it, so MftRecordLocation(37) reads record
    // 37.
    const bool read = (at & kMftRecordLocationMark) == 0
                          ? ReadFileRecordAt(src, at, record)
                          : ReadMftRecordByNumber(src, part, uint32_t(at), record);
    if (!read) return false;
    // A node of a named stream is called "file:stream"; a name with a colon
    // whose record holds no such stream is the file's own data.
    const WStringView name = node.name ? WStringView(node.name) : WStringView();
    const size_t colon = name.rfind(u':');
    std::optional<ByteView> data;
    if (colon != WStringView::npos)
        data = ResidentDataOfRecord(ByteView(record, sizeof record), name.substr(colon + 1));
    if (!data) data = ResidentDataOfRecord(ByteView(record, sizeof record));
    if (!data) return false;
    // The view points into the local record array, so the bytes must be copied before it goes out
    // of scope.
    out.assign(data->data(), data->data() + data->size());
    return true;
}

bool ReadNtfsFileData(PartInfo& part, const FileNode& node, StopToken stop, uint32_t maxBytes,
                      uint8_t* buffer, uint32_t* bytesRead) {
    // Cleared before anything can fail, so every false return reports 0 bytes.
    if (bytesRead) *bytesRead = 0;
    ScopedSource src;
    if (!OpenSourceFromPart(part, *src)) return false;
    return ReadNtfsFileDataFrom(*src, part, node, stop, maxBytes, buffer, bytesRead);
}

bool ReadNtfsFileDataFrom(SectorSource& src, PartInfo& part, const FileNode& node, StopToken stop,
                          uint32_t maxBytes, uint8_t* buffer, uint32_t* bytesRead) {
    if (bytesRead) *bytesRead = 0;
    if (!buffer) return false;
    if (node.flags & kFlagResidentData) {
        std::vector<uint8_t> data;
        if (!ReadResidentData(src, part, node, data)) return false;
        // The value's own length, cut to maxBytes, decides the count; node.size plays no part
        // here.
        const uint32_t n = uint32_t(std::min<size_t>(data.size(), maxBytes));
        if (n != 0) std::memcpy(buffer, data.data(), n);
        if (bytesRead) *bytesRead = n;
        return true;
    }
    const RunList runs = NodeRuns(part, node);
    if (runs.empty()) return false;

    // buffer must hold at least maxBytes; nothing past want is ever copied into it.
    const uint64_t want = std::min<uint64_t>(node.size, maxBytes);
    uint64_t got = 0;
    uint8_t* chunk = static_cast<uint8_t*>(GuardedAlloc(kChunkBytes, __LINE__));
    bool ended = false;
    for (const RunItem& run : runs) {
        for (uint64_t done = 0; done < run.sectors && !ended; done += kChunkSectors) {
            // The stop request is checked before each chunk, so a stop keeps the bytes already
            // copied and still returns true.
            if (got >= want || stop.StopRequested()) {
                ended = true;
                break;
            }
            // Rounds the remaining bytes up to whole sectors: with 512-byte sectors, 1,000 bytes
            // left asks for 2 sectors.
            const uint64_t needSectors = (want - got + kSectorSize - 1) / kSectorSize;
            const uint32_t n =
                uint32_t(std::min<uint64_t>({kChunkSectors, run.sectors - done, needSectors}));
            // A failed read ends the copy but not with false; bytesRead tells how far it got.
            if (!ReadRunChunk(src, run, done, n, chunk)) {
                ended = true;
                break;
            }
            // The last chunk is trimmed so the copy stops exactly at want.
            const uint64_t take = std::min<uint64_t>(uint64_t(n) * kSectorSize, want - got);
            std::memcpy(buffer + got, chunk, size_t(take));
            got += take;
        }
        if (ended) break;
    }
    GuardedFree(chunk);
    // got never exceeds maxBytes, so the narrowing keeps its value.
    if (bytesRead) *bytesRead = uint32_t(got);
    return true;
}

bool ExportNtfsFile(OutputFile& out, PartInfo& part, StopToken stop, const FileNode& node,
                    ProgressSnapshot& progress, ReadErrorPolicy policy) {
    ScopedSource src;
    if (!OpenSourceFromPart(part, *src)) return false;
    return ExportNtfsFileFrom(*src, out, part, stop, node, progress, policy);
}

bool ExportNtfsFileFrom(SectorSource& src, OutputFile& out, PartInfo& part, StopToken stop,
                        const FileNode& node, ProgressSnapshot& progress, ReadErrorPolicy policy) {
    if (node.flags & kFlagResidentData) {
        std::vector<uint8_t> data;
        // A stop request is honoured before the record is read.
        if (stop.StopRequested() || !ReadResidentData(src, part, node, data)) return false;
        if (!data.empty() && !out.Write(data.data(), data.size())) {
            if (policy == kClearFile) out.SetLengthZero();
            return false;
        }
        CountExported(progress, data.size());
        SetExportTimes(out, node);
        return true;
    }
    const RunList runs = NodeRuns(part, node);
    if (runs.empty()) {
        // An empty non-resident file has no clusters, and nothing is missing.
        if (node.size != 0 || stop.StopRequested()) return false;
        SetExportTimes(out, node);
        return true;
    }

    // The device size caps how much a record's claimed size can make this loop write.
    const uint64_t size = std::min(node.size, DeviceBytes(src));
    uint64_t written = 0;
    bool failed = false;
    uint8_t* chunk = static_cast<uint8_t*>(GuardedAlloc(kChunkBytes, __LINE__));
    for (const RunItem& run : runs) {
        if (failed || written >= size) break;
        if (stop.StopRequested()) {
            failed = true;
            break;
        }
        // Once the whole size is written the remaining clusters are slack:
        // they are not read.
        for (uint64_t done = 0; done < run.sectors && written < size; done += kChunkSectors) {
            const uint32_t n = uint32_t(std::min<uint64_t>(kChunkSectors, run.sectors - done));
            // Only the sectors that really fail come back as zeros: the
            // source splits a failed read down to single sectors.
            if (!ReadRunChunk(src, run, done, n, chunk) && policy != kRecoverAll) {
                failed = true;
                break;
            }
            // A stop request after a read drops that chunk unwritten.
            if (stop.StopRequested()) {
                failed = true;
                break;
            }
            // The last chunk is trimmed to the size: a 5 MiB file writes 4 MiB and then 1 MiB.
            const uint64_t bytes = std::min<uint64_t>(uint64_t(n) * kSectorSize, size - written);
            if (!out.Write(chunk, size_t(bytes))) {
                failed = true;
                break;
            }
            written += bytes;
            CountExported(progress, bytes);
        }
    }
    GuardedFree(chunk);
    // On failure the times are never set; only kClearFile cuts the output back to zero.
    if (failed) {
        if (policy == kClearFile) out.SetLengthZero();
        return false;
    }
    SetExportTimes(out, node);
    return true;
}

}  // namespace kestrel
