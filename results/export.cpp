#include "results/export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "app/reports.h"
#include "app/run_state.h"
#include "app/stop_token.h"
#include "app/user_interaction.h"
#include "fs/export_dispatch.h"
#include "fs/export_times.h"
#include "platform/output_file.h"
#include "results/carved_export.h"
#include "results/check_states.h"
#include "results/display_texts.h"
#include "results/export_names.h"

namespace kestrel {
namespace {

bool StopRequested(const ExportJob& job) { return StopToken(job.status).StopRequested(); }

// The export's walk: the job, the read model of its thread, and one mark per
// node of the row being written, so that a damaged tree that lists a node
// twice (or inside itself) is written once. Between reads it keeps handles
// only: a scan may add to the set while it works.
struct Walk {
    ExportJob& job;
    ResultModel model;
    ProgressSnapshot& progress;
    std::vector<uint8_t> visited;
};

// Visible children of a folder whose check state is 1 or 2.
std::vector<NodeHandle> CheckedChildren(ResultModel& model, NodeHandle folder) {
    std::vector<NodeHandle> out;
    NodeRecord r;
    for (NodeHandle c : model.ChildList(folder))
        if (model.Record(c, r) && r.checkState != 0) out.push_back(c);
    return out;
}

void SetCurrentFile(ProgressSnapshot& progress, const WString& name, uint64_t size) {
    const size_t n = std::min<size_t>(name.size(), std::size(progress.exp.fileName) - 1);
    std::copy_n(name.data(), n, progress.exp.fileName);
    progress.exp.fileName[n] = 0;
    progress.exp.fileSize = size;
    progress.exp.fileDone = 0;
}

enum class DataWrite { kComplete, kIncomplete, kGone };

// The same file as far as its reader and its exported name and times go.
bool SameFile(const FileNode& a, const FileNode& b) {
    return a.id == b.id && a.parentId == b.parentId && a.size == b.size &&
           a.locationLba == b.locationLba && a.firstCluster == b.firstCluster &&
           a.created == b.created && a.modified == b.modified && NodeKind(a) == NodeKind(b);
}

// The file's bytes through the reader of its partition. The node is copied
// again in one read with its partition record pinned (a clear of the set,
// as the end of a deep scan installs its results by one, frees the record
// and its reader's buffers only once the copy is done): since the walk read
// it, the set may have been cleared and refilled (while the user was asked
// about an existing file, say), and the walk's copy read through the new
// set's record would give another volume's bytes. kGone when the handle no
// longer names the same checked file.
DataWrite WriteNodeData(Walk& w, OutputFile& out, NodeHandle h, const FileNode& listed) {
    NodeData data;
    PinnedPartition pinned;
    if (!w.model.Data(h, data, &pinned)) return DataWrite::kGone;
    const FileNode& node = data.Node();
    if (CheckState(node) == 0 || !SameFile(node, listed)) return DataWrite::kGone;
    PartInfo& part = *pinned.part;
    const StopToken stop(w.job.status);
    const bool complete =
        part.fsKind == kFsFoundFiles
            ? ExportCarvedFile(out, part, stop, node, w.progress, w.job.readErrorPolicy)
            : ExportNodeData(out, part, pinned.tables.get(), stop, node, w.progress,
                             w.job.readErrorPolicy);
    return complete ? DataWrite::kComplete : DataWrite::kIncomplete;
}

bool Halted(const ExportJob& job) { return StopRequested(job) || job.targetFailed; }

void NoteWriteError(ExportJob& job, int err, const WString& path) {
    if (job.writeError == 0) {
        job.writeError = err != 0 ? err : EIO;
        job.writeErrorPath = path;
    }
    if (IsTargetWideError(err)) job.targetFailed = true;
}

// The checked files below a folder that could not be created: all missing.
void NoteMissingBelow(Walk& w, NodeHandle folder) {
    ProgressSnapshot below;
    below.exp = {};
    CountSelection(w.model, folder, below);
    w.job.filesMissing += below.exp.totalFiles;
}

void Tally(ExportJob& job, FileOutcome outcome) {
    switch (outcome) {
        case FileOutcome::kWritten: ++job.filesDone; break;
        case FileOutcome::kIncomplete: ++job.filesIncomplete; break;
        case FileOutcome::kSkipped: ++job.filesSkipped; break;
        case FileOutcome::kMissing: ++job.filesMissing; break;
    }
}

// One file to path: collision handling, then the data written under a
// hidden partial name next to path (with the name repair on a refused name)
// by the reader of the partition, and renamed to path once complete. A write
// error, a failed close, a stop or a file the set no longer holds removes
// the partial file.
FileOutcome ExportOneFile(Walk& w, const WString& path, NodeHandle h, const FileNode& node) {
    ExportJob& job = w.job;
    WString finalPath = path;
    bool existed = ExportPathExists(finalPath);
    if (existed) {
        if (job.collisionPolicy == kSkipFile) return FileOutcome::kSkipped;
        if (job.collisionPolicy == kAskUser &&
            !UserInteraction().AskYesNo(Question{ask::OverwriteFile{finalPath}}))
            return FileOutcome::kSkipped;
    }
    const size_t slash = finalPath.rfind(u'/');
    const WString dir = slash == WString::npos ? WString() : finalPath.substr(0, slash);
    const WString leaf = slash == WString::npos ? finalPath : finalPath.substr(slash + 1);
    WString partial = JoinExportPath(dir, PartialName(leaf));
    int fd = CreateExportFileAt(partial, true);
    if (fd < 0 && (errno == EINVAL || errno == EILSEQ)) {
        // The target's file system refused a character of the name.
        const WString repaired = RepairComponentName(leaf);
        const WString repairedPath = JoinExportPath(dir, repaired);
        if (repairedPath != finalPath) {
            existed = ExportPathExists(repairedPath);
            // An existing entry of the repaired name is replaced only under Overwrite.
            if (existed && job.collisionPolicy != kOverwrite) return FileOutcome::kSkipped;
            finalPath = repairedPath;
            partial = JoinExportPath(dir, PartialName(repaired));
            fd = CreateExportFileAt(partial, true);
        }
    }
    if (fd < 0) {
        NoteWriteError(job, errno, finalPath);
        return FileOutcome::kMissing;
    }
    OutputFile out(job.io ? *job.io : SystemFileIo());
    out.AdoptDescriptor(fd);
    // An empty file is finished once created. It still takes the node's
    // times: a recovered file's dates are part of what the user gets back.
    DataWrite written = DataWrite::kComplete;
    if (node.size == 0)
        SetExportTimes(out, node);
    else
        written = WriteNodeData(w, out, h, node);
    const bool complete = written == DataWrite::kComplete;
    const bool stopped = !complete && StopRequested(job);
    const bool closed = out.Finish();
    const std::string partialBytes = Utf8FromWide(partial);
    if (!closed || stopped || written == DataWrite::kGone) {
        // Nothing half-written ever carries a final name.
        if (!closed) NoteWriteError(job, out.Error(), finalPath);
        ::unlink(partialBytes.c_str());
        return FileOutcome::kMissing;
    }
    if (::rename(partialBytes.c_str(), Utf8FromWide(finalPath).c_str()) != 0) {
        NoteWriteError(job, errno, finalPath);
        ::unlink(partialBytes.c_str());
        return FileOutcome::kMissing;
    }
    if (!complete) return FileOutcome::kIncomplete;
    job.bytesDone += out.BytesWritten();
    return FileOutcome::kWritten;
}

// Exports the items (checked or not: each is tested) into dir, recursing
// into folders; stops when a stop is requested or the target failed. The
// depth is bound by the system's path limit: a folder whose path it refuses
// is not created.
void ExportNodesIn(Walk& w, const WString& dir, const std::vector<NodeHandle>& items) {
    ExportJob& job = w.job;
    SiblingNames names;
    NodeData data;
    for (NodeHandle h : items) {
        if (Halted(job)) return;
        if (h.id >= w.visited.size()) w.visited.resize(size_t(h.id) + 1, 0);
        if (w.visited[h.id]) continue;
        if (!w.model.Data(h, data)) continue;
        const FileNode& node = data.Node();
        if (CheckState(node) == 0) continue;
        w.visited[h.id] = 1;
        const WStringView name(node.name);
        const bool isDir = IsDirectory(node);
        const WString leaf = names.Claim(dir, SafeComponentName(name), isDir);
        if (!isDir) {
            const WString path = JoinExportPath(dir, leaf);
            SetCurrentFile(w.progress, WString(name), node.size);
            Tally(job, ExportOneFile(w, path, h, node));
            w.progress.exp.doneFiles += 1;
            PostProgress(w.progress);
            continue;
        }
        WString path;
        int err = 0;
        if (!CreateExportDirectory(dir, leaf, path, &err)) {
            NoteWriteError(job, err, JoinExportPath(dir, leaf));
            NoteMissingBelow(w, h);
            continue;
        }
        const std::vector<NodeHandle> children = w.model.ChildList(h);
        if (!children.empty()) ExportNodesIn(w, path, children);
    }
}

void ReportFinished(const ProgressSnapshot& progress) {
    char text[256];
    std::snprintf(text, sizeof text, "%s copy data(MB)： %u / %u     File num： %u / %u",
                  kProductAbbrev, uint32_t(progress.exp.doneBytes >> 20),
                  uint32_t(progress.exp.totalBytes >> 20), progress.exp.doneFiles,
                  progress.exp.totalFiles);
    SendReport(kEvExportFinished, text);
}

}  // namespace

void PrepareExportJob(ExportJob& job, ResultSet& rs, const ExportOptions& options) {
    SendReport(kEvExportConfirmed, "");
    job.reads.Start(kReadStatExport);
    job.status = kJobRunning;
    job.resultSet = &rs;
    job.currentDir = options.targetDir;
    job.collisionPolicy = options.collisionPolicy;
    job.readErrorPolicy = options.readErrorPolicy;
    job.filesDone = 0;
    job.bytesDone = 0;
    job.filesIncomplete = 0;
    job.filesSkipped = 0;
    job.filesMissing = 0;
    job.filesTotal = 0;
    job.writeError = 0;
    job.writeErrorPath.clear();
    job.targetFailed = false;
    job.flushFailed = false;
}

bool IsTargetWideError(int err) { return err == ENOSPC || err == EDQUOT || err == EROFS; }

void RunExport(ExportJob& job) {
    const ScopedJobProgress toJob(job.progress);
    const ScopedReadCounters counting(&job.reads);
    ProgressSnapshot progress;
    progress.phase = kPhaseExport;
    progress.exp = {};
    Walk w{job, ResultModel(*job.resultSet), progress, {}};

    const std::vector<TreeRow> rows = CheckedPartitionRows(w.model);
    for (TreeRow row : rows)
        for (NodeHandle h : CheckedChildren(w.model, NodeHandle{row, kRootNodeId}))
            CountSelection(w.model, h, progress);
    PostProgress(progress);

    job.filesTotal = progress.exp.totalFiles;

    const WString target = job.currentDir;
    WString root = ExportRootDir(target);
    int rootError = 0;
    if (root.size() > target.size()) {
        WString made;
        if (CreateExportDirectory(target, kExportRootName, made, &rootError))
            root = made, rootError = 0;
    } else if (::mkdir(Utf8FromWide(root).c_str(), 0777) != 0 && errno != EEXIST) {
        // The target already is the export root; it may not exist yet.
        rootError = errno;
    }
    Run().LastExportDir = root;
    if (rootError != 0) NoteWriteError(job, rootError, root);
    // Opened before anything is written: a sync through it reports the write
    // errors the file system met from here on, even those of data that went
    // to the medium after its file was closed.
    const int rootFd = ::open(Utf8FromWide(root).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    for (TreeRow row : rows) {
        if (Halted(job)) break;
        const std::vector<NodeHandle> items =
            CheckedChildren(w.model, NodeHandle{row, kRootNodeId});
        if (items.empty()) continue;
        const WString label = TreeRowCaption(w.model, row);
        WString dir;
        int err = 0;
        if (!CreateExportDirectory(root, label, dir, &err)) {
            NoteWriteError(job, err, JoinExportPath(root, label));
            for (NodeHandle h : items) NoteMissingBelow(w, h);
            continue;
        }
        job.currentDir = dir;
        w.visited.assign(w.visited.size(), 0);
        ExportNodesIn(w, dir, items);
        // The listings of the partition written are of no more use.
        w.model.Invalidate();
    }
    if (rootFd >= 0) {
        FileIo& io = job.io ? *job.io : SystemFileIo();
        if (job.filesDone + job.filesIncomplete != 0 && io.SyncFileSystem(rootFd) != 0) {
            job.flushFailed = true;
            NoteWriteError(job, errno, root);
        }
        ::close(rootFd);
    }
    // A stop or a target that failed leaves the rest of the selection unwritten.
    const uint64_t accounted =
        uint64_t(job.filesDone) + job.filesIncomplete + job.filesSkipped + job.filesMissing;
    if (accounted < job.filesTotal) job.filesMissing += uint32_t(job.filesTotal - accounted);

    ReportFinished(progress);
    if (job.filesDone >= 1) {
        const uint64_t kib = job.bytesDone / 1024;
        Run().ExportTotalKib += kib;
        Run().ExportTotalFiles += job.filesDone;
        Run().LastExportKib = kib;
        Run().LastExportFiles = job.filesDone;
    }
    int32_t expected = kJobRunning;
    job.status.compare_exchange_strong(expected, kJobDone);
}

void SaveAllToDirThread(void* param) {
    ThreadBegin("SaveAllToDirThread");
    RunExport(*static_cast<ExportJob*>(param));
    ThreadEnd("SaveAllToDirThread");
}

}  // namespace kestrel
