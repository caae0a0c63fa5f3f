/*
 * Paints a QPushButton from a skin's state images and turns raw mouse events into hover
 * notifications. ChooseSkinState picks the state image by a fixed priority. SkinHoverTracker maps
 * Enter, MouseMove, Leave and EnabledChange into enter or leave codes, sends them to the parent as
 * a SkinHoverEvent, and the button then re-emits them as hoverNotify. event() feeds the tracker
 * before QPushButton sees the event, so the hot flag is current when paintEvent asks CurrentState.
 */
#include "ui/skin/skin_button.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

#include "ui/skin/skin_colors.h"

namespace kestrel {

int ChooseSkinState(bool enabled, bool hasDisabledImage, bool pressed, bool hot, bool focused,
                    bool hasFocusedImage) {
    // Disabled wins only when a disabled image exists. Without one, a disabled, unpressed, cold
    // button gets the normal image, and paintEvent marks it through the disabled text colour
    // instead.
    if (!enabled && hasDisabledImage) return kStateDisabled;
    if (pressed) return kStatePressed;
    if (hot) return kStateHot;
    if (focused && hasFocusedImage) return kStateFocused;
    return kStateNormal;
}

int SkinHoverTracker::Track(QWidget* button, QEvent* event, int id) {
    int code = 0;
    switch (event->type()) {
        case QEvent::Enter:
            // The m_hot guard keeps entry to one notification even when both Enter and MouseMove
            // arrive.
            if (button->isEnabled() && !m_hot) code = kHoverEnter;
            break;
        case QEvent::MouseMove: {
            const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
            // A move inside the rect lets a button that was not hot on entry, for example one
            // enabled while the pointer was already over it, turn hot on the next move.
            if (button->isEnabled() && !m_hot && button->rect().contains(pos)) code = kHoverEnter;
            break;
        }
        case QEvent::Leave:
            if (m_hot) code = kHoverLeave;
            break;
        case QEvent::EnabledChange:
            // Disabling a hot button counts as a leave, so a disabled button never stays hot.
            if (m_hot && !button->isEnabled()) code = kHoverLeave;
            break;
        default:
            break;
    }
    if (code == 0) return 0;
    // The flag is updated before the parent is told, so a handler reading IsHot sees the new
    // state.
    m_hot = code == kHoverEnter;
    button->update();
    if (QWidget* parent = button->parentWidget()) {
        SkinHoverEvent notice(id, code);
        // sendEvent delivers synchronously, so the parent's event handler runs before the caller
        // emits hoverNotify.
        QCoreApplication::sendEvent(parent, &notice);
    }
    return code;
}

QEvent::Type SkinHoverEvent::Type() {
    // The type is registered once, on the first call, and every SkinHoverEvent shares it.
    static const int type = QEvent::registerEventType();
    return QEvent::Type(type);
}

CSkinButton::CSkinButton(QWidget* parent, int id) : CSkinButton(QString(), parent, id) {}

CSkinButton::CSkinButton(const QString& text, QWidget* parent, int id)
    : QPushButton(text, parent), m_id(id), m_disabledTextColor(skin_colors::DisabledText()) {
    setCursor(Qt::PointingHandCursor);
    setMouseTracking(true);
    // With WA_Hover off, the hot state comes only from the tracker.
    setAttribute(Qt::WA_Hover, false);
    SetBitmaps(kImgPushButton);
}

CSkinButton::~CSkinButton() = default;

bool CSkinButton::SetBitmaps(int imageId) {
    const SkinStateImages images = SkinStateImages::FromId(imageId);
    // A set without a normal image is rejected, and the previous images stay.
    if (!images.Has(kStateNormal)) return false;
    SetImages(images);
    return true;
}

void CSkinButton::SetImages(const SkinStateImages& images) {
    m_images = images;
    // Ids from kImgMenuDeletedFiles to kImgMenuHelp inclusive get the card caption rectangle,
    // replacing any text rect set earlier. Other ids leave m_textRect as it was.
    if (images.Id() >= kImgMenuDeletedFiles && images.Id() <= kImgMenuHelp) {
        m_textRect = SkinImages::CardCaptionRect();
    }
    const QSize natural = images.NaturalSize();
    if (!natural.isEmpty()) resize(natural);
    updateGeometry();
    update();
}

void CSkinButton::SetIcon16(const QPixmap& icon, int xOffset) {
    m_icon = icon;
    m_iconX = xOffset;
    update();
}

int CSkinButton::CurrentState() const {
    return ChooseSkinState(isEnabled(), m_images.Has(kStateDisabled), isDown(), m_hover.IsHot(),
                           hasFocus(), m_images.Has(kStateFocused));
}

QSize CSkinButton::sizeHint() const {
    const QSize natural = m_images.NaturalSize();
    if (!natural.isEmpty()) return natural;
    const QFontMetrics fm(font());
    // Text advance plus 24 of padding, plus the icon and its offset, with a floor of 75 x 25. For
    // example, text 40 wide and an icon at 5 give 40 + 24 + 21 = 85; a font height of 13 gives
    // max(23, 25) = 25.
    int w = fm.horizontalAdvance(text()) + 24;
    if (!m_icon.isNull()) w += 16 + m_iconX;
    return QSize(std::max(w, 75), std::max(fm.height() + 10, 25));
}

void CSkinButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const int state = CurrentState();
    const qreal dpr = devicePixelRatioF();
    QPixmap image = m_images.Image(state, size(), dpr);
    // A state with no image of its own falls back to the normal image.
    if (image.isNull()) image = m_images.Image(kStateNormal, size(), dpr);
    if (!image.isNull()) {
        const QSize natural = m_images.NaturalSize();
        // Images with a natural size are drawn at that size from the top left. Images without one
        // are drawn into the whole widget.
        const QRect target(QPoint(0, 0), natural.isEmpty() ? size() : natural);
        DrawKeyed(p, target, image, m_keyColor);
    }
    const bool pressed = state == kStatePressed;
    if (!m_icon.isNull()) {
        // When pressed, the icon moves 2 pixels right and down.
        const int shift = pressed ? 2 : 0;
        p.drawPixmap(QRect(m_iconX + shift, (height() - 16) / 2 + shift, 16, 16), m_icon);
    }
    if (text().isEmpty()) return;
    QColor color = m_textColor;
    if (!color.isValid()) {
        // An explicitly set text colour wins. Otherwise the primary button gets white and every
        // other id gets the skin's text colour.
        color = m_images.Id() == kImgPrimaryButton ? QColor(255, 255, 255) : skin_colors::Text();
    }
    if (!isEnabled()) color = m_disabledTextColor;
    QRect area = m_textRect.isValid() ? m_textRect : rect();
    int align = Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextShowMnemonic;
    // A set text X replaces only the left edge of the area, keeping its right edge, and switches
    // to left alignment.
    if (m_textX >= 0) {
        area.setLeft(m_textX);
        align |= Qt::AlignLeft;
    } else {
        align |= Qt::AlignHCenter;
    }
    p.setFont(font());
    p.setPen(color);
    p.drawText(area, align, text());
}

bool CSkinButton::event(QEvent* event) {
    // A nonzero code also becomes the signal, after the parent has already received the event
    // form.
    if (const int code = m_hover.Track(this, event, m_id)) Q_EMIT hoverNotify(m_id, code);
    return QPushButton::event(event);
}

}  // namespace kestrel
