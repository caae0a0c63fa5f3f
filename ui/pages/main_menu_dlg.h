#pragma once
// The main menu page: the three recovery functions and the support button as
// cards, with five hint lines under them that explain the card under the
// pointer.
#include <QRect>
#include <QSize>
#include <QStringList>
#include <array>

#include "ui/skin/skin_child_dialog.h"

class QLabel;

namespace kestrel {
class CSkinButton;
}

namespace kestrel::ui {

// Where the page puts its four visible buttons (1000, 1010, 1007, 1002) and
// its five hint lines for a page of the given client size.
struct MainMenuLayout {
    std::array<QRect, 4> buttons;
    std::array<QRect, 5> hints;
};
MainMenuLayout ComputeMainMenuLayout(QSize page);

class CMainMenuDlg : public kestrel::CSkinChildDialog {
    Q_OBJECT
public:
    static constexpr int kButtonIds[4] = {1000, 1010, 1007, 1002};
    static constexpr int kHiddenButtonId = 1006;

    explicit CMainMenuDlg(QWidget* parent = nullptr);

    kestrel::CSkinButton* button(int id) const;
    QLabel* hintLine(int i) const { return hints_[size_t(i)]; }  // 0..4: lines 1011..1015
    QStringList hintTexts() const;

    // The control set's hover notification (2024): lParam 1 = the pointer
    // entered button id, anything else = it left a button.
    void OnButtonHover(int id, int lParam);

    static QStringList DefaultHints();  // as the page starts
    static QStringList LeaveHints();    // after the pointer left a button

Q_SIGNALS:
    // The three recovery functions: 1 deleted files, 2 partition, 3 disk.
    void functionChosen(int mode);
    void supportRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void SetHints(const QStringList& lines);
    void LayOut();

    std::array<kestrel::CSkinButton*, 5> buttons_{};  // 1000, 1010, 1007, 1002, 1006
    std::array<QLabel*, 5> hints_{};
    QLabel* copyright_ = nullptr;  // line 1016, kept hidden
};

}  // namespace kestrel::ui
