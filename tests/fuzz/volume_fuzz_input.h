#pragma once
// What the file-system reader fuzzers share: the input is the head of a
// volume, laid on an in-memory file (memfd) that is as long as the volume
// says it is (zeros past the input), read into a node table by the reader of
// the kind given, and every small file's data read back through the export
// path into /dev/null. Nothing touches the disk.
#include <cstddef>
#include <cstdint>

namespace kestrel::fuzz {

// Runs one input through the reader of fsKind (a PartInfo kind code).
void ReadVolumeInput(uint32_t fsKind, const uint8_t* data, size_t size);

}  // namespace kestrel::fuzz
