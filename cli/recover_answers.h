#pragma once
// How kestrel-cli recover answers the engine's questions: from its flags,
// or, for the overwrite question under --on-exists ask, by a y/n prompt on
// the terminal. Questions are told apart by their id; messages go to stderr.
#include <cstdio>

#include "app/user_interaction.h"

namespace kestrel::cli {

class RecoverAnswers : public IUserInteraction {
public:
    RecoverAnswers(bool resume, bool saveState) : resume_(resume), saveState_(saveState) {}
    void ShowMessage(const Question& q) override;
    bool AskYesNo(const Question& q) override;

    // Where the overwrite prompt reads its answer (tests); stdin by default.
    // Without a terminal on stdin the question is answered No.
    void SetPromptInput(std::FILE* in, bool interactive) {
        promptIn_ = in;
        interactive_ = interactive;
    }

private:
    bool PromptYesNo(const Question& q);

    bool resume_;
    bool saveState_;
    std::FILE* promptIn_ = nullptr;
    bool interactive_ = false;
};

// Installs an answerer for the lifetime of the object.
class ScopedAnswers {
public:
    explicit ScopedAnswers(IUserInteraction& ui) { SetUserInteraction(&ui); }
    ~ScopedAnswers() { SetUserInteraction(nullptr); }
    ScopedAnswers(const ScopedAnswers&) = delete;
    ScopedAnswers& operator=(const ScopedAnswers&) = delete;
};

}  // namespace kestrel::cli
