// libFuzzer entry point over the FAT12/16/32 reader: the input is the head
// of a volume (see volume_fuzz_input.h). The boot sector's 16-bit FAT size
// picks FAT32 when it is 0, as the reader's callers decide.
#include "storage/part_info.h"
#include "tests/fuzz/volume_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 512) return 0;
    const bool fat32 = data[22] == 0 && data[23] == 0;
    kestrel::fuzz::ReadVolumeInput(fat32 ? kestrel::kFsFat32 : kestrel::kFsFat16, data, size);
    return 0;
}
