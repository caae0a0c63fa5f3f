#pragma once
// The engine's modal progress dialog as CProgressDlg. From the GUI thread the
// dialog runs its own event loop; from a worker the worker waits while the
// GUI thread runs it.
#include <QPointer>
#include <QWidget>

#include "app/progress_dialog.h"

namespace kestrel::ui {

class GuiProgressDialog final : public kestrel::IProgressDialog {
public:
    void SetParent(QWidget* parent) { parent_ = parent; }
    void RunModal(std::atomic<int32_t>& status) override;

private:
    QPointer<QWidget> parent_;
};

}  // namespace kestrel::ui
