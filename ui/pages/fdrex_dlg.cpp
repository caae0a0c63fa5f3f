#include "ui/pages/fdrex_dlg.h"

#include <QPainter>

#include "ui/shell/palette.h"

namespace kestrel::ui {

CFdrexDlg::CFdrexDlg(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("CFdrexDlg"));
}

void CFdrexDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kPageBackground);
}

}  // namespace kestrel::ui
