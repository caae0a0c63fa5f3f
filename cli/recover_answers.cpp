#include "cli/recover_answers.h"

#include <unistd.h>

#include <string>

#include "platform/wide_text.h"

namespace kestrel::cli {

// Reads one answer line; anything but y/yes is no, and so is a closed input.
bool RecoverAnswers::PromptYesNo(const Question& q) {
    std::FILE* in = promptIn_ ? promptIn_ : stdin;
    const bool interactive = promptIn_ ? interactive_ : isatty(STDIN_FILENO) == 1;
    if (!interactive) return false;
    std::fprintf(stderr, "%s [y/N] ", Utf8FromWide(QuestionText(q)).c_str());
    std::fflush(stderr);
    char line[64];
    if (!std::fgets(line, sizeof line, in)) return false;
    const std::string answer(line);
    return answer == "y\n" || answer == "Y\n" || answer == "yes\n" || answer == "y" ||
           answer == "yes";
}

void RecoverAnswers::ShowMessage(const Question& q) {
    std::fprintf(stderr, "%s\n", Utf8FromWide(QuestionText(q)).c_str());
}

bool RecoverAnswers::AskYesNo(const Question& q) {
    switch (q.id()) {
        // The scan's two questions are answered by the flags alone, so that a
        // scripted run never waits on a prompt.
        case QuestionId::kReuseSavedScan:
            return resume_;
        case QuestionId::kSaveScan:
            return saveState_;
        case QuestionId::kOverwriteFile:
            return PromptYesNo(q);
        default:
            std::fprintf(stderr, "%s (no)\n", Utf8FromWide(QuestionText(q)).c_str());
            return false;
    }
}

}  // namespace kestrel::cli
