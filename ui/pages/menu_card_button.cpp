/*
 * Draws a main-menu card: a rounded card whose fill and border follow its state, a pictogram from
 * DrawPictogram centred near the top, and the caption below it. enterEvent and leaveEvent keep the
 * hot flag, repaint, and emit hoverChanged with 1 on entry and 2 on exit, but only when the flag
 * actually changes, so the page gets one notification per crossing. DrawPictogram maps a 24-unit
 * grid onto the box's width and strokes every figure in one line colour.
 */
#include "ui/pages/menu_card_button.h"

#include <QPainter>
#include <QPainterPath>

#include "ui/shell/palette.h"

namespace kestrel::ui {

CMenuCardButton::CMenuCardButton(int id, const QString& text, Pictogram pictogram,
                                 QWidget* parent)
    : QAbstractButton(parent), id_(id), pictogram_(pictogram) {
    setText(text);
    setObjectName(QStringLiteral("button%1").arg(id));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Sizing here from sizeHint gives the card its 139 x 184 size before any layout touches it.
    resize(sizeHint());
}

void CMenuCardButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    // The guard stops a second enter without a leave from emitting again.
    if (!hot_) {
        hot_ = true;
        update();
        Q_EMIT hoverChanged(id_, 1);
    }
}

void CMenuCardButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    if (hot_) {
        hot_ = false;
        update();
        Q_EMIT hoverChanged(id_, 2);
    }
}

void CMenuCardButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 1-pixel inset keeps the border stroke, which is centred on the path, from being cut at
    // the widget edge.
    const QRectF card = QRectF(rect()).adjusted(1, 1, -1, -1);
    QColor fill = Qt::white;
    QColor line = kCaptionBlue;
    QColor border = kFrameColour;
    // Disabled wins over pressed, and pressed wins over hot; for example, a pressed card under the
    // pointer gets the pressed fill with a caption-blue border.
    if (!isEnabled()) {
        fill = QColor(236, 233, 216);
        line = kDisabledText;
    } else if (isDown()) {
        fill = QColor(176, 204, 236);
        border = kCaptionBlue;
    } else if (hot_) {
        fill = kHotColour;
        border = kAccentBlue;
    }
    // A 1-pixel shadow under the card lifts it a little off the page.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 28));
    p.drawRoundedRect(card.translated(0, 1.5), 4, 4);
    p.setBrush(fill);
    // A focused card that is not hot marks its focus with a 1.5 px border; while hot, the hover
    // colours show instead.
    p.setPen(QPen(border, hasFocus() && !hot_ ? 1.5 : 1));
    p.drawRoundedRect(card, 4, 4);

    // The 84 px box is centred across the card, 24 px from its top: on the 139 px card its left
    // edge is (139 - 84) / 2 = 27.5. While pressed, the pictogram moves one pixel right and down.
    const qreal side = 84;
    const QRectF box((width() - side) / 2, 24, side, side);
    DrawPictogram(p, pictogram_, box.translated(isDown() ? 1 : 0, isDown() ? 1 : 0), line);

    QFont f = font();
    f.setPixelSize(15);
    f.setBold(true);
    p.setFont(f);
    p.setPen(isEnabled() ? kTextColour : kDisabledText);
    // The caption band runs from y 128 to 168, inset 4 px on each side; a caption too wide for one
    // line wraps inside it.
    p.drawText(QRectF(4, 128, width() - 8, 40), Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWordWrap,
               text());
}

void DrawPictogram(QPainter& p, Pictogram pictogram, const QRectF& b, const QColor& colour) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Only the width sets the unit, so the box is taken as square: for the card's 84 px box u =
    // 3.5, which makes the pen 1.6 * 3.5 = 5.6 px wide.
    const qreal u = b.width() / 24.0;  // drawn on a 24-unit grid
    auto at = [&](qreal x, qreal y) { return QPointF(b.left() + x * u, b.top() + y * u); };
    QPen pen(colour, 1.6 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (pictogram) {
    case Pictogram::RecycleBin: {
        // A bin with its lid and an arrow rising out of it.
        p.drawLine(at(4, 6), at(20, 6));
        p.drawLine(at(9, 6), at(10, 3.5));
        p.drawLine(at(10, 3.5), at(14, 3.5));
        p.drawLine(at(14, 3.5), at(15, 6));
        QPainterPath bin;
        bin.moveTo(at(5.5, 8));
        bin.lineTo(at(7, 21));
        bin.lineTo(at(17, 21));
        bin.lineTo(at(18.5, 8));
        p.drawPath(bin);
        p.drawLine(at(12, 18.5), at(12, 10.5));
        p.drawLine(at(12, 10.5), at(9, 13.5));
        p.drawLine(at(12, 10.5), at(15, 13.5));
        break;
    }
    case Pictogram::Partition: {
        // A drive split in two partitions, the right one marked by a sweep.
        p.drawRoundedRect(QRectF(at(2, 6), at(22, 18)), 2 * u, 2 * u);
        p.drawLine(at(10, 6), at(10, 18));
        // The right partition is shaded with the line colour at alpha 40 of 255; the brush is
        // reset afterwards so that the arrow and the dot stay outlines.
        p.setBrush(QColor(colour.red(), colour.green(), colour.blue(), 40));
        // The shading is inset 0.8 units at the top, right and bottom so that it stays clear of
        // the outline's stroke.
        p.drawRect(QRectF(at(10, 6), at(22, 18)).adjusted(0, 0.8 * u, -0.8 * u, -0.8 * u));
        p.setBrush(Qt::NoBrush);
        p.drawLine(at(13, 12), at(19, 12));
        p.drawLine(at(16.5, 9.5), at(19, 12));
        p.drawLine(at(16.5, 14.5), at(19, 12));
        p.drawEllipse(at(5.5, 12), 1.2 * u, 1.2 * u);
        break;
    }
    case Pictogram::Disk: {
        // A hard disk: the case, the platter and the arm.
        p.drawRoundedRect(QRectF(at(4, 2), at(20, 22)), 2 * u, 2 * u);
        p.drawEllipse(at(12, 10), 5.5 * u, 5.5 * u);
        p.drawEllipse(at(12, 10), 1.2 * u, 1.2 * u);
        p.drawLine(at(16.5, 18.5), at(13.2, 11.5));
        p.drawEllipse(at(7, 19), 0.6 * u, 0.6 * u);
        break;
    }
    case Pictogram::Help: {
        p.drawEllipse(at(12, 12), 9.5 * u, 9.5 * u);
        QPainterPath q;
        q.moveTo(at(9, 9.5));
        q.cubicTo(at(9, 6), at(15, 6), at(15, 9.5));
        q.cubicTo(at(15, 12), at(12, 12), at(12, 14.5));
        p.drawPath(q);
        // The question mark's dot is filled without an outline.
        p.setBrush(colour);
        p.setPen(Qt::NoPen);
        p.drawEllipse(at(12, 17.6), 1.1 * u, 1.1 * u);
        break;
    }
    }
    // restore hands the caller back its own pen, brush and render hints.
    p.restore();
}

}  // namespace kestrel::ui
