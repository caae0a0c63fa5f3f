/*
 * Runs CProgressDlg over parent_ on the GUI thread and returns once it closes; a calling worker
 * waits until then.
 */
#include "ui/bridge/gui_progress_dialog.h"

#include "ui/bridge/gui_thread.h"
#include "ui/dialogs/progress_dlg.h"

namespace kestrel::ui {

void GuiProgressDialog::RunModal(std::atomic<int32_t>& status) {
    RunOnGuiThread([&] {
        CProgressDlg dlg(status, parent_);
        dlg.exec();
    });
}

}  // namespace kestrel::ui
