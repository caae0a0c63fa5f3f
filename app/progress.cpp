/*
 * Implements the progress mailboxes. Each one is a mutex-guarded slot plus an atomic copy of its
 * phase, so a worker that finds the slot full returns without taking the lock. A thread-local
 * pointer, set and restored by ScopedJobProgress, picks the mailbox a thread posts into.
 * TakeProgress and ClearProgress act only on the process-wide mailbox.
 */
#include "app/progress.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace kestrel {
namespace {

thread_local ProgressMailbox* tJobMailbox = nullptr;

// Copies at most cap - 1 characters and always terminates the result; a null src gives an empty
// text. With cap 40, a 50-character title keeps its first 39.
void CopyText(char16_t* dst, size_t cap, const char16_t* src) {
    size_t n = 0;
    if (src)
        while (n + 1 < cap && src[n]) ++n;
    if (n) std::memcpy(dst, src, n * sizeof(char16_t));
    dst[n] = 0;
}

}  // namespace

// Zeroes the phase and every byte of the union, so any member starts with zero counters and empty
// texts.
ProgressSnapshot::ProgressSnapshot() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }

void ProgressMailbox::Post(const ProgressSnapshot& snapshot) {
    if (phase_.load(std::memory_order_acquire) != 0) return;
    std::lock_guard<std::mutex> lock(lock_);
    slot_ = snapshot;
    // Published after slot_ is written, so a non-zero phase_ always has a snapshot behind it. A
    // posted snapshot whose phase is 0 leaves the slot reading as empty.
    phase_.store(snapshot.phase, std::memory_order_release);
}

bool ProgressMailbox::Take(ProgressSnapshot& out) {
    std::lock_guard<std::mutex> lock(lock_);
    if (slot_.phase == 0) return false;
    out = slot_;
    slot_.phase = 0;
    phase_.store(0, std::memory_order_release);
    return true;
}

void ProgressMailbox::Clear() {
    std::lock_guard<std::mutex> lock(lock_);
    slot_ = ProgressSnapshot();
    phase_.store(0, std::memory_order_release);
}

ProgressMailbox& ProcessProgress() {
    // Never destroyed: detached workers may still post while the process ends.
    static ProgressMailbox* mailbox = new ProgressMailbox;
    return *mailbox;
}

ProgressMailbox& JobProgress() { return tJobMailbox ? *tJobMailbox : ProcessProgress(); }

// Nested scopes restore each other in reverse order. A null mailbox keeps the current one, but the
// current one is still restored on exit.
ScopedJobProgress::ScopedJobProgress(ProgressMailbox* mailbox) : previous_(tJobMailbox) {
    if (mailbox) tJobMailbox = mailbox;
}

ScopedJobProgress::~ScopedJobProgress() { tJobMailbox = previous_; }

void PostProgress(const ProgressSnapshot& snapshot) { JobProgress().Post(snapshot); }

void PostProgressText(const char16_t* title, const char16_t* text) {
    ProgressSnapshot s;
    s.phase = kPhaseText;
    CopyText(s.text.title, 40, title);
    CopyText(s.text.text, 110, text);
    PostProgress(s);
}

// Only the two low bits of kind pick the counter, so kind 5 counts a live file. The caller's
// snapshot keeps the running totals: a post dropped on a full slot loses no counts, and the next
// post carries them.
void CountKindProgress(uint32_t kind, ProgressSnapshot& p) {
    p.phase = kPhaseFsRead;
    switch (kind & 3) {
        case 0: ++p.fs.deletedFiles; break;
        case 1: ++p.fs.liveFiles; break;
        case 2: ++p.fs.deletedDirs; break;
        case 3: ++p.fs.liveDirs; break;
    }
    PostProgress(p);
}

bool TakeProgress(ProgressSnapshot& out) { return ProcessProgress().Take(out); }

void ClearProgress() { ProcessProgress().Clear(); }

}  // namespace kestrel
