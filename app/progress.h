#pragma once
// The progress mailbox: a snapshot slot that workers drop a snapshot into
// when it is empty, never waiting, and that the progress windows empty on
// their timers. Each job can have a mailbox of its own, so that jobs running
// side by side (a scan, an export, a preview) do not overwrite each other's
// progress; a job that names none posts into the process-wide one.
#include <atomic>
#include <cstdint>
#include <mutex>

namespace kestrel {

enum ProgressPhase : uint32_t {
    kPhaseNone = 0,
    kPhaseFsRead = 1,
    kPhaseDeepScan = 2,
    kPhaseExport = 3,
    kPhasePrepare = 4,
    kPhaseEnumerate = 5,
    kPhaseReadError = 6,
    kPhaseLoadScanData = 7,
    kPhaseSaveScanData = 8,
    kPhaseSectorInfo = 9,
    kPhaseClassify = 10,
    kPhaseText = 11,
};

struct FsReadProgress {  // phase 1
    uint32_t liveFiles, liveDirs, deletedFiles, deletedDirs;
};
struct DeepScanProgress {  // phase 2
    uint64_t totalSectors, doneSectors;
    uint32_t signatureFiles;
    // partition tables other than the MBR, NTFS boot records, FAT boot records,
    // exFAT boot records, NTFS file records, FAT directory sectors, NTFS index
    // blocks, exFAT directory sectors
    uint32_t structures[8];
};
struct ExportProgress {  // phase 3
    uint32_t totalFiles, doneFiles;
    uint64_t totalBytes, doneBytes, fileSize, fileDone;
    char16_t fileName[260];
};
struct PrepareProgress {  // phase 4
    uint32_t doneMb, totalMb;
    char16_t text[110];
};
struct EnumerateProgress {  // phase 5
    uint32_t volumesFound;
    uint16_t driveLetter;  // 0 where volumes have no letters
    char16_t fsName[64];
    char16_t label[64];
    char16_t place[64];  // where no letter names the volume: its mount point or device name
};
struct ReadErrorProgress {  // phase 6: the read that failed
    uint64_t lba, sectors;
    char16_t device[64];
};
struct ItemsProgress {  // phases 7, 8 and 9
    uint32_t done, total;
};
struct ClassifyProgress {  // phase 10
    uint32_t nodeIndex, nodeCount;
};
struct TextProgress {  // phase 11
    char16_t title[40];
    char16_t text[110];
};

struct ProgressSnapshot {
    uint32_t phase = 0;
    union {
        FsReadProgress fs;
        DeepScanProgress scan;
        ExportProgress exp;
        PrepareProgress prepare;
        EnumerateProgress enumerate;
        ReadErrorProgress readError;
        ItemsProgress items;
        ClassifyProgress classify;
        TextProgress text;
    };
    ProgressSnapshot();
};

class ProgressMailbox {
public:
    // Drops the snapshot when the slot is still full.
    void Post(const ProgressSnapshot& snapshot);
    // Takes the waiting snapshot, if any, and empties the slot.
    bool Take(ProgressSnapshot& out);
    // Empties the slot completely: a new job must not show an old snapshot.
    void Clear();

private:
    std::mutex lock_;
    ProgressSnapshot slot_;
    // Mirrors slot_.phase so the emptiness test needs no lock.
    std::atomic<uint32_t> phase_{0};
};

// The process-wide mailbox.
ProgressMailbox& ProcessProgress();
// The mailbox the calling thread's job posts into: the one a
// ScopedJobProgress on this thread named, else the process-wide one.
ProgressMailbox& JobProgress();

// Directs the posts of the calling thread to a job's mailbox while it lives
// (null: leave them where they go). A job's worker makes one first thing.
class ScopedJobProgress {
public:
    explicit ScopedJobProgress(ProgressMailbox* mailbox);
    ~ScopedJobProgress();
    ScopedJobProgress(const ScopedJobProgress&) = delete;
    ScopedJobProgress& operator=(const ScopedJobProgress&) = delete;

private:
    ProgressMailbox* previous_;
};

// Posts into the calling thread's job mailbox; dropped when it is full.
void PostProgress(const ProgressSnapshot& snapshot);
// Posts a phase-11 snapshot; texts longer than the fields are cut.
void PostProgressText(const char16_t* title, const char16_t* text);
// Increments the phase-1 counter of a node kind (0 deleted file, 1 live file,
// 2 deleted directory, 3 live directory), then posts. The node-level form,
// CountNodeProgress, lives with the node table.
void CountKindProgress(uint32_t kind, ProgressSnapshot& phase1);
// Takes the waiting snapshot of the process-wide mailbox, if any.
bool TakeProgress(ProgressSnapshot& out);
// Empties the process-wide mailbox: a new modal job must not show an old
// snapshot.
void ClearProgress();

}  // namespace kestrel
