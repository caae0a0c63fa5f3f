/*
 * Implements the skinned report list. CSkinListCtrlBase paints each row itself in drawRow: the row
 * background, the selection or hot fill, and an optional grid line. It then hands each visible
 * column's cell to its delegate with an option whose state flags and text colour it has already
 * chosen. The delegate paints the check image, the decoration and the elided text into that cell.
 * It toggles the check state through the model. The delegate reads the palette through a pointer
 * to the control's own m_palette, so SetSkinPalette changes what it paints without rebinding.
 * Mouse moves and leave events keep m_hotRow in step.
 */
#include "ui/skin/skin_list.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>

#include "ui/skin/skin_header.h"
#include "ui/skin/skin_images.h"

namespace kestrel {

namespace {

// Kept free on both sides of every cell, and used alike by paint, CheckRect and sizeHint.
constexpr int kCellPadding = 6;
constexpr int kCheckSize = 17;
constexpr int kIconSize = 16;

// Accepts only a QBrush or a QColor stored as such. Any other type, a packed int included, gives
// an invalid colour, so TextColor moves on to the row value.
QColor ColorOf(const QVariant& value) {
    if (value.canConvert<QBrush>() && value.userType() == QMetaType::QBrush)
        return value.value<QBrush>().color();
    if (value.userType() == QMetaType::QColor) return value.value<QColor>();
    return {};
}

}  // namespace

CSkinListDelegate::CSkinListDelegate(const SkinListPalette* palette, QObject* parent)
    : QStyledItemDelegate(parent), m_palette(palette) {}

// Centres the box vertically 6 pixels in from the cell's left; a 30-pixel cell with top 60 gives
// top 60 + (30 - 17) / 2 = 66. paint and editorEvent share it, so the area a click hits is the
// image drawn.
QRect CSkinListDelegate::CheckRect(const QRect& cell) {
    return QRect(cell.left() + kCellPadding, cell.top() + (cell.height() - kCheckSize) / 2,
                 kCheckSize, kCheckSize);
}

// Takes the first that applies: the cell's own ForegroundRole, then the row value on column 0 as a
// QColor, then as a packed int, then the palette's text colour.
QColor CSkinListDelegate::TextColor(const QModelIndex& index) const {
    const QColor cell = ColorOf(index.data(Qt::ForegroundRole));
    if (cell.isValid()) return cell;
    const QVariant row = index.siblingAtColumn(0).data(kSkinRowTextColorRole);
    if (row.userType() == QMetaType::QColor) return row.value<QColor>();
    // The int 256 asks for the default and falls through to the palette; any other int, such as
    // 0xFF0000, is read as RGB and gives opaque red.
    if (row.canConvert<int>() && row.userType() != QMetaType::QColor && row.isValid() &&
        row.toInt() != kSkinDefaultTextColor) {
        // A packed 0xRRGGBB value, as item data carries it.
        return QColor(QRgb(row.toUInt()));
    }
    return m_palette->text;
}

// Lays the cell out left to right, shrinking `area` as each part is placed. For a cell whose left
// is 0, the check box spans x 6..22 and the icon starts at 22 + 1 + 5 = 28. The text then starts
// at 28 + 16 + 5 = 49. save/restore keep the clip, font and pen changes out of the next cell.
void CSkinListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    painter->save();
    painter->setClipRect(option.rect);
    QRect area = option.rect.adjusted(kCellPadding, 0, -kCellPadding, 0);
    // Check images are drawn for the screen's ratio; a painter without a device is taken as 1x.
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const bool enabled = option.state & QStyle::State_Enabled;

    const QVariant check = index.data(Qt::CheckStateRole);
    if (check.isValid()) {
        // Qt::PartiallyChecked counts as checked here.
        const bool checked = check.toInt() != Qt::Unchecked;
        const int state = enabled ? kStateNormal : kStateDisabled;
        const QRect box = CheckRect(option.rect);
        painter->drawPixmap(box.topLeft(), SkinImages::Get(checked ? kImgCheckOn : kImgCheckOff,
                                                           state, box.size(), dpr));
        area.setLeft(box.right() + 1 + 5);
    }
    const QVariant decoration = index.data(Qt::DecorationRole);
    if (decoration.isValid()) {
        QPixmap pixmap;
        // Only QIcon and QPixmap decorations are drawn; any other type leaves no gap. A pixmap is
        // scaled into the 16 x 16 square.
        if (decoration.userType() == QMetaType::QIcon)
            pixmap = decoration.value<QIcon>().pixmap(QSize(kIconSize, kIconSize), dpr);
        else if (decoration.userType() == QMetaType::QPixmap)
            pixmap = decoration.value<QPixmap>();
        if (!pixmap.isNull()) {
            painter->drawPixmap(QRect(area.left(), area.top() + (area.height() - kIconSize) / 2,
                                      kIconSize, kIconSize),
                                pixmap);
            area.setLeft(area.left() + kIconSize + 5);
        }
    }
    const QString text = index.data(Qt::DisplayRole).toString();
    if (!text.isEmpty()) {
        const QVariant alignData = index.data(Qt::TextAlignmentRole);
        const int align =
            alignData.isValid() ? alignData.toInt() : int(Qt::AlignLeft | Qt::AlignVCenter);
        painter->setFont(option.font);
        // drawRow has already set this colour per cell from the selection state and TextColor.
        painter->setPen(option.palette.color(QPalette::Text));
        // The model's horizontal alignment is kept, but text is always vertically centred on one
        // line and elided to the width left after the check and icon.
        painter->drawText(area,
                          (align & ~Qt::AlignVertical_Mask) | Qt::AlignVCenter | Qt::TextSingleLine,
                          option.fontMetrics.elidedText(text, Qt::ElideRight, area.width()));
    }
    painter->restore();
}

// Width adds the padding, the text advance, and 17 + 5 or 16 + 5 for a check or icon. Height is
// always the palette's rowHeight, whatever the font.
QSize CSkinListDelegate::sizeHint(const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    int width = 2 * kCellPadding + option.fontMetrics.horizontalAdvance(index.data().toString());
    if (index.data(Qt::CheckStateRole).isValid()) width += kCheckSize + 5;
    if (index.data(Qt::DecorationRole).isValid()) width += kIconSize + 5;
    return QSize(width, m_palette->rowHeight);
}

// Returns false for cells that are not checkable, not enabled or carry no check state, so the
// view's normal handling such as selection goes on.
bool CSkinListDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                    const QStyleOptionViewItem& option, const QModelIndex& index) {
    const Qt::ItemFlags flags = index.flags();
    if (!(flags & Qt::ItemIsUserCheckable) || !(flags & Qt::ItemIsEnabled) ||
        !index.data(Qt::CheckStateRole).isValid()) {
        return false;
    }
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // A press outside the box, or with another button, is left to the view; a release
            // outside the box does not toggle.
            if (mouse->button() != Qt::LeftButton ||
                !CheckRect(option.rect).contains(mouse->position().toPoint()))
                return false;
            // A press or double-click on the box is consumed without change; only the release
            // toggles.
            if (event->type() != QEvent::MouseButtonRelease) return true;  // the release toggles
            break;
        }
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // Space or Select toggles the current cell wherever the mouse is.
            if (key != Qt::Key_Space && key != Qt::Key_Select) return false;
            break;
        }
        default:
            return false;
    }
    // A partially checked cell becomes unchecked. setData's result is returned, so a model that
    // refuses the change reports the event as not handled.
    const bool checked = index.data(Qt::CheckStateRole).toInt() != Qt::Unchecked;
    return model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

// The delegate keeps a pointer to m_palette, so the palette must live as long as the delegate;
// both belong to this view.
CSkinListCtrlBase::CSkinListCtrlBase(QWidget* parent)
    : QTreeView(parent), m_delegate(new CSkinListDelegate(&m_palette, this)) {
    setItemDelegate(m_delegate);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setMouseTracking(true);
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Plain);
    setLineWidth(1);
    // Passes the view's own default palette in, only to push its colours into the QPalette.
    SetSkinPalette(m_palette);
}

CSkinListCtrlBase::~CSkinListCtrlBase() = default;

// WindowText colours the plain box frame. Base and AlternateBase mirror the row colours for areas
// Qt paints; drawRow paints rows itself.
void CSkinListCtrlBase::SetSkinPalette(const SkinListPalette& palette) {
    m_palette = palette;
    QPalette pal = this->palette();
    pal.setColor(QPalette::WindowText, m_palette.frame);  // the frame line
    pal.setColor(QPalette::Base, m_palette.evenRow);
    pal.setColor(QPalette::AlternateBase, m_palette.oddRow);
    setPalette(pal);
    viewport()->update();
}

void CSkinListCtrlBase::SetGridLines(bool on) {
    m_gridLines = on;
    viewport()->update();
}

void CSkinListCtrlBase::SetAlwaysShowSelection(bool on) {
    m_alwaysShowSelection = on;
    viewport()->update();
}

QColor CSkinListCtrlBase::RowBackground(bool alternate) const {
    return alternate ? m_palette.oddRow : m_palette.evenRow;
}

// Fills the whole viewport width first, so space right of the last column matches the row. The
// selection or hot fill covers only the span of the visible columns. The grid line spans the full
// width again.
void CSkinListCtrlBase::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    const QRect row(0, option.rect.y(), viewport()->width(), option.rect.height());
    // Rows alternate by their index (the list is flat; a sorting proxy's
    // rows are the visual ones).
    const bool alternate = index.row() % 2 == 1;
    painter->fillRect(row, isEnabled() ? RowBackground(alternate) : m_palette.disabledBackground);

    // The item rectangle spans the visible columns.
    const QHeaderView* head = header();
    // Starting inverted lets the first visible section set both ends; with no visible section the
    // width is clamped to 0.
    int left = row.right(), right = row.left();
    for (int visual = 0; visual < head->count(); ++visual) {
        const int logical = head->logicalIndex(visual);
        if (head->isSectionHidden(logical)) continue;
        const int x = head->sectionViewportPosition(logical);
        left = std::min(left, x);
        right = std::max(right, x + head->sectionSize(logical));
    }
    const QRect item(left, row.y(), std::max(0, right - left), row.height());

    const bool selected = selectionModel() && selectionModel()->isSelected(index);
    const bool focusColours = hasFocus() || m_alwaysShowSelection;
    // Only top-level rows can be hot, which matches mouseMoveEvent.
    const bool hot = !index.parent().isValid() && index.row() == m_hotRow;
    // Selection wins over hot, and a disabled view shows no hot fill.
    if (selected)
        painter->fillRect(item, focusColours ? m_palette.selectedFocus : m_palette.selectedNoFocus);
    else if (hot && isEnabled())
        painter->fillRect(item, m_palette.hotRow);
    if (m_gridLines) {
        painter->setPen(m_palette.gridLine);
        painter->drawLine(row.left(), row.bottom(), row.right(), row.bottom());
    }

    for (int visual = 0; visual < head->count(); ++visual) {
        const int logical = head->logicalIndex(visual);
        if (head->isSectionHidden(logical)) continue;
        const QModelIndex cell = index.siblingAtColumn(logical);
        if (!cell.isValid()) continue;
        // Each cell option starts from the row option, then takes its section's rectangle and the
        // row-wide selection and hover flags.
        QStyleOptionViewItem cellOption = option;
        cellOption.rect = QRect(head->sectionViewportPosition(logical), row.y(),
                                head->sectionSize(logical), row.height());
        cellOption.state.setFlag(QStyle::State_Selected, selected);
        cellOption.state.setFlag(QStyle::State_MouseOver, hot);
        // A cell is enabled only when both the view and the item are, so the delegate picks the
        // disabled check image otherwise.
        cellOption.state.setFlag(QStyle::State_Enabled,
                                 isEnabled() && (cell.flags() & Qt::ItemIsEnabled));
        const QColor text =
            selected && focusColours ? m_palette.selectedText : m_delegate->TextColor(cell);
        cellOption.palette.setColor(QPalette::Text, text);
        // Any delegate set for that row or column is used instead of m_delegate.
        itemDelegateForIndex(cell)->paint(painter, cellOption, cell);
    }
}

// An unchanged row skips the repaint, so moves within one row cost nothing.
void CSkinListCtrlBase::SetHotRow(int row) {
    if (row == m_hotRow) return;
    m_hotRow = row;
    viewport()->update();
}

void CSkinListCtrlBase::mouseMoveEvent(QMouseEvent* event) {
    QTreeView::mouseMoveEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    // Empty space or a child row clears the hot row to -1.
    SetHotRow(index.isValid() && !index.parent().isValid() ? index.row() : -1);
}

void CSkinListCtrlBase::leaveEvent(QEvent* event) {
    QTreeView::leaveEvent(event);
    SetHotRow(-1);
}

// Replaces the default header with the skinned one. The last section stretches so the columns fill
// the width.
CSkinListCtrl::CSkinListCtrl(QWidget* parent) : CSkinListCtrlBase(parent) {
    auto* head = new CSkinHeaderCtrl(Qt::Horizontal, this);
    head->setStretchLastSection(true);
    setHeader(head);
}

CSkinListCtrl::~CSkinListCtrl() = default;

}  // namespace kestrel
