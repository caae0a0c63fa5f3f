#pragma once
// Notes the commands print on stderr about the partition they work on.
#include <string>

#include "storage/part_info.h"

namespace kestrel::cli {

// When the partition's table entry claimed more sectors than the image
// holds, says so and how much is used instead.
void WarnIfCutToDevice(const std::string& command, const PartInfo& part);

}  // namespace kestrel::cli
