#pragma once
// Everything the engine can say to or ask of the user, as data: an id and the
// typed arguments of that id. A front end decides what to do from the id and
// the arguments alone; the wording lives in QuestionText, one place for
// every front end, so that rewording or translating a text changes no answer.
#include <cstdint>
#include <variant>

#include "platform/wide_text.h"

namespace kestrel {

// The arguments of each question, one type an id. Types without fields are
// questions whose text is fixed.
namespace ask {
// Yes/No, default Yes: a scan-state file holds earlier data of this device.
struct ReuseSavedScan {};
// Yes/No, default Yes: at the end of a long scan, keep what it found.
struct SaveScan {};
// Yes/No, default No: the export target already holds this path.
struct OverwriteFile {
    WString path;
};
// Messages (OK only).
struct LoadSavedScanFailed {};
struct SaveScanFailed {};
struct ScanReadErrors {
    uint32_t failed = 0;  // failed block reads
    bool removable = false;
    // What the failed reads lost: the bytes of the sectors that stayed
    // unreadable when each failed read was read again in parts.
    uint64_t lostBytes = 0;
};
struct ExportReadErrors {
    uint32_t failed = 0;
    bool usb = false;
};
struct OutOfMemory {
    uint64_t requestBytes = 0;
};
struct AlreadyRunning {};
struct BadReportServer {};
}  // namespace ask

// The order of the ids is the order of the types in QuestionArgs.
enum class QuestionId : uint8_t {
    kReuseSavedScan,
    kSaveScan,
    kOverwriteFile,
    kLoadSavedScanFailed,
    kSaveScanFailed,
    kScanReadErrors,
    kExportReadErrors,
    kOutOfMemory,
    kAlreadyRunning,
    kBadReportServer,
};

using QuestionArgs =
    std::variant<ask::ReuseSavedScan, ask::SaveScan, ask::OverwriteFile, ask::LoadSavedScanFailed,
                 ask::SaveScanFailed, ask::ScanReadErrors, ask::ExportReadErrors,
                 ask::OutOfMemory, ask::AlreadyRunning, ask::BadReportServer>;

struct Question {
    QuestionArgs args;

    QuestionId id() const { return QuestionId(args.index()); }
    // The arguments of the id the caller has switched on.
    template <class T>
    const T& As() const {
        return std::get<T>(args);
    }
};

// The answer a Yes/No question takes when the user gives none (Esc, no
// terminal, no front end).
bool DefaultAnswer(QuestionId id);

// The text the user reads.
WString QuestionText(const Question& q);

// How a Yes/No question is answered when the caller of a job settled it up
// front: kAsk leaves it to the user.
enum class PresetAnswer : uint8_t { kAsk, kYes, kNo };

// The preset answers of a scan's two questions.
struct ScanQuestionPolicy {
    PresetAnswer reuseSavedScan = PresetAnswer::kAsk;
    PresetAnswer saveScan = PresetAnswer::kAsk;
};

// The preset answer, or the user's when there is none.
bool AnswerYesNo(PresetAnswer preset, const Question& q);
// Shows a message through the installed front end.
void Tell(const Question& q);

}  // namespace kestrel
