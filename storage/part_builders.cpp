/*
 * Builds partition records from a device-list entry, a 16-byte partition-table entry, or a boot
 * sector found on the medium, and trims a record's length to its device. An entry build reads the
 * partition's first sector through the SectorSource and derives the file-system kind, serial and
 * label from it. A boot-sector build copies the given sector and reads the label for its kind.
 * TakeDeviceIdentity and RecordOnDevice copy the fields every record on one device shares.
 */
#include "storage/part_builders.h"

#include <cstring>

#include "platform/bytes.h"
#include "storage/boot_sector.h"
#include "storage/volume_label.h"

namespace kestrel {

PartInfo BuildPartFromDevInfo(const DevInfo& dev) {
    PartInfo part;
    part.startLba = dev.startLba;
    part.sizeSectors = dev.sizeSectors;
    part.deviceSectors = dev.deviceSectors;
    part.devicePath = dev.devicePath;
    part.volumePath = dev.volumePath;
    // The removable flag comes from the device's USB flag.
    part.isRemovable = dev.isUsb;
    part.partType = dev.partType;
    part.fsKind = dev.fsKind;
    std::memcpy(part.bootSector, dev.bootSector, sizeof part.bootSector);
    part.diskName = dev.name;
    part.diskDesc = dev.description;
    return part;
}

void TakeDeviceIdentity(const PartInfo& device, PartInfo& part) {
    part.devicePath = device.devicePath;
    part.diskName = device.diskName;
    part.diskDesc = device.diskDesc;
    part.deviceSectors = device.deviceSectors;
    part.isRemovable = device.isRemovable;
}

PartInfo RecordOnDevice(const PartInfo& device) {
    PartInfo part;
    TakeDeviceIdentity(device, part);
    return part;
}

bool BuildPartFromEntry(const uint8_t* entry, uint64_t baseLba, SectorSource& src, PartInfo& part) {
    const ByteView e(entry, 16);
    // Only the status byte 0x80 counts as active; any other value gives 0.
    part.isActive = e.U8(0) == 0x80 ? 1 : 0;
    part.partType = e.U8(4);
    // Types 0x05 and 0x0F are extended containers (kind 1); every other type is kind 2.
    part.entryKind = part.partType == 0x05 || part.partType == 0x0F ? 1 : 2;
    // In 64 bits: an extended chain near the 2 TiB limit must not wrap back
    // to the start of the disk.
    part.startLba = uint64_t(e.U32(8)) + baseLba;
    // The 32-bit length is kept as the table gives it; trimming to the device is ClampToDevice's
    // work.
    part.sizeSectors = e.U32(12);
    if (part.entryKind == 1) return true;  // a container has no boot sector of its own

    // On a failed read the record already holds its type and start.
    if (!ReadSectors(src, 1, part.bootSector, part.startLba)) return false;
    part.fsKind = FsKindFromPartType(part.partType, part.bootSector);
    SetSerialFromBoot(part);
    ReadLabelOfKind(part, src);
    if (part.label.empty()) part.label = kDefaultLabel;
    return true;
}

bool ClampToDevice(PartInfo& part, uint64_t deviceSectors) {
    // An unknown device size or the unknown-size marker leaves the record unchanged and returns
    // false.
    if (deviceSectors == 0 || part.sizeSectors == kUnknownSizeSectors) return false;
    if (part.startLba >= deviceSectors) return false;
    const uint64_t room = deviceSectors - part.startLba;
    // Example: a 1000-sector device, start 900, length 0xFFFFFFFF: room 100, so tableSizeSectors
    // becomes 4294967295 and sizeSectors 100.
    if (part.sizeSectors <= room) return false;
    part.tableSizeSectors = part.sizeSectors;
    part.sizeSectors = room;
    return true;
}

PartInfo BuildPartFromNtfsBoot(const uint8_t* boot, uint64_t startLba, SectorSource& src) {
    PartInfo part;
    part.startLba = startLba;
    // Offset 40 of an NTFS boot sector holds the volume's 64-bit sector count.
    part.sizeSectors = ByteView(boot, kSectorSize).U64(40);
    std::memcpy(part.bootSector, boot, kSectorSize);
    part.partType = 0x07;
    part.fsKind = kFsNtfs;
    ReadNtfsVolumeLabel(part, src);
    return part;
}

PartInfo BuildPartFromFatBoot(const uint8_t* boot, uint64_t startLba, SectorSource& src) {
    PartInfo part;
    const ByteView b(boot, kSectorSize);
    part.startLba = startLba;
    // Volumes below 32 MiB keep their size in the 16-bit field and 0 in the 32-bit one.
    part.sizeSectors = b.U32(32) != 0 ? b.U32(32) : b.U16(19);
    std::memcpy(part.bootSector, boot, kSectorSize);
    // A non-zero root-entry count at offset 17 means FAT12 or FAT16, both recorded as kFsFat16
    // with type 0x06; 0 means FAT32.
    if (b.U16(17) > 0) {
        part.partType = 0x06;
        part.fsKind = kFsFat16;
    } else {
        part.partType = 0x0B;
        part.fsKind = kFsFat32;
    }
    ReadFatLabel(part, src);
    return part;
}

PartInfo BuildPartFromExfatBoot(const uint8_t* boot, uint64_t startLba, SectorSource& src) {
    PartInfo part;
    // sizeSectors and partType stay 0 in an exFAT record built here.
    part.startLba = startLba;
    std::memcpy(part.bootSector, boot, kSectorSize);
    ReadExfatLabel(part, src);
    part.fsKind = kFsExfat;
    return part;
}

}  // namespace kestrel
