/*
 * Both queries see a node only through model.Record, so a node the model does not return counts as
 * absent.
 */
#include "results/browse_queries.h"

#include "carving/type_catalogue.h"

namespace kestrel {

bool OpenFolder(ResultSet& rs, ResultModel& model, NodeHandle folder) {
    NodeRecord r;
    if (!model.Record(folder, r) || !r.directory) return false;
    NotifyObservers(rs, kMsgOpenFolder, folder.row, folder.id);
    return true;
}

NodeHandle FirstImage(ResultModel& model, const std::vector<NodeHandle>& nodes) {
    NodeRecord r;
    for (NodeHandle h : nodes)
        if (model.Record(h, r) && !r.directory && IsImageFileName(r.name.c_str())) return h;
    // With no picture among them, the first node is returned even when it is a directory or the
    // model does not return it.
    return nodes.empty() ? NodeHandle{} : nodes.front();
}

}  // namespace kestrel
