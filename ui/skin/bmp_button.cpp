/*
 * An image button whose three state images come either from a skin image id or from three pixmaps.
 * After either source is set, Reshape sizes the widget to the images' natural size and masks it to
 * the normal image's pixels that differ from the key colour. paintEvent draws the pressed, hot or
 * normal image and any centred text. event() runs every event through the hover tracker and emits
 * hoverNotify whenever the tracker returns a non-zero code.
 */
#include "ui/skin/bmp_button.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

#include "ui/skin/region.h"
#include "ui/skin/skin_colors.h"

namespace kestrel {

CBmpButton::CBmpButton(QWidget* parent, int id) : QAbstractButton(parent), m_id(id) {
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setMouseTracking(true);
}

CBmpButton::~CBmpButton() = default;

bool CBmpButton::SetBitmaps(int imageId) {
    const SkinStateImages images = SkinStateImages::FromId(imageId);
    // An id that lacks any one of the three states is refused, and the images already set stay in
    // place.
    for (int state : {kStateNormal, kStateHot, kStatePressed}) {
        if (!images.Has(state)) return false;
    }
    m_images = images;
    Reshape();
    return true;
}

bool CBmpButton::SetBitmaps(const QPixmap& normal, const QPixmap& hot, const QPixmap& pressed) {
    if (normal.isNull() || hot.isNull() || pressed.isNull()) return false;
    // A null pixmap rejects the whole set; the two trailing empty pixmaps fill the remaining state
    // slots.
    m_images = SkinStateImages::FromPixmaps({normal, hot, pressed, QPixmap(), QPixmap()});
    Reshape();
    return true;
}

void CBmpButton::Reshape() {
    const QSize size = m_images.NaturalSize();
    // An empty natural size leaves the widget at its current size.
    if (!size.isEmpty()) resize(size);
    // The window takes the shape of the normal image, made at 1x so that
    // the region is in the button's logical pixels.
    QImage normal;
    if (m_images.Id() != kImgNone) {
        normal = SkinImages::Render(m_images.Id(), kStateNormal, size, 1.0);
    } else {
        normal = m_images.Image(kStateNormal, size, 1.0).toImage();
        // A pixmap of another size is scaled so that the region lines up with the widget's pixels.
        if (normal.size() != size) normal = normal.scaled(size);
    }
    const QRegion region = CreateRegionFromBitmap(normal, m_keyColor);
    // When every pixel is the key colour the region is empty, the mask is cleared, and the whole
    // rectangle stays clickable.
    if (region.isEmpty())
        clearMask();
    else
        setMask(region);
    updateGeometry();
    update();
}

QSize CBmpButton::sizeHint() const {
    const QSize natural = m_images.NaturalSize();
    if (!natural.isEmpty()) return natural;
    const QFontMetrics fm(font());
    // With no images, the size comes from the text plus 16 px of width and 8 px of height.
    return QSize(fm.horizontalAdvance(text()) + 16, fm.height() + 8);
}

void CBmpButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    int state = kStateNormal;
    // A disabled button always shows the normal image, with the disabled text colour.
    if (isEnabled() && isDown())
        state = kStatePressed;
    else if (isEnabled() && m_hover.IsHot())
        state = kStateHot;
    const QPixmap image = m_images.Image(state, size(), devicePixelRatioF());
    DrawKeyed(p, rect(), image, m_keyColor);
    if (text().isEmpty()) return;
    QColor color = m_textColor.isValid() ? m_textColor : skin_colors::Text();
    if (!isEnabled()) color = skin_colors::DisabledText();
    p.setFont(font());
    p.setPen(color);
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic, text());
}

bool CBmpButton::event(QEvent* event) {
    // The tracker sees the event before the base class handles it; a code of zero means nothing is
    // reported.
    if (const int code = m_hover.Track(this, event, m_id)) Q_EMIT hoverNotify(m_id, code);
    return QAbstractButton::event(event);
}

}  // namespace kestrel
