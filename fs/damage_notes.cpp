/*
 * Collects damage notes under one mutex: NoteDamagedFile appends a note, and TakeDamageNotes swaps
 * the whole list out, leaving it empty for the next caller.
 */
#include "fs/damage_notes.h"

#include <mutex>

namespace kestrel {

namespace {
std::mutex g_mutex;
std::vector<DamageNote> g_notes;
}  // namespace

void NoteDamagedFile(const FileNode& node, const char* what) {
    DamageNote note;
    if (node.name) note.name = node.name;
    note.what = what;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_notes.push_back(std::move(note));
}

std::vector<DamageNote> TakeDamageNotes() {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<DamageNote> out;
    out.swap(g_notes);
    return out;
}

}  // namespace kestrel
