/*
 * Holds the background, key colour and caption settings shared by the skinned dialog and the
 * skinned child page, and paints the background. A skin image id wins when it renders something;
 * otherwise the colour fills the rectangle. Each background setter calls the derived class's
 * SkinChanged so the widget repaints. The rendered image is cached in a mutable pixmap and rebuilt
 * only when the painted logical size or pixel ratio differs from the last one.
 */
#include "ui/skin/skin_base.h"

#include <QPainter>

#include "ui/skin/skin_colors.h"
#include "ui/skin/skin_fonts.h"
#include "ui/skin/skin_images.h"

namespace kestrel {

CSkinBase::CSkinBase()
    : m_backgroundColor(skin_colors::PageBackground()),
      m_captionTextColor(skin_colors::CaptionText()),
      m_captionFont(SkinCaptionFont()) {}

void CSkinBase::SetBackgroundImage(int imageId) {
    m_backgroundId = imageId;
    // Dropping the cached pixmap makes the next paint render the new id even when the size and
    // ratio are unchanged.
    m_background = QPixmap();
    SkinChanged();
}

void CSkinBase::SetBackgroundColor(const QColor& color) {
    m_backgroundColor = color;
    SkinChanged();
}

void CSkinBase::PaintSkinBackground(QPainter& p, const QRect& rect, qreal dpr) const {
    if (m_backgroundId != kImgNone) {
        // The cache is rebuilt when either the logical size or the ratio differs from the last
        // pixmap's.
        if (m_background.deviceIndependentSize().toSize() != rect.size() ||
            m_background.devicePixelRatio() != dpr) {
            m_background = SkinImages::Get(m_backgroundId, kStateNormal, rect.size(), dpr);
        }
        // When the id renders nothing, the pixmap stays null and the colour is painted instead.
        if (!m_background.isNull()) {
            p.drawPixmap(rect.topLeft(), m_background);
            return;
        }
    }
    // An invalid colour paints nothing, so whatever lies under the page shows through.
    if (m_backgroundColor.isValid()) p.fillRect(rect, m_backgroundColor);
}

}  // namespace kestrel
