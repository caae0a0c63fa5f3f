// The owner-drawn list over a Qt model: row height, row colours, selection
// and hot row, check images, text colours per row and per cell.
#include <QStandardItemModel>
#include <QTest>
#include <memory>

#include "ui/skin/skin_fonts.h"
#include "ui/skin/skin_header.h"
#include "ui/skin/skin_list.h"

using namespace kestrel;

namespace {

// Builds a two-column model with header labels. Column 0 holds checkable, unchecked names. Column
// 1 holds ten times the row number, so row 3 reads "30 KB". The caller owns the model and must
// keep it alive while a view uses it.
std::unique_ptr<QStandardItemModel> FileModel(int rows) {
    auto model = std::make_unique<QStandardItemModel>(rows, 2);
    model->setHorizontalHeaderLabels({QStringLiteral("文件名"), QStringLiteral("大小")});
    for (int r = 0; r < rows; ++r) {
        auto* name = new QStandardItem(QStringLiteral("照片%1.jpg").arg(r));
        name->setCheckable(true);
        name->setCheckState(Qt::Unchecked);
        model->setItem(r, 0, name);
        model->setItem(r, 1, new QStandardItem(QStringLiteral("%1 KB").arg(r * 10)));
    }
    return model;
}

// The background at the far right of a row, where no text is.
QColor RowColour(CSkinListCtrl& list, int row) {
    // The viewport is grabbed anew on each call. Any state change made just before the call is
    // therefore painted into the sample. The x of width minus 3 stays inside the viewport, and the
    // y is the row's centre.
    const QRect r = list.visualRect(list.model()->index(row, 1));
    const QImage image = list.viewport()->grab().toImage();
    return image.pixelColor(list.viewport()->width() - 3, r.center().y());
}

}  // namespace

class ListTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { InstallSkinFontSubstitutions(); }

    // With 30-pixel rows, row 1 starts at y 30. Rows 0 and 4 take the even colour and row 1 the
    // odd one, so the colour follows row parity. Once the list is disabled, every row must show
    // the disabled background instead.
    void rowsAreThirtyPixelsInAlternatingColours() {
        CSkinListCtrl list;
        auto model = FileModel(6);
        list.setModel(model.get());
        list.resize(400, 300);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        // The list must have installed the skinned header rather than a plain QHeaderView.
        QVERIFY(qobject_cast<CSkinHeaderCtrl*>(list.header()));
        QCOMPARE(list.visualRect(model->index(0, 0)).height(), 30);
        QCOMPARE(list.visualRect(model->index(1, 0)).top(), 30);
        const SkinListPalette& pal = list.SkinPalette();
        QCOMPARE(RowColour(list, 0), pal.evenRow);
        QCOMPARE(RowColour(list, 1), pal.oddRow);
        QCOMPARE(RowColour(list, 4), pal.evenRow);
        list.setEnabled(false);
        QCOMPARE(RowColour(list, 1), pal.disabledBackground);
    }

    // A second focusable widget sits below the list. Focus can then leave the list while the
    // window stays active. This matters because the colour of the selected row depends on whether
    // the list has focus.
    void selectionDependsOnFocusAndHotRowFollowsTheMouse() {
        QWidget window;
        auto* list = new CSkinListCtrl(&window);
        auto* other = new QWidget(&window);
        other->setFocusPolicy(Qt::StrongFocus);
        auto model = FileModel(6);
        list->setModel(model.get());
        list->setGeometry(0, 0, 400, 300);
        other->setGeometry(0, 310, 10, 10);
        window.resize(400, 330);
        window.show();
        window.activateWindow();
        // setFocus only changes the focus widget of the active window. The test therefore waits
        // for activation, not just exposure.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const SkinListPalette& pal = list->SkinPalette();

        list->setFocus();
        list->selectionModel()->select(
            model->index(2, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QCOMPARE(RowColour(*list, 2), pal.selectedFocus);
        other->setFocus();
        QCOMPARE(RowColour(*list, 2), pal.selectedNoFocus);
        // With this set, an unfocused list paints its selection in the focused colour.
        list->SetAlwaysShowSelection(true);
        QCOMPARE(RowColour(*list, 2), pal.selectedFocus);

        // visualRect is in viewport coordinates. The point is mapped to the window because the
        // mouse is moved on the window's handle.
        const QPoint onRow4 =
            list->viewport()->mapTo(&window, list->visualRect(model->index(4, 1)).center());
        QTest::mouseMove(window.windowHandle(), onRow4);
        // The hot row is set by mouse-move events that arrive through the event loop. QTRY_COMPARE
        // polls and keeps processing events until the value matches.
        QTRY_COMPARE(list->HotRow(), 4);
        QCOMPARE(RowColour(*list, 4), pal.hotRow);
        // The point (200, 325) is below the list, which ends at y 300, so no row is under the
        // mouse. Row 4 then returns to its even colour.
        QTest::mouseMove(window.windowHandle(), QPoint(200, 325));
        QTRY_COMPARE(list->HotRow(), -1);
        QCOMPARE(RowColour(*list, 4), pal.evenRow);

        // The header's sections light up under the mouse too.
        auto* header = qobject_cast<CSkinHeaderCtrl*>(list->header());
        QVERIFY(header);
        // The mouse goes 5 pixels into section 1 from its left edge and 5 pixels down from the
        // header's top.
        QTest::mouseMove(window.windowHandle(),
                         header->mapTo(&window, QPoint(header->sectionPosition(1) + 5, 5)));
        QTRY_COMPARE(header->HotSection(), 1);
        QTest::mouseMove(window.windowHandle(), QPoint(200, 325));
        QTRY_COMPARE(header->HotSection(), -1);
    }

    // Colour lookup follows three rules. A row colour set on column 0 applies to every cell of
    // that row. A Qt::ForegroundRole on a cell overrides it for that cell only.
    // kSkinDefaultTextColor in the row role yields the palette's text colour.
    void textColourPerRowAndPerCell() {
        CSkinListCtrl list;
        auto model = FileModel(3);
        list.setModel(model.get());
        model->item(0, 0)->setData(QColor(200, 0, 0), kSkinRowTextColorRole);
        model->item(1, 0)->setData(kSkinDefaultTextColor, kSkinRowTextColorRole);
        model->item(2, 0)->setData(QColor(200, 0, 0), kSkinRowTextColorRole);
        model->item(2, 1)->setData(QColor(0, 128, 0), Qt::ForegroundRole);
        // The list must install the skin delegate, which is the object that resolves the colours.
        auto* delegate = qobject_cast<CSkinListDelegate*>(list.itemDelegate());
        QVERIFY(delegate);
        QCOMPARE(delegate->TextColor(model->index(0, 0)), QColor(200, 0, 0));
        QCOMPARE(delegate->TextColor(model->index(0, 1)), QColor(200, 0, 0));
        QCOMPARE(delegate->TextColor(model->index(1, 1)), list.SkinPalette().text);
        QCOMPARE(delegate->TextColor(model->index(2, 0)), QColor(200, 0, 0));
        QCOMPARE(delegate->TextColor(model->index(2, 1)), QColor(0, 128, 0));
    }

    // CheckRect derives the check image's area from the cell's rectangle. A click at its centre
    // turns row 1 to Checked.
    void checkImageTogglesByMouseAndSpace() {
        CSkinListCtrl list;
        auto model = FileModel(3);
        list.setModel(model.get());
        list.resize(400, 200);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        const QRect cell = list.visualRect(model->index(1, 0));
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                          CSkinListDelegate::CheckRect(cell).center());
        QCOMPARE(model->item(1, 0)->checkState(), Qt::Checked);
        // A click on the text selects and leaves the check alone.
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                          QPoint(cell.right() - 5, cell.center().y()));
        QCOMPARE(model->item(1, 0)->checkState(), Qt::Checked);
        // Space acts on the current index, so the current index is set before the key press. The
        // press then turns the check back off.
        list.setCurrentIndex(model->index(1, 0));
        QTest::keyClick(&list, Qt::Key_Space);
        QCOMPARE(model->item(1, 0)->checkState(), Qt::Unchecked);
    }
};

QTEST_MAIN(ListTest)
#include "list_test.moc"
