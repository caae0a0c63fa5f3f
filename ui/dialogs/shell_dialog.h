#pragma once
// The base of the program's own top-level dialogs (main window, message
// boxes, progress dialog): a frameless window with a deep-blue caption, the
// product icon and title, a close button, and a window move when the client
// area is dragged.
#include <QDialog>

class QAbstractButton;

namespace kestrel::ui {

class CShellDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kCaptionHeight = 28;

    explicit CShellDialog(QWidget* parent = nullptr);

    // The caption's close button (id 10024); it sends a close request.
    QAbstractButton* closeButton() const { return closeButton_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QAbstractButton* closeButton_ = nullptr;
};

// Centres a top-level widget over its parent's window when that is shown,
// else on the parent's screen or the primary screen.
void CentreOnScreen(QWidget* window, QWidget* parent = nullptr);

}  // namespace kestrel::ui
