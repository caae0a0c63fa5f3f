#include "ui/pages/dev_sel_dlg.h"

#include <QPainter>

#include "ui/shell/palette.h"

namespace kestrel::ui {

CDevSelDlg::CDevSelDlg(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("CDevSelDlg"));
}

void CDevSelDlg::PrepareForMode(int mode) {
    mode_ = mode;
    view_ = mode == 3 ? kViewDisks : kViewPartitions;
}

void CDevSelDlg::SetDevices(std::vector<kestrel::DevInfo> devices) {
    devices_ = std::move(devices);
    update();
}

void CDevSelDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kPageBackground);
}

}  // namespace kestrel::ui
