#pragma once
// The engine's questions as the program's message boxes. Any thread may ask:
// a worker waits for the answer on its own thread while the box runs on the
// GUI thread; the GUI thread itself simply runs the box.
#include <QPointer>
#include <QWidget>

#include "app/user_interaction.h"

namespace kestrel::ui {

class GuiUserInteraction final : public kestrel::IUserInteraction {
public:
    // Boxes are centred over parent (when set and shown).
    void SetParent(QWidget* parent) { parent_ = parent; }

    void ShowMessage(const kestrel::Question& q) override;
    bool AskYesNo(const kestrel::Question& q) override;

private:
    QPointer<QWidget> parent_;
};

}  // namespace kestrel::ui
