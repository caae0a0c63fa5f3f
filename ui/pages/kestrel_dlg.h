#pragma once
// The main window: the product's one top-level window. Three full-size pages
// stacked on one rectangle (main menu, device page, file browser), one shown
// at a time like the steps of a wizard, over a bottom bar with the support
// buttons, an information link and the version.
#include <QRect>
#include <QSize>
#include <array>

#include "ui/shell/maker_links.h"
#include "ui/skin/skin_dialog.h"

class QLabel;
class QTimer;

namespace kestrel {
class CHyperlinkButton;
class CSkinButton;
}  // namespace kestrel

namespace kestrel::ui {

class CMainMenuDlg;
class CDevSelDlg;
class CFdrexDlg;
class CObserverAdapter;

// The window's size and place on a screen's available area: at most 900 x
// 700, never larger than the screen, centred.
QRect MainWindowGeometry(const QRect& screenArea);

// Where the window puts its children for a client size.
struct MainWindowLayout {
    QRect pages;
    std::array<QRect, 3> bottomButtons;  // "官方网站", "客服QQ", "关于软件"
    QRect infoLink;
    QRect version;
};
MainWindowLayout ComputeMainWindowLayout(QSize client);

class CKestrelDlg : public kestrel::CSkinDialogEx {
    Q_OBJECT
public:
    static constexpr int kMinWidth = 800;
    static constexpr int kMinHeight = 600;

    explicit CKestrelDlg(MakerLinks links = {}, QWidget* parent = nullptr);
    ~CKestrelDlg() override;

    CMainMenuDlg* mainMenu() const { return menu_; }
    CDevSelDlg* devicePage() const { return devices_; }
    CFdrexDlg* browserPage() const { return browser_; }
    kestrel::CSkinButton* bottomButton(int id) const;  // 1009, 1011, 1008
    QLabel* versionLabel() const { return version_; }
    // Engine messages for this window arrive here on the GUI thread.
    CObserverAdapter* observer() const { return observer_; }

    // The main menu's function choice (1..3), up to the loaded device list.
    void ChooseFunction(int mode);
    void ShowMainMenu();
    void ShowDevicePage();
    void ShowAbout();
    // The window menu's entry that opens the About dialog.
    QAction* aboutAction() const { return aboutAction_; }
    // Timer 1 (every second, for the online notice) stops itself after this
    // many ticks.
    static constexpr int kNoticeTicks = 30;
    // The engine messages the window handles (1126, 1127, 1128).
    void OnEngineMessage(uint32_t code, uint64_t wParam, int64_t lParam);

Q_SIGNALS:
    // The close request was accepted: the program winds down.
    void closeAccepted();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void LayOut();
    void ShowPage(QWidget* page);

    MakerLinks links_;
    CMainMenuDlg* menu_ = nullptr;
    CDevSelDlg* devices_ = nullptr;
    CFdrexDlg* browser_ = nullptr;
    std::array<kestrel::CSkinButton*, 3> bottom_{};
    kestrel::CHyperlinkButton* infoLink_ = nullptr;
    QAction* aboutAction_ = nullptr;
    QLabel* version_ = nullptr;
    QLabel* status_ = nullptr;
    CObserverAdapter* observer_ = nullptr;
    QTimer* noticeTimer_ = nullptr;
    int noticeTicks_ = 0;
};

}  // namespace kestrel::ui
