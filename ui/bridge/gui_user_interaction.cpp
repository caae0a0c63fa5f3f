#include "ui/bridge/gui_user_interaction.h"

#include <QStringList>

#include "ui/bridge/gui_thread.h"
#include "ui/bridge/qt_text.h"
#include "ui/dialogs/message_box.h"

namespace kestrel::ui {

// The engine's texts arrive translated already (they are the program's fixed
// Chinese texts); the boxes show them as they are.

void GuiUserInteraction::ShowMessage(const kestrel::WString& text) {
    const QString t = ToQString(text);
    RunOnGuiThread([&] { ShowMessageBox(parent_, t); });
}

bool GuiUserInteraction::AskYesNo(const kestrel::WString& text, bool defaultYes) {
    const QString t = ToQString(text);
    bool answer = defaultYes;
    RunOnGuiThread([&] { answer = AskYesNoBox(parent_, t, defaultYes); });
    return answer;
}

int GuiUserInteraction::AskChoice(const kestrel::WString& text,
                                  const std::vector<kestrel::WString>& answers, int defaultIndex) {
    const QString t = ToQString(text);
    QStringList labels;
    for (const auto& a : answers) labels << ToQString(a);
    int answer = defaultIndex;
    RunOnGuiThread([&] { answer = AskChoiceBox(parent_, t, labels, defaultIndex); });
    return answer;
}

}  // namespace kestrel::ui
