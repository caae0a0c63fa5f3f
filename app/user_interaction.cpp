/*
 * Keeps the process-wide answerer in an atomic pointer so any thread may swap it. When none is
 * installed, a stderr printer shows each question and answers with its default.
 */
#include "app/user_interaction.h"

#include <atomic>
#include <cstdio>

namespace kestrel {
namespace {

class StderrInteraction final : public IUserInteraction {
public:
    void ShowMessage(const Question& q) override {
        std::fprintf(stderr, "%s\n", Utf8FromWide(QuestionText(q)).c_str());
    }
    bool AskYesNo(const Question& q) override {
        // The answer printed in brackets is the one returned.
        const bool answer = DefaultAnswer(q.id());
        std::fprintf(stderr, "%s [%s]\n", Utf8FromWide(QuestionText(q)).c_str(),
                     answer ? "yes" : "no");
        return answer;
    }
};

StderrInteraction gDefault;
std::atomic<IUserInteraction*> gCurrent{nullptr};

}  // namespace

IUserInteraction& UserInteraction() {
    IUserInteraction* ui = gCurrent.load();
    return ui ? *ui : gDefault;
}

void SetUserInteraction(IUserInteraction* ui) { gCurrent.store(ui); }

}  // namespace kestrel
