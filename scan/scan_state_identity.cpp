/*
 * Builds the identity of the device a scan ran on, compares two identities and stores one in the
 * scan-state stream. IdentifyDevice starts from the record's path and size. If the device opens,
 * it adds the size the device reports, the disk's WWN or serial from sysfs, and CRC-32s of three 4
 * KiB samples. SameDevice compares a saved identity with a fresh one. WriteDeviceIdentity and
 * ReadDeviceIdentity store it in one fixed order: path, size, serial, then the three CRCs.
 */
#include "scan/scan_state_identity.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include "storage/sector_source.h"

namespace kestrel {

namespace {

constexpr uint32_t kSampleBytes = 4096;
constexpr uint32_t kMaxPathBytes = 4096;
constexpr uint32_t kMaxSerialBytes = 256;

// A file that cannot be opened gives an empty line. Line ends and spaces at the end and leading
// spaces are cut. The result is capped at 256 bytes, the limit ReadDeviceIdentity puts on a
// serial, so a serial taken here always reads back.
std::string FirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    size_t lead = 0;
    while (lead < line.size() && line[lead] == ' ') ++lead;
    return line.substr(lead, kMaxSerialBytes);
}

// The WWN or serial number the kernel gives for the disk that holds a block
// device (for a partition, its parent disk).
std::string DiskSerial(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISBLK(st.st_mode)) return {};
    std::string dir = "/sys/dev/block/" + std::to_string(major(st.st_rdev)) + ":" +
                      std::to_string(minor(st.st_rdev));
    struct stat ps {};
    // A partition's sysfs folder has a "partition" entry; its parent folder is the whole disk,
    // whose serial is used instead. The first non-empty entry wins, WWN before serial.
    if (::stat((dir + "/partition").c_str(), &ps) == 0) dir += "/..";
    for (const char* leaf : {"/wwid", "/device/wwid", "/device/serial", "/serial"}) {
        std::string text = FirstLine(dir + leaf);
        if (!text.empty()) return text;
    }
    return {};
}

void PutText(StateWriter& out, const std::string& text) {
    out.U32(uint32_t(text.size()));
    out.Bytes(text.data(), text.size());
}

bool GetText(StateReader& in, std::string& text, uint32_t limit) {
    uint32_t n = 0;
    // The length is checked before anything is allocated, so a damaged count cannot force a large
    // allocation.
    if (!in.U32(n) || n > limit) return false;
    text.assign(n, '\0');
    return in.Bytes(text.data(), n);
}

}  // namespace

DeviceIdentity IdentifyDevice(const PartInfo& part) {
    DeviceIdentity id;
    id.path = Utf8FromWide(part.devicePath);
    id.sizeBytes = part.deviceSectors * kSectorSize;
    ScopedSource src;
    if (part.devicePath.empty() || !OpenSourcePath(part.devicePath, *src)) return id;
    if (src->byteSize) id.sizeBytes = src->byteSize;
    id.serial = DiskSerial(src->fd);
    // Samples at 4 KiB boundaries: the start, the middle, the end.
    const uint64_t size = id.sizeBytes;
    // Example: a size of 10000 gives offsets 0, 4096 and 5904. A device of 4096 bytes or less has
    // all three offsets at 0.
    const uint64_t at[3] = {0, size / 2 / kSampleBytes * kSampleBytes,
                            size > kSampleBytes ? size - kSampleBytes : 0};
    std::vector<uint8_t> buf(kSampleBytes);
    for (int i = 0; i < 3; ++i) {
        // Each sample is what lies past its offset, capped at 4 KiB. At 1000 bytes every sample is
        // those 1000 bytes; at size 0 it is empty and each CRC is 0.
        const uint32_t n = uint32_t(std::min<uint64_t>(kSampleBytes, size - std::min(size, at[i])));
        // An unreadable sample counts as zeros, the same every time.
        std::fill(buf.begin(), buf.end(), 0);
        ReadBytesAt(*src, n, buf.data(), at[i]);
        id.sampleCrc[i] = uint32_t(crc32(0, buf.data(), n));
    }
    return id;
}

bool SameDevice(const DeviceIdentity& saved, const DeviceIdentity& now) {
    // When either side has a serial, the path and the middle and end samples are ignored. A serial
    // on one side only never matches.
    if (!saved.serial.empty() || !now.serial.empty())
        return saved.serial == now.serial && saved.sizeBytes == now.sizeBytes &&
               saved.sampleCrc[0] == now.sampleCrc[0];
    return saved == now;
}

void WriteDeviceIdentity(StateWriter& out, const DeviceIdentity& id) {
    PutText(out, id.path);
    out.U64(id.sizeBytes);
    PutText(out, id.serial);
    for (uint32_t c : id.sampleCrc) out.U32(c);
}

bool ReadDeviceIdentity(StateReader& in, DeviceIdentity& id) {
    return GetText(in, id.path, kMaxPathBytes) && in.U64(id.sizeBytes) &&
           GetText(in, id.serial, kMaxSerialBytes) && in.U32(id.sampleCrc[0]) &&
           in.U32(id.sampleCrc[1]) && in.U32(id.sampleCrc[2]);
}

}  // namespace kestrel
