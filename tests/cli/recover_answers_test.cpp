// kestrel-cli answers the engine's questions from its flags and, for an
// existing export file, from the terminal: by the question's id alone.
#include "cli/recover_answers.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace kestrel::cli {
namespace {

struct AnswerCase {
    const char* name;
    Question question;
    bool resume;
    bool saveState;
    const char* typed;  // the terminal's input; null: stdin is no terminal
    bool expected;
};

TEST(RecoverAnswers, AnswersByIdFromFlagsAndPrompt) {
    // A path may hold any text, also the wording of another question: the
    // overwrite question stays the overwrite question.
    const WString tricky = u"/out/是否复用？/是否保存当前已扫描的数据？";
    const AnswerCase cases[] = {
        {"resume flag on", Question{ask::ReuseSavedScan{}}, true, false, nullptr, true},
        {"resume flag off", Question{ask::ReuseSavedScan{}}, false, true, nullptr, false},
        {"save flag on", Question{ask::SaveScan{}}, false, true, nullptr, true},
        {"save flag off", Question{ask::SaveScan{}}, true, false, nullptr, false},
        {"overwrite, no terminal", Question{ask::OverwriteFile{tricky}}, true, true, nullptr,
         false},
        {"overwrite, typed y", Question{ask::OverwriteFile{tricky}}, false, false, "y\n", true},
        {"overwrite, typed yes", Question{ask::OverwriteFile{u"/out/a"}}, false, false, "yes\n",
         true},
        {"overwrite, typed n", Question{ask::OverwriteFile{u"/out/a"}}, true, true, "n\n", false},
        {"overwrite, input closed", Question{ask::OverwriteFile{u"/out/a"}}, true, true, "", false},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        RecoverAnswers answers(c.resume, c.saveState);
        std::FILE* in = std::tmpfile();
        ASSERT_NE(in, nullptr);
        if (c.typed) std::fputs(c.typed, in);
        std::rewind(in);
        answers.SetPromptInput(in, c.typed != nullptr);
        EXPECT_EQ(answers.AskYesNo(c.question), c.expected);
        std::fclose(in);
    }
}

}  // namespace
}  // namespace kestrel::cli
