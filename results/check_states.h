#pragma once
// Check states as the export sees them: directories recomputed from their
// visible children, the partitions the user checked, and the totals of the
// checked files. Each reads under the set's read lock (fs/shared_tables.h),
// so it may run while a scan adds to the set.
#include <cstdint>
#include <vector>

#include "app/progress.h"
#include "fs/result_set.h"
#include "results/result_model.h"

namespace kestrel {

// A folder's check state from its children's: checked when all are,
// partly checked when they are mixed or one of them is partly checked,
// unchecked otherwise (also when no child was added).
class CheckTally {
public:
    void Add(uint32_t childState) {
        if (childState == 0)
            unchecked_ = true;
        else if (childState == 1)
            checked_ = true;
        else
            partly_ = true;
    }
    uint32_t State() const {
        if (partly_ || (checked_ && unchecked_)) return 2;
        return checked_ ? 1 : 0;
    }

private:
    bool checked_ = false, unchecked_ = false, partly_ = false;
};

// Recomputes the check state of every directory of the partitions from slot
// 3 on, bottom-up from the root: a directory with children becomes checked
// when all its visible Listed children are, partly checked when they are
// mixed or one of them is partly checked, and unchecked otherwise (also when
// none of its children is visible and Listed). A directory without children
// and every file keep their state. One partition per hold of the lock.
void RecomputeCheckStates(ResultSet& rs);

// The partition slots from 3 on whose root is visible and checked or partly
// checked: the rows an export writes.
std::vector<TreeRow> CheckedPartitionRows(ResultModel& model);

struct CheckedTotals {
    uint32_t files = 0;
    uint64_t bytes = 0;
};
// Every valid file node of every partition slot whose check state is not 0,
// visible or not; directories are not descended.
CheckedTotals CountCheckedFiles(ResultSet& rs);

// Adds the checked visible files at and below the node to the snapshot's
// total files and total bytes. An absent, invisible or unchecked node adds
// nothing.
void CountSelection(ResultModel& model, NodeHandle node, ProgressSnapshot& progress);

}  // namespace kestrel
