#include "ui/bridge/gui_user_interaction.h"

#include "ui/bridge/gui_thread.h"
#include "ui/bridge/qt_text.h"
#include "ui/dialogs/message_box.h"

namespace kestrel::ui {

// The box shows the question's text in the program's wording; which button
// is the default follows from the question's id.

void GuiUserInteraction::ShowMessage(const kestrel::Question& q) {
    const QString t = ToQString(kestrel::QuestionText(q));
    RunOnGuiThread([&] { ShowMessageBox(parent_, t); });
}

bool GuiUserInteraction::AskYesNo(const kestrel::Question& q) {
    const QString t = ToQString(kestrel::QuestionText(q));
    const bool defaultYes = kestrel::DefaultAnswer(q.id());
    bool answer = defaultYes;
    RunOnGuiThread([&] { answer = AskYesNoBox(parent_, t, defaultYes); });
    return answer;
}

}  // namespace kestrel::ui
