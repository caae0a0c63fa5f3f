#pragma once
// The file browser's two queries beyond the read model: opening a folder
// (the message the tree views and the file list follow) and the picture a
// selection shows first. Both read through the model, by its rules.
#include <vector>

#include "fs/result_set.h"
#include "results/result_model.h"

namespace kestrel {

// Sends 1224 (row, id) to the set's observers when the node is a visible
// folder; false otherwise.
bool OpenFolder(ResultSet& rs, ResultModel& model, NodeHandle folder);
// The first visible file among the nodes whose extension names a picture
// (bmp, jpg, png, ico, gif, tif); else the first node, the empty handle for
// none.
NodeHandle FirstImage(ResultModel& model, const std::vector<NodeHandle>& nodes);

}  // namespace kestrel
