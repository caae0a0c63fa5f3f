/*
 * Builds the About dialog: a column of labels for the product, version, maker, optional web link
 * and library licences. Under it sits a row with an About Qt button and an OK button, and the
 * application icon is painted into the free left margin. The static text helpers return the same
 * strings the labels show.
 */
#include "ui/dialogs/about_dlg.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <zlib.h>

#include "app/kestrel_app.h"
#include "app/reports.h"
#include "ui/dialogs/program_dialog.h"
#include "ui/skin/skin_button.h"

namespace kestrel::ui {

QString CAboutDlg::ProductTitle() { return tr("Kestrel 数据恢复"); }

QString CAboutDlg::VersionText() {
    return tr("版本： V%1").arg(QString::fromLatin1(kestrel::kProductVersion));
}

// The versions are read at run time from Qt and zlib, so the lines name the libraries the running
// program is linked with.
QStringList CAboutDlg::LicenceLines() {
    return {tr("Qt %1 — GNU LGPL 3.0").arg(QString::fromLatin1(qVersion())),
            tr("zlib %1 — zlib 许可证").arg(QString::fromLatin1(zlibVersion())),
            tr("minizip — zlib 许可证")};
}

CAboutDlg::CAboutDlg(const QUrl& webSite, QWidget* parent) : kestrel::CSkinDialogEx(parent) {
    SetUpProgramDialog(*this);
    setObjectName(QStringLiteral("CAboutDlg"));
    setWindowTitle(tr("关于软件"));
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    // The 104-pixel left margin keeps the column clear of the 64-pixel icon that paintEvent draws
    // at x 24 (24 + 64 = 88); the top starts below the caption.
    layout->setContentsMargins(104, kCaptionHeight + 18, 24, 16);
    layout->setSpacing(6);

    auto* title = new QLabel(ProductTitle(), this);
    title->setObjectName(QStringLiteral("aboutTitle"));
    QFont big = title->font();
    big.setPixelSize(20);
    big.setBold(true);
    title->setFont(big);
    layout->addWidget(title);

    auto* version = new QLabel(VersionText(), this);
    version->setObjectName(QStringLiteral("aboutVersion"));
    layout->addWidget(version);
    layout->addWidget(new QLabel(tr("出品： %1").arg(QString::fromLatin1(kestrel::kCompanyName)), this));
    // An empty URL leaves out the web row. Otherwise both parts are HTML-escaped: the href is
    // fully encoded, the visible text is in display form, and a click opens the system browser.
    if (!webSite.isEmpty()) {
        auto* site = new QLabel(
            QStringLiteral("<a href=\"%1\">%2</a>")
                .arg(webSite.toString(QUrl::FullyEncoded).toHtmlEscaped(),
                     webSite.toDisplayString().toHtmlEscaped()),
            this);
        site->setOpenExternalLinks(true);
        layout->addWidget(site);
    }
    layout->addSpacing(8);
    layout->addWidget(new QLabel(tr("本软件使用的开源组件："), this));
    auto* licences = new QLabel(LicenceLines().join(QLatin1Char('\n')), this);
    licences->setObjectName(QStringLiteral("aboutLicences"));
    // Plain text, so the newlines from join break the lines and no library string is read as
    // markup.
    licences->setTextFormat(Qt::PlainText);
    layout->addWidget(licences);
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* aboutQt = new kestrel::CSkinButton(tr("关于 Qt"), this);
    connect(aboutQt, &QPushButton::clicked, this, [] { QApplication::aboutQt(); });
    auto* ok = new kestrel::CSkinButton(tr("确定"), this);
    ok->setObjectName(QStringLiteral("aboutOk"));
    ok->SetBitmaps(kestrel::kImgPrimaryButton);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    for (kestrel::CSkinButton* b : {aboutQt, ok}) {
        b->setMinimumSize(84, 28);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    resize(440, 300);
    CentreOnScreen(this, parent);
}

// The skinned dialog paints first so the icon lands on top; a null application icon draws nothing.
void CAboutDlg::paintEvent(QPaintEvent* event) {
    kestrel::CSkinDialogEx::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull()) icon.paint(&p, QRect(24, kCaptionHeight + 22, 64, 64));
}

}  // namespace kestrel::ui
