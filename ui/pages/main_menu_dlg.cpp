#include "ui/pages/main_menu_dlg.h"

#include <QLabel>

#include "ui/skin/skin_button.h"
#include "ui/skin/skin_colors.h"
#include "ui/skin/skin_fonts.h"
#include "ui/skin/skin_images.h"
#include "ui/skin/transparent_static.h"

namespace kestrel::ui {

// For an 894x575 page, d = 137 and e = 107. The cards then sit at x 95, 282, 469 and 656, each 139
// wide with 48-pixel gaps. The hints start at x 130, and their y runs from 137 + 190 = 327 up to
// 439 in steps of 28. Only four card rectangles are made.
MainMenuLayout ComputeMainMenuLayout(QSize page) {
    const int w = page.width();
    const int h = page.height();
    const int d = (w - 620) / 2;
    const int e = (h - 300) / 2 - 30;
    MainMenuLayout l;
    const int xs[4] = {d - 42, d + 145, d + 332, d + 519};
    for (int i = 0; i < 4; ++i) l.buttons[size_t(i)] = QRect(xs[i], e, 139, 184);
    for (int i = 0; i < 5; ++i)
        l.hints[size_t(i)] = QRect(d - 7, (h - 300) / 2 + 190 + 28 * i, 550, 22);
    return l;
}

// DefaultHints and LeaveHints differ only in the wording of the last line.
QStringList CMainMenuDlg::DefaultHints() {
    return {tr("首次使用本软件，强烈建议先阅读《软件使用教程》。"),
            tr("请将鼠标移到主功能按钮上，立即显示详细帮助。"),
            tr("恢复删除的文件，请点击\"恢复删除的文件\"按钮。"),
            tr("误格式化、分区不能打开、设备故障等，请点击\"恢复分区的文件\"。"),
            tr("硬盘分区丢失、破坏，U盘、内存卡数据损坏，请点击\"恢复磁盘的文件\"。")};
}

QStringList CMainMenuDlg::LeaveHints() {
    return {tr("首次使用本软件，强烈建议先阅读《软件使用教程》。"),
            tr("请将鼠标移到主功能按钮上，立即显示详细帮助。"),
            tr("恢复删除的文件，请点击\"恢复删除的文件\"按钮。"),
            tr("误格式化、分区不能打开、设备故障等，请点击\"恢复分区的文件\"。"),
            tr("硬盘分区丢失、误分区，U盘、内存卡数据损坏，请点击\"恢复磁盘的文件\"。")};
}

CMainMenuDlg::CMainMenuDlg(QWidget* parent) : kestrel::CSkinChildDialog(parent) {
    setObjectName(QStringLiteral("CMainMenuDlg"));
    struct Card {
        int id;
        QString text;
    };
    // Order matters: indexes 0..3 are wired to the four signals below, and index 4 is the hidden
    // card.
    const Card cards[5] = {
        {1000, tr("恢复删除的文件")},
        {1010, tr("恢复分区的文件")},
        {1007, tr("恢复磁盘的文件")},
        {1002, tr("技术支持")},
        {kHiddenButtonId, tr("深度恢复丢失的分区")},
    };
    const QFont cardFont = kestrel::SkinDialogFont(15, true);
    for (size_t i = 0; i < 5; ++i) {
        auto* b = new kestrel::CSkinButton(cards[i].text, this, cards[i].id);
        b->setObjectName(QStringLiteral("button%1").arg(cards[i].id));
        b->setFont(cardFont);
        // 1006 has no card of its own (it is never shown); it borrows the
        // partition card.
        b->SetBitmaps(kestrel::SkinImages::MainMenuCardForButton(
            cards[i].id == kHiddenButtonId ? 1010 : cards[i].id));
        connect(b, &kestrel::CSkinButton::hoverNotify, this, &CMainMenuDlg::OnButtonHover);
        buttons_[i] = b;
    }
    buttons_[4]->hide();
    connect(buttons_[0], &QAbstractButton::clicked, this, [this] { Q_EMIT functionChosen(1); });
    connect(buttons_[1], &QAbstractButton::clicked, this, [this] { Q_EMIT functionChosen(2); });
    connect(buttons_[2], &QAbstractButton::clicked, this, [this] { Q_EMIT functionChosen(3); });
    connect(buttons_[3], &QAbstractButton::clicked, this, [this] { Q_EMIT supportRequested(); });
    // The tab order runs across the four visible cards from left to right.
    setTabOrder(buttons_[0], buttons_[1]);
    setTabOrder(buttons_[1], buttons_[2]);
    setTabOrder(buttons_[2], buttons_[3]);

    // The hint lines are in the "System" family, a size up from the dialog text.
    QFont hintFont = kestrel::SkinDialogFont(14);
    // "System" is put ahead of the existing families, so those remain as fallbacks.
    hintFont.setFamilies(QStringList{QStringLiteral("System")} + hintFont.families());
    for (size_t i = 0; i < 5; ++i) {
        auto* l = new kestrel::CTransparentStatic(this);
        l->setObjectName(QStringLiteral("hint%1").arg(1011 + i));
        l->setFont(hintFont);
        // Hint texts are shown literally, never as rich text.
        l->setTextFormat(Qt::PlainText);
        l->SetTextColor(kestrel::skin_colors::SecondaryText());
        hints_[i] = l;
    }
    copyright_ = new kestrel::CTransparentStatic(tr("软件版权、版本等信息。"), this);
    copyright_->setObjectName(QStringLiteral("hint1016"));
    copyright_->hide();
    // The hint texts are set before the first layout, so the labels exist with text when placed.
    SetHints(DefaultHints());
    LayOut();
}

// A linear search by control id that also finds the hidden 1006; unknown ids give null.
kestrel::CSkinButton* CMainMenuDlg::button(int id) const {
    for (kestrel::CSkinButton* b : buttons_)
        if (b->ControlId() == id) return b;
    return nullptr;
}

QStringList CMainMenuDlg::hintTexts() const {
    QStringList out;
    for (QLabel* l : hints_) out << l->text();
    return out;
}

void CMainMenuDlg::SetHints(const QStringList& lines) {
    // QStringList::value gives an empty string past the end, so a shorter list blanks the
    // remaining lines; extra lines are ignored.
    for (size_t i = 0; i < hints_.size(); ++i) hints_[i]->setText(lines.value(qsizetype(i)));
}

void CMainMenuDlg::OnButtonHover(int id, int lParam) {
    // Only lParam 1 counts as entering a card; any other value restores LeaveHints, not
    // DefaultHints. After the first hover, the last line therefore keeps the leave wording.
    if (lParam != 1) {
        SetHints(LeaveHints());
        return;
    }
    switch (id) {
    case 1000:
        SetHints({tr("恢复各种原因删除的文件。"), tr("恢复Shift+Del删除的文件。"),
                  tr("恢复清空回收站删除的文件。"), tr("恢复病毒破坏的文件、杀毒软件误删除的文件。"),
                  QString()});
        break;
    case 1010:
        SetHints({tr("基于底层存储技术，恢复整个分区上的文件。"),
                  tr("适合分区无法打开、提示格式化的情况。"),
                  tr("适合分区出现逻辑错误、变成RAW的情况。"),
                  tr("适合分区内目录名、文件名变为乱码的情况。"),
                  tr("适合分区出现坏道、文件无法浏览、复制的情况。")});
        break;
    case 1007:
        SetHints({tr("基于底层存储技术，恢复整个存储设备上的文件。"),
                  tr("适合硬盘出现物理坏道、逻辑错误导致的分区丢失。"),
                  tr("适合误GHOST、误分区导致的分区丢失。"),
                  tr("适合病毒破坏、杀毒软件误杀毒导致的分区丢失。"),
                  tr("适合U盘、SD卡、TF卡、CF卡等设备的各类故障。")});
        break;
    case 1002:
        // For the support card only the second line has text; the others go blank.
        SetHints({QString(), tr("立即阅读《软件使用教程》。"), QString(), QString(), QString()});
        break;
    default:
        break;  // other ids leave the lines as they are
    }
}

void CMainMenuDlg::LayOut() {
    // The hidden card is hidden again on each layout, so it stays hidden whatever shows the page.
    buttons_[4]->hide();  // 1006 is never shown
    const MainMenuLayout l = ComputeMainMenuLayout(size());
    for (size_t i = 0; i < 4; ++i) buttons_[i]->setGeometry(l.buttons[i]);
    for (size_t i = 0; i < 5; ++i) hints_[i]->setGeometry(l.hints[i]);
}

void CMainMenuDlg::resizeEvent(QResizeEvent* event) {
    kestrel::CSkinChildDialog::resizeEvent(event);
    // While hidden, the layout is skipped; showEvent lays the page out when it appears.
    if (isVisible()) LayOut();
}

void CMainMenuDlg::showEvent(QShowEvent* event) {
    kestrel::CSkinChildDialog::showEvent(event);
    LayOut();
    // Each time the page is shown, focus goes to the second card, 1010.
    buttons_[1]->setFocus();
}

}  // namespace kestrel::ui
