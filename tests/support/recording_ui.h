#pragma once
// An answerer for tests: installs itself for its lifetime, records every
// message and question (its id and the text a front end shows), and answers
// questions with `answer` (yes/no).
#include <vector>

#include "app/user_interaction.h"

namespace kestrel::test {

class RecordingUi : public IUserInteraction {
public:
    RecordingUi() { SetUserInteraction(this); }
    ~RecordingUi() override { SetUserInteraction(nullptr); }
    RecordingUi(const RecordingUi&) = delete;
    RecordingUi& operator=(const RecordingUi&) = delete;

    void ShowMessage(const Question& q) override {
        messageIds.push_back(q.id());
        messages.push_back(QuestionText(q));
    }
    bool AskYesNo(const Question& q) override {
        questionIds.push_back(q.id());
        questions.push_back(QuestionText(q));
        return answer;
    }

    std::vector<WString> messages;
    std::vector<WString> questions;
    std::vector<QuestionId> messageIds;
    std::vector<QuestionId> questionIds;
    bool answer = false;
};

}  // namespace kestrel::test
