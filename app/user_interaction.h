#pragma once
// Where a worker or the engine needs a message box or an answer from the
// user, it asks through this interface with a Question (an id and its
// arguments, app/questions.h). The desktop answers with a dialog, the command
// line from its flags or a prompt; the default prints to stderr and takes
// each question's default answer. Front ends decide by the id, never by text.
#include "app/questions.h"

namespace kestrel {

class IUserInteraction {
public:
    virtual ~IUserInteraction() = default;
    // A modal message box with one OK button.
    virtual void ShowMessage(const Question& q) = 0;
    // A Yes/No question; returns true for Yes.
    virtual bool AskYesNo(const Question& q) = 0;
};

// The process-wide answerer; never null (falls back to the default one).
IUserInteraction& UserInteraction();
// Installs an answerer (nullptr restores the default). Not owned.
void SetUserInteraction(IUserInteraction* ui);

}  // namespace kestrel
