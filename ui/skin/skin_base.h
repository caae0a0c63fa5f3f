#pragma once
// What the skinned top-level dialog and the skinned child page share: the
// background (an image id of the skin or a plain colour), the key colour, the
// caption font and colour.
#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QRgb>

#include "ui/skin/skin_ids.h"

class QPainter;
class QRect;

namespace kestrel {

class CSkinBase {
public:
    CSkinBase();
    virtual ~CSkinBase() = default;

    // Background of the page: an image id (drawn at the page's size) or,
    // with kImgNone, the colour.
    void SetBackgroundImage(int imageId);
    int BackgroundImage() const { return m_backgroundId; }
    void SetBackgroundColor(const QColor& color);
    QColor BackgroundColor() const { return m_backgroundColor; }

    void SetKeyColor(QRgb key) { m_keyColor = key; }
    QRgb KeyColor() const { return m_keyColor; }
    void SetCaptionTextColor(const QColor& color) { m_captionTextColor = color; }
    QColor CaptionTextColor() const { return m_captionTextColor; }
    void SetCaptionFont(const QFont& font) { m_captionFont = font; }
    QFont CaptionFont() const { return m_captionFont; }

protected:
    // Paints the background over `rect` (logical pixels) for ratio `dpr`.
    void PaintSkinBackground(QPainter& p, const QRect& rect, qreal dpr) const;
    // Called when a background setting changes; the widget repaints.
    virtual void SkinChanged() = 0;

private:
    int m_backgroundId = kImgNone;
    QColor m_backgroundColor;
    QRgb m_keyColor = kSkinKeyColor;
    QColor m_captionTextColor;
    QFont m_captionFont;
    mutable QPixmap m_background;  // the background image at its last size and ratio
};

}  // namespace kestrel
