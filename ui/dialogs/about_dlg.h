#pragma once
// "关于软件": the product, its maker, its version, and the licences of the
// libraries the program ships with.
#include <QUrl>

#include "ui/skin/skin_dialog.h"

namespace kestrel::ui {

class CAboutDlg : public kestrel::CSkinDialogEx {
    Q_OBJECT
public:
    explicit CAboutDlg(const QUrl& webSite, QWidget* parent = nullptr);

    static QString ProductTitle();
    static QString VersionText();  // "版本： V5.3.6"
    // One line per library the program is built with and its licence.
    static QStringList LicenceLines();

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace kestrel::ui
