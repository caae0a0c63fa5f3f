/*
 * Runs the export of the checked files and turns its outcome into a summary and an exit status.
 * ExportCheckedFiles builds ExportOptions from the parsed flags and lets the session prepare and
 * run the job. While the job runs, a ScopedStopSignals guard routes SIGINT and SIGTERM to
 * OnStopSignal. Afterwards the job's counters choose the stderr messages and the exit code, and a
 * stop outranks missing files.
 */
#include "cli/recover_export.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/wide_text.h"
#include "results/export.h"
#include "results/export_command.h"

namespace kestrel::cli {
namespace {

// The stop word of the running export and the signal that set it; the
// handler only stores, the export reads them between chunks.
JobStatus* gExportStatus = nullptr;
// Each ScopedStopSignals zeroes it, so a signal caught during an earlier export does not mark this
// one as stopped. It is read after the export to choose the exit status.
volatile std::sig_atomic_t gStopSignal = 0;

void OnStopSignal(int sig) {
    gStopSignal = sig;
    if (gExportStatus) gExportStatus->store(kJobCancelled);
}

class ScopedStopSignals {
public:
    explicit ScopedStopSignals(JobStatus& status) {
        gStopSignal = 0;
        gExportStatus = &status;
        struct sigaction sa {};
        sa.sa_handler = &OnStopSignal;
        sigemptyset(&sa.sa_mask);
        // A second Ctrl-C ends the process the usual way.
        sa.sa_flags = SA_RESETHAND;
        // The previous dispositions are saved so that the destructor can put them back exactly.
        sigaction(SIGINT, &sa, &oldInt_);
        sigaction(SIGTERM, &sa, &oldTerm_);
    }
    ~ScopedStopSignals() {
        // The old handlers are restored before gExportStatus is cleared, so OnStopSignal can no
        // longer run by the time the pointer to this job's status is dropped.
        sigaction(SIGINT, &oldInt_, nullptr);
        sigaction(SIGTERM, &oldTerm_, nullptr);
        gExportStatus = nullptr;
    }

private:
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
};

}  // namespace

ExportOutcomeText ExportCheckedFiles(RecoverySession& session, const RecoverOptions& o) {
    ExportOptions options;
    options.targetDir = Utf16FromUtf8(o.outDir);
    options.collisionPolicy = o.onExists;
    options.readErrorPolicy = o.onError;
    ExportJob job;
    session.PrepareExport(job, options);
    {
        // The guard lives only for RunExport. A signal after this block meets whatever handler was
        // in place before the export.
        ScopedStopSignals signals(job.status);
        session.RunExport(job);
    }
    // Image files are never USB-attached devices here: no cabling advice.
    ReportExportReadErrors(job.reads, false);

    ExportOutcomeText result;
    // bytesDone is in bytes and is shown in KiB, rounded down: 5000 bytes give 4.
    WString summary = ExportSummaryText(job.filesDone, job.bytesDone / 1024);
    if (job.filesMissing != 0) {
        summary += u"\n";
        summary += ExportMissingText(job.filesMissing, job.filesTotal, job.writeError);
    }
    if (job.flushFailed) {
        summary += u"\n";
        summary += ExportFlushFailedText(job.writeError);
    }
    result.summary = Utf8FromWide(summary);
    // Incomplete files only get a warning here and do not change the exit status.
    if (job.filesIncomplete != 0)
        std::fprintf(stderr,
                     "kestrel-cli recover: %u files are incomplete (unreadable parts, handled "
                     "as --on-error says)\n",
                     job.filesIncomplete);
    if (gStopSignal != 0) {
        std::fprintf(stderr,
                     "kestrel-cli recover: export stopped by %s: %u of %u files written, the "
                     "file being written was removed\n",
                     strsignal(gStopSignal), job.filesDone, job.filesTotal);
        // This is 128 plus the signal number: SIGINT (2) gives 130 and SIGTERM (15) gives 143. The
        // missing-file and flush messages below are then not printed, although the summary still
        // carries them.
        result.exitCode = 128 + gStopSignal;
        return result;
    }
    if (job.filesMissing != 0) {
        std::fprintf(stderr, "kestrel-cli recover: %u of %u files were not written", job.filesMissing,
                     job.filesTotal);
        if (job.writeError != 0)
            std::fprintf(stderr, " (%s: %s)", std::strerror(job.writeError),
                         Utf8FromWide(job.writeErrorPath).c_str());
        std::fprintf(stderr, "\n");
        result.exitCode = kExitFilesMissing;
    }
    if (job.flushFailed) {
        std::fprintf(stderr,
                     "kestrel-cli recover: the target reported a write error while saving the "
                     "data (%s): files written may be damaged\n",
                     std::strerror(job.writeError));
        // A flush failure sets the same status as missing files, even when every file was written.
        result.exitCode = kExitFilesMissing;
    }
    return result;
}

}  // namespace kestrel::cli
