/*
 * Only the constructor is defined here; it sets the page's object name.
 */
#include "ui/pages/fdrex_dlg.h"

namespace kestrel::ui {

CFdrexDlg::CFdrexDlg(QWidget* parent) : kestrel::CSkinChildDialog(parent) {
    setObjectName(QStringLiteral("CFdrexDlg"));
}

}  // namespace kestrel::ui
