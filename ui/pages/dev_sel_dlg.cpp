/*
 * Stores the chosen mode, derives the device-map view from it, and keeps the loaded device list,
 * repainting whenever that list is replaced.
 */
#include "ui/pages/dev_sel_dlg.h"

namespace kestrel::ui {

CDevSelDlg::CDevSelDlg(QWidget* parent) : kestrel::CSkinChildDialog(parent) {
    setObjectName(QStringLiteral("CDevSelDlg"));
}

void CDevSelDlg::PrepareForMode(int mode) {
    mode_ = mode;
    // Only mode 3 gets the disk view; any other value gets partitions.
    view_ = mode == 3 ? kViewDisks : kViewPartitions;
}

void CDevSelDlg::SetDevices(std::vector<kestrel::DevInfo> devices) {
    devices_ = std::move(devices);
    update();
}

}  // namespace kestrel::ui
