#pragma once
// Files that were read back although their metadata is damaged: a FAT chain
// that loops, for example, is cut where it turns back and the rest of the
// file is taken from the clusters that follow. The export still writes such
// a file, and notes here what it had to make up, so that the front end can
// tell the user which files to check.
#include <string>
#include <vector>

#include "fs/file_node.h"
#include "platform/wide_text.h"

namespace kestrel {

struct DamageNote {
    WString name;    // the file's own name
    std::string what;  // what was wrong, in plain words
};

// Process-wide and thread-safe; notes stay until taken.
void NoteDamagedFile(const FileNode& node, const char* what);
std::vector<DamageNote> TakeDamageNotes();

}  // namespace kestrel
