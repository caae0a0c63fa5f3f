#include "tests/fuzz/volume_fuzz_input.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/progress.h"
#include "app/scan_state.h"
#include "fs/export_dispatch.h"
#include "fs/file_node.h"
#include "fs/partition_tree.h"
#include "platform/output_file.h"
#include "platform/wide_text.h"
#include "storage/part_info.h"

namespace kestrel::fuzz {
namespace {

// A volume may claim any length; the device made for it stays small enough
// that a run never waits on reading holes.
constexpr uint64_t kMaxDeviceBytes = uint64_t(64) << 20;
// Files above this are listed but not read back: their data path is the same
// run decoding as a small file's, only longer.
constexpr uint64_t kMaxReadBackBytes = uint64_t(1) << 20;

uint64_t Le(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// The length the boot sector gives the volume, 0 when it gives none.
uint64_t DeclaredBytes(uint32_t fsKind, const uint8_t* boot) {
    switch (fsKind) {
        case kFsNtfs:
            return Le(boot + 0x28, 8) * Le(boot + 11, 2);
        case kFsExfat:
            return boot[108] < 13 ? Le(boot + 72, 8) << boot[108] : 0;
        default: {
            const uint64_t sectors = Le(boot + 19, 2) ? Le(boot + 19, 2) : Le(boot + 32, 4);
            return sectors * Le(boot + 11, 2);
        }
    }
}

// One memfd for the whole run, so the process-wide per-device state (the
// read map) is kept once, not once per input.
int DeviceFd() {
    static const int fd = ::memfd_create("kestrel-fuzz-volume", MFD_CLOEXEC);
    if (fd < 0) std::abort();
    return fd;
}

bool LayDevice(const uint8_t* data, size_t size, uint64_t deviceBytes) {
    const int fd = DeviceFd();
    if (::ftruncate(fd, 0) != 0 || ::ftruncate(fd, off_t(deviceBytes)) != 0) return false;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, size - done, off_t(done));
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

void ReadBackSmallFiles(PartInfo& part, const NodeTable& table, const AllocationTables* tables) {
    OutputFile sink;
    if (!sink.Create("/dev/null")) return;
    ScanState state{kScanRunning};
    ProgressSnapshot progress;
    for (uint32_t id = 1; id < table.nodeCount; ++id) {
        const FileNode* node = GetNode(table, id);
        if (!node || IsDirectory(*node) || node->size > kMaxReadBackBytes) continue;
        ExportNodeData(sink, part, tables, state, *node, progress, kRecoverAll);
    }
}

}  // namespace

void ReadVolumeInput(uint32_t fsKind, const uint8_t* data, size_t size) {
    if (size < 512) return;
    uint64_t deviceBytes = std::max<uint64_t>(size, DeclaredBytes(fsKind, data));
    deviceBytes = std::min(deviceBytes, std::max<uint64_t>(kMaxDeviceBytes, size));
    deviceBytes = (deviceBytes + 511) / 512 * 512;
    if (!LayDevice(data, size, deviceBytes)) return;

    PartInfo part;
    part.fsKind = fsKind;
    part.startLba = 0;
    part.sizeSectors = deviceBytes / 512;
    part.deviceSectors = deviceBytes / 512;
    std::memcpy(part.bootSector, data, 512);
    part.devicePath = Utf16FromUtf8("/proc/self/fd/" + std::to_string(DeviceFd()));
    part.diskName = u"fuzz volume";
    ScanState state{kScanRunning};
    NodeTable table;
    AllocationTablesPtr tables;
    if (ReadPartitionTree(part, table, state, &tables)) ReadBackSmallFiles(part, table, tables.get());
}

}  // namespace kestrel::fuzz
