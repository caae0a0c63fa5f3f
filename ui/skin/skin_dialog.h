#pragma once
// The skinned top-level dialog: no platform caption or frame. It draws its
// own frame (deep-blue caption with icon and title, hairline border, rounded
// corners cut out by a window mask), carries three caption buttons (close,
// maximise, minimise), moves when pressed anywhere in its client area that
// no child takes, and resizes when pressed near its border. Moving and
// resizing go through the window system (startSystemMove/startSystemResize),
// so they work on X11 and Wayland alike.
#include <QDialog>
#include <QIcon>
#include <vector>

#include "ui/skin/skin_base.h"
#include "ui/skin/skin_registry.h"

class QAction;
class QMenu;

namespace kestrel {

class CBmpButton;

class CSkinDialogEx : public QDialog, public CSkinBase {
    Q_OBJECT
public:
    // A top-level window when `parent` is null, a dialog over `parent`
    // otherwise. `resizable` gives the sizing border and the maximise
    // button.
    explicit CSkinDialogEx(QWidget* parent = nullptr, bool resizable = false);
    ~CSkinDialogEx() override;

    static const std::vector<CSkinDialogEx*>& Instances() {
        return SkinRegistration<CSkinDialogEx>::Instances();
    }

    // Height of the caption bar (default 30).
    void SetCaptionHeight(int height);
    int CaptionHeight() const { return m_captionHeight; }
    // The caption-button row: right margin (default 30) and top margin
    // (default 3); close sits margin + 1 in from the right edge.
    void SetCaptionButtonMargins(int right, int top);
    void SetCaptionIcon(const QIcon& icon);
    QIcon CaptionIcon() const { return m_icon; }

    void SetResizable(bool resizable);
    bool IsResizable() const { return m_resizable; }
    // Which caption buttons exist (close always does).
    void SetMinimiseButton(bool shown);
    void SetMaximiseButton(bool shown);
    void ShowCaptionButtons(bool shown);
    CBmpButton* CaptionButton(int id) const;
    // Whether Escape rejects the dialog (QDialog's habit, on by default); a
    // main window turns it off.
    void SetCloseOnEscape(bool on) { m_closeOnEscape = on; }

    // The window menu the platform caption would have offered (restore,
    // minimise, maximise, close), opened by a right click on the caption or
    // Alt+Space. Owners append their own entries to it.
    QMenu* SystemMenu();
    void ShowSystemMenu(const QPoint& globalPos);

    // Where a press at `pos` in a window of `size` acts: the edges to resize
    // (a corner within 7 pixels, an edge within 4) or no edge for a move.
    // A window that is not resizable always moves.
    static Qt::Edges HitTestFrame(QSize size, QPoint pos, bool resizable);
    // The client rectangle under the caption, inside the border.
    QRect ContentRect() const;

Q_SIGNALS:
    // A caption button was pressed (id 10024, 10025, 10026) before it acts;
    // close goes through reject() / close() as usual.
    void captionButtonClicked(int id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void SkinChanged() override;

private:
    void LayoutCaptionButtons();
    void UpdateShape();
    void OnCaptionButton(int id);

    SkinRegistration<CSkinDialogEx> m_registration{this};
    int m_captionHeight = 30;
    int m_buttonRightMargin = 30;
    int m_buttonTopMargin = 3;
    bool m_resizable = false;
    bool m_hasMinimise = true;
    bool m_hasMaximise = false;
    bool m_closeOnEscape = true;
    QIcon m_icon;
    QPixmap m_frame;  // the frame at the current size and ratio
    int m_frameCaptionHeight = -1;
    CBmpButton* m_close = nullptr;
    CBmpButton* m_maximise = nullptr;
    CBmpButton* m_minimise = nullptr;
    QMenu* m_systemMenu = nullptr;
    QAction* m_restoreAction = nullptr;
    QAction* m_minimiseAction = nullptr;
    QAction* m_maximiseAction = nullptr;
};

}  // namespace kestrel
