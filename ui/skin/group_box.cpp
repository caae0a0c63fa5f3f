/*
 * Paints a group box as a rounded hairline frame whose top edge runs through the middle of the
 * title line. The caption sits in a gap clipped out of that edge. Frame and title colours start
 * from the skin's colours and can be changed through the setters.
 */
#include "ui/skin/group_box.h"

#include <QPainter>

#include "ui/skin/skin_colors.h"
#include "ui/skin/skin_fonts.h"

namespace kestrel {

CSxGroupBox::CSxGroupBox(QWidget* parent) : CSxGroupBox(QString(), parent) {}

CSxGroupBox::CSxGroupBox(const QString& title, QWidget* parent)
    : QGroupBox(title, parent),
      m_frameColor(skin_colors::Frame()),
      m_titleColor(skin_colors::Caption()) {
    setFont(SkinGroupBoxFont());
    setFlat(false);
}

CSxGroupBox::~CSxGroupBox() = default;

void CSxGroupBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QFontMetrics fm(font());
    const int titleHeight = title().isEmpty() ? 0 : fm.height();
    // The frame begins half a title height down, so its top line passes through the caption; the
    // 0.5 offsets put the 1 px line on pixel centres.
    const QRectF frame = QRectF(rect()).adjusted(0.5, titleHeight / 2.0 + 0.5, -0.5, -0.5);
    p.setPen(QPen(m_frameColor, 1.0));
    p.setBrush(Qt::NoBrush);
    // The caption interrupts the top line.
    const int titleLeft = 10;
    const int titleWidth = title().isEmpty() ? 0 : fm.horizontalAdvance(title()) + 8;
    p.save();
    QRegion clip(rect());
    // The gap starts at x 10 and is the text's advance plus 8 px wide; the text is drawn from x
    // 14, which leaves 4 px clear on each side.
    if (titleWidth > 0) clip -= QRegion(titleLeft, 0, titleWidth, titleHeight);
    p.setClipRegion(clip);
    p.drawRoundedRect(frame, 4, 4);
    p.restore();
    if (titleWidth > 0) {
        p.setPen(isEnabled() ? m_titleColor : skin_colors::DisabledText());
        p.drawText(QRect(titleLeft + 4, 0, titleWidth, titleHeight),
                   Qt::AlignLeft | Qt::AlignVCenter, title());
    }
}

}  // namespace kestrel
