// Renders every skinned control in every state to PNG files, to look at:
//   QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR=2 kestrel_skin_gallery OUTDIR
// writes OUTDIR/<sheet>@2x.png (the suffix is the screen's pixel ratio).
#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QLabel>
#include <QPainter>
#include <QStandardItemModel>
#include <cstdio>

#include "ui/skin/bmp_button.h"
#include "ui/skin/group_box.h"
#include "ui/skin/hyperlink_button.h"
#include "ui/skin/skin_button.h"
#include "ui/skin/skin_child_dialog.h"
#include "ui/skin/skin_colors.h"
#include "ui/skin/skin_cr_button.h"
#include "ui/skin/skin_dialog.h"
#include "ui/skin/skin_edit.h"
#include "ui/skin/skin_fonts.h"
#include "ui/skin/skin_list.h"
#include "ui/skin/transparent_static.h"

using namespace kestrel;

namespace {

// The array is indexed by state value. Its order must therefore follow the state enumerators,
// starting from the value 0.
const char* const kStateNames[kSkinStateCount] = {"normal", "hot", "pressed", "disabled",
                                                  "focused"};

// Puts `w` into `state` the way a user would: the mouse over it, held down,
// disabled, or with the keyboard focus.
void ForceState(QAbstractButton* w, int state) {
    // The default case covers the normal state and any other value, and leaves the widget
    // untouched. The hot state is produced by sending a synthetic enter event at (2,2), so the
    // real pointer never moves. Focus only takes hold inside the active window, and Save relies on
    // this when it refocuses.
    switch (state) {
        case kStateHot: {
            QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
            QApplication::sendEvent(w, &enter);
            break;
        }
        case kStatePressed:
            w->setDown(true);
            break;
        case kStateDisabled:
            w->setEnabled(false);
            break;
        case kStateFocused:
            w->setFocus();
            break;
        default:
            break;
    }
}

// Returns the label so callers can give it another palette, as the caption bar does.
QLabel* Caption(const QString& text, QWidget* parent, QPoint at, int width = 120) {
    auto* label = new QLabel(text, parent);
    label->setFont(SkinDialogFont(12));
    label->setGeometry(at.x(), at.y(), width, 18);
    return label;
}

// A top-level widget filled with the page background colour. Controls are grabbed on the colour
// they sit on in a page.
class Sheet : public QWidget {
public:
    explicit Sheet(QSize size) {
        resize(size);
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, skin_colors::PageBackground());
        setPalette(pal);
        setFont(SkinDialogFont(12));
    }
};

// Showing, activating and processing events lets the sheet lay out and paint before the grab. The
// picture is saved as "<name>@<ratio>x.png", then the sheet is hidden. Returns false only when the
// file could not be written.
bool Save(QWidget& sheet, const QDir& dir, const QString& name) {
    sheet.show();
    sheet.activateWindow();
    QApplication::processEvents();
    QPixmap shot = sheet.grab();
    // One widget at a time has the focus: each focused cell is grabbed
    // while it has it and put into the picture.
    QPainter p(&shot);
    for (QWidget* w : sheet.findChildren<QWidget*>()) {
        if (!w->property("focusMe").toBool()) continue;
        w->setFocus();
        QApplication::processEvents();
        // The parent is grabbed over the widget's geometry, in the parent's coordinates. The
        // result is painted at the widget's position mapped to the sheet.
        p.drawPixmap(w->mapTo(&sheet, QPoint(0, 0)), w->parentWidget()->grab(w->geometry()));
    }
    p.end();
    const QString file =
        dir.filePath(QStringLiteral("%1@%2x.png").arg(name).arg(shot.devicePixelRatio()));
    const bool ok = shot.save(file);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(file));
    sheet.hide();
    return ok;
}

// One row per button family, one column per state.
bool Buttons(const QDir& dir) {
    // The state columns sit at x = 150 + 110 * s, giving 150, 260, 370, 480 and 590. The buttons
    // are 95 wide, which leaves 15-pixel gaps.
    Sheet sheet(QSize(700, 330));
    for (int s = 0; s < kSkinStateCount; ++s)
        Caption(kStateNames[s], &sheet, QPoint(150 + 110 * s, 8));
    struct Row {
        const char* label;
        int image;
        QString text;
    };
    const Row rows[] = {{"push", kImgPushButton, QStringLiteral("确定")},
                        {"primary", kImgPrimaryButton, QStringLiteral("开始扫描")},
                        {"bar", kImgBarButton, QStringLiteral("官方网站")}};
    int y = 34;
    for (const Row& row : rows) {
        Caption(row.label, &sheet, QPoint(10, y + 4));
        for (int s = 0; s < kSkinStateCount; ++s) {
            auto* b = new CSkinButton(row.text, &sheet, 100 + s);
            b->SetBitmaps(row.image);
            b->setGeometry(150 + 110 * s, y, 95, 28);
            ForceState(b, s);
            if (s == kStateFocused) b->setProperty("focusMe", true);
        }
        // Rows are 44 pixels apart. After three rows y is 166, where the caption bar starts.
        y += 44;
    }
    // Caption buttons on the caption colour.
    auto* bar = new QWidget(&sheet);
    // The bar is 130 tall: four 30-pixel rows plus 10.
    bar->setGeometry(0, y, 700, 30 * 4 + 10);
    bar->setAutoFillBackground(true);
    QPalette pal = bar->palette();
    pal.setColor(QPalette::Window, skin_colors::Caption());
    pal.setColor(QPalette::WindowText, Qt::white);
    bar->setPalette(pal);
    const int captionImages[] = {kImgCaptionClose, kImgCaptionMaximise, kImgCaptionRestore,
                                 kImgCaptionMinimise};
    const char* captionNames[] = {"close", "maximise", "restore", "minimise"};
    for (int i = 0; i < 4; ++i) {
        auto* label = Caption(captionNames[i], bar, QPoint(10, 8 + 30 * i));
        // The labels take the bar's palette, so their text is white on the caption colour.
        label->setPalette(pal);
        // Caption buttons are drawn only for states 0 to 2, the columns headed normal, hot and
        // pressed. They are moved but never resized here.
        for (int s = 0; s < 3; ++s) {
            auto* b = new CBmpButton(bar, 10024 + i);
            b->SetBitmaps(captionImages[i]);
            b->move(150 + 110 * s, 5 + 30 * i);
            ForceState(b, s);
        }
    }
    return Save(sheet, dir, QStringLiteral("buttons"));
}

bool MenuCards(const QDir& dir) {
    // Five 160-pixel columns plus 20 make the sheet 820 wide. Four 200-pixel rows plus 40 make it
    // 840 tall.
    Sheet sheet(QSize(5 * 160 + 20, 4 * 200 + 40));
    const int ids[] = {1000, 1010, 1007, 1002};
    const QString texts[] = {QStringLiteral("恢复删除的文件"), QStringLiteral("恢复分区的文件"),
                             QStringLiteral("恢复磁盘的文件"), QStringLiteral("技术支持")};
    for (int s = 0; s < kSkinStateCount; ++s)
        Caption(kStateNames[s], &sheet, QPoint(20 + 160 * s, 8));
    for (int i = 0; i < 4; ++i) {
        for (int s = 0; s < kSkinStateCount; ++s) {
            auto* b = new CSkinButton(texts[i], &sheet, ids[i]);
            // The card image comes from the button id, so each row shows the card its id maps to.
            b->SetBitmaps(SkinImages::MainMenuCardForButton(ids[i]));
            b->setFont(SkinDialogFont(15, true));
            b->move(20 + 160 * s, 34 + 200 * i);
            ForceState(b, s);
            if (s == kStateFocused) b->setProperty("focusMe", true);
        }
    }
    return Save(sheet, dir, QStringLiteral("menu_cards"));
}

bool Checks(const QDir& dir) {
    Sheet sheet(QSize(780, 170));
    for (int s = 0; s < kSkinStateCount; ++s)
        Caption(kStateNames[s], &sheet, QPoint(130 + 130 * s, 8));
    const char* rows[] = {"check off", "check on", "radio off", "radio on"};
    for (int r = 0; r < 4; ++r) {
        Caption(rows[r], &sheet, QPoint(10, 34 + 32 * r));
        for (int s = 0; s < kSkinStateCount; ++s) {
            // Each in its own parent, so the radio buttons do not uncheck
            // each other.
            auto* holder = new QWidget(&sheet);
            holder->setGeometry(130 + 130 * s, 30 + 32 * r, 125, 26);
            const auto kind = r < 2 ? CSkinCRButton::kCheckBox : CSkinCRButton::kRadioButton;
            auto* b = new CSkinCRButton(
                r < 2 ? QStringLiteral("包含子目录") : QStringLiteral("按类型"), holder, kind);
            b->setGeometry(0, 0, 125, 26);
            // r % 2 leaves rows 0 and 2 unchecked and checks rows 1 and 3.
            b->SetCheck(r % 2);
            ForceState(b, s);
            if (s == kStateFocused) b->setProperty("focusMe", true);
        }
    }
    return Save(sheet, dir, QStringLiteral("checks"));
}

bool Pictograms(const QDir& dir) {
    // Pictograms are painted straight into an image rather than through widgets. The sheet is
    // never shown; it only supplies the size and the pixel ratio.
    Sheet sheet(QSize(9 * 110 + 20, 200));
    // The image is sized in device pixels, for example 1010x200 logical becomes 2020x400 at a
    // ratio of 2. Tagging it with the ratio lets the painter keep using logical coordinates.
    QImage image(sheet.size() * sheet.devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(sheet.devicePixelRatioF());
    image.fill(skin_colors::Pane());
    QPainter p(&image);
    // Each of the nine pictograms is drawn at 32 and at 96 pixels, spaced 110 apart. Pictogram(i)
    // casts the loop index to the enum.
    for (int i = 0; i < 9; ++i) {
        SkinImages::DrawPictogram(p, Pictogram(i), QRectF(20 + 110 * i, 20, 32, 32),
                                  skin_colors::Pictogram());
        SkinImages::DrawPictogram(p, Pictogram(i), QRectF(20 + 110 * i, 70, 96, 96),
                                  skin_colors::Pictogram());
    }
    p.end();
    const QString file =
        dir.filePath(QStringLiteral("pictograms@%1x.png").arg(image.devicePixelRatio()));
    const bool ok = image.save(file);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(file));
    return ok;
}

// A dialog built from the whole set, as a page would use it.
bool Dialog(const QDir& dir) {
    CSkinDialogEx dialog(nullptr, true);
    dialog.setWindowTitle(QStringLiteral("Kestrel 数据恢复 — 控件一览"));
    dialog.SetCaptionIcon(
        QIcon(SkinImages::Get(kImgMenuDiskFiles, kStateNormal, {}, dialog.devicePixelRatioF())));
    dialog.resize(720, 520);
    auto* page = new CSkinChildDialog(&dialog);
    // The page is inset 2 pixels on every side of the dialog's content area.
    page->setGeometry(dialog.ContentRect().adjusted(2, 2, -2, -2));

    auto* hint = new CTransparentStatic(
        QStringLiteral("请勾选您需要恢复的文件，然后点\"导出\"按钮。"), page);
    hint->setFont(SkinDialogFont(13));
    hint->SetTextColor(skin_colors::SecondaryText());
    hint->setGeometry(12, 8, 500, 22);

    auto* group = new CSxGroupBox(QStringLiteral("扫描选项"), page);
    group->setGeometry(12, 36, 300, 150);
    auto* all =
        new CSkinCRButton(QStringLiteral("扫描整个磁盘"), group, CSkinCRButton::kRadioButton);
    all->setGeometry(14, 26, 200, 24);
    all->SetCheck(1);
    auto* part =
        new CSkinCRButton(QStringLiteral("只扫描选中的分区"), group, CSkinCRButton::kRadioButton);
    part->setGeometry(14, 52, 200, 24);
    auto* deep = new CSkinCRButton(QStringLiteral("深度扫描（按文件类型）"), group,
                                   CSkinCRButton::kCheckBox);
    deep->setGeometry(14, 82, 240, 24);
    deep->SetCheck(1);
    auto* edit = new CSkinEdit(group);
    edit->setText(QStringLiteral("D:\\Recovered"));
    edit->setGeometry(14, 112, 270, 26);

    auto* link = new CHyperlinkButton(QStringLiteral("软件使用教程"), page);
    link->SetColors(skin_colors::Accent(), skin_colors::AccentHot(), skin_colors::DisabledText());
    link->setGeometry(330, 40, 150, 22);

    auto* ok = new CSkinButton(QStringLiteral("导出"), page, 1);
    ok->SetBitmaps(kImgPrimaryButton);
    ok->setGeometry(page->width() - 200, page->height() - 40, 88, 30);
    auto* back = new CSkinButton(QStringLiteral("上一步"), page, 2);
    back->setGeometry(page->width() - 100, page->height() - 40, 88, 30);

    auto* list = new CSkinListCtrl(page);
    list->setGeometry(12, 196, page->width() - 24, page->height() - 246);
    list->SetGridLines(true);
    // The model is parented to the list, so it is deleted with the dialog's children.
    auto* model = new QStandardItemModel(0, 3, list);
    model->setHorizontalHeaderLabels(
        {QStringLiteral("文件名"), QStringLiteral("大小"), QStringLiteral("修改时间")});
    const char* names[] = {"毕业照片.jpg", "年度报告.docx", "账目.xlsx", "录音 2026-05-01.m4a",
                           "备份.zip"};
    for (int i = 0; i < 5; ++i) {
        auto* name = new QStandardItem(QString::fromUtf8(names[i]));
        name->setCheckable(true);
        name->setCheckState(i % 2 ? Qt::Checked : Qt::Unchecked);
        // Row 3 gets a red row colour and row 4's size cell gets a green foreground. Both
        // text-colour paths tested in the list test are shown.
        if (i == 3) name->setData(QColor(200, 0, 0), kSkinRowTextColorRole);
        auto* size = new QStandardItem(QStringLiteral("%1 KB").arg(120 * (i + 1)));
        if (i == 4) size->setData(QColor(0, 128, 0), Qt::ForegroundRole);
        model->appendRow(
            {name, size, new QStandardItem(QStringLiteral("2026-12-0%1 10:2%1").arg(i + 1))});
    }
    list->setModel(model);
    list->setColumnWidth(0, 260);
    list->setColumnWidth(1, 120);
    // Row 1 is selected. SetAlwaysShowSelection keeps the selection visible although the list may
    // not have focus at grab time.
    list->selectionModel()->select(model->index(1, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    list->SetAlwaysShowSelection(true);
    return Save(dialog, dir, QStringLiteral("dialog"));
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Substitutions go in before any font is set, so the application font and every skin font
    // resolve through them.
    InstallSkinFontSubstitutions();
    QApplication::setFont(SkinDialogFont(12));
    // The output path defaults to a relative directory. mkpath creates any missing parents and
    // fails only if the path cannot be made.
    const QString out =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("out/screenshots/skin");
    QDir dir;
    if (!dir.mkpath(out)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(out));
        return 1;
    }
    dir.setPath(out);
    bool ok = Buttons(dir);
    // Each sheet runs before "&& ok", so a failed sheet does not skip the ones after it. The exit
    // code is 0 only if all five files were written.
    ok = MenuCards(dir) && ok;
    ok = Checks(dir) && ok;
    ok = Pictograms(dir) && ok;
    ok = Dialog(dir) && ok;
    return ok ? 0 : 1;
}
