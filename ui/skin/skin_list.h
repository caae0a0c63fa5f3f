#pragma once
// The owner-drawn report list: a flat QTreeView (no branches) over any Qt
// model, 30-pixel rows in alternating colours, a hot row that follows the
// mouse, selection colours that depend on focus, check images for cells
// that carry Qt::CheckStateRole, an optional grid line under each row, and
// text colours per row and per cell:
//   - per cell: Qt::ForegroundRole of the cell (QColor or QBrush);
//   - per row: kSkinRowTextColorRole on column 0 (QColor, or the int 256 for
//     the default colour);
//   - otherwise the palette's text colour.
// A selected row of a focused list (or one that always shows its selection)
// is drawn in the selected colours; without focus the row keeps dark text on
// the light selection colour, since white on it cannot be read.
#include <QColor>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <vector>

#include "ui/skin/skin_registry.h"

namespace kestrel {

constexpr int kSkinRowTextColorRole = Qt::UserRole + 2024;
constexpr int kSkinDefaultTextColor = 256;

struct SkinListPalette {
    QColor oddRow{241, 244, 248};
    QColor evenRow{255, 255, 255};
    QColor disabledBackground{236, 233, 216};
    QColor selectedFocus{30, 60, 115};
    QColor selectedNoFocus{200, 220, 250};
    QColor selectedText{255, 255, 255};
    QColor hotRow{207, 228, 249};
    QColor text{0, 0, 0};
    QColor gridLine{224, 224, 224};
    QColor frame{127, 157, 185};
    int rowHeight = 30;
};

// Paints one cell: check image, decoration (16 x 16), text, in the colour
// the row state and the model give. Toggles the check state on a click on
// the check image or on Space.
class CSkinListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit CSkinListDelegate(const SkinListPalette* palette, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The text colour of a cell in a row that is not selected.
    QColor TextColor(const QModelIndex& index) const;
    // Where the check image of a cell goes.
    static QRect CheckRect(const QRect& cell);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    const SkinListPalette* m_palette;
};

class CSkinListCtrlBase : public QTreeView {
    Q_OBJECT
public:
    explicit CSkinListCtrlBase(QWidget* parent = nullptr);
    ~CSkinListCtrlBase() override;

    static const std::vector<CSkinListCtrlBase*>& Instances() {
        return SkinRegistration<CSkinListCtrlBase>::Instances();
    }

    void SetSkinPalette(const SkinListPalette& palette);
    const SkinListPalette& SkinPalette() const { return m_palette; }
    void SetGridLines(bool on);
    bool GridLines() const { return m_gridLines; }
    // Paint the selection in the focused colour even without focus.
    void SetAlwaysShowSelection(bool on);
    // The row under the mouse, or -1.
    int HotRow() const { return m_hotRow; }

    // The background of row `row` (not selected, not hot).
    QColor RowBackground(bool alternate) const;

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void SetHotRow(int row);

    SkinRegistration<CSkinListCtrlBase> m_registration{this};
    SkinListPalette m_palette;
    CSkinListDelegate* m_delegate;
    bool m_gridLines = false;
    bool m_alwaysShowSelection = false;
    int m_hotRow = -1;
};

// The concrete skinned list with the skinned header.
class CSkinListCtrl : public CSkinListCtrlBase {
    Q_OBJECT
public:
    explicit CSkinListCtrl(QWidget* parent = nullptr);
    ~CSkinListCtrl() override;
};

}  // namespace kestrel
