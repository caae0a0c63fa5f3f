#pragma once
// The export step of kestrel-cli recover: the checked files of a result set
// written below the --out folder with the chosen policies.
#include <string>

#include "cli/recover_options.h"
#include "session/recovery_session.h"

namespace kestrel::cli {

// Exit status of an export that left files of the selection unwritten.
constexpr int kExitFilesMissing = 3;

struct ExportOutcomeText {
    std::string summary;  // for standard output
    int exitCode = 0;     // 0, kExitFilesMissing, or 128 + the signal that stopped it
};

// Runs the export of the session's checked files synchronously. SIGINT and
// SIGTERM stop it after the file being written is removed again. Read errors,
// missing files and the stop are explained on stderr; the summary says how
// many files were written.
ExportOutcomeText ExportCheckedFiles(RecoverySession& session, const RecoverOptions& o);

}  // namespace kestrel::cli
