// libFuzzer entry point over the exFAT reader: the input is the head of a
// volume (see volume_fuzz_input.h).
#include "storage/part_info.h"
#include "tests/fuzz/volume_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kestrel::fuzz::ReadVolumeInput(kestrel::kFsExfat, data, size);
    return 0;
}
