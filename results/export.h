#pragma once
// Export of the checked files and directories of a result set below
// "Kestrel恢复的文件" in a target folder: one folder per partition named by
// its label, then the recovered directory structure.
#include <atomic>
#include <cstdint>
#include <vector>

#include "app/progress.h"
#include "app/read_counters.h"
#include "app/scan_state.h"
#include "fs/file_node.h"
#include "fs/read_error_policy.h"
#include "fs/result_set.h"
#include "platform/output_file.h"
#include "platform/wide_text.h"

namespace kestrel {

enum CollisionPolicy : uint32_t {
    kAskUser = 0,    // "提示用户"
    kOverwrite = 1,  // "覆盖文件"
    kSkipFile = 2,   // "跳过文件"
};

struct ExportOptions {
    WString targetDir;
    CollisionPolicy collisionPolicy = kOverwrite;
    ReadErrorPolicy readErrorPolicy = kKeepPartial;
};

struct ExportJob {
    // The job's own word: 0 running, 2 stop requested, 3 finished. The
    // readers copying the data see it as their stop token.
    JobStatus status{kJobRunning};
    // Where the job's snapshots go; null: the process-wide mailbox.
    ProgressMailbox* progress = nullptr;
    // The job's read accounting: every read, the failed ones, the sectors
    // lost. A scan running meanwhile keeps its own.
    ReadCounters reads;
    // The set it reads, by the sharing rules (a scan may add to it meanwhile).
    ResultSet* resultSet = nullptr;
    // The target folder, then the folder of the partition being written.
    WString currentDir;
    CollisionPolicy collisionPolicy = kOverwrite;
    ReadErrorPolicy readErrorPolicy = kKeepPartial;
    // Where the files' bytes go; null: the system's calls. Tests substitute a
    // target that fails.
    FileIo* io = nullptr;
    // What this job did, set by the worker (the summary's figures). Every
    // file of the selection lands in exactly one of the counts.
    uint32_t filesDone = 0;        // written completely and in place
    uint64_t bytesDone = 0;        // the bytes of those files
    uint32_t filesIncomplete = 0;  // in place, but cut short or cleared by the read-error policy
    uint32_t filesSkipped = 0;     // an existing file kept by the collision policy
    uint32_t filesMissing = 0;     // not written: a write error, a stop, a folder not created
    uint32_t filesTotal = 0;       // the checked files of the selection
    // The first write failure (errno and the path it hit); 0 while none.
    int writeError = 0;
    WString writeErrorPath;
    // Set when the target can take nothing more (full, read-only): the
    // export ends, and every file not yet written counts as missing.
    bool targetFailed = false;
    // Set when the target's file system reported a write error while the
    // export's data went to the medium at its end: files counted as written
    // may be damaged.
    bool flushFailed = false;
};

// How one file of an export ended.
enum class FileOutcome : uint8_t { kWritten, kIncomplete, kSkipped, kMissing };

// The command's steps before the worker starts: queues report 2, sets the
// job's read accounting to export mode with its counters zeroed, and fills the job
// (status 0, the options, currentDir = the target folder).
void PrepareExportJob(ExportJob& job, ResultSet& rs, const ExportOptions& options);

// The worker: param is an ExportJob whose resultSet, currentDir (the target
// folder) and policies are set. Traced with ThreadBegin/ThreadEnd.
void SaveAllToDirThread(void* param);
// The same work on the calling thread: counts the selection, creates the
// export root and one folder per checked partition, exports, flushes the
// target's file system once (one sync for the export, not one per file),
// queues report 3, updates the export counters, and sets status 3 unless a
// stop was requested.
void RunExport(ExportJob& job);

// True for the write errors after which the target takes nothing more: a
// full device or quota, a read-only file system.
bool IsTargetWideError(int err);

}  // namespace kestrel
