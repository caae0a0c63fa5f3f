/*
 * Builds the main window: three pages on one rectangle, the bottom bar, an information link,
 * version and status labels, an engine-message adapter, and a notice timer.
 * ComputeMainWindowLayout turns the client size into every position, and LayOut applies it at
 * construction and on each resize. ShowPage hides every page but one. The menu's functionChosen
 * leads into ChooseFunction, which records the mode, shows the device page and loads its list,
 * while the pages' back signals step backwards. closeEvent can refuse to close while a scan runs;
 * otherwise it flags the exit and emits closeAccepted.
 */
#include "ui/pages/kestrel_dlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include "app/reports.h"
#include "app/run_state.h"
#include "storage/device_list.h"
#include "ui/bridge/observer_adapter.h"
#include "ui/dialogs/about_dlg.h"
#include "ui/dialogs/message_box.h"
#include "ui/pages/dev_sel_dlg.h"
#include "ui/pages/fdrex_dlg.h"
#include "ui/dialogs/program_dialog.h"
#include "ui/pages/main_menu_dlg.h"
#include "ui/skin/hyperlink_button.h"
#include "ui/skin/skin_button.h"
#include "ui/skin/skin_colors.h"
#include "ui/skin/skin_fonts.h"
#include "ui/skin/transparent_static.h"

namespace kestrel::ui {
namespace {

// This order matches bottom_ and the layout's bottomButtons; bottomButton(id) searches it.
constexpr int kBottomIds[3] = {1009, 1011, 1008};

}  // namespace

// A 1920x1040 area at the origin gives a 900x700 window at (510, 170); an 800x600 area gives the
// whole area.
QRect MainWindowGeometry(const QRect& screenArea) {
    const int w = std::min(screenArea.width(), 900);
    const int h = std::min(screenArea.height(), 700);
    return QRect(screenArea.left() + (screenArea.width() - w) / 2,
                 screenArea.top() + (screenArea.height() - h) / 2, w, h);
}

// Pages are inset 3 pixels and run from y 85 to h - 40, between the two lines paintEvent draws at
// 84 and h - 40. The third button jumps to x 275, and the link spans from 380 to w - 120; at width
// 900 that is 380 to 780, with the version at 810.
MainWindowLayout ComputeMainWindowLayout(QSize client) {
    const int w = client.width();
    const int h = client.height();
    MainWindowLayout l;
    l.pages = QRect(3, 85, w - 6, h - 125);
    l.bottomButtons = {QRect(20, h - 32, 85, 25), QRect(105, h - 32, 85, 25),
                       QRect(275, h - 32, 85, 25)};
    l.infoLink = QRect(380, h - 32, w - 500, 25);
    l.version = QRect(w - 90, h - 27, 100, 16);
    return l;
}

CKestrelDlg::CKestrelDlg(MakerLinks links, QWidget* parent)
    : kestrel::CSkinDialogEx(parent, true), links_(std::move(links)) {
    SetUpProgramDialog(*this);
    SetCloseOnEscape(false);  // Esc would slip past the close confirmation
    setObjectName(QStringLiteral("CKestrelDlg"));
    setWindowTitle(QStringLiteral("Kestrel"));
    setMinimumSize(kMinWidth, kMinHeight);
    // The window menu ends with the About entry (command 16).
    QMenu* menu = SystemMenu();
    menu->addSeparator();
    // The action is kept so aboutAction() can hand it out.
    aboutAction_ = menu->addAction(tr("&About Kestrel..."), this, &CKestrelDlg::ShowAbout);
    setAccessibleName(tr("Kestrel 数据恢复"));

    // All three pages are children of the window; only the menu starts visible.
    menu_ = new CMainMenuDlg(this);
    devices_ = new CDevSelDlg(this);
    browser_ = new CFdrexDlg(this);
    devices_->hide();
    browser_->hide();
    connect(menu_, &CMainMenuDlg::functionChosen, this, &CKestrelDlg::ChooseFunction);
    connect(menu_, &CMainMenuDlg::supportRequested, this, [this] {
        // The support card first sends a report event, then opens the tutorial link.
        kestrel::SendReport(kestrel::kEvSupportButton, "");
        OpenMakerLink(links_.tutorial);
    });
    connect(devices_, &CDevSelDlg::backRequested, this, &CKestrelDlg::ShowMainMenu);
    connect(browser_, &CFdrexDlg::backRequested, this, &CKestrelDlg::ShowDevicePage);

    const QString bottomTexts[3] = {tr("官方网站"), tr("客服QQ"), tr("关于软件")};
    for (size_t i = 0; i < 3; ++i) {
        auto* b = new kestrel::CSkinButton(bottomTexts[i], this, kBottomIds[i]);
        // Each button's object name comes from its id, for example button1009.
        b->setObjectName(QStringLiteral("button%1").arg(kBottomIds[i]));
        b->SetBitmaps(kestrel::kImgBarButton);
        bottom_[i] = b;
    }
    connect(bottom_[0], &QPushButton::clicked, this, [this] { OpenMakerLink(links_.webSite); });
    connect(bottom_[1], &QPushButton::clicked, this, [this] { OpenMakerLink(links_.supportChat); });
    connect(bottom_[2], &QPushButton::clicked, this, &CKestrelDlg::ShowAbout);

    infoLink_ = new kestrel::CHyperlinkButton(this);
    infoLink_->setObjectName(QStringLiteral("button1034"));
    infoLink_->SetColors(kestrel::skin_colors::Accent(), kestrel::skin_colors::AccentHot(),
                         kestrel::skin_colors::DisabledText());
    connect(infoLink_, &QAbstractButton::clicked, this, [this] { OpenMakerLink(links_.infoLink); });

    version_ = new kestrel::CTransparentStatic(CAboutDlg::VersionText(), this);
    version_->setObjectName(QStringLiteral("version1002"));
    status_ = new kestrel::CTransparentStatic(this);
    status_->setObjectName(QStringLiteral("statusText"));

    // Every engine message is routed into OnEngineMessage, which looks only at the code.
    observer_ = new CObserverAdapter(
        [this](uint32_t code, uint64_t w, int64_t l) { OnEngineMessage(code, w, l); }, this);

    QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen the window falls back to a 900x700 area at the origin.
    setGeometry(MainWindowGeometry(screen ? screen->availableGeometry() : QRect(0, 0, 900, 700)));

    // The online notice and information link have no source in this build;
    // the timer runs its 30 ticks and stops.
    noticeTimer_ = new QTimer(this);
    noticeTimer_->setInterval(1000);
    connect(noticeTimer_, &QTimer::timeout, this, [this] {
        // After 30 one-second ticks the timer stops, and nothing here starts it again.
        if (++noticeTicks_ >= kNoticeTicks) noticeTimer_->stop();
    });
    noticeTimer_->start();
    // Children are placed now instead of waiting for the first resize event.
    LayOut();
}

CKestrelDlg::~CKestrelDlg() = default;

// Ids other than 1009, 1011 and 1008 give null.
kestrel::CSkinButton* CKestrelDlg::bottomButton(int id) const {
    for (size_t i = 0; i < 3; ++i)
        if (kBottomIds[i] == id) return bottom_[i];
    return nullptr;
}

void CKestrelDlg::LayOut() {
    const MainWindowLayout l = ComputeMainWindowLayout(size());
    for (QWidget* page : {static_cast<QWidget*>(menu_), static_cast<QWidget*>(devices_),
                          static_cast<QWidget*>(browser_)})
        page->setGeometry(l.pages);
    for (size_t i = 0; i < 3; ++i) bottom_[i]->setGeometry(l.bottomButtons[i]);
    infoLink_->setGeometry(l.infoLink);
    version_->setGeometry(l.version);
    // The status line sits under the banner title, which is drawn from kCaptionHeight + 6 and is
    // 28 high, so it ends at kCaptionHeight + 34.
    status_->setGeometry(24, kCaptionHeight + 34, width() - 48, 20);
}

void CKestrelDlg::resizeEvent(QResizeEvent* event) {
    kestrel::CSkinDialogEx::resizeEvent(event);
    LayOut();
}

void CKestrelDlg::paintEvent(QPaintEvent* event) {
    kestrel::CSkinDialogEx::paintEvent(event);
    QPainter p(this);
    // The banner between caption and pages: the product's name.
    p.setFont(kestrel::SkinDialogFont(20, true));
    p.setPen(kestrel::skin_colors::Caption());
    p.drawText(QRect(24, kCaptionHeight + 6, width() - 48, 28), Qt::AlignLeft | Qt::AlignVCenter,
               CAboutDlg::ProductTitle());
    p.setPen(kestrel::skin_colors::Frame());
    // These two lines bracket the page rectangle from ComputeMainWindowLayout.
    p.drawLine(3, 84, width() - 4, 84);
    p.drawLine(3, height() - 40, width() - 4, height() - 40);
}

void CKestrelDlg::ShowPage(QWidget* page) {
    for (QWidget* w : {static_cast<QWidget*>(menu_), static_cast<QWidget*>(devices_),
                       static_cast<QWidget*>(browser_)})
        if (w != page) w->hide();
    // The page gets the current page rectangle again before it is shown.
    page->setGeometry(ComputeMainWindowLayout(size()).pages);
    page->show();
}

void CKestrelDlg::ShowMainMenu() {
    status_->clear();
    ShowPage(menu_);
}

void CKestrelDlg::ShowDevicePage() {
    status_->setText(tr("请勾选您需要恢复的文件，然后点\"导出\"按钮。"));
    ShowPage(devices_);
}

void CKestrelDlg::ChooseFunction(int mode) {
    // Modes outside 1..3 are ignored without feedback.
    if (mode < 1 || mode > 3) return;
    // The report code is the mode plus 3, so modes 1..3 send 4..6.
    kestrel::SendReport(uint32_t(mode + 3), "");
    kestrel::Run().RecoverMode = mode;
    // This must run before view() is read for LoadDevList, because the mode decides disks or
    // partitions.
    devices_->PrepareForMode(mode);
    status_->clear();
    ShowPage(devices_);
    // The old list is dropped first, so a failed load leaves the device page empty, with the
    // message box shown over it.
    if (devices_->HasDevices()) devices_->ClearDevices();
    std::vector<kestrel::DevInfo> list;
    // A return of 0 is the failure case; the list is stored only otherwise.
    if (kestrel::LoadDevList(list, devices_->view()) == 0) {
        ShowMessageBox(this, tr("获取设备信息失败!"));
        return;
    }
    devices_->SetDevices(std::move(list));
}

void CKestrelDlg::ShowAbout() {
    CAboutDlg about(links_.webSite, this);
    about.exec();
}

void CKestrelDlg::OnEngineMessage(uint32_t code, uint64_t, int64_t) {
    // Only the three post-scan codes reach the browser page; the others and both parameters are
    // ignored.
    switch (code) {
    case kestrel::kMsgPostScanBegin:
        browser_->OnPostScanBegin();
        break;
    case kestrel::kMsgPostScanEnd:
        browser_->OnPostScanEnd();
        break;
    case kestrel::kMsgFirstPartitionNoFound:
        browser_->OnFirstPartition();
        break;
    default:
        break;
    }
}

void CKestrelDlg::closeEvent(QCloseEvent* event) {
    kestrel::ScanState& scan = browser_->scanState();
    // The question comes only while a scan runs and the page shows its scan area. Answering yes
    // refuses the close; answering no requests the stop through the shared state word and hides
    // the window at once.
    if (scan.load() == kestrel::kScanRunning && browser_->scanAreaHeight() > 0) {
        if (AskYesNoBox(this,
                        tr("正在扫描丢失的数据，强烈建议您再等几分钟看看扫描情况！是否再等几分钟？"),
                        true)) {
            event->ignore();  // keep waiting: the scan runs on
            return;
        }
        scan.store(kestrel::kScanStopRequested);
        hide();
    }
    // Every accepted close, with or without a scan, sets the exit flag, marks the result Rejected
    // and emits closeAccepted.
    kestrel::Run().AppExiting.store(1);
    event->accept();
    setResult(QDialog::Rejected);
    Q_EMIT closeAccepted();
}

}  // namespace kestrel::ui
