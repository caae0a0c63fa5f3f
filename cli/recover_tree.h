#pragma once
// The result tree of a recovery as text: for every partition whose root is
// visible, its label on a line of its own, then one tab-separated line per
// visible node below it: state, size, modified, verdict (a file's
// "complete", "truncated" or "unknown"; "-" for a folder), path.
#include <cstdio>

#include "fs/result_set.h"

namespace kestrel::cli {

void PrintResultTree(ResultSet& rs, std::FILE* out);

}  // namespace kestrel::cli
