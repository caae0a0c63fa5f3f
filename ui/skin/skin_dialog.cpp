/*
 * A frameless QDialog that draws its own frame and caption, carries three caption buttons, and
 * hands moving and resizing to the window system. A left press is hit-tested against the frame: on
 * a resize edge it starts a system resize, elsewhere a system move. The frame image is cached per
 * size, caption height and ratio. The window mask is rebuilt from a 1x render of the frame
 * whenever the size, the caption height or the window state changes. Caption buttons, caption
 * double-clicks and the system menu all act through OnCaptionButton, which emits
 * captionButtonClicked first.
 */
#include "ui/skin/skin_dialog.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include "ui/skin/bmp_button.h"
#include "ui/skin/region.h"
#include "ui/skin/skin_colors.h"
#include "ui/skin/skin_images.h"

namespace kestrel {

namespace {

// Corners take a wider grip than edges, so a diagonal resize is easier to hit.
constexpr int kCornerGrip = 7;
constexpr int kEdgeGrip = 4;
constexpr int kIconSize = 16;
constexpr int kCaptionTextLeft = 8;

Qt::CursorShape CursorFor(Qt::Edges edges) {
    // The diagonal pairs are tested first, because a corner sets both a horizontal and a vertical
    // bit.
    if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge))
        return Qt::SizeFDiagCursor;
    if (edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge))
        return Qt::SizeBDiagCursor;
    if (edges & (Qt::LeftEdge | Qt::RightEdge)) return Qt::SizeHorCursor;
    if (edges & (Qt::TopEdge | Qt::BottomEdge)) return Qt::SizeVerCursor;
    return Qt::ArrowCursor;
}

}  // namespace

// With a parent the window is a dialog; without one it is a plain top-level window. Maximise is
// offered by default only when the dialog is resizable.
CSkinDialogEx::CSkinDialogEx(QWidget* parent, bool resizable)
    : QDialog(parent, parent ? Qt::Dialog : Qt::Window),
      m_resizable(resizable),
      m_hasMaximise(resizable) {
    // The platform's caption and frame go; the window manager still learns
    // which of minimise and maximise the window allows.
    Qt::WindowFlags flags = windowFlags() | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint;
    flags.setFlag(Qt::WindowMinimizeButtonHint, m_hasMinimise);
    flags.setFlag(Qt::WindowMaximizeButtonHint, m_hasMaximise);
    setWindowFlags(flags);
    setMouseTracking(true);
    setSizeGripEnabled(false);

    m_close = new CBmpButton(this, kCaptionCloseId);
    m_close->SetBitmaps(kImgCaptionClose);
    m_close->setToolTip(tr("关闭"));
    m_maximise = new CBmpButton(this, kCaptionMaximiseId);
    m_maximise->SetBitmaps(kImgCaptionMaximise);
    m_maximise->setToolTip(tr("最大化"));
    m_minimise = new CBmpButton(this, kCaptionMinimiseId);
    m_minimise->SetBitmaps(kImgCaptionMinimise);
    m_minimise->setToolTip(tr("最小化"));
    for (CBmpButton* button : {m_close, m_maximise, m_minimise}) {
        const int id = button->ControlId();
        // The id is captured by value, so each lambda reports its own button.
        connect(button, &QAbstractButton::clicked, this, [this, id] { OnCaptionButton(id); });
    }
    m_close->setAccessibleName(tr("关闭"));
    m_maximise->setAccessibleName(tr("最大化"));
    m_minimise->setAccessibleName(tr("最小化"));
    ShowCaptionButtons(true);
}

CSkinDialogEx::~CSkinDialogEx() = default;

void CSkinDialogEx::SetCaptionHeight(int height) {
    // Negative heights clamp to 0, which leaves no caption to paint, double-click or right-click.
    m_captionHeight = std::max(0, height);
    LayoutCaptionButtons();
    UpdateShape();
}

void CSkinDialogEx::SetCaptionButtonMargins(int right, int top) {
    m_buttonRightMargin = right;
    m_buttonTopMargin = top;
    LayoutCaptionButtons();
}

void CSkinDialogEx::SetCaptionIcon(const QIcon& icon) {
    m_icon = icon;
    update(0, 0, width(), m_captionHeight);
}

void CSkinDialogEx::SetResizable(bool resizable) {
    m_resizable = resizable;
    // Clears a resize cursor that may have been left from while the window was resizable.
    unsetCursor();
}

void CSkinDialogEx::SetMinimiseButton(bool shown) {
    m_hasMinimise = shown;
    setWindowFlag(Qt::WindowMinimizeButtonHint, shown);
    // The current shown state is read back from the close button, so only this button's visibility
    // changes.
    ShowCaptionButtons(!m_close->isHidden());
}

void CSkinDialogEx::SetMaximiseButton(bool shown) {
    m_hasMaximise = shown;
    setWindowFlag(Qt::WindowMaximizeButtonHint, shown);
    ShowCaptionButtons(!m_close->isHidden());
}

void CSkinDialogEx::ShowCaptionButtons(bool shown) {
    m_close->setVisible(shown);
    // Passing true does not force every button on: one whose flag is off stays hidden.
    m_maximise->setVisible(shown && m_hasMaximise);
    m_minimise->setVisible(shown && m_hasMinimise);
    LayoutCaptionButtons();
}

CBmpButton* CSkinDialogEx::CaptionButton(int id) const {
    switch (id) {
        case kCaptionCloseId:
            return m_close;
        case kCaptionMaximiseId:
            return m_maximise;
        case kCaptionMinimiseId:
            return m_minimise;
        default:
            return nullptr;
    }
}

QMenu* CSkinDialogEx::SystemMenu() {
    // The menu is built once and reused. Its actions are kept so ShowSystemMenu can update them
    // for each popup.
    if (m_systemMenu) return m_systemMenu;
    m_systemMenu = new QMenu(this);
    m_systemMenu->setObjectName(QStringLiteral("systemMenu"));
    // A white pane with the hairline frame; the item under the pointer in
    // the hover colour, as the list's hot row.
    m_systemMenu->setStyleSheet(
        QStringLiteral("QMenu { background: %1; border: 1px solid %2; padding: 3px 0; }"
                       "QMenu::item { padding: 5px 24px 5px 16px; color: %3; }"
                       "QMenu::item:selected { background: %4; }"
                       "QMenu::item:disabled { color: %5; }"
                       "QMenu::separator { height: 1px; background: %2; margin: 3px 8px; }")
            .arg(skin_colors::Pane().name(), skin_colors::Frame().name(),
                 skin_colors::Text().name(), skin_colors::Hot().name(),
                 skin_colors::DisabledText().name()));
    // Restore calls showNormal directly, so no captionButtonClicked is emitted for it.
    m_restoreAction = m_systemMenu->addAction(tr("还原(&R)"), this, [this] { showNormal(); });
    m_minimiseAction =
        m_systemMenu->addAction(tr("最小化(&N)"), this, [this] { OnCaptionButton(kCaptionMinimiseId); });
    m_maximiseAction = m_systemMenu->addAction(tr("最大化(&X)"), this, [this] {
        // The guard keeps the menu's maximise from toggling a maximised window back to normal.
        if (!isMaximized()) OnCaptionButton(kCaptionMaximiseId);
    });
    m_systemMenu->addSeparator();
    QAction* close =
        m_systemMenu->addAction(tr("关闭(&C)"), this, [this] { OnCaptionButton(kCaptionCloseId); });
    close->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
    return m_systemMenu;
}

void CSkinDialogEx::ShowSystemMenu(const QPoint& globalPos) {
    QMenu* menu = SystemMenu();
    // Only what the window can do now is offered.
    m_restoreAction->setEnabled(isMaximized() || isMinimized());
    m_minimiseAction->setVisible(m_hasMinimise);
    m_maximiseAction->setVisible(m_hasMaximise);
    m_maximiseAction->setEnabled(!isMaximized());
    // Restore is hidden when the window allows neither minimising nor maximising.
    m_restoreAction->setVisible(m_hasMaximise || m_hasMinimise);
    menu->popup(globalPos);
}

// For a 400 x 300 window: (5,5) gives Left|Top, a corner. (3,150) is not a corner, but x < 4 gives
// Left, a horizontal resize. (5,150) is neither, so it gives no edge and becomes a move.
Qt::Edges CSkinDialogEx::HitTestFrame(QSize size, QPoint pos, bool resizable) {
    if (!resizable) return {};
    const int x = pos.x(), y = pos.y(), w = size.width(), h = size.height();
    Qt::Edges corner;
    if (x < kCornerGrip)
        corner |= Qt::LeftEdge;
    else if (x >= w - kCornerGrip)
        corner |= Qt::RightEdge;
    if (y < kCornerGrip)
        corner |= Qt::TopEdge;
    else if (y >= h - kCornerGrip)
        corner |= Qt::BottomEdge;
    // A corner counts only with both a horizontal and a vertical bit. Otherwise the narrower edge
    // grip decides.
    if ((corner & (Qt::LeftEdge | Qt::RightEdge)) && (corner & (Qt::TopEdge | Qt::BottomEdge)))
        return corner;
    Qt::Edges edge;
    if (x < kEdgeGrip)
        edge |= Qt::LeftEdge;
    else if (x >= w - kEdgeGrip)
        edge |= Qt::RightEdge;
    if (y < kEdgeGrip)
        edge |= Qt::TopEdge;
    else if (y >= h - kEdgeGrip)
        edge |= Qt::BottomEdge;
    return edge;
}

QRect CSkinDialogEx::ContentRect() const {
    // Excludes the caption and the 1-pixel frame on the left, right and bottom, clamped at 0 for
    // tiny windows.
    return QRect(1, m_captionHeight, std::max(0, width() - 2),
                 std::max(0, height() - m_captionHeight - 1));
}

void CSkinDialogEx::LayoutCaptionButtons() {
    // From the top right: close, then maximise to its left, then minimise.
    int x = width() - (m_buttonRightMargin + 1);
    const int y = m_buttonTopMargin + 1;
    for (CBmpButton* button : {m_close, m_maximise, m_minimise}) {
        // Hidden buttons take no room, so the visible ones close up towards the right.
        if (button->isHidden()) continue;
        if (button != m_close) x -= button->width();
        button->move(x, y);
    }
}

void CSkinDialogEx::UpdateShape() {
    // Maximised, full-screen and empty windows use no mask, so their whole rectangle shows.
    if (isMaximized() || isFullScreen() || size().isEmpty()) {
        clearMask();
        return;
    }
    // The mask is made at 1x: it is in logical pixels like the window.
    const QRegion region =
        CreateRegionFromBitmap(SkinImages::RenderDialogFrame(size(), m_captionHeight, 1.0));
    // Key-coloured pixels of the frame fall outside the window. A frame that renders nothing
    // leaves the window rectangular.
    if (region.isEmpty())
        clearMask();
    else
        setMask(region);
}

void CSkinDialogEx::OnCaptionButton(int id) {
    // The signal comes before the action, so listeners see the window state as it was before the
    // close, maximise or minimise.
    Q_EMIT captionButtonClicked(id);
    if (id == kCaptionCloseId)
        close();
    else if (id == kCaptionMaximiseId)
        isMaximized() ? showNormal() : showMaximized();
    else if (id == kCaptionMinimiseId)
        showMinimized();
}

void CSkinDialogEx::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const qreal dpr = devicePixelRatioF();
    // The frame is drawn again only when the size, the caption or the
    // screen's ratio changed; every other paint reuses it.
    if (m_frame.deviceIndependentSize().toSize() != size() || m_frame.devicePixelRatio() != dpr ||
        m_frameCaptionHeight != m_captionHeight) {
        // The caption height is part of the cache key because the frame image depends on it.
        m_frame = SkinImages::DialogFrame(size(), m_captionHeight, dpr);
        m_frameCaptionHeight = m_captionHeight;
    }
    p.drawPixmap(0, 0, m_frame);
    // The page area in the background the owner chose, when not the frame's.
    if (BackgroundImage() != kImgNone) {
        p.save();
        PaintSkinBackground(p, ContentRect(), dpr);
        p.restore();
    }
    if (m_captionHeight <= 0) return;
    int textLeft = kCaptionTextLeft;
    if (!m_icon.isNull()) {
        // The icon is centred vertically in the caption, and the title moves right by the icon
        // plus 6.
        const int iy = (m_captionHeight - kIconSize) / 2;
        m_icon.paint(&p, QRect(kCaptionTextLeft, iy, kIconSize, kIconSize));
        textLeft += kIconSize + 6;
    }
    int textRight = width() - 8;
    for (CBmpButton* button : {m_close, m_maximise, m_minimise}) {
        // The title stops 6 pixels before the leftmost visible caption button, or 8 pixels from
        // the right edge when no button is shown.
        if (!button->isHidden()) textRight = std::min(textRight, button->x() - 6);
    }
    p.setFont(CaptionFont());
    p.setPen(CaptionTextColor());
    const QRect textRect(textLeft, 0, std::max(0, textRight - textLeft), m_captionHeight);
    // A title that does not fit is cut at the right with an ellipsis.
    const QString title =
        p.fontMetrics().elidedText(windowTitle(), Qt::ElideRight, textRect.width());
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
}

void CSkinDialogEx::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    LayoutCaptionButtons();
    UpdateShape();
}

void CSkinDialogEx::mousePressEvent(QMouseEvent* event) {
    // Other buttons, maximised windows and windows without a native handle get the default
    // handling, so a maximised window is neither dragged nor resized here.
    if (event->button() != Qt::LeftButton || isMaximized() || !windowHandle()) {
        QDialog::mousePressEvent(event);
        return;
    }
    // Any press that reaches the dialog, not only one in the caption, moves the window when it
    // misses the resize edges.
    const Qt::Edges edges = HitTestFrame(size(), event->position().toPoint(), m_resizable);
    if (edges)
        windowHandle()->startSystemResize(edges);
    else
        windowHandle()->startSystemMove();
    event->accept();
}

void CSkinDialogEx::mouseMoveEvent(QMouseEvent* event) {
    // The cursor changes only while no button is held, so it stays fixed during a drag.
    if (event->buttons() == Qt::NoButton) {
        const Qt::Edges edges =
            isMaximized() ? Qt::Edges()
                          : HitTestFrame(size(), event->position().toPoint(), m_resizable);
        if (edges)
            setCursor(CursorFor(edges));
        else
            unsetCursor();
    }
    QDialog::mouseMoveEvent(event);
}

void CSkinDialogEx::mouseDoubleClickEvent(QMouseEvent* event) {
    // A caption double-click toggles maximise only when the window allows maximising.
    if (event->button() == Qt::LeftButton && m_hasMaximise &&
        event->position().y() < m_captionHeight) {
        OnCaptionButton(kCaptionMaximiseId);
        return;
    }
    QDialog::mouseDoubleClickEvent(event);
}

void CSkinDialogEx::contextMenuEvent(QContextMenuEvent* event) {
    // A right-click in the caption opens the system menu. Elsewhere the default handling applies.
    if (event->pos().y() < m_captionHeight) {
        ShowSystemMenu(event->globalPos());
        event->accept();
        return;
    }
    QDialog::contextMenuEvent(event);
}

void CSkinDialogEx::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        const bool maximised = isMaximized();
        // The maximise button swaps to the restore image and tooltip while maximised, and its
        // accessible name follows the tooltip.
        m_maximise->SetBitmaps(maximised ? kImgCaptionRestore : kImgCaptionMaximise);
        m_maximise->setToolTip(maximised ? tr("还原") : tr("最大化"));
        m_maximise->setAccessibleName(m_maximise->toolTip());
        LayoutCaptionButtons();
        // UpdateShape clears the mask when the window is maximised and rebuilds it when the window
        // is restored.
        UpdateShape();
    } else if (event->type() == QEvent::WindowTitleChange) {
        // A title change repaints only the caption strip.
        update(0, 0, width(), m_captionHeight);
    }
}

void CSkinDialogEx::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::AltModifier) {
        // Alt+Space opens the menu at the caption's lower left corner.
        ShowSystemMenu(mapToGlobal(QPoint(1, m_captionHeight)));
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier &&
        !m_closeOnEscape) {
        // The key is ignored instead of reaching QDialog, whose Escape handling would reject the
        // dialog. It then goes on to the parent.
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CSkinDialogEx::SkinChanged() { update(); }

}  // namespace kestrel
