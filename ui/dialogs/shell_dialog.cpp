/*
 * Paints its own chrome for a frameless dialog: a page background, a blue caption band of
 * kCaptionHeight with the window icon and bold title, and a one-pixel frame, with a painted close
 * cross that resizeEvent keeps at the top right. A left-button press that reaches the dialog
 * itself, unless it is maximised, hands a window move to the window system. Title and icon changes
 * repaint the caption. CentreOnScreen places a window whose size is already set.
 */
#include "ui/dialogs/shell_dialog.h"

#include <QAbstractButton>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWindow>

#include "ui/shell/palette.h"

namespace kestrel::ui {
namespace {

// The caption's close cross: a flat square that lights up under the pointer.
class CaptionCloseButton : public QAbstractButton {
public:
    // The fixed 28x22 size lets the dialog place the cross from its width alone. NoFocus keeps it
    // out of the tab order, and WA_Hover makes pointer entry and exit repaint it so the
    // underMouse() highlight follows the pointer.
    explicit CaptionCloseButton(QWidget* parent) : QAbstractButton(parent) {
        setFixedSize(28, 22);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled()) p.setOpacity(0.4);
        // A pressed button takes the darker red over the hover red; a disabled one draws
        // everything, the cross included, at 40% opacity.
        if (isDown())
            p.fillRect(rect(), QColor(160, 40, 40));
        else if (underMouse())
            p.fillRect(rect(), QColor(210, 60, 60));
        QPen pen(Qt::white, 1.6);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        const QPointF c = QRectF(rect()).center();
        p.drawLine(c + QPointF(-5, -5), c + QPointF(5, 5));
        p.drawLine(c + QPointF(-5, 5), c + QPointF(5, -5));
    }
};

}  // namespace

// Without the system caption, the class must paint its own and move the window itself. The cross
// calls close(), so it goes through the close event and a subclass's closeEvent can refuse it.
CShellDialog::CShellDialog(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    auto* close = new CaptionCloseButton(this);
    close->setObjectName(QStringLiteral("button10024"));
    close->setAccessibleName(tr("关闭"));
    connect(close, &QAbstractButton::clicked, this, [this] { this->close(); });
    closeButton_ = close;
}

void CShellDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect();
    p.fillRect(r, kPageBackground);
    p.fillRect(QRect(0, 0, r.width(), kCaptionHeight), kCaptionBlue);
    const QIcon icon = windowIcon();
    int textX = 10;
    if (!icon.isNull()) {
        // The 18x18 icon is centred in the 28-pixel caption at y = (28 - 18) / 2 = 5. With an icon
        // the title starts at 32, without one at 10.
        icon.paint(&p, QRect(8, (kCaptionHeight - 18) / 2, 18, 18));
        textX = 32;
    }
    QFont f = font();
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    // The title box stops 40 pixels short of the right edge, which leaves room for the 28-pixel
    // cross and its 3-pixel margin.
    p.drawText(QRect(textX, 0, r.width() - textX - 40, kCaptionHeight),
               Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, windowTitle());
    p.setPen(kFrameColour);
    p.setBrush(Qt::NoBrush);
    // Shrinking the rectangle by one pixel puts the right and bottom frame lines inside the
    // widget.
    p.drawRect(r.adjusted(0, 0, -1, -1));
}

void CShellDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // The cross sits 3 pixels in from the top and right; at width 446 it lands at x = 446 - 28 - 3
    // = 415.
    closeButton_->move(width() - closeButton_->width() - 3, 3);
}

void CShellDialog::mousePressEvent(QMouseEvent* event) {
    // The move needs a native window handle and is skipped when maximised. Child widgets that
    // accept the press never pass it here.
    if (event->button() == Qt::LeftButton && windowHandle() && !isMaximized()) {
        windowHandle()->startSystemMove();
        event->accept();
        return;
    }
    QDialog::mousePressEvent(event);
}

void CShellDialog::changeEvent(QEvent* event) {
    // The caption is painted rather than native, so a title or icon change needs a repaint to
    // appear.
    if (event->type() == QEvent::WindowTitleChange || event->type() == QEvent::WindowIconChange)
        update();
    QDialog::changeEvent(event);
}

// g starts with the window's size at the origin and is centred on a target. A visible parent
// window wins; otherwise the parent's screen is used, then the primary screen. With no screen at
// all, the window stays where it is.
void CentreOnScreen(QWidget* window, QWidget* parent) {
    QRect g(QPoint(0, 0), window->size());
    if (parent && parent->window()->isVisible()) {
        g.moveCenter(parent->window()->geometry().center());
        window->move(g.topLeft());
        return;
    }
    QScreen* screen = nullptr;
    if (parent && parent->window()->windowHandle()) screen = parent->window()->windowHandle()->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    g.moveCenter(area.center());
    window->move(g.topLeft());
}

}  // namespace kestrel::ui
