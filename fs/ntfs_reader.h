#pragma once
#include "app/stop_token.h"
#include "fs/node_table.h"
#include "storage/part_info.h"

namespace kestrel {

// Builds the node table of a Ntfs partition (deleted entries included).
// False when the device cannot be opened, the file system cannot be read,
// or the user stops.
bool ReadNtfsPartition(PartInfo& part, NodeTable& table, StopToken stop);

}  // namespace kestrel
