#pragma once
// What a saved scan records about the device it was made on, so that it is
// reused only on that very device and not on any other of the same name and
// size: its path, its size, the serial number or WWN of a disk, and CRC-32s
// of its first, middle and last 4 KiB.
#include <cstdint>
#include <string>

#include "scan/scan_state_stream.h"
#include "storage/part_info.h"

namespace kestrel {

struct DeviceIdentity {
    std::string path;  // UTF-8
    uint64_t sizeBytes = 0;
    std::string serial;  // empty for image files and disks without one
    uint32_t sampleCrc[3] = {};
    bool operator==(const DeviceIdentity&) const = default;
};

// Whether a saved identity names the device seen now. A disk that reports a
// serial or WWN is matched by it, its size and its first 4 KiB (the
// partition tables): its node name changes when disks are plugged in
// another order, and a mounted volume on it may change its other samples.
// Anything else (image files, disks without a serial) must match in every
// field.
bool SameDevice(const DeviceIdentity& saved, const DeviceIdentity& now);

// The identity of the device the record lies on. A device that cannot be
// opened keeps its path and the record's size only; its samples stay 0.
DeviceIdentity IdentifyDevice(const PartInfo& part);

void WriteDeviceIdentity(StateWriter& out, const DeviceIdentity& id);
// False on a short stream or texts longer than any real path or serial.
bool ReadDeviceIdentity(StateReader& in, DeviceIdentity& id);

}  // namespace kestrel
