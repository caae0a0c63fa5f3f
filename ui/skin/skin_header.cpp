/*
 * Draws each header section from the skin's header-section image and highlights the section under
 * the mouse. mouseMoveEvent and leaveEvent track that hot section and repaint the viewport only
 * when it changes. paintSection then picks the hot or normal image, writes the header text elided
 * on the right, and, for the sort section, keeps room for a chevron drawn as a path. SetHeight
 * fixes the height by pinning the minimum and maximum, and sectionSizeFromContents keeps section
 * size hints at least that tall.
 */
#include "ui/skin/skin_header.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "ui/skin/skin_colors.h"
#include "ui/skin/skin_images.h"

namespace kestrel {

CSkinHeaderCtrl::CSkinHeaderCtrl(Qt::Orientation orientation, QWidget* parent)
    : QHeaderView(orientation, parent) {
    setHighlightSections(false);
    setSectionsClickable(true);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Pinning both limits at 28 keeps the header from growing or shrinking with its font.
    SetHeight(28);
    // Without mouse tracking, mouseMoveEvent would only arrive while a button is held, so hover
    // would never light up.
    setMouseTracking(true);
}

CSkinHeaderCtrl::~CSkinHeaderCtrl() = default;

void CSkinHeaderCtrl::SetHeight(int height) {
    setMinimumHeight(height);
    setMaximumHeight(height);
}

QSize CSkinHeaderCtrl::sectionSizeFromContents(int logicalIndex) const {
    QSize size = QHeaderView::sectionSizeFromContents(logicalIndex);
    // Without this, a small font would yield size hints shorter than the height fixed by
    // SetHeight.
    size.setHeight(std::max(size.height(), minimumHeight()));
    return size;
}

void CSkinHeaderCtrl::SetHotSection(int section) {
    // Most moves stay inside one section; skipping those saves a repaint on every mouse move.
    if (section == m_hotSection) return;
    m_hotSection = section;
    viewport()->update();
}

void CSkinHeaderCtrl::mouseMoveEvent(QMouseEvent* event) {
    QHeaderView::mouseMoveEvent(event);
    const QPoint pos = event->position().toPoint();
    // Past the last section logicalIndexAt gives -1, so hovering the empty tail clears the
    // highlight.
    SetHotSection(logicalIndexAt(orientation() == Qt::Horizontal ? pos.x() : pos.y()));
}

void CSkinHeaderCtrl::leaveEvent(QEvent* event) {
    QHeaderView::leaveEvent(event);
    SetHotSection(-1);
}

void CSkinHeaderCtrl::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    if (!rect.isValid()) return;
    painter->save();
    const int state =
        sectionsClickable() && logicalIndex == m_hotSection ? kStateHot : kStateNormal;
    const QPixmap image =
        SkinImages::Get(kImgHeaderSection, state, rect.size(), devicePixelRatioF());
    painter->drawPixmap(rect.topLeft(), image);

    const QString text =
        model() ? model()->headerData(logicalIndex, orientation()).toString() : QString();
    QRect textRect = rect.adjusted(8, 0, -8, 0);
    const bool sorted = isSortIndicatorShown() && sortIndicatorSection() == logicalIndex;
    // The text keeps 8 px on each side plus 12 px for the chevron. For example, a 100 px section
    // leaves 72 px of text.
    if (sorted) textRect.setRight(textRect.right() - 12);
    painter->setFont(font());
    painter->setPen(skin_colors::SecondaryText());
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      painter->fontMetrics().elidedText(text, Qt::ElideRight, textRect.width()));
    if (sorted) {
        // A small chevron: up for ascending, down for descending.
        const qreal cx = rect.right() - 12, cy = rect.center().y() + 0.5;
        // With d = -1 (ascending), the arms start at cy + 2 and meet at cy - 2, so the point is at
        // the top. With d = 1 they flip and the point is at the bottom.
        const qreal d = sortIndicatorOrder() == Qt::AscendingOrder ? -1.0 : 1.0;
        QPainterPath chevron;
        chevron.moveTo(cx - 4, cy - 2 * d);
        chevron.lineTo(cx, cy + 2 * d);
        chevron.lineTo(cx + 4, cy - 2 * d);
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(
            QPen(skin_colors::Frame(), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->drawPath(chevron);
    }
    painter->restore();
}

}  // namespace kestrel
